# The Windows form of the SDK (scripts/build-windows.sh) and its two zips (cpack):
#   quorvasdk-<version>-win64.zip (win32 for x86): README.md (docs/windows/README.md),
#     LICENSE and THIRD-PARTY-NOTICES.txt at the top; bin/ with quorvasdk.dll (the .def's
#     names and ordinals), the stand-ins varro.dll, varroclient.dll and pellix.dll, quorva.exe
#     and quorva_example.exe, each with a version resource; lib/ with the import libraries
#     for MinGW (libquorvasdk.dll.a) and MSVC (quorvasdk.lib, made from lib/quorvasdk.def),
#     the static libraries (libquorvasdk.a, the stand-ins', libcurl's and cJSON's), the CMake
#     package QuorvaSDK and the pkg-config files; include/, docs/ and examples/.
#   quorvasdk-<version>-win64-debug.zip: the same top folder with the PDB of each DLL and
#     program in bin/, to unpack over the first (clang builds; see
#     cmake/toolchain-mingw-common.cmake).
# The trees are relocatable: the CMake package and the .pc files find the prefix from their
# own place.

set_target_properties(quorvasdk ${QUORVA_STANDIN_LIBS} PROPERTIES PREFIX "")
set(QUORVA_COPYRIGHT "Copyright 2026 Quorva")
set(QUORVA_DEF ${CMAKE_CURRENT_SOURCE_DIR}/src/QuorvaSDK/quorvasdk.def)

# A version resource for TARGET, shipped as FILE-NAME in version VERSION.
function(quorva_version_resource target file_name version description)
  set(rc_name ${target})
  set(rc_file_name ${file_name})
  set(rc_file_version ${version})
  set(rc_description "${description}")
  string(REPLACE "." "," rc_file_commas ${version})
  string(REPLACE "." "," rc_product_commas ${PROJECT_VERSION})
  get_target_property(type ${target} TYPE)
  set(rc_type VFT_DLL)
  if(type STREQUAL "EXECUTABLE")
    set(rc_type VFT_APP)
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}.rc)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/QuorvaVersion.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

quorva_version_resource(quorvasdk quorvasdk.dll ${PROJECT_VERSION} "Quorva cloud client SDK")
set(QUORVA_STANDIN_DESCRIPTION_pellix "STUN client library (stand-in)")
set(QUORVA_STANDIN_DESCRIPTION_varro "Tunnel library (stand-in)")
set(QUORVA_STANDIN_DESCRIPTION_varroclient "Tunnel client library (stand-in)")
foreach(lib ${QUORVA_STANDIN_LIBS})
  get_target_property(version ${lib} VERSION)
  quorva_version_resource(${lib} ${lib}.dll ${version} "${QUORVA_STANDIN_DESCRIPTION_${lib}}")
endforeach()
if(TARGET quorva)
  quorva_version_resource(quorva quorva.exe ${PROJECT_VERSION} "Quorva command line")
endif()
if(TARGET quorva_example)
  quorva_version_resource(quorva_example quorva_example.exe ${PROJECT_VERSION} "Quorva SDK C example")
endif()

# The static libraries carry the mark a QUORVA_STATIC program refers to (QuorvaSDK.h); the
# installed one states QUORVA_STATIC to its users itself.
add_library(quorva_static_mark OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/src/QuorvaSDK/windows/static_library.c)
foreach(lib quorvasdk_static quorvasdk_archive)
  target_sources(${lib} PRIVATE $<TARGET_OBJECTS:quorva_static_mark>)
endforeach()
target_compile_definitions(quorvasdk_archive INTERFACE QUORVA_STATIC)

# MSVC links against an import library made from the same .def (x86: cdecl names get the
# leading underscore MSVC looks for). dlltool names its members after the output, so it runs
# in the build folder with a bare name.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(QUORVA_DLLTOOL_MACHINE i386:x86-64)
else()
  set(QUORVA_DLLTOOL_MACHINE i386)
