# Thin wrapper over CMake: `make run` builds and starts the main program,
# `make test` builds and runs the whole test suite.
BUILD_DIR ?= build
# Warnings are errors in CI.
WERROR ?= $(if $(CI),ON,OFF)
JOBS ?= $(shell nproc)
MAIN_PROGRAM ?= echo
# Where `make installcheck` finds the installed programs.
PROGRAM_DIR ?= /usr/libexec/kav

# What a user sees is the programs' own output: no "Entering directory" lines
# from the make that `cmake --build` runs, and no progress lines (CMake's rule
# messages are off, and its "Built target" lines filtered out), so that a built
# tree rebuilds in silence. Compiler diagnostics go to standard error, as ever.
MAKEFLAGS += --no-print-directory
SHELL := /bin/bash

.PHONY: all deps configure build run test stress installcheck check bench package clean

all: build

deps:
	@scripts/install-deps

# CMake's own report goes to a log, shown when configuring fails.
configure: deps
	@mkdir -p $(BUILD_DIR)
	@test -f $(BUILD_DIR)/CMakeCache.txt || echo "configuring $(BUILD_DIR); the first build takes a while"
	@cmake -S . -B $(BUILD_DIR) -DKAV_WERROR=$(WERROR) -DCMAKE_RULE_MESSAGES=OFF \
	  >$(BUILD_DIR)/configure.log 2>&1 || { cat $(BUILD_DIR)/configure.log; exit 1; }

build: configure
	@set -o pipefail; cmake --build $(BUILD_DIR) -j $(JOBS) | sed -u '/^\[ *[0-9]*%\] Built target /d'

# Ctrl-C stops the program, which prints its report and exits 0.
run: build
	@exec $(BUILD_DIR)/programs/$(MAIN_PROGRAM)

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# The stress suite alone, with what each of its tests did.
stress: build
	@$(BUILD_DIR)/tests/stress_test

# The tests of the real programs, run against an installed tree.
installcheck: build
	@KAV_PROGRAM_DIR=$(PROGRAM_DIR) ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) -L 'programs|stress'

# What CI checks beyond the tests: format, clang-tidy, cppcheck, install
# layout and package, Valgrind, and the suite under sanitizers with clang++.
check: test
	@scripts/check

# Pacing and per-tick benchmarks; ROUNDS and SECONDS set the pacing runs. The
# system's Google Benchmark library prints a warning that it was built as
# DEBUG: that is about the library, not about kav's code, which is optimised.
ROUNDS ?= 5
SECONDS ?= 1
bench: build
	@$(BUILD_DIR)/bench/pacing $(ROUNDS) $(SECONDS)
	@$(BUILD_DIR)/bench/tick_body_echo --benchmark_min_time=0.5
	@$(BUILD_DIR)/bench/tick_body_cells --benchmark_min_time=0.5

# The Debian package, build/kav_<version>_amd64.deb. Its timestamps are those
# of the last commit, so that the same commit always gives the same bytes.
SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null)
package: build
	@cd $(BUILD_DIR) && $(if $(SOURCE_DATE_EPOCH),SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH)) cpack -G DEB

clean:
	rm -rf $(BUILD_DIR)
