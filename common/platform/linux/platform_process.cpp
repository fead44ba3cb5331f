#include "platform_process.h"

#include <limits.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace ns_Zantor {
namespace platform {

std::string ExecutablePath() {
    char szExe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", szExe, sizeof(szExe) - 1);
    if (n <= 0) return std::string();
    return std::string(szExe, static_cast<size_t>(n));
}

namespace {
// Asked of the kernel once per thread (again in a forked child).
thread_local long t_lThreadId = 0;
}  // namespace

long CurrentThreadId() {
    if (t_lThreadId == 0) {
        static const int s_iAtFork = pthread_atfork(nullptr, nullptr, [] { t_lThreadId = 0; });
        (void)s_iAtFork;
        t_lThreadId = static_cast<long>(::syscall(SYS_gettid));
    }
    return t_lThreadId;
}

void WallClock(int64_t& llSec, int& iMillis) {
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    llSec = static_cast<int64_t>(ts.tv_sec);
    iMillis = static_cast<int>(ts.tv_nsec / 1000000);
}

void LocalTime(int64_t llSec, struct tm& tmOut) {
    const time_t t = static_cast<time_t>(llSec);
    ::localtime_r(&t, &tmOut);
}

std::string EnvironmentValue(const char* pszName) {
    const char* pszValue = std::getenv(pszName);
    return pszValue != nullptr ? std::string(pszValue) : std::string();
}

}  // namespace platform
}  // namespace ns_Zantor
