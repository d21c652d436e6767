/*
 * Checks that the linked program's patch does nothing beyond starting up.
 */
#include <gtest/gtest.h>

#include "programs/program.hpp"
#include "tests/support/startup_patch.hpp"

namespace {

TEST(Silent, PatchOnlyStartsUp) {
  kav_test::expect_startup_only(program_patch);
}

}  // namespace
