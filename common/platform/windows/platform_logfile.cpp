// Windows forms of the log writer's system calls (platform_logfile.h): the log and its
// lock are opened without following a reparse point; the file watch is inactive here, so
// the writer looks at the name before each line.
#include "platform_logfile.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <string>

#include "wide_path.h"

namespace ns_Zantor {
namespace logfile {
namespace {

bool HandleId(HANDLE h, FileId& id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info)) return false;
    id.llDev = info.dwVolumeSerialNumber;
    id.llIno = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

// Opened with FILE_FLAG_OPEN_REPARSE_POINT, a link or junction is the handle's own file: only a
// plain file on a disk, no reparse point, is taken.
bool PlainFile(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info;
    return ::GetFileType(h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info) &&
           (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

// Everything shared, delete too, as Linux files are: another process may move or remove the
// log while it is open (its rotation, an operator), and the writer notices by the file's
// identity. No reparse point under the name is followed.
HANDLE OpenNoReparse(const std::wstring& path, DWORD access, DWORD disposition) {
    const HANDLE h = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE || PlainFile(h)) return h;
    ::CloseHandle(h);
    return INVALID_HANDLE_VALUE;
}

}  // namespace

// Binary, so lines end in '\n' and the sizes counted are the sizes written.
FILE* OpenAppend(const char* pszPath) {
    const std::wstring path = platform::WidenUtf8(pszPath);
    if (path.empty()) return nullptr;
    const HANDLE h = OpenNoReparse(path, FILE_APPEND_DATA | GENERIC_READ, OPEN_ALWAYS);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_APPEND | _O_RDWR);
    if (fd == -1) {
        ::CloseHandle(h);
        return nullptr;
    }
    FILE* pFile = ::_fdopen(fd, "a+b");
    if (pFile == nullptr) ::_close(fd);
    return pFile;
}

bool PathId(const char* pszPath, FileId& id) {
    const std::wstring path = platform::WidenUtf8(pszPath);
    if (path.empty()) return false;
    // No access asked and everything shared: writers and renames are not disturbed. A
    // reparse point is itself what is under the name.
    const HANDLE h = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool bOk = HandleId(h, id);
    ::CloseHandle(h);
    return bOk;
}

bool StreamId(FILE* pFile, FileId& id) {
    const intptr_t h = ::_get_osfhandle(::_fileno(pFile));
    return h != -1 && HandleId(reinterpret_cast<HANDLE>(h), id);
}

int64_t EndPosition(FILE* pFile) { return ::_filelengthi64(::_fileno(pFile)); }

int RenameNoReplace(const char* pszFrom, const char* pszTo) {
    const std::wstring from = platform::WidenUtf8(pszFrom);
    const std::wstring to = platform::WidenUtf8(pszTo);
    if (from.empty() || to.empty()) return -1;
    if (::MoveFileExW(from.c_str(), to.c_str(), 0)) return 0;
    const DWORD err = ::GetLastError();
    return err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS ? 1 : -1;
}

int LockFile(const char* pszPath) {
    const std::wstring path = platform::WidenUtf8(pszPath);
    if (path.empty()) return -1;
    const HANDLE h = OpenNoReparse(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    if (h == INVALID_HANDLE_VALUE) return -1;
    OVERLAPPED whole{};
    if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        ::CloseHandle(h);
        return -1;
    }
    // The lock travels as a C runtime descriptor, as on Linux.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR);
    if (fd == -1) {
        ::UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
        ::CloseHandle(h);
    }
    return fd;
}

void UnlockFile(int iLock) {
    if (iLock < 0) return;
    const intptr_t h = ::_get_osfhandle(iLock);
    if (h != -1) {
        OVERLAPPED whole{};
        ::UnlockFileEx(reinterpret_cast<HANDLE>(h), 0, MAXDWORD, MAXDWORD, &whole);
    }
    ::_close(iLock);
}

CFileWatch::~CFileWatch() = default;
void CFileWatch::watch(FILE*) {}
void CFileWatch::add() {}
void CFileWatch::stop() {}
void CFileWatch::poll() {}
bool CFileWatch::changed(bool) { return true; }

void WaitWord(std::atomic<int>& word, int iExpected) {
    ::WaitOnAddress(reinterpret_cast<volatile VOID*>(&word), &iExpected, sizeof(iExpected), INFINITE);
}

void WakeOne(std::atomic<int>& word) { ::WakeByAddressSingle(reinterpret_cast<PVOID>(&word)); }

}  // namespace logfile
}  // namespace ns_Zantor
