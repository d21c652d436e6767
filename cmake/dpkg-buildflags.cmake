# A toolchain file for a build with Debian's flags, as a package build gets
# them: what dpkg-buildflags gives on the machine that builds, with the
# maintainer options of KAV_DPKG_BUILD_MAINT_OPTIONS (the preset's), becomes
# the initial compile flags (CPPFLAGS and CXXFLAGS: CMake reads no CPPFLAGS)
# and link flags. The preset names the compiler.
if(NOT DEFINED KAV_DPKG_BUILD_MAINT_OPTIONS)
  message(FATAL_ERROR "kav: cmake/dpkg-buildflags.cmake needs KAV_DPKG_BUILD_MAINT_OPTIONS (a preset of the gate sets it)")
endif()
# The compile checks' projects read this file too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KAV_DPKG_BUILD_MAINT_OPTIONS)
foreach(variable CPPFLAGS CXXFLAGS LDFLAGS)
  execute_process(COMMAND env DEB_BUILD_MAINT_OPTIONS=${KAV_DPKG_BUILD_MAINT_OPTIONS} dpkg-buildflags --get ${variable}
    OUTPUT_VARIABLE kav_dpkg_${variable} OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "kav: dpkg-buildflags --get ${variable} failed (dpkg-dev: scripts/install-deps all installs it)")
  endif()
endforeach()
if(KAV_DPKG_BUILD_MAINT_OPTIONS MATCHES "optimize=\\+lto" AND NOT kav_dpkg_CXXFLAGS MATCHES "-flto")
  message(FATAL_ERROR "kav: dpkg-buildflags gave no -flto for ${KAV_DPKG_BUILD_MAINT_OPTIONS}: ${kav_dpkg_CXXFLAGS}")
endif()
set(CMAKE_CXX_FLAGS_INIT "${kav_dpkg_CPPFLAGS} ${kav_dpkg_CXXFLAGS}")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "${kav_dpkg_LDFLAGS}")
endforeach()
