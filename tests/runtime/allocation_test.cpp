// No heap allocation from the first tick to exit, and only the output stream
// before it. Built once per streaming patch; this executable replaces the
// allocator with one that counts its calls while `counting` is set.
#include <signal.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "programs/program.hpp"
#include "tests/support/process.hpp"

extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *pointer, std::size_t size);
void *__libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void *pointer);
}

namespace {

volatile sig_atomic_t counting = 0;
volatile long allocations = 0;
// While set, every allocation fails, as when memory has run out.
volatile sig_atomic_t refusing = 0;

// Counts an allocation; false when it must fail.
bool count() {
  if (counting != 0) {
    allocations = allocations + 1;
  }
  return refusing == 0;
}

}  // namespace

extern "C" {

void *malloc(std::size_t size) {
  return count() ? __libc_malloc(size) : nullptr;
}

// The C library's own declarations name their parameters differently.
void *calloc(std::size_t count_of, std::size_t size) {  // NOLINT(readability-inconsistent-declaration-parameter-name)
  return count() ? __libc_calloc(count_of, size) : nullptr;
}

void *realloc(void *pointer, std::size_t size) {  // NOLINT(readability-inconsistent-declaration-parameter-name)
  return count() ? __libc_realloc(pointer, size) : nullptr;
}

void *aligned_alloc(std::size_t alignment, std::size_t size) {
  return count() ? __libc_memalign(alignment, size) : nullptr;
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
int posix_memalign(void **pointer, std::size_t alignment, std::size_t size) {
  *pointer = count() ? __libc_memalign(alignment, size) : nullptr;
  return *pointer == nullptr ? 12 : 0;  // ENOMEM
}

void free(void *pointer) {  // NOLINT(readability-inconsistent-declaration-parameter-name)
  __libc_free(pointer);
}
}

namespace {

constexpr std::int32_t ticks = 2000;

void counting_tick(std::int32_t tick) {
  if (tick == 0) {
    counting = 1;
  }
  program_patch.tick_body(tick);
  if (tick == ticks - 1) {
    raise(SIGINT);
  }
}

// The program's patch, counting from its first tick, which ends the run
// after `ticks` ticks.
kav_patch counting_patch() {
  return {
      .sample_rate = program_patch.sample_rate,
      .startup = program_patch.startup,
      .tick_body = counting_tick,
      .buffers = program_patch.buffers,
  };
}

TEST(Allocation, NoneFromTheFirstTickToExit) {
  const kav_patch patch = counting_patch();
  // The count goes to standard error in full: an exit status would wrap at 256.
  const kav_test::captured child = kav_test::run_in_child([&patch] {
    const int status = kav_run(patch);
    counting = 0;
    std::fprintf(stderr, "allocations: %ld\n", static_cast<long>(allocations));
    return status;
  });
  EXPECT_EQ(kav_test::exit_code(child), 0);
  EXPECT_EQ(child.err, "allocations: 0\n");
  EXPECT_NE(child.out.find("Buffer"), std::string::npos);
}

// From the driver's start to exit, the output stream is the one allocation:
// its buffer is the runtime's own, which the C library would otherwise
// allocate at the start-up line, before the first tick.
TEST(Allocation, OnlyTheOutputStreamFromTheStartToExit) {
  const kav_patch patch = counting_patch();
  const kav_test::captured child = kav_test::run_in_child([&patch] {
    counting = 1;
    const int status = kav_run(patch);
    counting = 0;
    std::fprintf(stderr, "allocations: %ld\n", static_cast<long>(allocations));
    return status;
  });
  EXPECT_EQ(kav_test::exit_code(child), 0);
  EXPECT_EQ(child.err, "allocations: 1\n");
}

// The output stream is the one thing the driver allocates, before the start-up
// line; without memory for it, the program says so and ends there.
TEST(Allocation, OutputThatCannotBeSetUpEndsTheProgramBeforeTheStartUpLine) {
  const kav_test::captured child = kav_test::run_in_child([] {
    refusing = 1;
    const int status = kav_run(program_patch);
    refusing = 0;
    return status;
  });
  EXPECT_EQ(kav_test::exit_code(child), kav_status_failed);
  EXPECT_EQ(child.out, "");
  EXPECT_EQ(child.err, "kav: cannot set up standard output\n");
}

// The counter sees allocations made inside the C library too.
TEST(Allocation, CounterSeesAnAllocationInsideTheCLibrary) {
  const kav_test::captured child = kav_test::run_in_child([] {
    counting = 1;
    char *volatile copy = strdup("tick");
    free(copy);
    counting = 0;
    std::fprintf(stderr, "allocations: %ld\n", static_cast<long>(allocations));
    return 0;
  });
  EXPECT_EQ(child.err, "allocations: 1\n");
}

}  // namespace
