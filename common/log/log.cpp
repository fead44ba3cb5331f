// The process-wide log configuration and the one writer every layer shares.
#include "log.h"

#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>

#include "FileRotator.h"

#define LOG_LAYER "log"

namespace ns_Zantor {
namespace {

// Read on every call without the writer lock.
std::atomic<bool> g_bWriteFlag{true};
std::atomic<int32_t> g_iLevel{LOG_LEVEL_INF};

constexpr int32_t kDefaultMaxSize = 31457280;  // 30 MiB
constexpr int32_t kDefaultFileNum = 10;
constexpr size_t kMessageSize = 512;

// Everything below is guarded by `mutex`. Never destroyed, so lines written from static
// destructors elsewhere still find it.
struct LogState {
    std::mutex mutex;
    int32_t iMaxSize = kDefaultMaxSize;
    int32_t iFileNum = kDefaultFileNum;
    std::string strDir;
    std::string strFileName;
    FileRotator* pWriter = nullptr;
};

LogState& State() {
    static LogState* s_pState = new LogState;
    return *s_pState;
}

const char* BaseName(const char* pszFile) {
    if (pszFile == nullptr) return "";
    const char* pszBase = pszFile;
    for (const char* p = pszFile; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') pszBase = p + 1;
    }
    return pszBase;
}

std::string FileNameOrDefault(const LogState& st) { return st.strFileName.empty() ? "common.log" : st.strFileName; }

// Folder of the running executable, without a trailing '/'.
std::string ExecutableFolder() {
    char szExe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", szExe, sizeof(szExe) - 1);
    if (n <= 0) return ".";
    const std::string strExe(szExe, static_cast<size_t>(n));
    const size_t slash = strExe.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : strExe.substr(0, slash);
}

// Creates the writer if there is none. Caller holds the lock. 0 or -1.
int CreateWriterLocked(LogState& st) {
    if (st.pWriter != nullptr) return 0;
    std::string strPath;
    if (st.strDir.empty()) {
        const std::string strExeDir = ExecutableFolder();
        std::string strFolder = (strExeDir == "/" ? "" : strExeDir) + "/log";
        if (CreateSingleFolder(strFolder) != 0) strFolder = strExeDir;
        strPath = strFolder + "/" + FileNameOrDefault(st);
    } else {
        strPath = st.strDir + "/" + FileNameOrDefault(st);
    }
    FileRotator* pWriter = new (std::nothrow) FileRotator(st.iMaxSize, strPath, st.iFileNum);
    if (pWriter == nullptr) return -1;
    if (!pWriter->Open()) {
        delete pWriter;
        return -1;
    }
    st.pWriter = pWriter;
    return 0;
}

void WriteMessage(int32_t level, const char* pszFile, uint32_t dwLine, const char* pszFunc, const char* pszMsg) {
    try {
        LogState& st = State();
        std::lock_guard<std::mutex> lock(st.mutex);
        if (CreateWriterLocked(st) != 0) return;
        st.pWriter->Write(level, BaseName(pszFile), dwLine, pszFunc != nullptr ? pszFunc : "", pszMsg);
    } catch (...) {
        // A line that cannot be written is lost; logging never fails its caller.
    }
}

}  // namespace

size_t EscapeLogMessage(char* pszBuf, size_t cap) {
    if (pszBuf == nullptr || cap == 0) return 0;
    size_t len = ::strnlen(pszBuf, cap - 1);
    if (len > 0 && pszBuf[len - 1] == '\n') --len;
    auto width = [](unsigned char c) -> size_t {
        if (c == '\r' || c == '\n') return 2;
        return (c < 0x20 || c == 0x7f) ? 4 : 1;
    };
    // How many source bytes fit once escaped, and the escaped length.
    size_t fit = 0;
    size_t out = 0;
    for (; fit < len; ++fit) {
        const size_t w = width(static_cast<unsigned char>(pszBuf[fit]));
        if (out + w > cap - 1) break;
        out += w;
    }
    pszBuf[out] = '\0';
    // Back to front, so that no byte is overwritten before it is read.
    static const char kHex[] = "0123456789abcdef";
    size_t dst = out;
    for (size_t i = fit; i-- > 0;) {
        const unsigned char c = static_cast<unsigned char>(pszBuf[i]);
        switch (width(c)) {
            case 1:
                pszBuf[--dst] = static_cast<char>(c);
                break;
            case 2:
                pszBuf[--dst] = c == '\r' ? 'r' : 'n';
                pszBuf[--dst] = '\\';
                break;
            default:
                pszBuf[--dst] = kHex[c & 0x0f];
                pszBuf[--dst] = kHex[c >> 4];
                pszBuf[--dst] = 'x';
                pszBuf[--dst] = '\\';
                break;
        }
    }
    return out;
}

bool LogLevelEnabled(int32_t level) {
    if (!g_bWriteFlag.load(std::memory_order_relaxed)) return false;
    const int32_t iThreshold = g_iLevel.load(std::memory_order_relaxed);
    return iThreshold != 0 && level <= iThreshold;
}

void WriteLog(int32_t level, const char* pszFile, uint32_t dwLine, const char* pszFunc, const char* pszFormat, ...) {
    if (!LogLevelEnabled(level) || pszFormat == nullptr) return;
    char szMsg[kMessageSize] = {};
    va_list ap;
    va_start(ap, pszFormat);
    std::vsnprintf(szMsg, sizeof(szMsg), pszFormat, ap);
    va_end(ap);
    EscapeLogMessage(szMsg, sizeof(szMsg));
    WriteMessage(level, pszFile, dwLine, pszFunc, szMsg);
}

void WriteLogPretty(int32_t level, const char* pszFile, uint32_t dwLine, const char* pszPrettyFunc,
                    const char* pszFormat, ...) {
    if (!LogLevelEnabled(level) || pszFormat == nullptr) return;
    char szMsg[kMessageSize] = {};
    va_list ap;
    va_start(ap, pszFormat);
    std::vsnprintf(szMsg, sizeof(szMsg), pszFormat, ap);
    va_end(ap);
    EscapeLogMessage(szMsg, sizeof(szMsg));
    try {
        const std::string strFunc = PrettyFunctionName(pszPrettyFunc);
        WriteMessage(level, pszFile, dwLine, strFunc.c_str(), szMsg);
    } catch (...) {
    }
}

void WriteLogVerbatim(const char* pszText) {
    if (pszText == nullptr) return;
    WriteLog(LOG_LEVEL_ERR, "", 0, "", "%s", pszText);
}

std::string PrettyFunctionName(const char* pszPretty) {
    if (pszPretty == nullptr) return "";
    std::string strName(pszPretty);
    const size_t paren = strName.find('(');
    if (paren != std::string::npos) strName.resize(paren);
    const size_t space = strName.rfind(' ');
    if (space != std::string::npos) strName.erase(0, space + 1);
    // "char* f(...)" may be written "char *f(...)": drop what the return type left behind.
    const size_t start = strName.find_first_not_of("*&");
    strName.erase(0, start == std::string::npos ? strName.size() : start);
    return strName;
}

void LogSetWriteFlag(bool bOn) { g_bWriteFlag.store(bOn); }

void LogSetLevel(int32_t level) { g_iLevel.store(level); }

int32_t LogGetLevel() { return g_iLevel.load(); }

void LogSetDefaultFileName() {
    LogState& st = State();
    std::lock_guard<std::mutex> lock(st.mutex);
    if (st.strFileName.empty()) st.strFileName = "quorvasdk.log";
}

void LogSetMaxSize(int32_t size) {
    LogState& st = State();
    std::lock_guard<std::mutex> lock(st.mutex);
    st.iMaxSize = size;
    if (st.pWriter != nullptr) st.pWriter->SetMaxSize(size);
}

void LogSetFileNum(int32_t num) {
    LogState& st = State();
    std::lock_guard<std::mutex> lock(st.mutex);
    st.iFileNum = num;
    if (st.pWriter != nullptr) st.pWriter->SetFileNum(num);
}

int LogSetDirectory(const std::string& dir) {
    LogState& st = State();
    std::lock_guard<std::mutex> lock(st.mutex);
    st.strDir = dir;  // kept even when the folder cannot be made
    if (CreateSingleFolder(dir) != 0) return -1;
    const int iRet = CreateWriterLocked(st);
    if (iRet != 0) return iRet;
    st.pWriter->SetPath(dir + "/" + FileNameOrDefault(st), dir);
    st.pWriter->Close();
    return st.pWriter->Open() ? 0 : -1;
}

std::string LogCurrentPath() {
    LogState& st = State();
    std::lock_guard<std::mutex> lock(st.mutex);
    return st.pWriter != nullptr ? st.pWriter->GetPath() : std::string();
}

}  // namespace ns_Zantor
