#include "platform_process.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <vector>

#include "wide_path.h"

namespace ns_Zantor {
namespace platform {

std::string ExecutablePath() {
    // Long paths may pass MAX_PATH: grow until the name fits.
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return std::string();
        if (n < buf.size()) {
            std::string path = NarrowToUtf8(buf.data(), n);
            for (char& c : path) {
                if (c == '\\') c = '/';  // the callers split at '/'
            }
            return path;
        }
        if (buf.size() >= 32768) return std::string();
        buf.resize(buf.size() * 2);
    }
}

// No fork on Windows: the id is the thread's for its whole life.
long CurrentThreadId() { return static_cast<long>(::GetCurrentThreadId()); }

void WallClock(int64_t& llSec, int& iMillis) {
    // 100 ns steps since 1601.
    FILETIME ft;
    ::GetSystemTimePreciseAsFileTime(&ft);
    const uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    const uint64_t ms = ticks / 10000 - 11644473600000ULL;
    llSec = static_cast<int64_t>(ms / 1000);
    iMillis = static_cast<int>(ms % 1000);
}

void LocalTime(int64_t llSec, struct tm& tmOut) {
    const __time64_t t = static_cast<__time64_t>(llSec);
    if (::_localtime64_s(&tmOut, &t) != 0) tmOut = tm{};
}

std::string EnvironmentValue(const char* pszName) {
    const wchar_t* pszValue = ::_wgetenv(WidenUtf8(pszName).c_str());
    return pszValue != nullptr ? NarrowToUtf8(pszValue, std::wcslen(pszValue)) : std::string();
}

}  // namespace platform
}  // namespace ns_Zantor
