# Shared part of the mingw-w64 toolchain files: Debian's posix-thread-model compilers (the
# win32 model has no std::mutex in GCC 12), the target's own root for headers and libraries,
# and the runtime linked statically so the DLLs need nothing beside them but Windows' own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${QUORVA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORVA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORVA_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${QUORVA_MINGW_TRIPLE}-dlltool)

# The dependency builds' prefix (scripts/build-windows.sh) is searched like the target root.
set(CMAKE_FIND_ROOT_PATH /usr/${QUORVA_MINGW_TRIPLE} ${QUORVA_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVA_WINDOWS_DEPS)

# ctest runs the test programs under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
