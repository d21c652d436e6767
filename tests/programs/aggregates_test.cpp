/*
 * Evaluates the start-up step of the aggregates program and checks the frame it leaves: what the
 * blocks contain, which references name which block, and the scalar results. Later steps rebind or
 * overwrite some values, so the finished frame can't show them. A hook stored in the frame
 * therefore copies a few values at the end of each step into a map shared by the file, and tests
 * read them back through after(). The two tests outside the fixture cover a bare frame and the
 * patch.
 */
#include "programs/aggregates/aggregates.hpp"

#include <cstring>
#include <map>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "programs/program.hpp"
#include "tests/support/startup_patch.hpp"

namespace {

// What one step left of the values that later steps rebind or overwrite.
struct snapshot {
  std::int32_t x = 0;
  std::int32_t y = 0;
  const std::int32_t *m = nullptr;
  std::vector<std::int32_t> block15;
};

// The snapshots after each step, one per pass for a loop.
std::map<int, std::vector<snapshot>> snapshots;

void take_snapshot(const aggregates_frame &frame, int step) {
  // The three fields of block15 are copied because later steps write to them, while m is kept as a
  // bare address, comparable as long as the fixture's frame lives. operator[] creates a step's
  // list at its first pass, so a loop appends one entry per pass.
  snapshots[step].push_back({frame.x, frame.y, frame.m, {frame.block15, frame.block15 + 3}});
}

// One frame, evaluated once, for every test to read in place: it refers into
// itself. Every step's end is recorded.
class Aggregates : public ::testing::Test {
 protected:
  void SetUp() override {
    // The map outlives each fixture. Without this, pass 0 would return an entry left by an earlier
    // test and the number of passes would grow from test to test.
    snapshots.clear();
    // The hook must be in place before evaluation, because evaluate_startup is what triggers it.
    frame.after_step = take_snapshot;
    evaluate_startup(frame);
  }
  aggregates_frame frame;

  // at() throws for a step or pass that was not recorded, so a wrong index fails the test instead
  // of yielding an empty snapshot.
  static const snapshot &after(int step, std::size_t pass = 0) { return snapshots.at(step).at(pass); }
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
    // The expected content sets how many fields are read, so a row must not be longer than its
    // block.
    EXPECT_EQ(fields(c.block, static_cast<int>(c.content.size())), c.content) << "block of step " << c.step;
  }
  // Step 35's block holds floats and so can't join the integer table above.
  EXPECT_EQ(frame.block35[0], 1.5F);
  EXPECT_EQ(frame.block35[1], 1.5F);
}

TEST_F(Aggregates, ReferencesNameTheirBlocks) {
  struct Case {
    int step;
    // Untyped pointers let the float block of step 35 share the table with the integer blocks.
    // Addresses are compared here, not contents.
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
  // Steps 6, 7 and 8 name one block, so the write shows through all three. Steps 13 and 14 also
  // begin with 1 but have blocks of their own, which keep it.
  frame.step7[0] = 99;
  EXPECT_EQ(frame.step6[0], 99);
  EXPECT_EQ(frame.step8[0], 99);
  EXPECT_EQ(frame.step13[0], 1);
  EXPECT_EQ(frame.step14[0], 1);

  // m was last bound to block15, which steps 15, 17 and 20 name too. Blocks 21 and 23 hold the
  // same 10 at position 1 and must keep it.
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
  EXPECT_EQ(after(3).x, 3);
  EXPECT_EQ(after(3).y, 1);
  EXPECT_EQ(after(4).x, 2);
  EXPECT_EQ(after(4).y, 3);
  // Position 1 of block15 goes from 2 to 10 between these two steps; the finished frame shows just
  // the 10.
  EXPECT_EQ(after(18).block15, (std::vector<std::int32_t>{1, 2, 10}));
  EXPECT_EQ(after(19).block15, (std::vector<std::int32_t>{1, 10, 10}));
  EXPECT_EQ(after(22).m, frame.block22);
  EXPECT_EQ(after(23).m, frame.block23);
  EXPECT_EQ(after(24).m, frame.block15);
  struct Case {
    int step;
    std::int32_t x;
    std::size_t pass;
  };
  // Step 32 is a loop of two passes, leaving x at 1 and then at 2, hence its two rows.
  const Case cases[] = {
      {27, 6, 0}, {28, 5, 0}, {29, 1, 0}, {30, 1, 0}, {32, 1, 0}, {32, 2, 1}, {39, 2, 0}, {40, 2, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(after(c.step, c.pass).x, c.x) << "x after step " << c.step << ", pass " << c.pass;
  }
}

TEST_F(Aggregates, EveryStepAndEveryLoopPassEndsOnceInOrder) {
  // Repeats a step's number once per snapshot, so a step left out, added or recorded too often
  // makes the lists differ. Step 32 is expected twice for its two passes.
  std::vector<int> ended;
  for (const auto &[step, passes] : snapshots) {
    ended.insert(ended.end(), passes.size(), step);
  }
  std::vector<int> listed;
  for (int step = 1; step <= 43; ++step) {
    listed.insert(listed.end(), step == 32 ? 2 : 1, step);
  }
  EXPECT_EQ(ended, listed);
}

// The frame zero-fills every block as it is made, so the step begins on
// zeros whatever its storage held before.
TEST(AggregatesFrame, BlocksAreZeroWhateverTheStorageHeldBefore) {
  alignas(aggregates_frame) unsigned char storage[sizeof(aggregates_frame)];
  std::memset(storage, 0xAB, sizeof storage);
  // There are no parentheses after the type: value-initialization could zero the storage first and
  // hide a block without an initializer of its own.
  const aggregates_frame *frame = new (storage) aggregates_frame;
  EXPECT_EQ(fields(frame->block22, 2), (std::vector<std::int32_t>{0, 0}));
  EXPECT_EQ(fields(frame->block38, 1), (std::vector<std::int32_t>{0}));
  EXPECT_EQ(frame->block35[0], 0.0F);
  EXPECT_EQ(frame->after_step, nullptr);
}

TEST(AggregatesPatch, OnlyStartsUp) {
  kav_test::expect_startup_only(program_patch);
}

}  // namespace