endif()
if(NOT CMAKE_DLLTOOL)
  find_program(CMAKE_DLLTOOL NAMES ${CMAKE_CXX_COMPILER_TARGET}-dlltool dlltool REQUIRED)
endif()
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/quorvasdk.lib
  COMMAND ${CMAKE_DLLTOOL} -m ${QUORVA_DLLTOOL_MACHINE} -d ${QUORVA_DEF} -D quorvasdk.dll -l quorvasdk.lib
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  DEPENDS ${QUORVA_DEF}
  VERBATIM)
add_custom_target(quorvasdk_msvc_lib ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/quorvasdk.lib)

if(NOT QUORVA_INSTALL)
  return()
endif()

# The dependencies' archives go into lib/ beside the SDK's, and the installed static
# libraries name them there ($<INSTALL_PREFIX> becomes the package's own prefix).
get_target_property(QUORVA_CURL_ARCHIVE CURL::libcurl LOCATION)
get_target_property(QUORVA_CURL_SYSTEM_LIBS CURL::libcurl INTERFACE_LINK_LIBRARIES)
string(REGEX REPLACE "\\$<LINK_ONLY:([^>]*)>" "\\1" QUORVA_CURL_SYSTEM_LIBS "${QUORVA_CURL_SYSTEM_LIBS}")
get_filename_component(curl_name ${QUORVA_CURL_ARCHIVE} NAME)
get_filename_component(cjson_name ${CJSON_LIBRARY} NAME)
set(QUORVA_CURL_INSTALLED "$<INSTALL_PREFIX>/lib/${curl_name};${QUORVA_CURL_SYSTEM_LIBS}")
set(QUORVA_CJSON_INSTALLED "$<INSTALL_PREFIX>/lib/${cjson_name}")
foreach(lib ${QUORVA_STANDIN_STATIC_LIBS})
  get_target_property(links ${lib} INTERFACE_LINK_LIBRARIES)
  string(REPLACE "${CJSON_LIBRARY}" "$<BUILD_INTERFACE:${CJSON_LIBRARY}>$<INSTALL_INTERFACE:${QUORVA_CJSON_INSTALLED}>"
         links "${links}")
  set_property(TARGET ${lib} PROPERTY INTERFACE_LINK_LIBRARIES "${links}")
endforeach()
set_property(TARGET quorvasdk_archive PROPERTY INTERFACE_LINK_LIBRARIES
  ${QUORVA_STANDIN_STATIC_LIBS}
  $<BUILD_INTERFACE:CURL::libcurl> "$<INSTALL_INTERFACE:${QUORVA_CURL_INSTALLED}>"
  $<BUILD_INTERFACE:${CJSON_LIBRARY}> "$<INSTALL_INTERFACE:${QUORVA_CJSON_INSTALLED}>"
  ${QUORVA_PLATFORM_SYSTEM_LIBS} Threads::Threads stdc++)

install(TARGETS quorvasdk ${QUORVA_STANDIN_LIBS}
  EXPORT QuorvaSDKTargets
  RUNTIME DESTINATION bin
  ARCHIVE DESTINATION lib
  PUBLIC_HEADER DESTINATION include)
install(TARGETS quorvasdk_archive ${QUORVA_STANDIN_STATIC_LIBS}
  EXPORT QuorvaSDKTargets
  ARCHIVE DESTINATION lib)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quorvasdk.lib ${QUORVA_DEF} ${QUORVA_CURL_ARCHIVE} ${CJSON_LIBRARY}
  DESTINATION lib)
# The archives of a GCC build of the same tree take the place of this build's (a clang build's
# objects make GNU ld warn of the C++ runtime's type information, "duplicate section ... has
# different size"); scripts/build-windows.sh makes them.
set(QUORVA_WINDOWS_STATIC_ARCHIVES "" CACHE PATH "Build folder of a GCC build whose static libraries are installed")
if(QUORVA_WINDOWS_STATIC_ARCHIVES)
  set(archives ${QUORVA_WINDOWS_STATIC_ARCHIVES}/libquorvasdk.a)
  foreach(lib ${QUORVA_STANDIN_LIBS})
    list(APPEND archives ${QUORVA_WINDOWS_STATIC_ARCHIVES}/standins/lib${lib}.a)
  endforeach()
  # Copied whatever the times: install(FILES) would leave this build's archive in place as
  # "up to date" when it was made after the GCC one.
  foreach(archive ${archives})
    get_filename_component(name ${archive} NAME)
    install(CODE "file(COPY_FILE \"${archive}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/${name}\")")
  endforeach()
