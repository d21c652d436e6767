// Built once per numbering: the names below are those of the program under test.
#include "programs/echo/echo.hpp"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "programs/program.hpp"
#include "tests/support/echo_model.hpp"
#include "tests/support/reports.hpp"
#include "tests/support/stopped_run.hpp"

#define KAV_NAME(name) KAV_NAME_TEXT(name)
#define KAV_NAME_TEXT(name) #name

namespace {

using kav_test::captured;
using kav_test::exit_code;

const kav_test::echo_names names = {
    KAV_NAME(ECHO_COUNTER_BUFFER),
    KAV_NAME(ECHO_RAMP_BUFFER),
    KAV_NAME(ECHO_FIRST_BUFFER),
    KAV_NAME(ECHO_SECOND_BUFFER),
};

using kav_test::startup_line;

// Tests that run tick bodies in this process start from buffers as loaded.
class Echo : public ::testing::Test {
 protected:
  void SetUp() override {
    ECHO_COUNTER_BUFFER = {};
    ECHO_RAMP_BUFFER = {};
    ECHO_FIRST_BUFFER = {};
    ECHO_SECOND_BUFFER = {};
    program_patch.startup();
  }
};

TEST_F(Echo, ReportAfterExactlyKTicksThroughTheDriverMatchesTheArithmetic) {
  for (const std::int32_t ticks : {0, 1, 2, 3, 4, 5, 10, 12, 41}) {
    SCOPED_TRACE(ticks);
    const captured child = kav_test::run_stopped_after(program_patch, ticks);
    EXPECT_EQ(exit_code(child), 0);
    EXPECT_EQ(child.out, startup_line + kav_test::echo_report(ticks, names));
  }
}

TEST_F(Echo, ReportAfterFiveTicksIsTheseEighteenLines) {
  const captured child = kav_test::run_stopped_after(program_patch, 5);
  EXPECT_EQ(child.out, startup_line +
                           "Buffer `" KAV_NAME(ECHO_COUNTER_BUFFER) "` stopped at 1.\n"
                           "3.000000\n4.000000\n1.000000\n2.000000\n"
                           "Buffer `" KAV_NAME(ECHO_RAMP_BUFFER) "` stopped at 0.\n"
                           "0.400000\n"
                           "Buffer `" KAV_NAME(ECHO_FIRST_BUFFER) "` stopped at 1.\n"
                           "1.500000\n2.800000\n0.100000\n0.600000\n"
                           "Buffer `" KAV_NAME(ECHO_SECOND_BUFFER) "` stopped at 1.\n"
                           "1.500000\n0.000000\n0.100000\n0.000000\n");
}

TEST_F(Echo, ReportAfterTenTicksShowsSinglePrecision) {
  // 13 * 0.7 and 17 * 0.9 in single precision; in double they print 9.100000 and 15.300000.
  const captured child = kav_test::run_stopped_after(program_patch, 10);
  const std::string first_closure = "Buffer `" KAV_NAME(ECHO_FIRST_BUFFER) "` stopped at 2.\n";
  const std::string second_closure = "Buffer `" KAV_NAME(ECHO_SECOND_BUFFER) "` stopped at 2.\n";
  const std::string expected = first_closure + "9.099999\n12.000000\n15.299999\n6.600000\n" +  //
                               second_closure + "9.099999\n0.000000\n15.299999\n0.000000\n";
  EXPECT_NE(child.out.find(expected), std::string::npos) << child.out;
}

TEST_F(Echo, ReportAfterMoreThanAMillionTicksMatchesTheArithmetic) {
  for (const std::int32_t ticks : {1000003, 1048576}) {
    const captured child = kav_test::run_unpaced(program_patch, ticks);
    EXPECT_EQ(child.out, kav_test::echo_report(ticks, names)) << ticks;
  }
}

TEST_F(Echo, SumsPast2To24RoundInSinglePrecision) {
  // From t = 2^23 + 1 on, t + (t - 1) exceeds 2^24 and is no longer exact in
  // single precision: t = 8388609 gives 16777217, which rounds to 16777216,
  // times 0.9 is 15099494; summed in double and rounded once it would be
  // 15099495.
  constexpr std::int32_t first_tick = 8388600;
  const captured child = kav_test::run_stopped_after(program_patch, 12, first_tick);
  EXPECT_EQ(exit_code(child), 0);
  EXPECT_EQ(child.out, startup_line + kav_test::echo_report(12, names, first_tick));
  // The tenth tick, t = 8388609, fills slot 2.
  EXPECT_NE(child.out.find("stopped at 0.\n"
                           "1677722.000000\n13421772.000000\n15099494.000000\n0.000000\n"),
            std::string::npos)
      << child.out;
}

TEST_F(Echo, CounterStartingOverAfterItsMaximumKeepsTheArithmetic) {
  const captured child = kav_test::run_stopped_after(program_patch, 5, INT32_MAX - 2);
  EXPECT_EQ(exit_code(child), 0);
  EXPECT_EQ(child.out, startup_line + kav_test::echo_report(5, names, INT32_MAX - 2));
  // Ticks 2147483645 to 2147483647 fill slots 1 to 3, ticks 0 and 1 slots 0 and 1.
  EXPECT_NE(child.out.find("stopped at 1.\n0.000000\n1.000000\n2147483648.000000\n2147483648.000000\n"),
            std::string::npos)
      << child.out;
}

TEST_F(Echo, StartUpBuildsBothClosuresOverTheCounterAndRampBuffers) {
  for (const closure_record *closure : {&ECHO_FIRST_CLOSURE, &ECHO_SECOND_CLOSURE}) {
    EXPECT_EQ(closure->tag, 0);
    EXPECT_EQ(closure->source, &ECHO_COUNTER_BUFFER);
    EXPECT_EQ(closure->scale, &ECHO_RAMP_BUFFER);
  }
  for (const kav_buffer<4> *buffer : {&ECHO_COUNTER_BUFFER, &ECHO_FIRST_BUFFER, &ECHO_SECOND_BUFFER}) {
    EXPECT_EQ(buffer->position, 0);
    EXPECT_EQ(buffer->slots[1], 0.0F);
  }
}

TEST_F(Echo, RampIsTenthsOfTheCounterModuloTen) {
  struct Case {
    std::int32_t t;
    float ramp;
  };
  const Case cases[] = {{0, 0.0F},  {1, 0.1F},  {7, 0.7F},         {9, 0.9F},        {10, 0.0F},
                        {23, 0.3F}, {-1, 0.9F}, {INT32_MAX, 0.7F}, {INT32_MIN, 0.2F}};
  for (const Case &c : cases) {
    EXPECT_EQ(ECHO_RAMP(c.t), c.ramp) << c.t;
  }
  EXPECT_EQ(ECHO_COUNTER_AS_FLOAT(-3), -3.0F);
  EXPECT_EQ(ECHO_COUNTER_AS_FLOAT(16777217), 16777216.0F);
}

TEST_F(Echo, BodiesSumTheNewestAndPreviousSlotAtTheCommittedPosition) {
  // The tick with t = 2: slot 3 newly holds 2.0, slot 2 holds 1.0 from the tick before.
  kav_buffer<4> source;
  source.position = 2;
  source.slots[2] = 1.0F;
  source.slots[3] = 2.0F;
  source.slots[0] = 100.0F;
  kav_buffer<1> scale;
  scale.slots[0] = 0.2F;
  EXPECT_EQ(ECHO_FIRST_BODY(&source, &scale), 3.0F * 0.2F);
  EXPECT_EQ(ECHO_SECOND_BODY(&source, &scale, 3), 3.0F * 0.2F);
  const float even = ECHO_SECOND_BODY(&source, &scale, 2);
  EXPECT_EQ(even, 0.0F);
  EXPECT_FALSE(std::signbit(even));

  const closure_record closure = ECHO_FIRST_CONSTRUCTOR(&source, &scale);
  EXPECT_EQ(ECHO_FIRST_APPLY(closure), 3.0F * 0.2F);
  EXPECT_EQ(ECHO_SECOND_APPLY(-5, ECHO_SECOND_CONSTRUCTOR(&source, &scale)), 3.0F * 0.2F);
}

// The list holds counter, ramp, first and second closure buffer, in that
// order, which must also be ascending node order; each entry's node is the
// number in its buffer's name, which the report header prints.
TEST_F(Echo, PatchRunsAtTheDoubleNearestTo44Point1AndListsItsBuffersInAscendingNodeOrder) {
  EXPECT_EQ(program_patch.sample_rate, 44.1);
  ASSERT_EQ(program_patch.buffers.size(), 4U);
  struct listed {
    const char *name;
    const float *slots;
    std::int32_t slot_count;
  };
  const listed expected[] = {
      {KAV_NAME(ECHO_COUNTER_BUFFER), ECHO_COUNTER_BUFFER.slots, 4},
      {KAV_NAME(ECHO_RAMP_BUFFER), ECHO_RAMP_BUFFER.slots, 1},
      {KAV_NAME(ECHO_FIRST_BUFFER), ECHO_FIRST_BUFFER.slots, 4},
      {KAV_NAME(ECHO_SECOND_BUFFER), ECHO_SECOND_BUFFER.slots, 4},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    const kav_buffer_entry &entry = program_patch.buffers[i];
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ("kav_buffval_" + std::to_string(entry.node), expected[i].name);
    EXPECT_EQ(entry.slot_count, expected[i].slot_count);
    EXPECT_EQ(entry.buffer.slots, expected[i].slots);
    if (i > 0) {
      EXPECT_LT(program_patch.buffers[i - 1].node, entry.node);
    }
  }
}

}  // namespace
