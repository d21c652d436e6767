#include "programs/aggregates/aggregates.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "programs/program.hpp"
#include "tests/support/startup_patch.hpp"

namespace {

// One frame, evaluated once, for every test to read in place: it refers into itself.
class Aggregates : public ::testing::Test {
 protected:
  void SetUp() override { evaluate_startup(frame); }
  aggregates_frame frame;
};

std::vector<std::int32_t> fields(const std::int32_t *block, int count) {
  return {block, block + count};
}

TEST_F(Aggregates, EveryBlockHoldsItsContentWhenTheStepEnds) {
  struct Case {
    int step;
    const std::int32_t *block;
    std::vector<std::int32_t> content;
  };
  const Case cases[] = {
      {6, frame.block6, {1, 2, 3}},      {9, frame.block9, {1, 2}},       {10, frame.block10, {1, 2}},
      {12, frame.block12, {1, 2, 3, 4}}, {13, frame.block13, {1, 2, 3}},  {14, frame.block14, {1, 2, 3, 10}},
      {15, frame.block15, {1, 10, 10}},  {16, frame.block16, {1, 2, 10}}, {21, frame.block21, {1, 10}},
      {22, frame.block22, {0, 0}},       {23, frame.block23, {1, 10}},    {33, frame.block33, {1, 2}},
      {34, frame.block34, {1, 2}},       {36, frame.block36, {4, 6}},     {37, frame.block37, {6, 8}},
      {38, frame.block38, {0}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(fields(c.block, static_cast<int>(c.content.size())), c.content) << "block of step " << c.step;
  }
  EXPECT_EQ(frame.block35[0], 1.5F);
  EXPECT_EQ(frame.block35[1], 1.5F);
}

TEST_F(Aggregates, ReferencesNameTheirBlocks) {
  struct Case {
    int step;
    const void *reference;
    const void *block;
  };
  const Case cases[] = {
      {6, frame.step6, frame.block6},    {7, frame.step7, frame.block6},    {8, frame.step8, frame.block6},
      {9, frame.step9, frame.block9},    {10, frame.step10, frame.block10}, {12, frame.step12, frame.block12},
      {13, frame.step13, frame.block13}, {14, frame.step14, frame.block14}, {15, frame.step15, frame.block15},
      {16, frame.step16, frame.block16}, {17, frame.step17, frame.block15}, {20, frame.step20, frame.block15},
      {21, frame.step21, frame.block21}, {24, frame.m, frame.block15},      {33, frame.step33, frame.block33},
      {34, frame.step34, frame.block34}, {35, frame.step35, frame.block35}, {36, frame.step36, frame.block36},
      {37, frame.step37, frame.block37}, {38, frame.step38, frame.block38},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.reference, c.block) << "step " << c.step;
  }
}

TEST_F(Aggregates, AliasesShareTheirBlockAndCopiesDoNot) {
  frame.step7[0] = 99;
  EXPECT_EQ(frame.step6[0], 99);
  EXPECT_EQ(frame.step8[0], 99);
  EXPECT_EQ(frame.step13[0], 1);
  EXPECT_EQ(frame.step14[0], 1);

  frame.m[1] = 42;
  EXPECT_EQ(frame.step15[1], 42);
  EXPECT_EQ(frame.step17[1], 42);
  EXPECT_EQ(frame.step20[1], 42);
  EXPECT_EQ(frame.step21[1], 10);
  EXPECT_EQ(frame.block23[1], 10);
}

TEST_F(Aggregates, WriteWithoutATargetReadsItsValueAndStoresNothing) {
  EXPECT_EQ(frame.unstored, 10);
  // Beyond position 2 of step 15's block lies step 16's: unchanged.
  EXPECT_EQ(fields(frame.block16, 3), (std::vector<std::int32_t>{1, 2, 10}));
}

TEST_F(Aggregates, ScalarsMatchesLoopsAndPairsTakeTheirValues) {
  EXPECT_EQ(frame.step1, 1);
  EXPECT_EQ(frame.step2, 2);
  EXPECT_EQ(frame.step5, 2);
  EXPECT_EQ(frame.step11, 2);
  EXPECT_EQ(frame.step26, 6);
  EXPECT_TRUE(frame.step28);
  EXPECT_EQ(frame.step30, 1);
  EXPECT_FALSE(frame.step31);
  EXPECT_EQ(frame.step39, 2);
  EXPECT_EQ(frame.step40, 1);
  EXPECT_EQ(frame.step41.first, 4);
  EXPECT_EQ(frame.step41.second, 1.0F);
  EXPECT_EQ(frame.step42_int, 4);
  EXPECT_EQ(frame.step42_float, 1.0F);
  EXPECT_EQ(frame.step43_mutable, 6);
  EXPECT_EQ(frame.step43, 4);
  EXPECT_EQ(frame.x, 2);
  EXPECT_EQ(frame.y, 3);
}

TEST_F(Aggregates, StepsInBetweenLeaveTheirValues) {
  EXPECT_EQ(frame.step3_scratch.x, 3);
  EXPECT_EQ(frame.step3_scratch.y, 1);
  EXPECT_EQ(frame.step4_scratch.x, 2);
  EXPECT_EQ(frame.step4_scratch.y, 3);
  EXPECT_EQ(fields(frame.step18_block15, 3), (std::vector<std::int32_t>{1, 2, 10}));
  EXPECT_EQ(fields(frame.step19_block15, 3), (std::vector<std::int32_t>{1, 10, 10}));
  EXPECT_EQ(frame.step22_m, frame.block22);
  EXPECT_EQ(frame.step23_m, frame.block23);
  EXPECT_EQ(frame.step24_m, frame.block15);
  struct Case {
    int step;
    std::int32_t x;
    std::int32_t expected;
  };
  const Case cases[] = {
      {27, frame.step27_x, 6},    {28, frame.step28_x, 5},    {29, frame.step29_x, 1}, {30, frame.step30_x, 1},
      {32, frame.step32_x[0], 1}, {32, frame.step32_x[1], 2}, {39, frame.step39_x, 2}, {40, frame.step40_x, 2},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.x, c.expected) << "x after step " << c.step;
  }
}

TEST_F(Aggregates, StepZeroFillsBlocksLeftFromAnEarlierRun) {
  frame.block22[0] = 5;
  frame.block38[0] = 5;
  evaluate_startup(frame);
  EXPECT_EQ(frame.block22[0], 0);
  EXPECT_EQ(frame.block38[0], 0);
}

TEST(AggregatesPatch, OnlyStartsUp) {
  kav_test::expect_startup_only(program_patch);
}

}  // namespace
