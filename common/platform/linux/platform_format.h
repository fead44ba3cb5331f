// POSIX: the C library's printf is C99; thread-local variables are the compiler's own.
#ifndef QUORVA_PLATFORM_FORMAT_H
#define QUORVA_PLATFORM_FORMAT_H
#define QUORVA_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#define QUORVA_THREAD_LOCAL thread_local
#endif
