// The benchmark binary's main and its allocation meter.
//
// Allocations are counted per thread, in three places: the global operator new of this binary,
// cJSON's allocation hooks and libcurl's memory callbacks. The SDK starts no thread of its own,
// so what a benchmark thread counts is what the SDK allocated for that thread's calls; the fake
// cloud's server threads count for themselves and are never reported.
#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>
#include <curl/curl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "QuorvaSDK.h"

namespace {

thread_local uint64_t t_allocCount = 0;
thread_local uint64_t t_allocBytes = 0;

void CountAlloc(size_t n) {
    ++t_allocCount;
    t_allocBytes += n;
}

void* CountedMalloc(size_t n) {
    CountAlloc(n);
    return std::malloc(n);
}

void CountedFree(void* p) { std::free(p); }

void* CountedRealloc(void* p, size_t n) {
    CountAlloc(n);
    return std::realloc(p, n);
}

char* CountedStrdup(const char* psz) {
    CountAlloc(std::strlen(psz) + 1);
    return ::strdup(psz);
}

void* CountedCalloc(size_t num, size_t size) {
    CountAlloc(num * size);
    return std::calloc(num, size);
}

// Sockets this process holds open.
int OpenSockets() {
    int n = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkEc;
        const auto target = std::filesystem::read_symlink(entry.path(), linkEc);
        if (!linkEc && target.string().rfind("socket:", 0) == 0) ++n;
    }
    return n;
}

}  // namespace

// libstdc++ routes the array and nothrow forms through these two.
void* operator new(size_t n) {
    CountAlloc(n);
    for (;;) {
        if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace qbench {

// This thread's allocation count and bytes so far.
std::pair<uint64_t, uint64_t> AllocMark() { return {t_allocCount, t_allocBytes}; }

// Allocations of this thread since `since`, per iteration (summed over the threads of a run).
void ReportAllocs(benchmark::State& state, std::pair<uint64_t, uint64_t> since) {
    // Both read before the counter map allocates its nodes.
    const auto count = static_cast<double>(t_allocCount - since.first);
    const auto bytes = static_cast<double>(t_allocBytes - since.second);
    state.counters["allocs/op"] = benchmark::Counter(count, benchmark::Counter::kAvgIterations);
    state.counters["bytes/op"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
}

namespace {
std::string g_strLogDir;
}  // namespace

// The run's log folder (the SDK's log and the floor's file of the log comparison).
std::string BenchLogDir() { return g_strLogDir; }

void RegisterCompareBenchmarks();

}  // namespace qbench

int main(int argc, char** argv) {
    // Both before the SDK's first request: libcurl takes its callbacks only at the first init.
    cJSON_Hooks hooks{CountedMalloc, CountedFree};
    cJSON_InitHooks(&hooks);
    if (curl_global_init_mem(CURL_GLOBAL_DEFAULT, CountedMalloc, CountedFree, CountedRealloc, CountedStrdup,
                             CountedCalloc) != CURLE_OK) {
        std::fprintf(stderr, "quorva_bench: curl_global_init_mem failed\n");
        return 1;
    }

    // The SDK's log goes to a folder of this run, removed at the end.
    std::string strLogDir = (std::filesystem::temp_directory_path() / "quorva_bench_XXXXXX").string();
    if (::mkdtemp(strLogDir.data()) == nullptr || QUORVA_SetLogPath(strLogDir.c_str()) != 1 ||
        QUORVA_ConfigLogFile(8 << 20, 2) != 1) {
        std::fprintf(stderr, "quorva_bench: no log folder at %s\n", strLogDir.c_str());
        return 1;
    }
    qbench::g_strLogDir = strLogDir;

    qbench::RegisterCompareBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const int socketsBefore = OpenSockets();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const int socketsAfter = OpenSockets();

    QUORVA_SetWriteLogFlag(0);
    std::error_code ec;
    std::filesystem::remove_all(strLogDir, ec);
    std::fprintf(stderr, "quorva_bench: open sockets %d before the benchmarks, %d after\n", socketsBefore,
                 socketsAfter);
    return socketsAfter > socketsBefore ? 1 : 0;
}
