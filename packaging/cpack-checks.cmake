# Read by cpack before it builds the package. The package's Depends come from
# dpkg-shlibdeps (Debian's dpkg-dev), and CPack needs `file` to find the
# programs; without either CPack fails late or, worse, builds a package that
# depends on nothing, with only a notice. Stop at once instead.
foreach(tool dpkg-shlibdeps file)
  find_program(KAV_PACKAGING_TOOL_${tool} ${tool})
  if(NOT KAV_PACKAGING_TOOL_${tool})
    message(FATAL_ERROR "kav: ${tool} is missing, so the package's dependencies cannot be computed.\n"
      "Install dpkg-dev and file (scripts/install-deps package; as root: apt-get install dpkg-dev file).")
  endif()
endforeach()
