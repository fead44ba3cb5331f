#include "platform_file.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "wide_path.h"

namespace ns_Zantor {
namespace platform {

std::wstring WidenUtf8(const char* psz) {
    if (psz == nullptr || *psz == '\0') return std::wstring();
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, psz, -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, psz, -1, &out[0], n);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

std::string NarrowToUtf8(const wchar_t* psz, size_t len) {
    if (len == 0) return std::string();
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, psz, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, psz, static_cast<int>(len), &out[0], n, nullptr, nullptr);
    return out;
}

// Opened sharing delete too, as POSIX files are: another process may move or remove the log
// while it is open (its rotation, an operator), and the writer notices by the file's identity.
// Binary, so lines end in '\n' and the sizes counted are the sizes written.
FILE* OpenFile(const char* pszPath, const char* pszMode) {
    const std::wstring path = WidenUtf8(pszPath);
    if (path.empty() || pszMode == nullptr) return nullptr;
    const std::string mode(pszMode);
    const bool bPlus = mode.find('+') != std::string::npos;
    DWORD access = 0;
    DWORD disposition = 0;
    int flags = _O_BINARY;
    const char* pszStdioMode = nullptr;
    switch (mode[0]) {
        case 'r':
            access = GENERIC_READ | (bPlus ? GENERIC_WRITE : 0);
            disposition = OPEN_EXISTING;
            flags |= bPlus ? _O_RDWR : _O_RDONLY;
            pszStdioMode = bPlus ? "r+b" : "rb";
            break;
        case 'w':
            access = GENERIC_WRITE | (bPlus ? GENERIC_READ : 0);
            disposition = CREATE_ALWAYS;
            flags |= bPlus ? _O_RDWR : _O_WRONLY;
            pszStdioMode = bPlus ? "w+b" : "wb";
            break;
        case 'a':
            access = FILE_APPEND_DATA | (bPlus ? GENERIC_READ : 0);
            disposition = OPEN_ALWAYS;
            flags |= _O_APPEND | (bPlus ? _O_RDWR : _O_WRONLY);
            pszStdioMode = bPlus ? "a+b" : "ab";
            break;
        default:
            return nullptr;
    }
    const HANDLE h = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), flags);
    if (fd == -1) {
        ::CloseHandle(h);
        return nullptr;
    }
    FILE* pFile = ::_fdopen(fd, pszStdioMode);
    if (pFile == nullptr) ::_close(fd);
    return pFile;
}

int RenameFile(const char* pszFrom, const char* pszTo) {
    const std::wstring from = WidenUtf8(pszFrom);
    const std::wstring to = WidenUtf8(pszTo);
    if (from.empty() || to.empty()) return -1;
    return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : -1;
}

int RemoveFile(const char* pszPath) {
    const std::wstring path = WidenUtf8(pszPath);
    return !path.empty() && ::DeleteFileW(path.c_str()) ? 0 : -1;
}

int MakeFolder(const char* pszPath) {
    const std::wstring path = WidenUtf8(pszPath);
    if (path.empty()) return -1;
    if (::CreateDirectoryW(path.c_str(), nullptr)) return 0;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return -1;
    const DWORD attrs = ::GetFileAttributesW(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : -1;
}

}  // namespace platform
}  // namespace ns_Zantor
