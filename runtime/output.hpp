// Standard output as the programs write it: one buffered stream, stdout,
// whose bytes reach descriptor 1 whole and in order whenever descriptor 1
// can take them; and the one diagnostic, on descriptor 2, written the same way.
#pragma once

// Makes stdout the runtime's stream over descriptor 1, after flushing what
// the C library's stdout already holds. Its writes go on after a signal
// (EINTR) and wait while a non-blocking descriptor is full (EAGAIN), so a
// terminal held with Ctrl-S or a slow reader only delays the output; any
// other failure (EPIPE, ENOSPC, EBADF, EIO) marks the stream in error. Fully
// buffered, on a terminal too, in static storage: nothing reaches descriptor
// 1 before a flush. Once in a process; a second call changes nothing. False
// when the stream could not be made (the C library found no memory for it).
bool kav_output_open();

// Flushes stdout and closes descriptor 1, where a file system reports a
// write that it could not finish (NFS, a full quota, FUSE). True when
// everything written to stdout reached descriptor 1 and the close found no
// fault. Called once, last: nothing reaches standard output afterwards.
bool kav_output_finish();

// Drops what stdout holds and has not yet written to descriptor 1.
void kav_output_discard();

// Writes `text` to descriptor 2 whole, as the stream writes descriptor 1:
// through EINTR, and waiting while a non-blocking descriptor is full.
void kav_output_diagnostic(const char *text);
