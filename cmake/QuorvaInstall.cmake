# Install rules, the CMake package, the pkg-config files and the Debian packages.
#
# Everything goes into the export set QuorvaSDKTargets (namespace QuorvaSDK::) and one
# component per Debian package: "runtime" (shared libraries), "development" (header, static
# libraries, CMake package, pkg-config files, namelinks, docs) and "tools" (the quorva
# command). A target added later, such as a host tool, installs with
#   install(TARGETS tool EXPORT QuorvaSDKTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
#           COMPONENT tools)
# and is exported as QuorvaSDK::tool; set INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}"
# on it so a moved tree still finds the libraries.
#
# Debian packages: cpack -G DEB in a build configured with -DCMAKE_INSTALL_PREFIX=/usr, where
# GNUInstallDirs picks the multiarch folder lib/<triplet> (scripts/check-install.sh builds
# one and runs lintian on every .deb it makes). A package is one component and one block:
#   quorva_deb_package(cloudsim quorva-cloudsim SECTION net DEPENDS runtime
#     SUMMARY "simulated Quorva cloud for host tests"
#     DESCRIPTION "The quorva-cloudsim server answers ...")
# and COMPONENT cloudsim on the install() rules of its files. The block gives the package its
# own /usr/share/doc/<package> with the copyright file (cmake/debian/copyright, or COPYRIGHT
# <file>) and the changelog, and the lintian overrides in
# cmake/debian/<package>.lintian-overrides if there are any; it wraps the description for
# dpkg and sets QUORVA_DOCDIR_<COMPONENT> for the package's further documents (a
# subdirectory, read before this file, puts them into share/doc/<package> itself).
# ARCHITECTURE all marks a package without machine code; SYSTEM_DEPENDS names Debian
# dependencies by hand where dpkg-shlibdeps cannot find them (SHLIBDEPS OFF); SUGGESTS the
# Debian packages that what it installs can use (a header's includes, optional programs). A package with
# shared libraries gets its shlibs file and, from cmake/QuorvaDebFinish.cmake, the ldconfig
# trigger.
include(CMakePackageConfigHelpers)

set(QUORVA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QuorvaSDK)
set(QUORVA_DEB_LAYOUT OFF)
if(PROJECT_IS_TOP_LEVEL AND CMAKE_LIBRARY_ARCHITECTURE
   AND CMAKE_INSTALL_LIBDIR STREQUAL "lib/${CMAKE_LIBRARY_ARCHITECTURE}")
  set(QUORVA_DEB_LAYOUT ON)
endif()

