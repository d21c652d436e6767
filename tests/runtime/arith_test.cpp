#include "runtime/arith.hpp"

#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace {

// The floating-point environment that every program runs in (the driver
// sets it, whatever the link added): a test binary linked with fast-math
// flags starts with subnormal numbers flushed to zero.
class Floor : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(std::fesetenv(FE_DFL_ENV), 0); }
};

TEST_F(Floor, GivesTheLargestIntegerNotAbove) {
  struct Case {
    float x;
    std::int32_t result;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {1.5F, 1},
      {-1.5F, -2},
      {2.0F, 2},
      {-2.0F, -2},
      {-0.0F, 0},
      {0.75F, 0},
      {-0.25F, -1},
      {8388607.5F, 8388607},
      {-8388607.5F, -8388608},
      {2147483520.0F, 2147483520},
      {-2147483648.0F, INT_MIN},
      // Subnormal numbers, which flush-to-zero would take for zero.
      {-1e-40F, -1},
      {1e-40F, 0},
      {-std::numeric_limits<float>::denorm_min(), -1},
      {-std::numeric_limits<float>::min(), -1},
      // Outside the domain: defined, saturating results.
      {2147483648.0F, INT_MAX},
      {-2147483904.0F, INT_MIN},
      {inf, INT_MAX},
      {-inf, INT_MIN},
      {nan, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(kav_floor(c.x), c.result) << c.x;
  }
}

struct int_case {
  std::int32_t a;
  std::int32_t b;
  std::int32_t result;
};

TEST(Idiv, GivesTheFlooredQuotient) {
  const int_case cases[] = {
      {7, 2, 3},
      {6, 3, 2},
      {0, 5, 0},
      {9, 10, 0},
      {INT_MAX, 1, INT_MAX},
      {-7, 2, -4},
      {-1, 2, -1},
      {-2, 2, -1},
      {-4, 2, -2},
      {-1, 4, -1},
      {-1, 10, -1},
      {6, -2, -3},
      {0, -2, 0},
      {-1, 1, -1},
      {7, -2, -4},
      {-7, -2, 3},
      {-6, 3, -2},
      {INT_MIN, 1, INT_MIN},
      {INT_MIN, 2, -1073741824},
      // Outside the domain.
      {5, 0, 0},
      {INT_MIN, -1, INT_MIN},
  };
  for (const int_case &c : cases) {
    EXPECT_EQ(kav_idiv(c.a, c.b), c.result) << c.a << " / " << c.b;
  }
}

TEST(Imod, GivesTheFlooredModulo) {
  const int_case cases[] = {
      {2, 4, 2},
      {9, 4, 1},
      {-3, 4, 1},
      {7, 10, 7},
      {-1, 10, 9},
      {-10, 10, 0},
      {-11, 10, 9},
      {7, -2, -1},
      {-7, -2, -1},
      {6, -2, 0},
      {5, 1, 0},
      {INT_MAX, 10, 7},
      {INT_MIN, 10, 2},
      // Divisors beyond 2^30, where the sum r + b would overflow.
      {1, INT_MIN, INT_MIN + 1},
      {-1, INT_MAX, INT_MAX - 1},
      {-1, INT_MIN, -1},
      // Outside the domain.
      {5, 0, 0},
      {INT_MIN, -1, 0},
  };
  for (const int_case &c : cases) {
    EXPECT_EQ(kav_imod(c.a, c.b), c.result) << c.a << " mod " << c.b;
  }
}

TEST(IdivAndImod, QuotientTimesDivisorPlusModuloGivesTheDividend) {
  const std::int32_t dividends[] = {INT_MIN, INT_MIN + 1, -1000001, -17, 0, 17, 1000001, INT_MAX - 1, INT_MAX};
  for (std::int32_t b = -12; b <= 12; ++b) {
    if (b == 0) {
      continue;
    }
    for (std::int32_t a = -60; a <= 60; ++a) {
      const std::int64_t sum = static_cast<std::int64_t>(b) * kav_idiv(a, b) + kav_imod(a, b);
      ASSERT_EQ(sum, a) << a << ", " << b;
    }
    for (const std::int32_t a : dividends) {
      if (a == INT_MIN && b == -1) {
        continue;
      }
      const std::int64_t sum = static_cast<std::int64_t>(b) * kav_idiv(a, b) + kav_imod(a, b);
      ASSERT_EQ(sum, a) << a << ", " << b;
      const std::int32_t m = kav_imod(a, b);
      ASSERT_TRUE(b > 0 ? (m >= 0 && m < b) : (m <= 0 && m > b)) << a << " mod " << b;
    }
  }
}

// What fast-math options would rewrite, compiled as the runtime and the
// patches are: a quotient is a division (9 / 10.0F rounds to 0.9F, while a
// product with 0.1F gives the float above it), and a sum is taken in the
// order written ((1 + 1e8) - 1e8 is 0, reordered it would be 1).
TEST(Precision, QuotientsAreDivisionsAndSumsKeepTheirOrder) {
  volatile float nine = 9.0F;
  volatile float one = 1.0F;
  volatile float big = 1e8F;
  const float n = nine;
  EXPECT_EQ(n / 10.0F, 0.9F);
  EXPECT_NE(n / 10.0F, n * 0.1F);
  const float a = one;
  const float b = big;
  EXPECT_EQ((a + b) - b, 0.0F);
}

TEST(Fmod, GivesTheFlooredModuloInSinglePrecision) {
  struct Case {
    std::int32_t a;
    std::int32_t b;
    float result;
  };
  const Case cases[] = {
      {7, 3, 1.0F},    {-7, 3, 2.0F},        {-1, 10, 9.0F},        {7, -3, -2.0F},
      {-7, -3, -1.0F}, {0, 2, 0.0F},         {-4, 2, 0.0F},         {4, -2, -0.0F},
      {0, -2, -0.0F},  {16777217, 10, 6.0F}, {-16777217, 10, 4.0F}, {16777215, 16777216, 0.0F},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " mod " + std::to_string(c.b));
    const float result = kav_fmod(c.a, c.b);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(std::signbit(result), std::signbit(c.result));
  }
  EXPECT_TRUE(std::isnan(kav_fmod(5, 0)));
}

}  // namespace
