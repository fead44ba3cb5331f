# Shared part of the mingw-w64 toolchain files. Two compilers, one runtime: Debian's
# posix-thread-model GCC (the win32 model has no std::mutex in GCC 12) with its C++ runtime,
# the target's own root for headers and libraries, and the runtime linked statically so the
# DLLs need nothing beside them but Windows' own.
#   QUORVA_MINGW_COMPILER=clang (default): clang and lld against that same GCC runtime; lld
#     writes a PDB beside each DLL and program (what Windows debuggers read) from the CodeView
#     debug information the SDK's CMakeLists.txt asks for; the binaries name their PDB without
#     a folder, the PDBs the SDK's sources under C:\quorvasdk-src (the source tree's top).
#   QUORVA_MINGW_COMPILER=gcc: GCC and GNU ld alone (DWARF, for gdb).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.2)
if(NOT QUORVA_MINGW_COMPILER)
  set(QUORVA_MINGW_COMPILER clang)
endif()
set(QUORVA_MINGW_SYSROOT /usr/${QUORVA_MINGW_TRIPLE})
file(GLOB QUORVA_MINGW_GCC_DIR LIST_DIRECTORIES true /usr/lib/gcc/${QUORVA_MINGW_TRIPLE}/*-posix)
list(GET QUORVA_MINGW_GCC_DIR -1 QUORVA_MINGW_GCC_DIR)

if(QUORVA_MINGW_COMPILER STREQUAL "clang")
  set(CMAKE_C_COMPILER clang)
  set(CMAKE_CXX_COMPILER clang++)
  set(CMAKE_C_COMPILER_TARGET ${QUORVA_MINGW_TRIPLE})
  set(CMAKE_CXX_COMPILER_TARGET ${QUORVA_MINGW_TRIPLE})
  set(CMAKE_SYSROOT ${QUORVA_MINGW_SYSROOT})
  # clang cannot tell Debian's "12-posix" folder for a GCC version: the runtime's folders
  # are named here (-B: GCC's crtbegin.o, which registers the DWARF unwind tables of x86).
  set(gcc_cxx ${QUORVA_MINGW_GCC_DIR}/include/c++)
  set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${gcc_cxx} ${gcc_cxx}/${QUORVA_MINGW_TRIPLE} ${gcc_cxx}/backward)
  # Thread-local variables emulated, as GCC's runtime has them (std::call_once's are); the
  # SDK's own go without debug information (QUORVA_THREAD_LOCAL, platform_format.h).
  set(QUORVA_MINGW_FLAGS "-femulated-tls")
  set(QUORVA_MINGW_LINK_FLAGS
      "-fuse-ld=lld -B${QUORVA_MINGW_GCC_DIR} -L${QUORVA_MINGW_GCC_DIR} -lpthread -Wl,--pdb= -Wl,--Xlink=-pdbaltpath:%_PDB% -Wl,--Xlink=-pdbsourcepath:C:/quorvasdk-src")
else()
  set(CMAKE_C_COMPILER ${QUORVA_MINGW_TRIPLE}-gcc-posix)
  set(CMAKE_CXX_COMPILER ${QUORVA_MINGW_TRIPLE}-g++-posix)
  set(QUORVA_MINGW_FLAGS "")
  set(QUORVA_MINGW_LINK_FLAGS "")
endif()
set(CMAKE_RC_COMPILER ${QUORVA_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${QUORVA_MINGW_TRIPLE}-dlltool)
foreach(tool ar ranlib strip objcopy objdump nm)
  string(TOUPPER ${tool} upper)
  set(CMAKE_${upper} ${QUORVA_MINGW_TRIPLE}-${tool})
endforeach()

# The dependency builds' prefix (scripts/build-windows.sh) is searched like the target root;
# their sources (in the folder beside it) are named without the build's folder.
set(CMAKE_FIND_ROOT_PATH ${QUORVA_MINGW_SYSROOT} ${QUORVA_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVA_WINDOWS_DEPS QUORVA_MINGW_COMPILER)
if(QUORVA_WINDOWS_DEPS)
  get_filename_component(deps_dir ${QUORVA_WINDOWS_DEPS} DIRECTORY)
  string(APPEND QUORVA_MINGW_FLAGS " -ffile-prefix-map=${deps_dir}/src=.")
endif()

# Windows 8 is the oldest the DLLs run on (WaitOnAddress): the PE headers say 6.2 (the
# SDK's CMakeLists.txt and libcurl's build set _WIN32_WINNT to match).
set(QUORVA_MINGW_PE_VERSION
    "-Wl,--major-os-version,6 -Wl,--minor-os-version,2 -Wl,--major-subsystem-version,6 -Wl,--minor-subsystem-version,2")
set(CMAKE_C_FLAGS_INIT "${QUORVA_MINGW_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${QUORVA_MINGW_FLAGS}")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static ${QUORVA_MINGW_LINK_FLAGS} ${QUORVA_MINGW_PE_VERSION}")
endforeach()

# ctest runs the test programs under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
