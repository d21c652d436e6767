# Run by `cmake --install`: the manual page for this install's prefix.
foreach(kind LIBEXEC DOC MAN)
  if(IS_ABSOLUTE "${KAV_${kind}_SUBDIR}")
    set(KAV_${kind}_PATH "${KAV_${kind}_SUBDIR}")
  else()
    set(KAV_${kind}_PATH "${CMAKE_INSTALL_PREFIX}/${KAV_${kind}_SUBDIR}")
  endif()
endforeach()
set(KAV_PAGE_PROGRAM_DIR "${KAV_LIBEXEC_PATH}")
set(KAV_LICENCE_FILE "${KAV_DOC_PATH}/copyright")
set(KAV_CHANGELOG_FILE "${KAV_DOC_PATH}/changelog.gz")
set(KAV_MANUAL_FILE "${KAV_MAN_PATH}/kav.7.gz")
configure_file("${KAV_MANUAL_SOURCE}" "${KAV_MANUAL_STAGE}/kav.7" @ONLY)
execute_process(
  COMMAND gzip -9 --no-name --stdout kav.7
  WORKING_DIRECTORY "${KAV_MANUAL_STAGE}"
  OUTPUT_FILE "${KAV_MANUAL_STAGE}/kav.7.gz"
  COMMAND_ERROR_IS_FATAL ANY)
file(INSTALL "${KAV_MANUAL_STAGE}/kav.7.gz" DESTINATION "${KAV_MAN_PATH}")
