# cmake [-DWHICH=streaming|echo] -P programs/names.cmake: the programs of
# programs/list.cmake, one a line; with WHICH, only the streaming ones or only
# those that carry echo's patch.
include(${CMAKE_CURRENT_LIST_DIR}/list.cmake)
set(list KAV_PROGRAMS)
if(WHICH STREQUAL "streaming")
  set(list KAV_STREAMING_PROGRAMS)
elseif(WHICH STREQUAL "echo")
  set(list KAV_ECHO_PROGRAMS)
elseif(DEFINED WHICH)
  message(FATAL_ERROR "kav: programs/names.cmake: WHICH is streaming or echo, not ${WHICH}")
endif()
list(JOIN ${list} "\n" names)
execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${names}")
