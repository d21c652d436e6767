# Thin wrapper over CMake: `make run` builds the programs and starts the main
# one, `make test` builds everything and runs the whole test suite.
# The compiler that CXX names, on the command line or in the environment,
# picks the build tree: each compiler has a tree of its own, made from a
# CMake preset (CMakePresets.json): g++ the default one, build/, and clang++
# build-clang++/.
CHOSEN_CXX = $(if $(filter default,$(origin CXX)),,$(CXX))
ifeq ($(filter-out g++ clang++,$(notdir $(CHOSEN_CXX))),)
PRESET = $(if $(filter clang++,$(notdir $(CHOSEN_CXX))),clang,default)
TREE_CXX = $(if $(filter clang,$(PRESET)),clang++,g++)
else
$(error kav: CXX=$(CXX): make builds with g++ or clang++; for another compiler, cmake --preset default -B DIR -DCMAKE_CXX_COMPILER=$(CXX))
endif
BUILD_DIR ?= $(if $(filter clang,$(PRESET)),build-clang++,build)
# Warnings are errors in CI.
WERROR ?= $(if $(CI),ON,OFF)
JOBS ?= $(shell nproc)
MAIN_PROGRAM ?= echo
# Where `make install` and `make uninstall` put and take the programs.
PREFIX ?= $(HOME)/.local
# Where `make installcheck` finds the installed programs: when unset, the
# program directory under PREFIX, as the build tree names it.
PROGRAM_DIR ?=
# The scripts that make runs take the build tree from the environment too.
export BUILD_DIR

# What a user sees is the programs' own output: no "Entering directory" lines
# from the make that `cmake --build` runs, and no progress lines (CMake's rule
# messages are off, and its "Built target" lines filtered out), so that a built
# tree rebuilds in silence. Compiler diagnostics go to standard error, as ever.
MAKEFLAGS += --no-print-directory
SHELL := /bin/bash

# ctest run from the build tree: `ctest --test-dir` prints a line about it.
# Every path that a variable names is quoted where a recipe uses it, so that
# a checkout, prefix or directory with a space in its name works.
CTEST = cd "$(BUILD_DIR)" && ctest

.PHONY: all help build run man test check build-tests stress installcheck ci bench package dist install uninstall clean

all: build
	@echo "kav: the programs are in $(BUILD_DIR)/programs/ (make help lists the targets)"

help:
	@echo "make, make build   build the programs into $(BUILD_DIR)/programs/"
	@echo "make run           build them and start $(MAIN_PROGRAM); Ctrl-C stops it with its report"
	@echo "make test          build everything and run the whole test suite"
	@echo "make stress        run the stress suite alone, saying what each test did"
	@echo "make bench         the pacing and tick-body benchmarks (ROUNDS, SECONDS)"
	@echo "make install       install under PREFIX (now $(PREFIX)), staged in DESTDIR when set"
	@echo "make uninstall     take back what make install put under PREFIX"
	@echo "make check         the same as make test"
	@echo "make installcheck  the tests of the real programs against those installed under PREFIX, or in PROGRAM_DIR"
	@echo "make package       the Debian package, in $(BUILD_DIR)/"
	@echo "make man           show the manual page kav(7) of the build tree"
	@echo "make dist          the source tarball of the last commit, in $(BUILD_DIR)/"
	@echo "make ci            the tests, then every CI gate (lint, other builds, package, sanitizers)"
	@echo "make clean         remove $(BUILD_DIR)/"
	@echo "CXX=clang++ builds with clang++, in build-clang++/; BUILD_DIR names another tree (now $(BUILD_DIR))."

# configure(NEW, TESTS): configures the build tree from its preset, quietly
# (CMake's report goes to configure.log, shown when configuring fails). A new
# tree gets KAV_TESTS=NEW; an existing one TESTS, or keeps its own setting
# when TESTS is empty.
define configure
	@tests="$(if $(2),-DKAV_TESTS=$(2))"; \
	if [ ! -f "$(BUILD_DIR)/CMakeCache.txt" ]; then echo "kav: configuring $(BUILD_DIR) for $(TREE_CXX)"; tests=-DKAV_TESTS=$(1); fi; \
	mkdir -p "$(BUILD_DIR)" && cmake --preset $(PRESET) -B "$(BUILD_DIR)" -DKAV_WERROR=$(WERROR) -DCMAKE_RULE_MESSAGES=OFF $$tests \
	  >"$(BUILD_DIR)/configure.log" 2>&1 || { cat "$(BUILD_DIR)/configure.log" >&2; exit 1; }
endef

# compile(CMAKE_BUILD_ARGS): builds in the build tree, when the process limit
# leaves room for it and for the tests (scripts/process-room).
define compile
	@scripts/process-room $(JOBS) && set -o pipefail && cmake --build "$(BUILD_DIR)" -j $(JOBS) $(1) | sed -u '/^\[ *[0-9]*%\] Built target /d'
