#include "FileRotator.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#define LOG_LAYER "log"

namespace ns_Zantor {
namespace {

const char* LevelName(int32_t level) {
    switch (level) {
        case 1: return "ERR";
        case 2: return "WAR";
        case 3: return "INF";
        case 4: return "DBG";
        default: return "UNK";
    }
}

// Digits an archive number needs so that every slot below iFileNum has the same width.
int SlotDigits(int32_t iFileNum) {
    int iDigits = 0;
    for (int64_t llPower = 1; llPower < iFileNum; llPower *= 10) ++iDigits;
    return iDigits;
}

bool FileExists(const std::string& strPath) { return ::access(strPath.c_str(), F_OK) == 0; }

}  // namespace

int CreateSingleFolder(const std::string& strDir) {
    if (::mkdir(strDir.c_str(), 0777) == 0) return 0;
    if (errno != EEXIST) return -1;
    struct stat st {};
    return (::stat(strDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? 0 : -1;
}

FileRotator::FileRotator(int32_t iMaxSize, const std::string& strPath, int32_t iFileNum)
    : m_iMaxSize(iMaxSize), m_strPath(strPath), m_szLine{}, m_iFileNum(iFileNum), m_szSlotFormat{} {
    SplitPath();
    // "%s%0<d>d%s": base, the slot number zero-padded to d digits, extension.
    std::snprintf(m_szSlotFormat, sizeof(m_szSlotFormat), "%s0%dd%s", "%s%", SlotDigits(iFileNum), "%s");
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

bool FileRotator::Open() {
    if (m_pFile == nullptr) m_pFile = std::fopen(m_strPath.c_str(), "a+");
    return m_pFile != nullptr;
}

void FileRotator::Close() {
    if (m_pFile != nullptr) {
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
    const int n = std::snprintf(szName, sizeof(szName), m_szSlotFormat, m_strBase.c_str(), iSlot, m_strExt.c_str());
    return n >= 0 && static_cast<size_t>(n) < sizeof(szName);
}

bool FileRotator::Rotate() {
    char szName[256];
    for (int32_t i = m_iNextFreeSlot; i < m_iFileNum; ++i) {
        // A cut name could point at some other file: leave the archives alone then.
        if (!SlotName(i, szName)) return false;
        FILE* pProbe = std::fopen(szName, "r");
        if (pProbe == nullptr) {
            if (std::rename(m_strPath.c_str(), szName) != 0) return false;
            m_iNextFreeSlot = i + 1;
            return true;
        }
        std::fclose(pProbe);
    }
    int32_t k = m_iWrapSlot;
    if (k >= m_iFileNum) k = 0;
    if (!SlotName(k, szName)) return false;
    std::remove(szName);
    if (std::rename(m_strPath.c_str(), szName) != 0) return false;
    m_iWrapSlot = k + 1;
    return true;
}

void FileRotator::CheckFile() {
    if (m_pFile == nullptr) return;
    if (!FileExists(m_strPath)) {
        Close();
        // A writer on the default path records no folder; its folder is the path's own.
        std::string strDir = m_strDir;
        if (strDir.empty()) {
            const size_t slash = m_strPath.rfind('/');
            if (slash != std::string::npos && slash > 0) strDir = m_strPath.substr(0, slash);
        }
        if (!strDir.empty() && CreateSingleFolder(strDir) != 0) return;
        m_pFile = std::fopen(m_strPath.c_str(), "w+");
        if (m_pFile == nullptr) return;
    }
    struct stat st {};
    if (::fstat(::fileno(m_pFile), &st) == 0 && st.st_size > static_cast<off_t>(m_iMaxSize)) {
        Close();
        // A file that could not be archived keeps its lines and grows on.
        m_pFile = std::fopen(m_strPath.c_str(), Rotate() ? "w+" : "a");
    }
}

int FileRotator::Write(int32_t level, const char* pszFile, uint32_t dwLine, const char* pszFunc, const char* pszMsg) {
    if (pszMsg == nullptr) return -1;
    CheckFile();
    if (m_pFile == nullptr) return -1;

    std::memset(m_szLine, 0, sizeof(m_szLine));
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tmNow {};
    ::localtime_r(&ts.tv_sec, &tmNow);
    const long lThreadId = static_cast<long>(::syscall(SYS_gettid));

    const int n = std::snprintf(m_szLine, sizeof(m_szLine), "[%02d-%02d %02d:%02d:%02d.%03d] [thr:%ld][%s][%s:%d](%s) %s\n",
                                tmNow.tm_mon + 1, tmNow.tm_mday, tmNow.tm_hour, tmNow.tm_min, tmNow.tm_sec,
                                static_cast<int>(ts.tv_nsec / 1000000), lThreadId, LevelName(level),
                                pszFile != nullptr ? pszFile : "", static_cast<int>(dwLine),
                                pszFunc != nullptr ? pszFunc : "", pszMsg);
    size_t len = n < 0 ? 0 : static_cast<size_t>(n);
    if (len >= sizeof(m_szLine)) {
        // Cut to 1023 characters, but keep the line ending so the next line stays its own.
        len = sizeof(m_szLine) - 1;
        m_szLine[len - 1] = '\n';
    }
    std::fwrite(m_szLine, 1, len, m_pFile);
    std::fflush(m_pFile);
    return 0;
}

}  // namespace ns_Zantor
