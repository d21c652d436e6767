// echo: the tick counter, a ramp of tenths, and two closures that sum the
// newest and previous counter samples times the ramp. The patch is written
// once; KAV_PATCH_NUMBERING names the header of its global names
// (numbering.hpp or renumbered.hpp), so the same source builds echo and
// echo_renumbered.
#pragma once

#include <cstdint>

#include "runtime/runtime.hpp"

#include KAV_PATCH_NUMBERING

// A closure over a counter buffer and a ramp buffer, built once at start-up.
// A plain C record, since C-linkage functions return it: no member
// initialisers, and static records are zero at load.
struct closure_record {
  std::int32_t tag;  // 0 once built; nothing reads it
  const kav_buffer<4> *source;
  const kav_buffer<1> *scale;
};

extern "C" {

// The tick counter as a float, every tick.
KAV_GLOBAL extern kav_buffer<4> ECHO_COUNTER_BUFFER;
// The ramp: tenths of the counter's last decimal digit.
KAV_GLOBAL extern kav_buffer<1> ECHO_RAMP_BUFFER;
// The first closure's value, every tick.
KAV_GLOBAL extern kav_buffer<4> ECHO_FIRST_BUFFER;
// The second closure's value in odd ticks, 0.0 in even ones.
KAV_GLOBAL extern kav_buffer<4> ECHO_SECOND_BUFFER;

// Both over the counter and the ramp buffer from start-up on; zero before.
KAV_GLOBAL extern closure_record ECHO_FIRST_CLOSURE;
KAV_GLOBAL extern closure_record ECHO_SECOND_CLOSURE;

// t as a float.
KAV_CALLABLE float ECHO_COUNTER_AS_FLOAT(std::int32_t t);

// kav_imod(t, 10) / 10, in single precision: 0.0, 0.1, ... 0.9.
KAV_CALLABLE float ECHO_RAMP(std::int32_t t);

// The closure records: tag 0 and the two buffers.
KAV_CALLABLE closure_record ECHO_FIRST_CONSTRUCTOR(const kav_buffer<4> *source, const kav_buffer<1> *scale);
KAV_CALLABLE closure_record ECHO_SECOND_CONSTRUCTOR(const kav_buffer<4> *source, const kav_buffer<1> *scale);

// (newest + previous sample of source) * the scale's slot, in single
// precision. Read in the value phase after both buffers were written, that is
// this tick's plus the last tick's counter, times this tick's ramp.
KAV_CALLABLE float ECHO_FIRST_BODY(const kav_buffer<4> *source, const kav_buffer<1> *scale);

// +0.0 for an even t, else what the first body gives.
KAV_CALLABLE float ECHO_SECOND_BODY(const kav_buffer<4> *source, const kav_buffer<1> *scale, std::int32_t t);

// The bodies applied to a closure's buffers.
KAV_CALLABLE float ECHO_FIRST_APPLY(closure_record closure);
KAV_CALLABLE float ECHO_SECOND_APPLY(std::int32_t t, closure_record closure);
}
