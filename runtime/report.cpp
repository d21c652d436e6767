/*
 * Prints buffers as they stand at the call, read through each entry's pointers.
 */
#include "runtime/report.hpp"

#include <cstdio>

void kav_stop_report(std::span<const kav_buffer_entry> buffers) {
  for (const kav_buffer_entry &entry : buffers) {
    std::printf("Buffer `kav_buffval_%i` stopped at %i.\n", entry.node, *entry.buffer.position);
    // Storage order, not age: with position 2 of 4 slots, slot 3 is oldest.
    for (std::int32_t slot = 0; slot < entry.slot_count; ++slot) {
      std::printf("%f\n", static_cast<double>(entry.buffer.slots[slot]));
    }
  }
}
