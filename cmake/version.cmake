# The version of kav: that of debian/changelog's last entry, "kav (0.1.0) ...",
# so that the Debian package's and the project's cannot differ. CMakeLists.txt
# includes it (KAV_VERSION); `cmake -P cmake/version.cmake` prints it for
# the scripts (scripts/lib.sh's kav_version).
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../debian/changelog kav_last_entry LIMIT_COUNT 1)
if(NOT kav_last_entry MATCHES "^kav \\(([0-9]+\\.[0-9]+\\.[0-9]+)\\) ")
  message(FATAL_ERROR "kav: debian/changelog: no version MAJOR.MINOR.PATCH in its first line: ${kav_last_entry}")
endif()
set(KAV_VERSION ${CMAKE_MATCH_1})
if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${KAV_VERSION}")
endif()
