# The Windows form of the SDK (scripts/build-windows.sh): quorvasdk.dll with the .def's names
# and ordinals, the stand-ins beside it as varro.dll, varroclient.dll and pellix.dll, a
# version resource, import libraries for MinGW (libquorvasdk.dll.a) and MSVC (quorvasdk.lib),
# and a zip of bin/ (with quorva.exe), lib/, include/, docs/ and examples/ (cpack -G ZIP).

set_target_properties(quorvasdk ${QUORVA_STANDIN_LIBS} PROPERTIES PREFIX "")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/src/QuorvaSDK/quorvasdk.rc.in ${CMAKE_CURRENT_BINARY_DIR}/generated/quorvasdk.rc
               @ONLY)
target_sources(quorvasdk PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated/quorvasdk.rc)

# MSVC links against an import library made from the same .def (x86: cdecl names get the
# leading underscore MSVC looks for).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(QUORVA_DLLTOOL_MACHINE i386:x86-64)
else()
  set(QUORVA_DLLTOOL_MACHINE i386)
endif()
if(NOT CMAKE_DLLTOOL)
  find_program(CMAKE_DLLTOOL NAMES ${CMAKE_CXX_COMPILER_TARGET}-dlltool dlltool REQUIRED)
endif()
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/quorvasdk.lib
  COMMAND ${CMAKE_DLLTOOL} -m ${QUORVA_DLLTOOL_MACHINE} -d ${CMAKE_CURRENT_SOURCE_DIR}/src/QuorvaSDK/quorvasdk.def
          -D quorvasdk.dll -l ${CMAKE_CURRENT_BINARY_DIR}/quorvasdk.lib
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/QuorvaSDK/quorvasdk.def
  VERBATIM)
add_custom_target(quorvasdk_msvc_lib ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/quorvasdk.lib)

if(NOT QUORVA_INSTALL)
  return()
endif()
install(TARGETS quorvasdk ${QUORVA_STANDIN_LIBS}
  RUNTIME DESTINATION bin
  ARCHIVE DESTINATION lib
  PUBLIC_HEADER DESTINATION include)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quorvasdk.lib DESTINATION lib)
install(FILES
  ${CMAKE_CURRENT_SOURCE_DIR}/README.md
  ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md
  ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE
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
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