endef

# The Debian packages that the goals need (scripts/install-deps), checked
# before any recipe runs: as root the missing ones are installed, with one
# line that says so; for anyone else make stops with one line that says what
# to run as root, and no more.
DEPS_TASK_build = run
DEPS_TASK_all = run
DEPS_TASK_run = run
DEPS_TASK_install = run
DEPS_TASK_man = man
DEPS_TASK_build-tests = test
DEPS_TASK_test = test
DEPS_TASK_check = test
DEPS_TASK_stress = test
DEPS_TASK_installcheck = test
DEPS_TASK_bench = test
DEPS_TASK_package = package
DEPS_TASKS = $(sort $(foreach goal,$(or $(MAKECMDGOALS),all),$(DEPS_TASK_$(goal))))
# Nothing is checked or installed for `make -n`, `-q` or `-t`, which only
# show or judge what would be done. MAKEFLAGS begins with the one-letter
# options run together ("ns"), or with a long option when there is none.
MAKE_LETTERS = $(filter-out --%,$(firstword -$(MAKEFLAGS)))
MAKE_ONLY_SHOWS = $(findstring n,$(MAKE_LETTERS))$(findstring q,$(MAKE_LETTERS))$(findstring t,$(MAKE_LETTERS))
ifeq ($(MAKE_ONLY_SHOWS),)
ifneq ($(DEPS_TASKS),)
# install-deps says what it installs, or in one line what is missing and
# which command installs it; then make stops before any recipe.
DEPS_FAILED := $(shell for task in $(DEPS_TASKS); do \
  CXX="$(CHOSEN_CXX)" scripts/install-deps $$task >&2 || { echo failed; break; }; done)
ifneq ($(DEPS_FAILED),)
$(error kav: nothing was built)
endif
endif
endif

# A new build tree for running only leaves the tests out, so that it needs
# just a compiler, CMake and make; a tree that has the tests keeps them.
# The programs, and what installing them needs.
build:
	$(call configure,OFF,)
	$(call compile,)

# The build tree's manual page, which names its programs and files.
man:
	$(call configure,OFF,)
	@man -l "$(BUILD_DIR)/docs/kav.7"

# Ctrl-C stops the program, which prints its report and exits 0; make ends
# by the interrupt (scripts/run says how it keeps GNU make 4.4 on track).
run:
	$(call configure,OFF,)
	$(call compile,--target kav_programs)
	@scripts/run "$(BUILD_DIR)/programs/$(MAIN_PROGRAM)"

build-tests:
	$(call configure,ON,ON)
	@[ -e "$(BUILD_DIR)/tests/executables_test" ] || echo "kav: building the programs and the tests in $(BUILD_DIR)/ (the first time takes a while)"
	$(call compile,)

# The reasons of the tests that skipped follow ctest's summary. `make check`
# is the same, as GNU's check is a package's self-tests.
test check: build-tests
	@($(CTEST) --output-on-failure -j $(JOBS)); status=$$?; scripts/skipped-tests "$(BUILD_DIR)"; exit $$status

# The stress suite alone, with what each of its tests did.
stress: build-tests
	@"$(BUILD_DIR)/tests/stress_test"

# The tests of the real programs, run against an installed tree.
installcheck: build-tests
	@scripts/installcheck "$(BUILD_DIR)" "$(PREFIX)" "$(PROGRAM_DIR)" $(JOBS)

# The CI gate: the tests, then what scripts/check runs after them. The
# checking tools are installed (or asked for) before the suite runs.
ci:
	@scripts/check --tools
	@$(MAKE) test
	@scripts/check

# Pacing and per-tick benchmarks; ROUNDS and SECONDS set the pacing runs. The
# system's Google Benchmark library prints a warning that it was built as
# DEBUG: that is about the library, not about kav's code, which is optimised.
ROUNDS ?= 5
SECONDS ?= 1
bench: build-tests
	@"$(BUILD_DIR)/bench/pacing" $(ROUNDS) $(SECONDS)
	@for bench in "$(BUILD_DIR)"/bench/tick_body_*; do echo "$${bench##*/}, a few seconds:"; "$$bench" --benchmark_min_time=0.5 || exit 1; done

# The Debian package, build/kav_<version>_amd64.deb, built from the source
# package in a copy of the source (scripts/package).
package:
	@scripts/process-room $(JOBS) && JOBS=$(JOBS) scripts/package "$(BUILD_DIR)"

# The source tarball, build/kav-<version>.tar.gz, of the last commit.
dist:
	@scripts/dist "$(BUILD_DIR)"

# Installs under PREFIX (in DESTDIR, when set), and takes back what that
# installed, with the directories it left empty.
install: build
	@scripts/install "$(BUILD_DIR)" "$(PREFIX)"

uninstall:
	@scripts/uninstall "$(BUILD_DIR)" "$(PREFIX)"

clean:
	rm -rf "$(BUILD_DIR)"
