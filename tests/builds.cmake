# What each kind of build must show, as tests of its tree. The gate
# (scripts/check-builds) builds the targets of a tree's KAV_GATE_TARGETS and
# runs the tests of its KAV_GATE_LABELS, both set by its preset; the
# variables below, also from the presets, choose what is registered here.

# Echo's reports as the references in tests/precision/reference say, in
# every tree: after ticks 14320 to 14339, and after every tick of three
# sweeps (tests/precision/echo_ticks.cpp). The comparison is first shown to
# fail on references that differ: in the report's last byte, in one block's
# digest, and one with no blocks.
set(reference ${PROJECT_SOURCE_DIR}/tests/precision/reference)
set(altered ${CMAKE_CURRENT_BINARY_DIR}/altered-references)
foreach(name IN LISTS KAV_ECHO_PROGRAMS)
  set(checks "")
  foreach(part IN LISTS KAV_REPORT_PARTS)
    add_test(NAME Reports.${name}.${part}.IsTheReference COMMAND ${name}_ticks check ${reference} ${part})
    list(APPEND checks Reports.${name}.${part}.IsTheReference)
  endforeach()
  # (Without the references, recorded by kav_record_references, every one of
  # these tests fails.)
  set(report "")
  set(sweep "")
  if(EXISTS ${reference}/${name}.report AND EXISTS ${reference}/${name}.sweep-0)
    file(READ ${reference}/${name}.report report)
    file(READ ${reference}/${name}.sweep-0 sweep)
  endif()
  string(REGEX REPLACE ".\n$" "#\n" report "${report}")
  string(REGEX REPLACE "^([^\n]*\n[^\n]*\n[^\n]*)[^\n]\n" "\\1#\n" sweep "${sweep}")
  file(WRITE ${altered}/report/${name}.report "${report}")
  file(WRITE ${altered}/sweep/${name}.sweep-0 "${sweep}")
  file(WRITE ${altered}/empty/${name}.sweep-0 "")
  # Each self-test is a fixture of the comparisons, so that ctest runs it
  # wherever it runs them, and a comparison that passes what differs stops
  # them.
  set(tool ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}_ticks>)
  set(fails bash ${CMAKE_CURRENT_SOURCE_DIR}/build/fails_saying.sh)
  add_test(NAME Reports.${name}.ADifferentReportFails
    COMMAND ${fails} "differs from [^ ]*/${name}.report:17," ${tool} check ${altered}/report report)
  add_test(NAME Reports.${name}.ADifferentBlockFails
    COMMAND ${fails} "\"2000 1000 [0-9a-f]+\" differs from [^ ]*/${name}.sweep-0:3," ${tool} check ${altered}/sweep 0)
  add_test(NAME Reports.${name}.AReferenceWithoutBlocksFails
    COMMAND ${fails} "sweep-0 ends at line 0" ${tool} check ${altered}/empty 0)
  set(self_tests Reports.${name}.ADifferentReportFails Reports.${name}.ADifferentBlockFails
    Reports.${name}.AReferenceWithoutBlocksFails)
  set_tests_properties(${self_tests} PROPERTIES FIXTURES_SETUP kav_${name}_comparison)
  set_tests_properties(${checks} PROPERTIES FIXTURES_REQUIRED kav_${name}_comparison)
  set_tests_properties(${checks} ${self_tests} PROPERTIES LABELS reports TIMEOUT ${KAV_TIMEOUT_PROGRAMS})
  add_dependencies(kav_fast_tests ${name}_ticks)
endforeach()

# Every compile line of the runtime and the programs carries the hardening
# flags that cmake/hardening.cmake requires for this target.
add_test(NAME Build.CompileLinesCarryTheHardeningFlags
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/build/compile_lines_test.sh ${PROJECT_BINARY_DIR}/compile_commands.json
    ${KAV_HARDENING_REQUIRED})
set_tests_properties(Build.CompileLinesCarryTheHardeningFlags PROPERTIES LABELS hardening TIMEOUT ${KAV_TIMEOUT_FAST})

