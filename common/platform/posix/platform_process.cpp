#include "platform_process.h"

#include <limits.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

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

void LocalTimeNow(struct tm& tmNow, int& iMillis) {
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    ::localtime_r(&ts.tv_sec, &tmNow);
    iMillis = static_cast<int>(ts.tv_nsec / 1000000);
}

}  // namespace platform
}  // namespace ns_Zantor
