#include "platform_process.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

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

void LocalTimeNow(struct tm& tmNow, int& iMillis) {
    SYSTEMTIME st;
    ::GetLocalTime(&st);
    tmNow = tm{};
    tmNow.tm_year = st.wYear - 1900;
    tmNow.tm_mon = st.wMonth - 1;
    tmNow.tm_mday = st.wDay;
    tmNow.tm_hour = st.wHour;
    tmNow.tm_min = st.wMinute;
    tmNow.tm_sec = st.wSecond;
    tmNow.tm_wday = st.wDayOfWeek;
    iMillis = st.wMilliseconds;
}

}  // namespace platform
}  // namespace ns_Zantor
