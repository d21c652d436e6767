# Debian's hardening set, as the INTERFACE target kav_hardening, which the
# runtime, the programs, the tests and the preload libraries link: stack
# protector and clash protection, format checks, read-only relocations bound
# at start, and fortified libc calls where the build optimises (they need it;
# the sanitizers bring checks of their own). Stack clash protection only
# where the target takes it: clang++ 14 has it for x86 alone, and warns that
# it is unused on arm64. Branch protection, as Debian 13 builds with it, in
# the form the target has: -fcf-protection (indirect-branch tracking and
# shadow stack) on x86, -mbranch-protection=standard (BTI and pointer
# authentication) on arm64.
#
# KAV_HARDENING_REQUIRED is what every compile line of this target must
# carry (the compile-line test, tests/builds.cmake): the flags that the
# target is known to take, whatever the probes below found, so that a probe
# that a user's flag misleads cannot drop one unseen.
#
# A flag is probed with the user's CXXFLAGS, which may choose the target, and
# is refused only by the compiler's own answer to it: an error, or a warning
# that quotes the option (unknown, unused or incompatible for the target:
# clang++ quotes "'-mbranch-protection='" for armv7). Warnings that the
# user's flags draw by themselves (clang++ 14 on -ffat-lto-objects, clang++
# 19 on -Ofast) quote another option, and must not cost the build its
# hardening. (The results' names are new with this way of probing, so that
# a tree probed the old way, by any warning, probes again.)
include_guard(GLOBAL)
include(CheckCXXSourceCompiles)
function(kav_check_flag flag variable)
  string(REGEX REPLACE "=.*" "=" option ${flag})
  set(locale $ENV{LC_ALL})
  set(ENV{LC_ALL} C)
  set(CMAKE_REQUIRED_FLAGS ${flag})
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles("int main() { return 0; }" ${variable} FAIL_REGEX "'${option}")
  set(ENV{LC_ALL} ${locale})
endfunction()
kav_check_flag(-fstack-clash-protection KAV_TAKES_STACK_CLASH_PROTECTION)
kav_check_flag(-fcf-protection KAV_TAKES_CF_PROTECTION)
kav_check_flag(-mbranch-protection=standard KAV_TAKES_BRANCH_PROTECTION)
# Each target has one form of branch protection; one it lacks altogether is
# said in one line.
set(missing "")
if(NOT KAV_TAKES_STACK_CLASH_PROTECTION)
  list(APPEND missing -fstack-clash-protection)
endif()
if(NOT KAV_TAKES_CF_PROTECTION AND NOT KAV_TAKES_BRANCH_PROTECTION)
  list(APPEND missing "branch protection (-fcf-protection, -mbranch-protection=standard)")
endif()
if(missing)
  list(JOIN missing " and " missing)
  message(STATUS "kav: ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} does not take ${missing} for this target: "
    "built without")
endif()

add_library(kav_hardening INTERFACE)
target_compile_options(kav_hardening INTERFACE
  -fstack-protector-strong $<$<BOOL:${KAV_TAKES_STACK_CLASH_PROTECTION}>:-fstack-clash-protection>
  $<$<BOOL:${KAV_TAKES_CF_PROTECTION}>:-fcf-protection>
  $<$<BOOL:${KAV_TAKES_BRANCH_PROTECTION}>:-mbranch-protection=standard>
  -Wformat -Werror=format-security)
target_link_options(kav_hardening INTERFACE -Wl,-z,relro -Wl,-z,now)
set(kav_fortified_configs Release RelWithDebInfo MinSizeRel)
if(NOT KAV_SANITIZE)
  list(JOIN kav_fortified_configs "," configs)
  target_compile_options(kav_hardening INTERFACE $<$<CONFIG:${configs}>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
endif()

set(KAV_HARDENING_REQUIRED -fstack-protector-strong -Wformat -Werror=format-security)
# The x86 targets, of which gcc and clang++ 14 take both; arm64's branch
# protection is new with clang++ 14 and gcc 9, which every supported release
# has.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i[3-6]86)$")
  list(APPEND KAV_HARDENING_REQUIRED -fstack-clash-protection -fcf-protection)
elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  list(APPEND KAV_HARDENING_REQUIRED -mbranch-protection=standard)
endif()
if(NOT KAV_SANITIZE AND CMAKE_BUILD_TYPE IN_LIST kav_fortified_configs)
  list(APPEND KAV_HARDENING_REQUIRED -D_FORTIFY_SOURCE=2)
endif()