endif()
# A stripped install (the zip's) strips the archives too: their debug information names the
# build's folders, and the PDBs hold the SDK's symbols.
set(QUORVA_SHIPPED_ARCHIVES libquorvasdk.a ${curl_name} ${cjson_name})
foreach(lib ${QUORVA_STANDIN_LIBS})
  list(APPEND QUORVA_SHIPPED_ARCHIVES lib${lib}.a)
endforeach()
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(archive ${QUORVA_SHIPPED_ARCHIVES})
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/\${archive}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")
install(EXPORT QuorvaSDKTargets NAMESPACE QuorvaSDK:: DESTINATION lib/cmake/QuorvaSDK)
include(CMakePackageConfigHelpers)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/QuorvaSDKConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/QuorvaSDKConfig.cmake
  INSTALL_DESTINATION lib/cmake/QuorvaSDK)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/QuorvaSDKConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/QuorvaSDKConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/QuorvaSDKConfigVersion.cmake
  DESTINATION lib/cmake/QuorvaSDK)

# pkg-config: quorvasdk links the DLL, quorvasdk-static the archives, then libcurl's and
# cJSON's and the Windows libraries they call.
include(${CMAKE_CURRENT_LIST_DIR}/QuorvaPkgConfig.cmake)
set(windows_libs)
foreach(lib ${QUORVA_CURL_SYSTEM_LIBS} synchronization ${QUORVA_NETSOCK_LIBS} stdc++ pthread)
  list(APPEND windows_libs -l${lib})
endforeach()
list(REMOVE_DUPLICATES windows_libs)
quorva_pkg_config(LIBDIR lib INCLUDEDIR include CFLAGS -DQUORVA_STATIC
  LIBS "\${libdir}/${curl_name}" "\${libdir}/${cjson_name}" ${windows_libs})

