# kav_program(NAME SOURCE PATCH [STREAMING] [NUMBERING HEADER])
# kav_program(NAME SAME_PATCH_AS PROGRAM NUMBERING HEADER)
# One program of the list (list.cmake). PATCH is its patch's source under
# programs/; a streaming program ticks and prints a stop report. HEADER,
# under programs/, gives the global names under which a patch that several
# programs carry is built; SAME_PATCH_AS builds PROGRAM's patch under it.
#
# Records, in the caller's scope: KAV_PROGRAMS, in the list's order;
# KAV_STREAMING_PROGRAMS; KAV_OWN_PATCHES, the streaming programs whose patch
# is their own; KAV_ECHO_PROGRAMS, those that carry echo's patch; and for each
# program KAV_PATCH_OF_NAME, its patch's directory under programs/, and
# KAV_SHARES_PATCH_NAME, whether another program carries the same patch.
# Then, where the caller has defined it (the build does, programs/names.cmake
# does not), it calls kav_build_program(NAME SOURCE HEADER).
function(kav_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "STREAMING" "SOURCE;SAME_PATCH_AS;NUMBERING" "")
  set(KAV_SHARES_PATCH_${name} OFF)
  if(arg_SAME_PATCH_AS)
    set(original ${arg_SAME_PATCH_AS})
    set(arg_SOURCE ${KAV_SOURCE_OF_${original}})
    set(arg_STREAMING ${KAV_STREAMING_${original}})
    set(KAV_SHARES_PATCH_${original} ON PARENT_SCOPE)
    set(KAV_SHARES_PATCH_${name} ON)
  elseif(arg_STREAMING)
    list(APPEND KAV_OWN_PATCHES ${name})
  endif()
  if(NOT arg_SOURCE)
    message(FATAL_ERROR "kav: kav_program(${name}) names no patch source (SOURCE, or SAME_PATCH_AS a program above)")
  endif()
  get_filename_component(KAV_PATCH_OF_${name} ${arg_SOURCE} DIRECTORY)
  list(APPEND KAV_PROGRAMS ${name})
  if(arg_STREAMING)
    list(APPEND KAV_STREAMING_PROGRAMS ${name})
  endif()
  if(KAV_PATCH_OF_${name} STREQUAL "echo")
    list(APPEND KAV_ECHO_PROGRAMS ${name})
  endif()
  foreach(variable KAV_PROGRAMS KAV_STREAMING_PROGRAMS KAV_OWN_PATCHES KAV_ECHO_PROGRAMS KAV_PATCH_OF_${name}
      KAV_SHARES_PATCH_${name})
    set(${variable} ${${variable}} PARENT_SCOPE)
  endforeach()
  set(KAV_SOURCE_OF_${name} ${arg_SOURCE} PARENT_SCOPE)
  set(KAV_STREAMING_${name} ${arg_STREAMING} PARENT_SCOPE)
  if(COMMAND kav_build_program)
    kav_build_program(${name} ${arg_SOURCE} "${arg_NUMBERING}")
  endif()
endfunction()

foreach(variable KAV_PROGRAMS KAV_STREAMING_PROGRAMS KAV_OWN_PATCHES KAV_ECHO_PROGRAMS)
  set(${variable} "")
endforeach()
