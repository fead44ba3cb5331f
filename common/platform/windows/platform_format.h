// Windows: the C++ runtime formats with mingw's C99 printf (%zu, %lld), which the compiler
// checks as gnu_printf, not as the old msvcrt one. Thread-local variables are emulated, as GCC's
// C++ runtime has its own (std::call_once's); clang's CodeView cannot describe emulated ones,
// so they go without debug information there.
#ifndef QUORVA_PLATFORM_FORMAT_H
#define QUORVA_PLATFORM_FORMAT_H
#include <cstdio>
#define QUORVA_PRINTF_FORMAT(fmt, args) __attribute__((format(__MINGW_PRINTF_FORMAT, fmt, args)))
#if defined(__clang__)
#define QUORVA_THREAD_LOCAL __attribute__((nodebug)) thread_local
#else
#define QUORVA_THREAD_LOCAL thread_local
#endif
#endif
