/*
 * Checks the exact text of the stop report for buffers filled by hand, with no driver or ticks
 * involved. The tests set slots and position directly, and report_of then writes the report in a
 * child process and returns its captured standard output. A child that does not exit with 0 fails
 * the test.
 */
#include "runtime/report.hpp"

#include <gtest/gtest.h>

#include "tests/support/process.hpp"

namespace {

using kav_test::run_in_child;

std::string report_of(std::span<const kav_buffer_entry> buffers) {
  const kav_test::captured child = run_in_child([buffers] {
    kav_stop_report(buffers);
    return 0;
  });
  EXPECT_EQ(kav_test::exit_code(child), 0);
  return child.out;
}

TEST(StopReport, EmptyListWritesNothing) {
  EXPECT_EQ(report_of({}), "");
}

TEST(StopReport, WritesHeaderThenOneLinePerSlotForEachBufferInListOrder) {
  static kav_buffer<4> four;
  static kav_buffer<1> one;
  four.slots[0] = 1.0F;
  four.slots[1] = 0.1F;
  four.slots[2] = -2.5F;
  four.slots[3] = 9.0999994F;
  four.position = 3;
  one.slots[0] = 15.299999F;
  const kav_buffer_entry buffers[] = {kav_buffer_listing(24, four), kav_buffer_listing(5, one)};

  // Slots are listed from index 0, wherever the position stands: here it is 3, yet slot 0 comes
  // first.
  EXPECT_EQ(report_of(buffers),
            "Buffer `kav_buffval_24` stopped at 3.\n"
            "1.000000\n"
            "0.100000\n"
            "-2.500000\n"
            "9.099999\n"
            "Buffer `kav_buffval_5` stopped at 0.\n"
            "15.299999\n");
}

TEST(StopReport, PrintsTheSinglePrecisionValueWidened) {
  static kav_buffer<1> buffer;
  const kav_buffer_entry buffers[] = {kav_buffer_listing(1, buffer)};
  struct Case {
    float value;
    const char *line;
  };
  // Six decimals round 0.0000004 down to zero and 0.0000006 up to 0.000001. Negative zero keeps
  // its sign, and 2147483648 is one more than a 32-bit int holds.
  const Case cases[] = {
      {0.0F, "0.000000\n"},
      {-0.0F, "-0.000000\n"},
      {0.1F, "0.100000\n"},
      {0.0000004F, "0.000000\n"},
      {0.0000006F, "0.000001\n"},
      {16777216.0F, "16777216.000000\n"},
      {2147483648.0F, "2147483648.000000\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    // The entry views the buffer in place, so one list serves all the cases.
    buffer.slots[0] = c.value;
    EXPECT_EQ(report_of(buffers), std::string("Buffer `kav_buffval_1` stopped at 0.\n") + c.line);
  }
}

}  // namespace
