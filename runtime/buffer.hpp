// Sample buffers: fixed rings of single-precision slots with a write position.
#pragma once

#include <cstdint>

// A ring of N samples. `position` is the slot that received the last committed
// value; the next write goes to slot (position + 1) mod N. So between ticks the
// slot at `position` is the newest sample and slot (position - j) mod N the one
// written j ticks before it. Zero at load: every slot 0.0, position 0.
template <int N>
struct kav_buffer {
  static_assert(N >= 1, "a sample buffer has at least one slot");
  float slots[N] = {};
  std::int32_t position = 0;
};

// The slot that the next write of `buffer` fills: (position + 1) mod N. During
// a tick, once the buffer has been written, it holds that tick's value.
template <int N>
constexpr std::int32_t kav_buffer_next(const kav_buffer<N> &buffer) {
  return (buffer.position + 1) % N;
}

// Stores this tick's value into the next slot; the position does not move.
template <int N>
constexpr void kav_buffer_write(kav_buffer<N> &buffer, float value) {
  buffer.slots[kav_buffer_next(buffer)] = value;
}

// Advances the position by one slot, mod N; for N = 1 it stays 0.
template <int N>
constexpr void kav_buffer_commit(kav_buffer<N> &buffer) {
  buffer.position = kav_buffer_next(buffer);
}

// Read access to a buffer of any slot count.
struct kav_buffer_view {
  const float *slots = nullptr;
  const std::int32_t *position = nullptr;
};

// One buffer of a patch's buffer list, as the stop report sees it.
struct kav_buffer_entry {
  std::int32_t node = 0;
  std::int32_t slot_count = 0;
  kav_buffer_view buffer;
};

// The list entry of `buffer`, defined under node number `node`; a constant
// expression for a static buffer.
template <int N>
constexpr kav_buffer_entry kav_buffer_listing(std::int32_t node, const kav_buffer<N> &buffer) {
  return {node, N, {buffer.slots, &buffer.position}};
}
