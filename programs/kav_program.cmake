# kav_program(NAME SOURCE PATCH [STREAMING] [NUMBERING HEADER])
# kav_program(NAME SAME_PATCH_AS PROGRAM NUMBERING HEADER)
# One program of the list (list.cmake). PATCH is its patch's source under
# programs/; a streaming program ticks and prints a stop report. HEADER,
# under programs/, gives the global names under which a patch that several
# programs carry is built; SAME_PATCH_AS builds PROGRAM's patch under it.
#
# A macro, so that what it records is set in the caller's own scope:
# KAV_PROGRAMS, in the list's order; KAV_STREAMING_PROGRAMS; KAV_OWN_PATCHES,
# the streaming programs whose patch is their own; KAV_ECHO_PROGRAMS, those
# that carry echo's patch; and for each program KAV_PATCH_OF_NAME, its
# patch's directory under programs/, and KAV_SHARES_PATCH_NAME, whether
# another program carries the same patch. Then, where the caller has defined
# it (the build does, programs/names.cmake does not), it calls
# kav_build_program(NAME SOURCE HEADER).
macro(kav_program name)
  cmake_parse_arguments(kav_arg "STREAMING" "SOURCE;SAME_PATCH_AS;NUMBERING" "" ${ARGN})
  set(KAV_SHARES_PATCH_${name} OFF)
  if(kav_arg_SAME_PATCH_AS)
    set(kav_arg_SOURCE ${KAV_SOURCE_OF_${kav_arg_SAME_PATCH_AS}})
    set(kav_arg_STREAMING ${KAV_STREAMING_${kav_arg_SAME_PATCH_AS}})
    set(KAV_SHARES_PATCH_${kav_arg_SAME_PATCH_AS} ON)
    set(KAV_SHARES_PATCH_${name} ON)
  elseif(kav_arg_STREAMING)
    list(APPEND KAV_OWN_PATCHES ${name})
  endif()
  if(NOT kav_arg_SOURCE)
    message(FATAL_ERROR "kav: kav_program(${name}) names no patch source (SOURCE, or SAME_PATCH_AS a program above)")
  endif()
  get_filename_component(KAV_PATCH_OF_${name} ${kav_arg_SOURCE} DIRECTORY)
  list(APPEND KAV_PROGRAMS ${name})
  if(kav_arg_STREAMING)
    list(APPEND KAV_STREAMING_PROGRAMS ${name})
  endif()
  if(KAV_PATCH_OF_${name} STREQUAL "echo")
    list(APPEND KAV_ECHO_PROGRAMS ${name})
  endif()
  set(KAV_SOURCE_OF_${name} ${kav_arg_SOURCE})
  set(KAV_STREAMING_${name} ${kav_arg_STREAMING})
  if(COMMAND kav_build_program)
    kav_build_program(${name} ${kav_arg_SOURCE} "${kav_arg_NUMBERING}")
  endif()
endmacro()
