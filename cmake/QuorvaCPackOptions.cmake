# Read by cpack for each generator it runs (CPACK_PROJECT_CONFIG_FILE).
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_QUORVA_DEB_LAYOUT)
  message(FATAL_ERROR "Debian packages come from a build configured with -DCMAKE_INSTALL_PREFIX=/usr "
                      "(libraries in the multiarch folder); this build installs into ${CPACK_PACKAGING_INSTALL_PREFIX}")
endif()
