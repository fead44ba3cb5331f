// Windows: the C++ runtime formats with mingw's C99 printf (%zu, %lld), which the compiler
// checks as gnu_printf, not as the old msvcrt one.
#ifndef QUORVA_PLATFORM_FORMAT_H
#define QUORVA_PLATFORM_FORMAT_H
#include <cstdio>
#define QUORVA_PRINTF_FORMAT(fmt, args) __attribute__((format(__MINGW_PRINTF_FORMAT, fmt, args)))
#endif
