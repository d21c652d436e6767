// The stop report: the view of a run's samples on standard output.
#pragma once

#include <span>

#include "runtime/buffer.hpp"

// Writes, for each entry in list order, the header line
// "Buffer `kav_buffval_<node>` stopped at <position>.\n" and then one "%f\n"
// line per slot, slot 0 first, to the buffered standard output. An empty list
// writes nothing. Write errors stay on the stream for the driver to find.
void kav_stop_report(std::span<const kav_buffer_entry> buffers);
