# Install rules, the CMake package, pkg-config file and the Debian packages.
#
# Everything goes into the export set QuorvaSDKTargets (namespace QuorvaSDK::) and one of two
# components: "runtime" (shared libraries, and programs a host ships) and "development"
# (header, CMake package, pkg-config file, namelinks, docs). A target added later, such as a
# host tool, installs with
#   install(TARGETS tool EXPORT QuorvaSDKTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
#           COMPONENT runtime)
# and is exported as QuorvaSDK::tool; set INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}"
# on it so a moved tree still finds the libraries.
include(CMakePackageConfigHelpers)

set(QUORVA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QuorvaSDK)

# The platform libraries go beside the SDK: its RUNPATH $ORIGIN finds them there.
install(TARGETS quorvasdk ${QUORVA_PLATFORM_LIBS}
  EXPORT QuorvaSDKTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

install(EXPORT QuorvaSDKTargets
  NAMESPACE QuorvaSDK::
  DESTINATION ${QUORVA_CMAKE_DIR}
  COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/QuorvaSDKConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/QuorvaSDKConfig.cmake
  INSTALL_DESTINATION ${QUORVA_CMAKE_DIR})
# A new minor version keeps the soname; a new major version is another library.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/QuorvaSDKConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/QuorvaSDKConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/QuorvaSDKConfigVersion.cmake
  DESTINATION ${QUORVA_CMAKE_DIR}
  COMPONENT development)

# pkg-config: the prefix is found from the file's own place, so a moved tree still works.
file(RELATIVE_PATH QUORVA_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" QUORVA_PC_TO_PREFIX "${QUORVA_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/quorvasdk.pc.in ${CMAKE_CURRENT_BINARY_DIR}/quorvasdk.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quorvasdk.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)

install(FILES
  ${CMAKE_CURRENT_SOURCE_DIR}/README.md
  ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md
  ${CMAKE_CURRENT_SOURCE_DIR}/docs/threading.md
  ${CMAKE_CURRENT_SOURCE_DIR}/docs/logging.md
  ${CMAKE_CURRENT_SOURCE_DIR}/docs/platform-libraries.md
  ${CMAKE_CURRENT_SOURCE_DIR}/docs/deployment-settings.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT development)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/examples/quorva_example.c
  ${CMAKE_CURRENT_SOURCE_DIR}/examples/CMakeLists.txt
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
  COMPONENT development)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT runtime)

# cpack -G DEB: libquorvasdk1 (the libraries), libquorvasdk-dev (what a host builds with) and
# quorva-tools (the quorva command).
# Only for the SDK's own build: an embedding project keeps its own packaging.
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()
set(CPACK_PACKAGE_NAME quorvasdk)
set(CPACK_PACKAGE_VENDOR "Quorva")
set(CPACK_PACKAGE_CONTACT "Quorva SDK team <sdk@quorva.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Client SDK of the Quorva video-surveillance cloud")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
if(TARGET quorva)
  list(APPEND CPACK_COMPONENTS_ALL tools)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libquorvasdk${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libquorvasdk-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "Client SDK of the Quorva video-surveillance cloud: shared libraries\nlibquorvasdk and the tunnel and STUN platform libraries it loads.")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "Client SDK of the Quorva video-surveillance cloud: development files\nThe C header, the CMake package QuorvaSDK, the pkg-config file quorvasdk and the\nhost documentation.")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME quorva-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
  "Client SDK of the Quorva video-surveillance cloud: the quorva command\nA command-line host of the SDK for trying and scripting its calls,\nwith its manual page and completion for bash, zsh and fish.")
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
# dpkg-shlibdeps would look for libquorvasdk among installed packages: the tools name their
# system libraries themselves and get the runtime package through the component dependency.
set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "libc6, libstdc++6, libcurl4, libcjson1, libedit2")
# python3-quorvasdk: the Python package in Debian's dist-packages, its own doc folder with
# the copyright file; it loads the library of libquorvasdk1 from the loader path.
if(TARGET quorvasdk_wheel)
  list(APPEND CPACK_COMPONENTS_ALL python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-quorvasdk)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= 3.8)")
  set(CPACK_COMPONENT_PYTHON_DEPENDS runtime)
  set(CPACK_COMPONENT_PYTHON_DESCRIPTION
    "Client SDK of the Quorva video-surveillance cloud: Python 3 binding\nThe quorvasdk package over ctypes: Sdk, Cloud and Connection objects,\ntyped errors, records as dataclasses and an asyncio layer.")
endif()
include(CPack)
