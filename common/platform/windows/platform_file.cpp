#include "platform_file.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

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
