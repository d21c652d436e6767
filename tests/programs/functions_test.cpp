/*
 * Checks the functions program's arithmetic with tables of cases, then evaluates its start-up step
 * in a frame and compares the values left there.
 */
#include "programs/functions/functions.hpp"

#include <climits>
#include <cstring>
#include <new>

#include <gtest/gtest.h>

#include "programs/program.hpp"
#include "tests/support/startup_patch.hpp"

namespace {

TEST(Functions, FunctionFourGivesTwoWhateverItsArgument) {
  for (const std::int32_t x : {0, -7, 1, INT_MAX, INT_MIN}) {
    EXPECT_EQ(kav_fun_4(x), 2) << x;
  }
}

TEST(Functions, ThirteenAndTwentyTwoAddTheFloorOfXToI) {
  struct Case {
    std::int32_t i;
    float x;
    float result;
  };
  // Negative x tells floor from truncation: -1.5 floors to -2 and 1 + -2 is -1, while truncation
  // would give 0.
  const Case cases[] = {
      {1, 1.5F, 2.0F},
      {1, -1.5F, -1.0F},
      {0, 2.75F, 2.0F},
      {-3, 0.5F, -3.0F},
      {16777216, 1.0F, 16777216.0F},
      // i rounds to 16777216 as a float, and the float sum rounds again; a sum
      // in int converted once would give 16777218.
      {16777217, 1.0F, 16777216.0F},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(kav_fun_13(c.i, c.x), c.result);
    EXPECT_EQ(kav_fun_22(c.i, c.x), c.result);
  }
}

TEST(Functions, IntegerFunctionsDoTheirArithmetic) {
  struct Case {
    std::int32_t (*function)(std::int32_t, std::int32_t);
    std::int32_t a;
    std::int32_t b;
    std::int32_t result;
  };
  // The expected results fit a + b + 1 for kav_fun_47, as in 8 + 1 + 1 = 10, and a + b for
  // kav_fun_56.
  const Case cases[] = {
      {kav_fun_47, 8, 1, 10}, {kav_fun_47, 0, 0, 1},   {kav_fun_56, 8, 5, 13},
      {kav_fun_56, 0, 0, 0},  {kav_fun_56, -4, 1, -3},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.function(c.a, c.b), c.result) << c.a << ", " << c.b;
  }
  EXPECT_EQ(kav_fun_39(3), 2);
  EXPECT_EQ(kav_fun_39(0), -1);
}

TEST(Functions, StartUpStepDefinesEveryValueInOrder) {
  // Made over storage that held other values: the frame zero-fills the block.
  alignas(functions_frame) unsigned char storage[sizeof(functions_frame)];
  // The filler makes a block field that nothing initializes read as nonzero, which the loop over
  // the block below would catch.
  std::memset(storage, 0xAB, sizeof storage);
  // Bound by reference and used in place, because step8 points into the frame itself. Leaving out
  // the parentheses avoids value-initialization, which could zero the storage beforehand.
  functions_frame &frame = *new (storage) functions_frame;
  evaluate_startup(frame);
  EXPECT_EQ(frame.step1, 1);
  EXPECT_EQ(frame.step2, 2);
  EXPECT_EQ(frame.step3_dropped, 2);
  EXPECT_EQ(frame.step4, 2.0F);
  EXPECT_EQ(frame.step5, 2.0F);
  EXPECT_EQ(frame.step6_dropped, 2.0F);
  EXPECT_EQ(frame.step7, 4);
  EXPECT_EQ(frame.step8, frame.block);
  for (const std::int32_t field : frame.block) {
    EXPECT_EQ(field, 0);
  }
  EXPECT_EQ(frame.step9, 5);
  EXPECT_EQ(frame.step10, 2);
  EXPECT_EQ(frame.step11, 8);
  EXPECT_EQ(frame.step12, 10);
  EXPECT_EQ(frame.step13, 13);
}

TEST(Functions, PatchOnlyStartsUp) {
  kav_test::expect_startup_only(program_patch);
}

}  // namespace
