// Process-wide rotating log writer shared by every layer.
#ifndef QUORVA_COMMON_LOG_H
#define QUORVA_COMMON_LOG_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform_format.h"

#include "platform_format.h"

namespace ns_Zantor {

enum {
    LOG_LEVEL_ERR = 1,
    LOG_LEVEL_WAR = 2,
    LOG_LEVEL_INF = 3,
    LOG_LEVEL_DBG = 4,
};

// Writes one line when the write flag is on and level <= threshold.
// `pszFile` is the layer name shown in the line, `pszFunc` the function name as shown.
void WriteLog(int32_t level, const char* pszFile, uint32_t dwLine, const char* pszFunc, const char* pszFormat, ...)
    QUORVA_PRINTF_FORMAT(5, 6);

// Same as WriteLog, but `pszPrettyFunc` is a compiler __PRETTY_FUNCTION__ text; the
// qualified name ("ns_Zantor::CCloudBase::loginCloud") is cut out of it only when the line
// is really written.
void WriteLogPretty(int32_t level, const char* pszFile, uint32_t dwLine, const char* pszPrettyFunc,
                    const char* pszFormat, ...) QUORVA_PRINTF_FORMAT(5, 6);

// Writes `pszText` verbatim (never used as a format) at level 1 with an empty file, line 0
// and an empty function: the hook the tunnel library logs through.
void WriteLogVerbatim(const char* pszText);

// Writes the control bytes of the message in pszBuf (a text of at most cap - 1 characters) as
// escapes, in place: CR as "\r", LF as "\n", other bytes below 0x20 and 0x7f as "\xHH". A
// final LF is the line's own end and is dropped (the writer ends every line). The result is
// cut to cap - 1 characters without splitting an escape, and terminated. Returns its length.
// So a text from a peer never starts a line of its own in the log.
size_t EscapeLogMessage(char* pszBuf, size_t cap);

// The flag and threshold test WriteLog makes first; lets macros skip argument work.
bool LogLevelEnabled(int32_t level);

// Qualified function name out of a __PRETTY_FUNCTION__ text ("int ns::C::f(int)" -> "ns::C::f").
std::string PrettyFunctionName(const char* pszPretty);

// Configuration (exported setters live in the export layer).
void LogSetWriteFlag(bool bOn);
void LogSetLevel(int32_t level);
int32_t LogGetLevel();
// Sets the file name to "quorvasdk.log" while it is still empty.
void LogSetDefaultFileName();
// Stores and passes the size limit / archive count to the writer if one exists.
void LogSetMaxSize(int32_t size);
void LogSetFileNum(int32_t num);
// Stores the directory, creates it, (re)opens the writer there. 0 or -1.
int LogSetDirectory(const std::string& dir);

// Test support: current full path of the log file ("" when no writer exists yet).
std::string LogCurrentPath();

}  // namespace ns_Zantor

// Each source file defines LOG_LAYER (the layer name shown in its lines) before using QLOG.
#define QLOG(level, ...)                                                                                 \
    do {                                                                                                 \
        if (::ns_Zantor::LogLevelEnabled(level))                                                         \
            ::ns_Zantor::WriteLogPretty((level), LOG_LAYER, __LINE__, __PRETTY_FUNCTION__, __VA_ARGS__); \
    } while (0)

// For lines that must name another function than the enclosing one (shared request code).
#define QLOG_AS(level, func, ...)                                                     \
    do {                                                                              \
        if (::ns_Zantor::LogLevelEnabled(level))                                      \
            ::ns_Zantor::WriteLog((level), LOG_LAYER, __LINE__, (func), __VA_ARGS__); \
    } while (0)

#endif
