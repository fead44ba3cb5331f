// One HTTP exchange with a large reply against the fake cloud: what the reply cap
// (QUORVA_MAX_REPLY_BYTES, checked on every piece the write and header callbacks receive)
// adds to receiving a reply.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>

#include "FakeCloud.h"
#include "http.h"

namespace qbench {

std::pair<uint64_t, uint64_t> AllocMark();
void ReportAllocs(benchmark::State& state, std::pair<uint64_t, uint64_t> since);

namespace {

// range(0): 0 the GET, 1 the POST that keeps the headers; range(1): reply size in KiB.
void BM_Http_LargeReply(benchmark::State& state) {
    const bool bPostAll = state.range(0) == 1;
    const size_t size = static_cast<size_t>(state.range(1)) * 1024;
    qtest::FakeCloud cloud;
    qtest::FakeReply reply{200, std::string(size, 'r'), {}, 0};
    cloud.on(bPostAll ? "POST" : "GET", "/big", reply);
    const std::string url = cloud.url() + "/big";
    state.SetLabel(bPostAll ? "httpPostAllByAuth" : "httpGetByAuth");
    const auto mark = AllocMark();
    for (auto _ : state) {
        std::string text;
        const int iRet = bPostAll ? ns_Zantor::CHttp::httpPostAllByAuth(url, "u:p", "{}", text)
                                  : ns_Zantor::CHttp::httpGetByAuth(url, "u:p", text);
        if (iRet != 0 || text.size() < size) {
            state.SkipWithError("exchange failed");
            break;
        }
        benchmark::DoNotOptimize(text.data());
    }
    ReportAllocs(state, mark);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(BM_Http_LargeReply)
    ->ArgNames({"post_all", "KiB"})
    ->Args({0, 64})
    ->Args({0, 16384})
    ->Args({1, 16384})
    ->UseRealTime();

}  // namespace
}  // namespace qbench
