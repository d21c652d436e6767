# Thin wrapper over CMake: `make run` builds and starts the main program,
# `make test` builds and runs the whole test suite.
BUILD_DIR ?= build
# Warnings are errors in CI.
WERROR ?= $(if $(CI),ON,OFF)
JOBS ?= $(shell nproc)
MAIN_PROGRAM ?= echo

.PHONY: all deps configure build run test check bench package clean

all: build

deps:
	@scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) -DKAV_WERROR=$(WERROR)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Ctrl-C stops the program, which prints its report and exits 0.
run: build
	@exec $(BUILD_DIR)/programs/$(MAIN_PROGRAM)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# What CI checks beyond the tests: format, clang-tidy, cppcheck, install
# layout and package, Valgrind, and the suite under sanitizers with clang++.
check: test
	scripts/check

# Pacing and per-tick benchmarks; ROUNDS and SECONDS set the pacing runs.
ROUNDS ?= 5
SECONDS ?= 1
bench: build
	$(BUILD_DIR)/bench/pacing $(ROUNDS) $(SECONDS)
	$(BUILD_DIR)/bench/tick_body_echo --benchmark_min_time=0.5
	$(BUILD_DIR)/bench/tick_body_cells --benchmark_min_time=0.5

# The Debian package, build/kav_<version>_amd64.deb.
package: build
	cd $(BUILD_DIR) && cpack -G DEB

clean:
	rm -rf $(BUILD_DIR)