# KAV_HARDENING_CHECK: hardening-check passes each program. Fortified calls
# are looked for only in the programs with a report (link-time optimisation
# drops the others' printf, leaving no call to fortify), and not where
# clang++ builds, which cannot fortify printf against glibc 2.36.
if(KAV_HARDENING_CHECK)
  foreach(name IN LISTS KAV_PROGRAMS)
    set(options "")
    if(NOT name IN_LIST KAV_STREAMING_PROGRAMS OR CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      set(options --nofortify)
    endif()
    add_test(NAME Build.HardeningCheckPasses.${name}
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/build/hardening_check.sh $<TARGET_FILE:${name}> ${options})
    set_tests_properties(Build.HardeningCheckPasses.${name} PROPERTIES LABELS hardening TIMEOUT ${KAV_TIMEOUT_FAST})
  endforeach()
endif()

# KAV_REFUSAL: compiled with this tree's flags and KAV_REFUSED_WITH, but
# without the build's switch-off, the runtime stops the compile with a
# message that this expression matches.
if(KAV_REFUSAL)
  separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${KAV_REFUSED_WITH}")
  add_test(NAME Build.RuntimeRefusesTheFlags
    COMMAND ${CMAKE_CXX_COMPILER} ${flags} -std=c++20 -fsyntax-only -I${PROJECT_SOURCE_DIR}
      ${PROJECT_SOURCE_DIR}/runtime/arith.cpp)
  set_tests_properties(Build.RuntimeRefusesTheFlags PROPERTIES LABELS refusal TIMEOUT ${KAV_TIMEOUT_FAST}
    PASS_REGULAR_EXPRESSION "${KAV_REFUSAL}")
endif()

# KAV_DEBIAN_ARCH: the programs are built for that Debian architecture, and
# none needs libatomic.
if(KAV_DEBIAN_ARCH)
  set(programs "")
  foreach(name IN LISTS KAV_PROGRAMS)
    list(APPEND programs $<TARGET_FILE:${name}>)
  endforeach()
  # A target that runs here (32-bit x86) runs its whole suite: the tests too.
  if(NOT CMAKE_CROSSCOMPILING)
    list(APPEND programs $<TARGET_FILE:executables_test>)
  endif()
  add_test(NAME Build.ProgramsAreForTheTarget
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/build/target_test.sh ${KAV_DEBIAN_ARCH} "${CMAKE_CXX_COMPILER_TARGET}"
      ${programs})
  set_tests_properties(Build.ProgramsAreForTheTarget PROPERTIES LABELS target TIMEOUT ${KAV_TIMEOUT_FAST})
endif()

# KAV_HOST_TREE: the tests of the real programs, run by the harness of that
# tree (a native build: seccomp, the preload libraries and gdb cannot run
# under qemu-user) on this tree's programs, through this tree's emulator;
# all but the stress test of random stops, whose hundreds of starts take
# minutes under the emulator, and which the native build runs. The harness's
# executables run here as they are, not through ctest: no test runs a tool
# that starts processes with CMake's process code (tests/CMakeLists.txt
# says why). KAV_SLOW_EMULATOR: the calls test once more, under an emulator
# that takes 2 s before it listens for the debugger.
if(KAV_HOST_TREE AND CMAKE_CROSSCOMPILING_EMULATOR)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
  set(environment KAV_PROGRAM_DIR=${PROJECT_BINARY_DIR}/programs KAV_PRELOAD_DIR=${PROJECT_BINARY_DIR}/tests/preload)
  set(harness ${KAV_HOST_TREE}/tests)
  add_test(NAME Host.Executables COMMAND ${harness}/executables_test)
  add_test(NAME Host.Calls COMMAND ${harness}/calls_test)
  add_test(NAME Host.Stress COMMAND ${harness}/stress_test --gtest_filter=-Stress.EveryRandomStopReportsAWholeNumberOfTicks)
  set(host Host.Executables Host.Calls Host.Stress)
  set_tests_properties(${host} PROPERTIES ENVIRONMENT "${environment};KAV_PROGRAM_EMULATOR=${emulator}")
  if(KAV_SLOW_EMULATOR)
    add_test(NAME Host.CallsUnderAnEmulatorSlowToListen COMMAND ${harness}/calls_test)
    set_tests_properties(Host.CallsUnderAnEmulatorSlowToListen PROPERTIES ENVIRONMENT
      "${environment};KAV_PROGRAM_EMULATOR=sh ${CMAKE_CURRENT_SOURCE_DIR}/executables/slow_emulator.sh ${emulator}")
    list(APPEND host Host.CallsUnderAnEmulatorSlowToListen)
  endif()
  set_tests_properties(${host} PROPERTIES LABELS host TIMEOUT ${KAV_TIMEOUT_PROGRAMS})
endif()

# g++ -fwhole-program keeps the programs' own symbols global.
add_test(NAME Build.ProgramsKeepTheirGlobals
  COMMAND executables_test --gtest_filter=Executables.EachProgramDefinesExactlyItsGlobals)
set_tests_properties(Build.ProgramsKeepTheirGlobals PROPERTIES LABELS globals TIMEOUT ${KAV_TIMEOUT_PROGRAMS})