# The notices: each library the binaries hold, with its version and licence. libcurl's and
# cJSON's come from their Debian sources (scripts/build-windows.sh keeps them in the
# dependencies' prefix), the MinGW runtime's and GCC's from the cross compilers' packages.
set(QUORVA_NOTICES ${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt)
string(REGEX REPLACE "-w64-mingw32$" "" deb_arch ${QUORVA_MINGW_TRIPLE})
string(REPLACE "_" "-" deb_arch ${deb_arch})
function(quorva_package_version out package)
  execute_process(COMMAND dpkg-query -W -f=\${Version} ${package} OUTPUT_VARIABLE version RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-query cannot name the version of ${package} for the notices")
  endif()
  set(${out} ${version} PARENT_SCOPE)
endfunction()
set(notices "Third-party software in the Quorva SDK for Windows\n\n")
string(APPEND notices "The DLLs, quorva.exe, quorva_example.exe and the static libraries contain the libraries\n"
       "below, linked statically. Each section names the library, its version and the Debian\n"
       "source or package it was built from, and gives its licence.\n")
set(QUORVA_WINDOWS_LICENSES ${QUORVA_WINDOWS_DEPS}/share/licenses)
foreach(dep curl:libcurl cjson:cJSON)
  string(REPLACE ":" ";" dep ${dep})
  list(GET dep 0 name)
  list(GET dep 1 title)
  file(GLOB text_file ${QUORVA_WINDOWS_LICENSES}/${name}/COPYING ${QUORVA_WINDOWS_LICENSES}/${name}/LICENSE)
  if(NOT text_file OR NOT EXISTS ${QUORVA_WINDOWS_LICENSES}/${name}/SOURCE)
    message(FATAL_ERROR "no licence of ${name} in ${QUORVA_WINDOWS_LICENSES} (scripts/build-windows.sh puts it there)")
  endif()
  file(READ ${text_file} text)
  file(STRINGS ${QUORVA_WINDOWS_LICENSES}/${name}/SOURCE source LIMIT_COUNT 1)
  string(REGEX REPLACE "^${name}-([^-]*)-.*$" "\\1" upstream ${source})
  string(APPEND notices "\n\n== ${title} ${upstream} (Debian source package ${source}) ==\n\n${text}")
endforeach()
quorva_package_version(mingw_version mingw-w64-${deb_arch}-dev)
file(READ /usr/share/doc/mingw-w64-${deb_arch}-dev/copyright text)
string(APPEND notices "\n\n== The mingw-w64 runtime and winpthreads ${mingw_version} (Debian package "
       "mingw-w64-${deb_arch}-dev) ==\n\n${text}")
quorva_package_version(gcc_version g++-mingw-w64-${deb_arch}-posix)
file(READ /usr/share/doc/gcc-mingw-w64-base/copyright text)
string(FIND "${text}" "GCC RUNTIME LIBRARY EXCEPTION" from)
string(FIND "${text}" "requirements of the license of GCC." to)
if(from LESS 0 OR to LESS from)
  message(FATAL_ERROR "no GCC Runtime Library Exception in /usr/share/doc/gcc-mingw-w64-base/copyright")
endif()
math(EXPR length "${to} - ${from} + 35")
string(SUBSTRING "${text}" ${from} ${length} exception)
string(APPEND notices "\n\n== GCC's runtime: libstdc++, libgcc ${gcc_version} (Debian package "
       "g++-mingw-w64-${deb_arch}-posix) ==\n\n"
       "GNU General Public License, version 3 or later, with the GCC Runtime Library Exception,\n"
       "version 3.1, which permits these binaries under terms of their own:\n\n${exception}\n")
file(WRITE ${QUORVA_NOTICES} "${notices}")

install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/docs/windows/README.md ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE ${QUORVA_NOTICES}
  DESTINATION .)
install(FILES
  ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md
  ${CMAKE_CURRENT_SOURCE_DIR}/docs/threading.md
  ${CMAKE_CURRENT_SOURCE_DIR}/docs/logging.md
  ${CMAKE_CURRENT_SOURCE_DIR}/docs/platform-libraries.md
  ${CMAKE_CURRENT_SOURCE_DIR}/docs/deployment-settings.md
  DESTINATION docs)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/examples/quorva_example.c ${CMAKE_CURRENT_SOURCE_DIR}/examples/CMakeLists.txt
  DESTINATION examples)
if(TARGET quorva_example)
  install(TARGETS quorva_example RUNTIME DESTINATION bin)
endif()

# The PDBs lld wrote beside the binaries (clang builds), in the debug zip only.
set(QUORVA_PDB_TARGETS quorvasdk ${QUORVA_STANDIN_LIBS})
foreach(target quorva quorva_example)
  if(TARGET ${target})
    list(APPEND QUORVA_PDB_TARGETS ${target})
  endif()
endforeach()
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  foreach(target ${QUORVA_PDB_TARGETS})
    install(FILES $<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>.pdb DESTINATION bin COMPONENT debug)
  endforeach()
endif()

if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME quorvasdk)
set(CPACK_PACKAGE_VENDOR "Quorva")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_SYSTEM_NAME win32)
endif()
set(QUORVA_ZIP_NAME quorvasdk-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
# One zip per group of components, each with the same top folder: the SDK (with quorva.exe),
# and its symbols.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_ARCHIVE_SDK_FILE_NAME ${QUORVA_ZIP_NAME})
set(CPACK_ARCHIVE_SYMBOLS_FILE_NAME ${QUORVA_ZIP_NAME}-debug)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
cpack_add_component(Unspecified GROUP sdk)
cpack_add_component(tools GROUP sdk)
cpack_add_component(debug GROUP symbols)
