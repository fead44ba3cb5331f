// The process-wide log configuration and the one writer every layer shares.
#include "log.h"

#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>

#include "FileRotator.h"
#include "platform_logfile.h"
#include "platform_process.h"

#define LOG_LAYER "log"

namespace ns_Zantor {
namespace {

// Read on every call without the writer lock.
std::atomic<bool> g_bWriteFlag{true};
std::atomic<int32_t> g_iLevel{LOG_LEVEL_INF};

constexpr int32_t kDefaultMaxSize = 31457280;  // 30 MiB
constexpr int32_t kDefaultFileNum = 10;

// The writer lock. A line holds it for a file check and one write, a few microseconds, less
// than a sleep and a wake-up: a waiter spins about that long (reading, not writing, the
// lock word) before it sleeps on a futex. 0 free, 1 held, 2 held with sleepers.
class CLogMutex {
public:
    void lock() {
        int c = 0;
        if (m_state.compare_exchange_strong(c, 1, std::memory_order_acquire)) return;
        for (int i = 0; i < kSpins; ++i) {
            CpuRelax();
            c = m_state.load(std::memory_order_relaxed);
            if (c == 0 && m_state.compare_exchange_weak(c, 1, std::memory_order_acquire)) return;
        }
        if (c != 2) c = m_state.exchange(2, std::memory_order_acquire);
        while (c != 0) {
            logfile::WaitWord(m_state, 2);
            c = m_state.exchange(2, std::memory_order_acquire);
        }
    }
    void unlock() {
        if (m_state.exchange(0, std::memory_order_release) == 2) logfile::WakeOne(m_state);
    }

private:
    static constexpr int kSpins = 256;
    static void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }
    std::atomic<int> m_state{0};
};
static_assert(sizeof(std::atomic<int>) == sizeof(int), "the futex word is the atomic itself");

// Everything below is guarded by `mutex`. Never destroyed, so lines written from static
// destructors elsewhere still find it.
struct LogState {
    CLogMutex mutex;
    int32_t iMaxSize = kDefaultMaxSize;
    int32_t iFileNum = kDefaultFileNum;
    std::string strDir;
    std::string strFileName;
    // Set once, under the lock; never destroyed.
    std::atomic<FileRotator*> pWriter{nullptr};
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
    const std::string strExe = platform::ExecutablePath();
    if (strExe.empty()) return ".";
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
    st.pWriter.store(pWriter, std::memory_order_release);
    return 0;
}

// Formats one line into this thread's buffer (the message once, straight into it) and writes
// it under the writer lock.
QUORVA_PRINTF_FORMAT(5, 0)
void WriteMessageV(int32_t level, const char* pszFile, uint32_t dwLine, std::string_view strFunc, const char* pszFormat,
                   va_list ap) {
    // Formatted before the lock: the writer lock covers the file check and the write. A
    // plain buffer: a line written from an exit handler runs after this thread's objects
    // with destructors are gone.
    QUORVA_THREAD_LOCAL char t_szLine[FileRotator::kLineSize];
    const size_t len = FileRotator::FormatLine(t_szLine, level, BaseName(pszFile), dwLine, strFunc, pszFormat, ap);
    try {
        LogState& st = State();
        FileRotator* pWriter = st.pWriter.load(std::memory_order_acquire);
        if (pWriter != nullptr) pWriter->Poll();
        std::lock_guard<CLogMutex> lock(st.mutex);
        if (CreateWriterLocked(st) != 0) return;
        st.pWriter.load(std::memory_order_relaxed)->WriteLine(t_szLine, len, pWriter != nullptr);
    } catch (...) {
        // A line that cannot be written is lost; logging never fails its caller.
    }
}

// The qualified name inside a __PRETTY_FUNCTION__ text, as a part of that text.
std::string_view PrettyFunctionView(const char* pszPretty) {
    if (pszPretty == nullptr) return {};
    std::string_view strName(pszPretty);
    const size_t paren = strName.find('(');
    if (paren != std::string_view::npos) strName = strName.substr(0, paren);
    const size_t space = strName.rfind(' ');
    if (space != std::string_view::npos) strName.remove_prefix(space + 1);
    // "char* f(...)" may be written "char *f(...)": drop what the return type left behind.
    const size_t start = strName.find_first_not_of("*&");
    strName.remove_prefix(start == std::string_view::npos ? strName.size() : start);
    return strName;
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
    va_list ap;
    va_start(ap, pszFormat);
    WriteMessageV(level, pszFile, dwLine, pszFunc != nullptr ? pszFunc : "", pszFormat, ap);
    va_end(ap);
}

void WriteLogPretty(int32_t level, const char* pszFile, uint32_t dwLine, const char* pszPrettyFunc,
                    const char* pszFormat, ...) {
    if (!LogLevelEnabled(level) || pszFormat == nullptr) return;
    va_list ap;
    va_start(ap, pszFormat);
    WriteMessageV(level, pszFile, dwLine, PrettyFunctionView(pszPrettyFunc), pszFormat, ap);
    va_end(ap);
}

void WriteLogVerbatim(const char* pszText) {
    if (pszText == nullptr) return;
    WriteLog(LOG_LEVEL_ERR, "", 0, "", "%s", pszText);
}

std::string PrettyFunctionName(const char* pszPretty) { return std::string(PrettyFunctionView(pszPretty)); }

void LogSetWriteFlag(bool bOn) { g_bWriteFlag.store(bOn); }

void LogSetLevel(int32_t level) { g_iLevel.store(level); }

int32_t LogGetLevel() { return g_iLevel.load(); }

void LogSetDefaultFileName() {
    LogState& st = State();
    std::lock_guard<CLogMutex> lock(st.mutex);
    if (st.strFileName.empty()) st.strFileName = "quorvasdk.log";
}

void LogSetMaxSize(int32_t size) {
    LogState& st = State();
    std::lock_guard<CLogMutex> lock(st.mutex);
    st.iMaxSize = size;
    if (st.pWriter != nullptr) st.pWriter.load()->SetMaxSize(size);
}

void LogSetFileNum(int32_t num) {
    LogState& st = State();
    std::lock_guard<CLogMutex> lock(st.mutex);
    st.iFileNum = num;
    if (st.pWriter != nullptr) st.pWriter.load()->SetFileNum(num);
}

int LogSetDirectory(const std::string& dir) {
    LogState& st = State();
    std::lock_guard<CLogMutex> lock(st.mutex);
    st.strDir = dir;  // kept even when the folder cannot be made
    if (CreateSingleFolder(dir) != 0) return -1;
    const int iRet = CreateWriterLocked(st);
    if (iRet != 0) return iRet;
    st.pWriter.load()->SetPath(dir + "/" + FileNameOrDefault(st), dir);
    st.pWriter.load()->Close();
    return st.pWriter.load()->Open() ? 0 : -1;
}

std::string LogCurrentPath() {
    LogState& st = State();
    std::lock_guard<CLogMutex> lock(st.mutex);
    return st.pWriter != nullptr ? st.pWriter.load()->GetPath() : std::string();
}

}  // namespace ns_Zantor
