# Run by `cmake --install` and CPack: the manual page for this install's prefix.
if(IS_ABSOLUTE "${KAV_LIBEXEC_SUBDIR}")
  set(KAV_PROGRAM_DIR "${KAV_LIBEXEC_SUBDIR}")
else()
  set(KAV_PROGRAM_DIR "${CMAKE_INSTALL_PREFIX}/${KAV_LIBEXEC_SUBDIR}")
endif()
configure_file("${KAV_MANUAL_SOURCE}" "${KAV_MANUAL_STAGE}/kav.7" @ONLY)
execute_process(
  COMMAND gzip -9 --no-name --stdout kav.7
  WORKING_DIRECTORY "${KAV_MANUAL_STAGE}"
  OUTPUT_FILE "${KAV_MANUAL_STAGE}/kav.7.gz"
  COMMAND_ERROR_IS_FATAL ANY)
file(INSTALL "${KAV_MANUAL_STAGE}/kav.7.gz" DESTINATION "${CMAKE_INSTALL_PREFIX}/${KAV_MAN_SUBDIR}")
