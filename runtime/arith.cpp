#include "runtime/arith.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
// 2^31 as a float: the first floor that no longer fits an int.
constexpr float two_to_31 = 2147483648.0F;

// The remainder of a by b with the quotient rounded toward zero, for b != 0.
// Taken apart for b == -1, where a % b itself overflows for INT32_MIN.
std::int32_t truncated_remainder(std::int32_t a, std::int32_t b) {
  return b == -1 ? 0 : a % b;
}

}  // namespace

std::int32_t kav_floor(float x) {
  const float whole = std::floor(x);
  if (!(whole >= -two_to_31)) {  // also NaN
    return std::isnan(whole) ? 0 : int_min;
  }
  if (whole >= two_to_31) {
    return int_max;
  }
  return static_cast<std::int32_t>(whole);
}

std::int32_t kav_idiv(std::int32_t a, std::int32_t b) {
  if (b == 0) {
    return 0;
  }
  if (b == -1) {
    // Negation in unsigned arithmetic: INT32_MIN wraps to itself.
    return static_cast<std::int32_t>(0U - static_cast<std::uint32_t>(a));
  }
  const std::int32_t quotient = a / b;
  const bool inexact = a % b != 0;
  return inexact && ((a < 0) != (b < 0)) ? quotient - 1 : quotient;
}

std::int32_t kav_imod(std::int32_t a, std::int32_t b) {
  if (b == 0) {
    return 0;
  }
  // This is (r + b) rem b without a sum that could overflow: a nonzero
  // remainder whose sign differs from b's moves by one divisor.
  const std::int32_t r = truncated_remainder(a, b);
  return r != 0 && ((r < 0) != (b < 0)) ? r + b : r;
}

float kav_fmod(std::int32_t a, std::int32_t b) {
  const float dividend = static_cast<float>(a);
  const float divisor = static_cast<float>(b);
  const float r = std::fmod(dividend, divisor);
  const float s = r + divisor;
  return std::fmod(s, divisor);
}
