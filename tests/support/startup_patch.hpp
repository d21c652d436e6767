// What every patch that only starts up has in common.
#pragma once

#include <gtest/gtest.h>

#include "runtime/driver.hpp"

namespace kav_test {

// The patch runs at 44.1 in single precision, widened, and has no tick body
// and no buffers.
inline void expect_startup_only(const kav_patch &patch) {
  EXPECT_EQ(patch.sample_rate, 44.099998474121094);
  EXPECT_EQ(patch.tick_body, nullptr);
  EXPECT_TRUE(patch.buffers.empty());
}

}  // namespace kav_test
