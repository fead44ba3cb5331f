// FindNext under several host threads: all on one find handle, or one handle per thread on
// one login. Every FindNext holds the handle map shared and takes its list's own lock, so the
// shared shape shows contention on one list and the other shape none. (The header asks hosts
// for one thread per handle at a time; the list's lock makes the shared shape safe here.)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FakeCloud.h"
#include "QueryList.h"
#include "QuorvaSDK.h"
#include "SdkManager.h"

namespace qbench {

std::pair<uint64_t, uint64_t> AllocMark();
void ReportAllocs(benchmark::State& state, std::pair<uint64_t, uint64_t> since);
std::string DeviceListReply(int n);
void* OpenSdk(const std::string& url);
bool CloseSdk(void* login);

namespace {

// Iterations per thread; every list holds exactly the entries its threads take.
constexpr int kNextPerThread = 50000;
// Devices of the cloud's reply; the list is then grown by repeating them, since a reply of
// the full size would make the setup the longest part of the run.
constexpr int kReplyDevices = 1000;

// Built by thread 0 before the loop; the other threads read it after the start barrier.
struct FindState {
    std::unique_ptr<qtest::FakeCloud> cloud;
    void* login = nullptr;
    std::vector<void*> handles;
    bool ready = false;
};
FindState g_find;

// Grows a device list to `size` entries by repeating its own, under the lock FindNext takes.
bool GrowList(void* find, size_t size) {
    bool bGrown = false;
    ns_Zantor::CSdkRef()->withQuery(find, [&](ns_Zantor::CBaseQuery* pQuery) {
        auto* pList = dynamic_cast<ns_Zantor::CCloudDevQryList*>(pQuery);
        if (pList == nullptr || pList->m_vecEntries.empty()) return;
        auto& entries = pList->m_vecEntries;
        const size_t seed = entries.size();
        entries.reserve(size);
        while (entries.size() < size) {
            const QUORVA_CLOUD_DEV_INFO_S copy = entries[entries.size() % seed];
            entries.push_back(copy);
        }
        bGrown = true;
    });
    return bGrown;
}

void Prepare(int threads, bool bHandlePerThread) {
    const int lists = bHandlePerThread ? threads : 1;
    g_find.cloud = std::make_unique<qtest::FakeCloud>();
    g_find.cloud->onJson("GET", "/v2/m", DeviceListReply(kReplyDevices));
    g_find.login = OpenSdk(g_find.cloud->url());
    g_find.ready = g_find.login != nullptr;
    for (int i = 0; g_find.ready && i < lists; ++i) {
        void* find = QUORVA_FindCloudDevList(g_find.login);
        if (find != nullptr) g_find.handles.push_back(find);
        g_find.ready = find != nullptr && GrowList(find, static_cast<size_t>(kNextPerThread) * (threads / lists));
    }
}

// False when tracked objects were left behind.
bool Release() {
    for (void* find : g_find.handles) QUORVA_FindCloseDevList(find);
    const bool bClean = g_find.login == nullptr || CloseSdk(g_find.login);
    g_find = FindState{};
    return bClean;
}

void BM_FindNext(benchmark::State& state, bool bHandlePerThread) {
    if (state.thread_index() == 0) Prepare(state.threads(), bHandlePerThread);
    QUORVA_CLOUD_DEV_INFO_S info{};
    int64_t failed = 0;
    const auto mark = AllocMark();
    for (auto _ : state) {
        if (!g_find.ready) {
            state.SkipWithError("no device list");
            break;
        }
        if (QUORVA_FindNextDevInfo(g_find.handles[bHandlePerThread ? state.thread_index() : 0], &info) != 1) ++failed;
    }
    ReportAllocs(state, mark);
    benchmark::DoNotOptimize(info);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    if (failed != 0) state.SkipWithError("FindNext failed");
    if (state.thread_index() == 0 && !Release()) state.SkipWithError("tracked objects left behind");
}
BENCHMARK_CAPTURE(BM_FindNext, shared_handle, false)
    ->Iterations(kNextPerThread)
    ->Threads(1)
    ->Threads(2)
    ->Threads(4)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_FindNext, handle_per_thread, true)
    ->Iterations(kNextPerThread)
    ->Threads(1)
    ->Threads(2)
    ->Threads(4)
    ->UseRealTime();

}  // namespace
}  // namespace qbench
