#include "FileRotator.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "log.h"
#include "platform_file.h"
#include "platform_process.h"

#define LOG_LAYER "log"

namespace ns_Zantor {
namespace {

const char* LevelName(int32_t level) {
    switch (level) {
        case 1:
            return "ERR";
        case 2:
            return "WAR";
        case 3:
            return "INF";
        case 4:
            return "DBG";
        default:
            return "UNK";
    }
}

// Digits an archive number needs so that every slot below iFileNum has the same width.
int SlotDigits(int32_t iFileNum) {
    int iDigits = 0;
    for (int64_t llPower = 1; llPower < iFileNum; llPower *= 10) ++iDigits;
    return iDigits;
}

constexpr size_t kMessageMax = 511;

}  // namespace

int CreateSingleFolder(const std::string& strDir) { return platform::MakeFolder(strDir.c_str()); }

FileRotator::FileRotator(int32_t iMaxSize, const std::string& strPath, int32_t iFileNum)
    : m_iMaxSize(iMaxSize), m_strPath(strPath), m_szLine{}, m_iFileNum(iFileNum), m_iSlotDigits(SlotDigits(iFileNum)) {
    SplitPath();
}

FileRotator::~FileRotator() { Close(); }

void FileRotator::SplitPath() {
    const size_t dot = m_strPath.rfind('.');
    if (dot == std::string::npos) {
        m_strBase = m_strPath;
        m_strExt.clear();
    } else {
        m_strBase = m_strPath.substr(0, dot);
        m_strExt = m_strPath.substr(dot);
    }
}

bool FileRotator::OpenPath() {
    // Appending only: another process may have created the file and written to it already.
    m_pFile = logfile::OpenAppend(m_strPath.c_str());
    if (m_pFile == nullptr) return false;
    if (!logfile::StreamId(m_pFile, m_fileId)) m_fileId = {};
    m_watch.watch(m_pFile);
    m_llEnd = logfile::EndPosition(m_pFile);
    m_dwSinceEnd = 0;
    return true;
}

bool FileRotator::Open() { return m_pFile != nullptr || OpenPath(); }

void FileRotator::Close() {
    if (m_pFile != nullptr) {
        m_watch.stop();
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
}

void FileRotator::SetPath(const std::string& strPath, const std::string& strDir) {
    m_strPath = strPath;
    m_strDir = strDir;
    SplitPath();
}

bool FileRotator::SetMaxSize(int32_t iMaxSize) {
    m_iMaxSize = iMaxSize;
    return true;
}

bool FileRotator::SetFileNum(int32_t iFileNum) {
    m_iFileNum = iFileNum;
    return true;
}

bool FileRotator::SlotName(int32_t iSlot, char (&szName)[256]) const {
    // Base, the slot number zero-padded to the width fixed at creation, extension.
    const int n =
        std::snprintf(szName, sizeof(szName), "%s%0*d%s", m_strBase.c_str(), m_iSlotDigits, iSlot, m_strExt.c_str());
    return n >= 0 && static_cast<size_t>(n) < sizeof(szName);
}

bool FileRotator::Rotate() {
    char szName[256];
    for (int32_t i = m_iNextFreeSlot; i < m_iFileNum; ++i) {
        // A cut name could point at some other file: leave the archives alone then.
        if (!SlotName(i, szName)) return false;
        // A slot taken (by anyone, another process included) is passed over, never replaced.
        const int iMoved = logfile::RenameNoReplace(m_strPath.c_str(), szName);
        if (iMoved < 0) return false;
        if (iMoved == 0) {
            m_iNextFreeSlot = i + 1;
            return true;
        }
    }
    int32_t k = m_iWrapSlot;
    if (k >= m_iFileNum) k = 0;
    if (!SlotName(k, szName)) return false;
    platform::RemoveFile(szName);
    if (platform::RenameFile(m_strPath.c_str(), szName) != 0) return false;
    m_iWrapSlot = k + 1;
    return true;
}

void FileRotator::RotateShared() {
    Close();
    const int iLock = logfile::LockFile((m_strPath + ".lock").c_str());
    logfile::FileId id;
    // Not ours under the name any more: another process archived it meanwhile.
    if (logfile::PathId(m_strPath.c_str(), id) && id == m_fileId) Rotate();
    OpenPath();
    logfile::UnlockFile(iLock);
}

void FileRotator::CheckFile(bool bPolled) {
    if (m_pFile == nullptr) return;
    if (!m_watch.active() || m_watch.changed(bPolled)) {
        logfile::FileId id;
        const bool bPresent = logfile::PathId(m_strPath.c_str(), id);
        // Gone, or another file under its name: ours was removed, moved or archived.
        if (!bPresent || id != m_fileId) {
            Close();
            // A writer on the default path records no folder; its folder is the path's own.
            std::string strDir = m_strDir;
            if (strDir.empty()) {
                const size_t slash = m_strPath.rfind('/');
                if (slash != std::string::npos && slash > 0) strDir = m_strPath.substr(0, slash);
            }
            if (!bPresent && !strDir.empty() && CreateSingleFolder(strDir) != 0) return;
            // A file someone else put under the name is appended to, never emptied.
            if (!OpenPath()) return;
        }
    }
    // The write position of an appending file is its end, other processes' lines included:
    // asked of the file before a rotation and every few lines, else counted here.
    if (m_llEnd > static_cast<int64_t>(m_iMaxSize) || ++m_dwSinceEnd >= kEndRefresh) {
        m_llEnd = logfile::EndPosition(m_pFile);
        m_dwSinceEnd = 0;
    }
    if (m_llEnd > static_cast<int64_t>(m_iMaxSize)) RotateShared();
}

namespace {

size_t FormatLineF(char* pszLine, int32_t level, const char* pszFile, uint32_t dwLine, std::string_view strFunc,
                   const char* pszFormat, ...) QUORVA_PRINTF_FORMAT(6, 7);

size_t FormatLineF(char* pszLine, int32_t level, const char* pszFile, uint32_t dwLine, std::string_view strFunc,
                   const char* pszFormat, ...) {
    va_list ap;
    va_start(ap, pszFormat);
    const size_t len = FileRotator::FormatLine(pszLine, level, pszFile, dwLine, strFunc, pszFormat, ap);
    va_end(ap);
    return len;
}

void TwoDigits(char* p, int v) {
    p[0] = static_cast<char>('0' + v / 10 % 10);
    p[1] = static_cast<char>('0' + v % 10);
}

}  // namespace

int FileRotator::Write(int32_t level, const char* pszFile, uint32_t dwLine, const char* pszFunc, const char* pszMsg) {
    if (pszMsg == nullptr) return -1;
    const size_t len = FormatLineF(m_szLine, level, pszFile, dwLine, pszFunc != nullptr ? pszFunc : "", "%s", pszMsg);
    return WriteLine(m_szLine, len);
}

size_t FileRotator::FormatLine(char* pszLine, int32_t level, const char* pszFile, uint32_t dwLine,
                               std::string_view strFunc, const char* pszFormat, va_list ap) {
    // The buffer is not cleared: the prefix behind the time's place, then the message
    // formatted once behind it.
    constexpr size_t kLineMax = kLineSize - 1;  // 1023 characters, the last one '\n'
    const int n = std::snprintf(pszLine + kStampSize, kLineSize - kStampSize, "[thr:%ld][%s][%s:%d](%.*s) ",
                                platform::CurrentThreadId(), LevelName(level), pszFile != nullptr ? pszFile : "",
                                static_cast<int>(dwLine), static_cast<int>(strFunc.size()), strFunc.data());
    size_t len = kStampSize + (n < 0 ? 0 : static_cast<size_t>(n));
    len = std::min(len, kLineMax);
    if (len < kLineMax && pszFormat != nullptr) {
        const size_t room = std::min(kMessageMax, kLineMax - len);
        // Control bytes of the message are written as escapes, so no text from a peer starts
        // a line of its own.
        if (std::vsnprintf(pszLine + len, room + 1, pszFormat, ap) > 0)
            len += EscapeLogMessage(pszLine + len, room + 1);
    }
    // A line cut at 1023 characters keeps its line ending, so the next line stays its own.
    if (len < kLineMax) ++len;
    pszLine[len - 1] = '\n';
    return len;
}

int FileRotator::WriteLine(char* pszLine, size_t len, bool bPolled) {
    CheckFile(bPolled);
    if (m_pFile == nullptr) return -1;
    // The time is read here, under the writer lock, so the lines of a file are in time order.
    int64_t llSec = 0;
    int iMs = 0;
    platform::WallClock(llSec, iMs);
    char* p = pszLine;
    if (llSec != m_llStampSec) {
        struct tm tmNow {};
        platform::LocalTime(llSec, tmNow);
        // "%02d-%02d %02d:%02d:%02d": month, day, hour, minute, second.
        char* q = m_szStampSec;
        TwoDigits(q, tmNow.tm_mon + 1);
        q[2] = '-';
        TwoDigits(q + 3, tmNow.tm_mday);
        q[5] = ' ';
        TwoDigits(q + 6, tmNow.tm_hour);
        q[8] = ':';
        TwoDigits(q + 9, tmNow.tm_min);
        q[11] = ':';
        TwoDigits(q + 12, tmNow.tm_sec);
        m_llStampSec = llSec;
    }
    // "[MM-DD hh:mm:ss.%03d] " with the milliseconds.
    p[0] = '[';
    std::memcpy(p + 1, m_szStampSec, sizeof(m_szStampSec));
    p[15] = '.';
    p[16] = static_cast<char>('0' + iMs / 100);
    TwoDigits(p + 17, iMs % 100);
    p[19] = ']';
    p[20] = ' ';
    std::fwrite(pszLine, 1, len, m_pFile);
    std::fflush(m_pFile);
    m_llEnd += static_cast<int64_t>(len);
    return 0;
}

}  // namespace ns_Zantor
