/*
 * Checks the cells program's functions against the global cells they read, then its start-up, its
 * patch description and the report it prints. The cells are shared by the tests in this process,
 * so a test that writes one puts zero back before it ends, and the start-up test relies on finding
 * zeros.
 */
#include "programs/cells/cells.hpp"

#include <gtest/gtest.h>

#include "programs/program.hpp"
#include "tests/support/stopped_run.hpp"

namespace {

using kav_test::exit_code;

TEST(Cells, FunctionThirtyFiveIsOnePlusTheCellThatTwentyTwoNames) {
  struct Case {
    std::int32_t cell;
    float result;
  };
  // The last row is 2^24, where neighbouring floats start to lie 2 apart: 16777217 falls halfway
  // between two of them and rounds to the even one, 16777216.
  const Case cases[] = {{0, 1.0F}, {2, 3.0F}, {-1, 0.0F}, {16777216, 16777216.0F}};
  for (const Case &c : cases) {
    *kav_fun_22() = c.cell;
    EXPECT_EQ(kav_fun_35(), c.result) << c.cell;
  }
  *kav_fun_22() = 0;
}

TEST(Cells, FunctionSixReadsTheCellAndThirteenReturnsItsArgument) {
  for (const std::int32_t value : {0, 7, -3, INT32_MIN}) {
    kav_inval_1 = value;
    EXPECT_EQ(kav_fun_6(&kav_inval_1), value);
  }
  kav_inval_1 = 0;
  EXPECT_EQ(kav_fun_13(&kav_inval_1), &kav_inval_1);
  EXPECT_EQ(kav_fun_13(&kav_inval_39), &kav_inval_39);
}

TEST(Cells, FunctionTwentyTwoNamesTheSameCellEveryTime) {
  std::int32_t *const first = kav_fun_22();
  std::int32_t *const second = kav_fun_22();
  EXPECT_EQ(first, &kav_inval_25);
  EXPECT_EQ(first, second);
  *first = 5;
  EXPECT_EQ(*second, 5);
  // cppcheck-suppress redundantAssignment ; the 5 was read through `second`
  *first = 0;
}

TEST(Cells, StartUpWritesNoCellAndNoBuffer) {
  program_patch.startup();
  for (const std::int32_t *cell : {&kav_inval_1, &kav_inval_21, &kav_inval_25, &kav_inval_30, &kav_inval_39}) {
    EXPECT_EQ(*cell, 0);
  }
  EXPECT_EQ(kav_buffval_34.slots[0], 0.0F);
  EXPECT_EQ(kav_buffval_34.position, 0);
}

TEST(Cells, PatchRunsAtTheDoubleNearestTo44Point1AndListsItsOneBuffer) {
  EXPECT_EQ(program_patch.sample_rate, 44.1);
  ASSERT_EQ(program_patch.buffers.size(), 1U);
  EXPECT_EQ(program_patch.buffers[0].node, 34);
  EXPECT_EQ(program_patch.buffers[0].slot_count, 1);
  EXPECT_EQ(program_patch.buffers[0].buffer.slots, kav_buffval_34.slots);
}

TEST(Cells, ReportShowsZeroBeforeTheFirstTickAndOneAfterAnyNumberOfTicks) {
  const std::string header = "Synthesizer initialized.\nBuffer `kav_buffval_34` stopped at 0.\n";
  for (const std::int32_t ticks : {0, 1, 2, 7}) {
    SCOPED_TRACE(ticks);
    const kav_test::captured child = kav_test::run_stopped_after(program_patch, ticks);
    EXPECT_EQ(exit_code(child), 0);
    EXPECT_EQ(child.out, header + (ticks == 0 ? "0.000000\n" : "1.000000\n"));
  }
  // Starting at 2147483646, the three ticks cross the counter's maximum and go on from 0.
  const kav_test::captured restarted = kav_test::run_stopped_after(program_patch, 3, INT32_MAX - 1);
  EXPECT_EQ(restarted.out, header + "1.000000\n");
  // An unpaced run prints no start-up line, so the expected text begins with the buffer's own
  // line.
  const kav_test::captured million = kav_test::run_unpaced(program_patch, 1000000);
  EXPECT_EQ(million.out, "Buffer `kav_buffval_34` stopped at 0.\n1.000000\n");
}

}  // namespace
