#include "runtime/buffer.hpp"

#include <gtest/gtest.h>

namespace {

// One tick of a patch that owns `buffer`: write, then commit.
template <int N>
void tick(kav_buffer<N> &buffer, float value) {
  kav_buffer_write(buffer, value);
  kav_buffer_commit(buffer);
}

TEST(Buffer, IsZeroAtLoad) {
  static kav_buffer<4> buffer;
  EXPECT_EQ(buffer.position, 0);
  for (const float slot : buffer.slots) {
    EXPECT_EQ(slot, 0.0F);
  }
}

TEST(Buffer, FourSlotsWrapFarPastCapacity) {
  kav_buffer<4> buffer;
  for (int k = 1; k <= 100; ++k) {
    tick(buffer, static_cast<float>(k));
    SCOPED_TRACE(k);
    ASSERT_EQ(buffer.position, k % 4);
    // Slot (position - j) mod 4 holds the value of tick k - j; never-written slots hold 0.
    for (int j = 0; j < 4; ++j) {
      const int slot = ((k - j) % 4 + 4) % 4;
      const float expected = k - j >= 1 ? static_cast<float>(k - j) : 0.0F;
      EXPECT_EQ(buffer.slots[slot], expected) << "slot " << slot;
    }
  }
}

TEST(Buffer, OneSlotKeepsPositionZeroAndTheLastValue) {
  kav_buffer<1> buffer;
  for (int k = 1; k <= 9; ++k) {
    tick(buffer, static_cast<float>(k) * 0.5F);
    EXPECT_EQ(buffer.position, 0);
    EXPECT_EQ(buffer.slots[0], static_cast<float>(k) * 0.5F);
  }
}

// A write leaves the position alone: a second write in the same tick lands
// in the same slot.
TEST(Buffer, ReadsDuringATickSeeThisTickAsNewestAndTheTickBeforeAsPrevious) {
  kav_buffer<4> buffer;
  kav_buffer_write(buffer, 6.0F);
  kav_buffer_write(buffer, 7.0F);
  EXPECT_EQ(buffer.position, 0);
  EXPECT_EQ(buffer.slots[kav_buffer_next(buffer)], 7.0F);
  EXPECT_EQ(buffer.slots[buffer.position], 0.0F);
  kav_buffer_commit(buffer);

  kav_buffer_write(buffer, 8.0F);
  EXPECT_EQ(buffer.position, 1);
  EXPECT_EQ(buffer.slots[kav_buffer_next(buffer)], 8.0F);
  EXPECT_EQ(buffer.slots[buffer.position], 7.0F);
}

TEST(BufferListing, ViewsTheBufferInPlace) {
  static kav_buffer<4> buffer;
  constexpr kav_buffer_entry entry = kav_buffer_listing(42, buffer);
  EXPECT_EQ(entry.node, 42);
  EXPECT_EQ(entry.slot_count, 4);
  tick(buffer, 3.0F);
  EXPECT_EQ(*entry.buffer.position, 1);
  EXPECT_EQ(entry.buffer.slots[1], 3.0F);
}

}  // namespace