set(CPACK_COMPONENTS_ALL)
set(CPACK_PACKAGE_CONTACT "Quorva SDK team <sdk@quorva.example>")
if(QUORVA_DEB_LAYOUT)
  string(TIMESTAMP QUORVA_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog @ONLY)
  execute_process(COMMAND gzip -9nc INPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog
                  OUTPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
endif()

function(quorva_deb_package component package)
  cmake_parse_arguments(DEB "" "SECTION;ARCHITECTURE;SUMMARY;DESCRIPTION;COPYRIGHT;SYSTEM_DEPENDS;SUGGESTS" "DEPENDS"
                        ${ARGN})
  string(TOUPPER ${component} comp)
  if(NOT QUORVA_DEB_LAYOUT)
    set(QUORVA_DOCDIR_${comp} ${CMAKE_INSTALL_DOCDIR} PARENT_SCOPE)
    if(NOT PROJECT_IS_TOP_LEVEL)
      return()
    endif()
  else()
    set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
    set(QUORVA_DOCDIR_${comp} ${docdir} PARENT_SCOPE)
    if(NOT DEB_COPYRIGHT)
      set(DEB_COPYRIGHT ${PROJECT_SOURCE_DIR}/cmake/debian/copyright)
    endif()
    install(FILES ${DEB_COPYRIGHT} ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
            DESTINATION ${docdir} COMPONENT ${component})
    set(overrides ${PROJECT_SOURCE_DIR}/cmake/debian/${package}.lintian-overrides)
    if(EXISTS ${overrides})
      install(FILES ${overrides} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${package}
              COMPONENT ${component})
    endif()
  endif()

  # dpkg wants the long description in lines of at most 80 columns.
  string(REGEX REPLACE "[ \t\n]+" ";" words "${DEB_DESCRIPTION}")
  set(text "${DEB_SUMMARY}")
  set(line "")
  foreach(word ${words})
    string(LENGTH "${line} ${word}" length)
    if(line STREQUAL "")
      set(line "${word}")
    elseif(length GREATER 78)
      string(APPEND text "\n${line}")
      set(line "${word}")
    else()
      string(APPEND line " ${word}")
    endif()
  endforeach()
  string(APPEND text "\n${line}")

  set(CPACK_COMPONENTS_ALL ${CPACK_COMPONENTS_ALL} ${component} PARENT_SCOPE)
  set(CPACK_DEBIAN_${comp}_PACKAGE_NAME ${package} PARENT_SCOPE)
  set(CPACK_DEBIAN_${comp}_PACKAGE_SECTION ${DEB_SECTION} PARENT_SCOPE)
  set(CPACK_COMPONENT_${comp}_DESCRIPTION "${text}" PARENT_SCOPE)
  set(CPACK_COMPONENT_${comp}_DEPENDS ${DEB_DEPENDS} PARENT_SCOPE)
  if(DEB_ARCHITECTURE)
    set(CPACK_DEBIAN_${comp}_PACKAGE_ARCHITECTURE ${DEB_ARCHITECTURE} PARENT_SCOPE)
  endif()
  if(DEB_SUGGESTS)
    set(CPACK_DEBIAN_${comp}_PACKAGE_SUGGESTS "${DEB_SUGGESTS}" PARENT_SCOPE)
  endif()
  if(DEB_SYSTEM_DEPENDS)
    set(CPACK_DEBIAN_${comp}_PACKAGE_SHLIBDEPS OFF PARENT_SCOPE)
    set(CPACK_DEBIAN_${comp}_PACKAGE_DEPENDS "${DEB_SYSTEM_DEPENDS}" PARENT_SCOPE)
  endif()
endfunction()

quorva_deb_package(runtime libquorvasdk${PROJECT_VERSION_MAJOR} SECTION libs
  SUMMARY "Client SDK of the Quorva video-surveillance cloud: shared libraries"
  DESCRIPTION "libquorvasdk, the client library of the Quorva video-surveillance cloud, and
    the tunnel and STUN platform libraries it loads.")
quorva_deb_package(development libquorvasdk-dev SECTION libdevel DEPENDS runtime
  SUMMARY "Client SDK of the Quorva video-surveillance cloud: development files"
  DESCRIPTION "The C header, the static libraries, the CMake package QuorvaSDK, the
    pkg-config files quorvasdk and quorvasdk-static, the host documentation and the C
    example.")
if(TARGET quorva)
  # dpkg-shlibdeps would look for libquorvasdk among installed packages: the tools name
  # their system libraries themselves and get the runtime package through DEPENDS.
  quorva_deb_package(tools quorva-tools SECTION utils DEPENDS runtime
    SYSTEM_DEPENDS "libc6, libstdc++6, libcurl4, libcjson1, libedit2"
    SUMMARY "Client SDK of the Quorva video-surveillance cloud: the quorva command"
    DESCRIPTION "A command-line host of the SDK for trying and scripting its calls, with its
      manual page and completion for bash, zsh and fish.")
endif()
if(TARGET quorvasdk_wheel)
  # The Python package in Debian's dist-packages; it loads the library of the runtime
  # package from the loader path.
  quorva_deb_package(python python3-quorvasdk SECTION python DEPENDS runtime ARCHITECTURE all
    COPYRIGHT ${PROJECT_SOURCE_DIR}/python/copyright
    SYSTEM_DEPENDS "python3 (>= 3.8)"
    SUMMARY "Client SDK of the Quorva video-surveillance cloud: Python 3 binding"
    DESCRIPTION "The quorvasdk package over ctypes: Sdk, Cloud and Connection objects, typed
      errors, records as dataclasses and an asyncio layer.")
endif()
if(TARGET quorva-cloudsim)
  # It needs none of the SDK's libraries; dpkg-shlibdeps names its system ones. QuorvaCloudSim.h
  # includes GoogleTest's header; --media runs ffmpeg, and nginx's RTMP module for live streams
  # (DejaVu for the captions).
  quorva_deb_package(cloudsim quorva-cloudsim SECTION devel
    SUGGESTS "libgtest-dev, ffmpeg, libnginx-mod-rtmp, fonts-dejavu-core"
    SUMMARY "Simulated Quorva cloud for hosts' tests"
    DESCRIPTION "quorva-cloudsim answers every request of libquorvasdk from a JSON fixture,
      injects faults request by request and keeps a journal to verify against; with its
      sample fixture, manual page and guide, and the header-only GoogleTest helper
      QuorvaCloudSim.h.")
endif()

# The stand-ins of the platform libraries go beside the SDK: its RUNPATH $ORIGIN finds them there.
install(TARGETS quorvasdk ${QUORVA_STANDIN_LIBS}
  EXPORT QuorvaSDKTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(TARGETS quorvasdk_archive ${QUORVA_STANDIN_STATIC_LIBS}
  EXPORT QuorvaSDKTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)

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

# pkg-config: quorvasdk, and quorvasdk-static with libcurl's and cJSON's own .pc files.
include(${CMAKE_CURRENT_LIST_DIR}/QuorvaPkgConfig.cmake)
quorva_pkg_config(LIBDIR ${CMAKE_INSTALL_LIBDIR} INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}
  REQUIRES libcurl libcjson LIBS -lstdc++ -pthread COMPONENT development)

install(FILES
  ${CMAKE_CURRENT_SOURCE_DIR}/README.md
  ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md
  ${CMAKE_CURRENT_SOURCE_DIR}/docs/threading.md
  ${CMAKE_CURRENT_SOURCE_DIR}/docs/logging.md
  ${CMAKE_CURRENT_SOURCE_DIR}/docs/platform-libraries.md
  ${CMAKE_CURRENT_SOURCE_DIR}/docs/deployment-settings.md
  DESTINATION ${QUORVA_DOCDIR_DEVELOPMENT}
  COMPONENT development)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/examples/quorva_example.c
  ${CMAKE_CURRENT_SOURCE_DIR}/examples/CMakeLists.txt
  DESTINATION ${QUORVA_DOCDIR_DEVELOPMENT}/examples
  COMPONENT development)
# A Debian package has its copyright file instead.
if(NOT QUORVA_DEB_LAYOUT)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE
    DESTINATION ${CMAKE_INSTALL_DOCDIR}
    COMPONENT runtime)
endif()

# Only for the SDK's own build: an embedding project keeps its own packaging.
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()
set(CPACK_PACKAGE_NAME quorvasdk)
set(CPACK_PACKAGE_VENDOR "Quorva")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE quorvasdk)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://quorva.example/sdk)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_RECOMMENDS "libcurl4-openssl-dev | libcurl-dev, libcjson-dev")
# A .deb from another layout would put the libraries outside the multiarch folder.
set(CPACK_QUORVA_DEB_LAYOUT ${QUORVA_DEB_LAYOUT})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/QuorvaCPackOptions.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/QuorvaDebFinish.cmake)
include(CPack)
