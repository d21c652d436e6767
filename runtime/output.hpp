// Standard output as the programs write it: one buffered stream, stdout,
// whose bytes reach descriptor 1 whole and in order whenever descriptor 1
// can take them.
#pragma once

// Makes stdout the runtime's stream over descriptor 1, after flushing what
// the C library's stdout already holds. Its writes go on after a signal
// (EINTR) and wait while a non-blocking descriptor is full (EAGAIN), so a
// terminal held with Ctrl-S or a slow reader only delays the output; any
// other failure (EPIPE, ENOSPC, EBADF, EIO) marks the stream in error.
// Line-buffered on a terminal, fully buffered otherwise, in static storage.
// Once in a process; a second call changes nothing.
void kav_output_open();

// Flushes stdout. True when everything written to it reached descriptor 1.
bool kav_output_flush();
