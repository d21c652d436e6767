// Arithmetic primitives that patches call. Integers are 32-bit two's
// complement, floats IEEE single precision. Outside a function's domain the
// result is defined, as each contract says, but not meaningful.
#pragma once

#include <cstdint>

#include "runtime/callable.hpp"
#include "runtime/precision.hpp"

extern "C" {

// The largest integer not greater than x. NaN gives 0; a floor outside the
// int range saturates to INT32_MIN or INT32_MAX.
KAV_CALLABLE std::int32_t kav_floor(float x);

// Floored quotient of a by b, so that a == b * kav_idiv(a, b) + kav_imod(a, b).
// The rule for a negative dividend or divisor is the runtime's to choose, and
// no patch calls this function; floored division is chosen because it is
// kav_imod's partner, so that the identity above holds for every pair.
// A divisor of 0 gives 0; INT32_MIN / -1 gives INT32_MIN (two's complement wrap).
KAV_CALLABLE std::int32_t kav_idiv(std::int32_t a, std::int32_t b);

// a modulo b, 0 or with the sign of b (floored modulo). A divisor of 0 gives 0;
// the result is exact for every other pair, INT32_MIN with -1 included.
KAV_CALLABLE std::int32_t kav_imod(std::int32_t a, std::int32_t b);

// a modulo b as a float, 0 or with the sign of b, worked out in single
// precision from a and b rounded to float. A zero result is +0.0 for b > 0 and
// -0.0 for b < 0; a divisor of 0 gives NaN.
KAV_CALLABLE float kav_fmod(std::int32_t a, std::int32_t b);
}
