#include <gtest/gtest.h>

#include "programs/program.hpp"
#include "tests/support/stopped_run.hpp"

namespace {

TEST(Silent, PatchRunsAtWidenedSinglePrecision44Point1WithoutTickBodyOrBuffers) {
  EXPECT_EQ(program_patch.sample_rate, 44.099998474121094);
  EXPECT_EQ(1.0 / program_patch.sample_rate, 0.022675737746041494);
  EXPECT_EQ(program_patch.tick_body, nullptr);
  EXPECT_TRUE(program_patch.buffers.empty());
}

}  // namespace
