// POSIX: the C library's printf is C99.
#ifndef QUORVA_PLATFORM_FORMAT_H
#define QUORVA_PLATFORM_FORMAT_H
#define QUORVA_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#endif
