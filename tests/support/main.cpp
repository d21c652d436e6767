// GoogleTest's main, run only where the kernel has what every wait of the
// harness sleeps on.
#include <cstdio>

#include <gtest/gtest.h>

#include "tests/support/process.hpp"

int main(int argc, char **argv) {
  if (!kav_test::kernel_has_pidfd()) {
    std::fputs("kav tests: this kernel has no pidfd_open (Linux 5.3 or later has it), on which the tests wait\n",
               stderr);
    return 1;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
