// The log writer: lines at an enabled level (formatted, written and flushed into the run's log
// folder, rotating at 8 MiB) and at a disabled one, through both call forms the SDK uses.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>

#include "log.h"

#define LOG_LAYER "bench"

namespace qbench {

std::pair<uint64_t, uint64_t> AllocMark();
void ReportAllocs(benchmark::State& state, std::pair<uint64_t, uint64_t> since);

namespace {

using namespace ns_Zantor;

// The threshold is the default (INF): INF lines are written, DBG lines are not.
int32_t LevelOf(const benchmark::State& state) { return state.range(0) != 0 ? LOG_LEVEL_INF : LOG_LEVEL_DBG; }

// WriteLog: the form of the export layer, with an explicit function name.
void BM_WriteLog(benchmark::State& state) {
    const int32_t level = LevelOf(state);
    int iCount = 0;
    const auto mark = AllocMark();
    for (auto _ : state) {
        WriteLog(level, "QuorvaSDK", __LINE__, "QUORVA_FindCloudDevList",
                 "NFind cloud device list succeed, userID : %p, find handle : %p, Count : %d",
                 static_cast<void*>(&iCount), static_cast<void*>(&state), ++iCount);
    }
    ReportAllocs(state, mark);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_WriteLog)->ArgName("enabled")->Arg(1)->Arg(0);
BENCHMARK(BM_WriteLog)->ArgName("enabled")->Arg(1)->Threads(2)->UseRealTime();

// QLOG: the inner layers' form; the level test comes before the call and the qualified
// function name is cut out of __PRETTY_FUNCTION__ only for a written line.
void BM_Qlog(benchmark::State& state) {
    const int32_t level = LevelOf(state);
    int iCount = 0;
    const auto mark = AllocMark();
    for (auto _ : state) {
        QLOG(level, "Get cloud device list fail, retcode : %d, url : %s", ++iCount, "http://127.0.0.1:8080/v2/m");
    }
    ReportAllocs(state, mark);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_Qlog)->ArgName("enabled")->Arg(1)->Arg(0);

}  // namespace
}  // namespace qbench
