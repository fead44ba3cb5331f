// The SDK beside its floor in one run, against a real HTTP server on loopback (bench/run.sh
// starts nginx and passes its addresses): device lists of 3 and 10 000 devices on one thread,
// the small list from 1, 4 and 16 threads on one login and with one login per thread, NAT
// information from 16 threads, and a log line beside fprintf + fflush of the same line.
// Registered only when QUORVA_BENCH_URL (small list, NAT) and QUORVA_BENCH_BIG_URL are set.
#include <benchmark/benchmark.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "BareFloor.h"
#include "QuorvaSDK.h"
#include "log.h"

namespace qbench {

std::string BenchLogDir();

namespace {

constexpr const char* kUserPwd = "bench:5ebe2294ecd0e0f08eab7690d2a6ee69";

std::string g_strSmallUrl;
std::string g_strBigUrl;

// Logins made by thread 0 before the timed loop; the other threads read them after the start
// barrier. One login, or one per thread (distinct user names, so none is a duplicate).
struct SdkRun {
    std::vector<void*> logins;
    bool ready = false;
};
SdkRun g_run;

void* Login(const std::string& strUrl, int iUser) {
    QUORVA_ACCOUNT_INFO_S acc{};
    std::snprintf(acc.szUrl, sizeof(acc.szUrl), "%s", strUrl.c_str());
    std::snprintf(acc.szUserName, sizeof(acc.szUserName), "bench%d", iUser);
    std::snprintf(acc.szPassword, sizeof(acc.szPassword), "%s", "secret");
    acc.dwSkipCloudLogin = 1;
    return QUORVA_Login(&acc);
}

void OpenRun(const std::string& strUrl, int iLogins) {
    g_run = SdkRun{};
    g_run.ready = QUORVA_Init() == 1;
    for (int i = 0; g_run.ready && i < iLogins; ++i) {
        void* login = Login(strUrl, i);
        g_run.ready = login != nullptr;
        if (login != nullptr) g_run.logins.push_back(login);
    }
}

void CloseRun() {
    for (void* login : g_run.logins) QUORVA_Logout(login);
    QUORVA_Cleanup();
    g_run = SdkRun{};
}

// Find, FindNext until the end, Close on the SDK; records per iteration or -1.
int SdkList(void* login, QUORVA_CLOUD_DEV_INFO_S& info) {
    void* find = QUORVA_FindCloudDevList(login);
    if (find == nullptr) return -1;
    int n = 0;
    while (QUORVA_FindNextDevInfo(find, &info) == 1) ++n;
    QUORVA_FindCloseDevList(find);
    return n;
}

enum class Shape { OneLogin, LoginPerThread };

void BM_SdkList(benchmark::State& state, const std::string* pUrl, Shape eShape) {
    if (state.thread_index() == 0) OpenRun(*pUrl, eShape == Shape::OneLogin ? 1 : state.threads());
    QUORVA_CLOUD_DEV_INFO_S info{};
    int64_t records = 0;
    for (auto _ : state) {
        if (!g_run.ready) {
            state.SkipWithError("no login");
            break;
        }
        const int n = SdkList(g_run.logins[eShape == Shape::OneLogin ? 0 : state.thread_index()], info);
        if (n < 0) {
            state.SkipWithError("QUORVA_FindCloudDevList failed");
            break;
        }
        records += n;
    }
    benchmark::DoNotOptimize(info);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["records"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kAvgIterations);
    if (state.thread_index() == 0) CloseRun();
}

// The same with writing off: what the log costs the threads.
void BM_SdkListUnlogged(benchmark::State& state, const std::string* pUrl, Shape eShape) {
    if (state.thread_index() == 0) QUORVA_SetWriteLogFlag(0);
    BM_SdkList(state, pUrl, eShape);
    if (state.thread_index() == 0) QUORVA_SetWriteLogFlag(1);
}

void BM_BareList(benchmark::State& state, const std::string* pUrl) {
    const std::string strUrl = *pUrl + "/v2/m";
    QUORVA_CLOUD_DEV_INFO_S info{};
    int64_t records = 0;
    for (auto _ : state) {
        const int n = BareDeviceList(strUrl, kUserPwd, info);
        if (n < 0) {
            state.SkipWithError("bare GET failed");
            break;
        }
        records += n;
    }
    benchmark::DoNotOptimize(info);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["records"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kAvgIterations);
}

void BM_SdkNat(benchmark::State& state) {
    if (state.thread_index() == 0) OpenRun(g_strSmallUrl, 1);
    QUORVA_DEV_NAT_INFO_S nat{};
    for (auto _ : state) {
        if (!g_run.ready || QUORVA_GetDeviceNatInfo(g_run.logins[0], "cam1", 0, 0, &nat) != 1) {
            state.SkipWithError("QUORVA_GetDeviceNatInfo failed");
            break;
        }
    }
    benchmark::DoNotOptimize(nat);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    if (state.thread_index() == 0) CloseRun();
}

void BM_BareNat(benchmark::State& state) {
    const std::string strUrl = g_strSmallUrl + "/v2/m/cam1";
    QUORVA_DEV_NAT_INFO_S nat{};
    for (auto _ : state) {
        if (BareNatInfo(strUrl, kUserPwd, nat) != 0) {
            state.SkipWithError("bare GET failed");
            break;
        }
    }
    benchmark::DoNotOptimize(nat);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

#define FIND_LINE "NFind cloud device list succeed, userID : %p, find handle : %p, Count : %d"

// The SDK's line at a written level (INF under the default threshold) or a dropped one (DBG).
void BM_LogLine(benchmark::State& state, bool bWritten) {
    const int32_t level = bWritten ? ns_Zantor::LOG_LEVEL_INF : ns_Zantor::LOG_LEVEL_DBG;
    int iCount = 0;
    for (auto _ : state) {
        ns_Zantor::WriteLog(level, "QuorvaSDK", 123, "QUORVA_FindCloudDevList", FIND_LINE, static_cast<void*>(&iCount),
                            static_cast<void*>(&state), ++iCount);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The same line with fprintf and fflush into a file of the same folder: the time and thread
// id read the same way, the file kept under the same 8 MiB. With bAccess, an existence test
// of the path before each line, the least a writer that recreates a removed file must do.
void BM_FprintfLine(benchmark::State& state, bool bAccess) {
    const std::string strPath = BenchLogDir() + "/fprintf.log";
    FILE* pFile = std::fopen(strPath.c_str(), "a+");
    if (pFile == nullptr) {
        state.SkipWithError("no file");
        return;
    }
    const long lThreadId = static_cast<long>(::syscall(SYS_gettid));
    int iCount = 0;
    for (auto _ : state) {
        if (bAccess) benchmark::DoNotOptimize(::access(strPath.c_str(), F_OK));
        struct timespec ts {};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        struct tm tmNow {};
        ::localtime_r(&ts.tv_sec, &tmNow);
        std::fprintf(pFile, "[%02d-%02d %02d:%02d:%02d.%03d] [thr:%ld][%s][%s:%d](%s) " FIND_LINE "\n",
                     tmNow.tm_mon + 1, tmNow.tm_mday, tmNow.tm_hour, tmNow.tm_min, tmNow.tm_sec,
                     static_cast<int>(ts.tv_nsec / 1000000), lThreadId, "INF", "QuorvaSDK", 123,
                     "QUORVA_FindCloudDevList", static_cast<void*>(&iCount), static_cast<void*>(&state), ++iCount);
        std::fflush(pFile);
        if ((iCount & 0xffff) == 0 && std::ftell(pFile) > (8 << 20)) pFile = std::freopen(strPath.c_str(), "w+", pFile);
        if (pFile == nullptr) break;
    }
    if (pFile != nullptr) std::fclose(pFile);
    std::remove(strPath.c_str());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

}  // namespace

void RegisterCompareBenchmarks() {
    const char* pszSmall = std::getenv("QUORVA_BENCH_URL");
    const char* pszBig = std::getenv("QUORVA_BENCH_BIG_URL");
    if (pszSmall == nullptr || pszBig == nullptr) return;
    g_strSmallUrl = pszSmall;
    g_strBigUrl = pszBig;

    benchmark::RegisterBenchmark("Cmp/list:3/sdk", BM_SdkList, &g_strSmallUrl, Shape::OneLogin)->UseRealTime();
    benchmark::RegisterBenchmark("Cmp/list:3/bare", BM_BareList, &g_strSmallUrl)->UseRealTime();
    benchmark::RegisterBenchmark("Cmp/list:10000/sdk", BM_SdkList, &g_strBigUrl, Shape::OneLogin)->UseRealTime();
    benchmark::RegisterBenchmark("Cmp/list:10000/bare", BM_BareList, &g_strBigUrl)->UseRealTime();
    for (int threads : {1, 4, 16}) {
        benchmark::RegisterBenchmark("Cmp/list:3/one_login", BM_SdkList, &g_strSmallUrl, Shape::OneLogin)
            ->Threads(threads)
            ->UseRealTime();
        benchmark::RegisterBenchmark("Cmp/list:3/login_per_thread", BM_SdkList, &g_strSmallUrl, Shape::LoginPerThread)
            ->Threads(threads)
            ->UseRealTime();
        benchmark::RegisterBenchmark("Cmp/list:3/bare_threads", BM_BareList, &g_strSmallUrl)
            ->Threads(threads)
            ->UseRealTime();
    }
    for (Shape eShape : {Shape::OneLogin, Shape::LoginPerThread}) {
        benchmark::RegisterBenchmark(
            eShape == Shape::OneLogin ? "Cmp/list:3/one_login_unlogged" : "Cmp/list:3/login_per_thread_unlogged",
            BM_SdkListUnlogged, &g_strSmallUrl, eShape)
            ->Threads(16)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("Cmp/nat/sdk", BM_SdkNat)->Threads(16)->UseRealTime();
    benchmark::RegisterBenchmark("Cmp/nat/bare", BM_BareNat)->Threads(16)->UseRealTime();
    benchmark::RegisterBenchmark("Cmp/log/written", BM_LogLine, true);
    benchmark::RegisterBenchmark("Cmp/log/fprintf_fflush", BM_FprintfLine, false);
    benchmark::RegisterBenchmark("Cmp/log/access_fprintf_fflush", BM_FprintfLine, true);
    benchmark::RegisterBenchmark("Cmp/log/dropped", BM_LogLine, false);
}

}  // namespace qbench
