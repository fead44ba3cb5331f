// Device lists: a host's whole Find / FindNext / FindClose round against the fake cloud, and
// the reply parse alone.
#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "CloudBase.h"
#include "FakeCloud.h"
#include "QuorvaSDK.h"
#include "mem_management.h"

namespace qbench {

std::pair<uint64_t, uint64_t> AllocMark();
void ReportAllocs(benchmark::State& state, std::pair<uint64_t, uint64_t> since);

namespace {
uint32_t g_memAtOpen = 0;
}  // namespace

// A full-list reply of n devices, every key of the full-list set present (a missing key
// would add a log line per element).
std::string DeviceListReply(int n) {
    std::string out = R"({"result":0,"data":[)";
    char sz[320];
    for (int i = 0; i < n; ++i) {
        std::snprintf(sz, sizeof(sz),
                      R"(%s{"ip":"10.%d.%d.%d","n":"dev%07d","n2":"Camera %d, building %d","t":"IPC",)"
                      R"("sn":"SN%010d","orgid":%d,"np":"8000;9000","cm":1,"df":0,"os":"%s","dvt":2})",
                      i == 0 ? "" : ",", (i >> 16) & 255, (i >> 8) & 255, i & 255, i, i, i % 7, 4000000 + i, i % 12,
                      i % 3 == 0 ? "false" : "true");
        out += sz;
    }
    out += "]}";
    return out;
}

// QUORVA_Init and a login on url that skips the cloud; null (and no SDK) on failure.
void* OpenSdk(const std::string& url) {
    g_memAtOpen = ns_Zantor::MEM_GetUsrMemCount();
    if (QUORVA_Init() != 1) return nullptr;
    QUORVA_ACCOUNT_INFO_S acc{};
    std::snprintf(acc.szUrl, sizeof(acc.szUrl), "%s", url.c_str());
    std::snprintf(acc.szUserName, sizeof(acc.szUserName), "%s", "bench");
    std::snprintf(acc.szPassword, sizeof(acc.szPassword), "%s", "secret");
    acc.dwSkipCloudLogin = 1;
    void* login = QUORVA_Login(&acc);
    if (login == nullptr) QUORVA_Cleanup();
    return login;
}

// Logs out and cleans up; false when tracked objects outlived the SDK.
bool CloseSdk(void* login) {
    QUORVA_Logout(login);
    QUORVA_Cleanup();
    return ns_Zantor::MEM_GetUsrMemCount() == g_memAtOpen;
}

namespace {

// One iteration is what a host does to read its devices: Find, FindNext until it fails, Close.
void BM_DeviceList_FindDrainClose(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    qtest::FakeCloud cloud;
    cloud.onJson("GET", "/v2/m", DeviceListReply(n));
    void* login = OpenSdk(cloud.url());
    if (login == nullptr) {
        state.SkipWithError("no login");
        return;
    }
    QUORVA_CLOUD_DEV_INFO_S info;
    std::memset(&info, 0, sizeof(info));
    int64_t records = 0;
    const auto mark = AllocMark();
    for (auto _ : state) {
        void* find = QUORVA_FindCloudDevList(login);
        if (find == nullptr) {
            state.SkipWithError("QUORVA_FindCloudDevList failed");
            break;
        }
        while (QUORVA_FindNextDevInfo(find, &info) == 1) ++records;
        QUORVA_FindCloseDevList(find);
    }
    ReportAllocs(state, mark);
    benchmark::DoNotOptimize(info);
    state.SetItemsProcessed(records);
    if (!CloseSdk(login)) state.SkipWithError("tracked objects left behind");
    if (!state.error_occurred() && records != n * static_cast<int64_t>(state.iterations()))
        state.SkipWithError("wrong number of records");
}
BENCHMARK(BM_DeviceList_FindDrainClose)->ArgName("devices")->Arg(10)->Arg(1000)->Arg(10000)->UseRealTime();

// A hostile reply: a million empty elements (3 MB, within the byte cap). Today's list fails
// it before reserving; run it alone, since peak_rss_mb is the process's peak so far:
//   quorva_bench --benchmark_filter=BM_DeviceList_MillionEmptyElements
void BM_DeviceList_MillionEmptyElements(benchmark::State& state) {
    std::string reply = R"({"result":0,"data":[{})";
    for (int i = 1; i < 1000000; ++i) reply += ",{}";
    reply += "]}";
    qtest::FakeCloud cloud;
    cloud.onJson("GET", "/v2/m", reply);
    void* login = OpenSdk(cloud.url());
    if (login == nullptr) {
        state.SkipWithError("no login");
        return;
    }
    int64_t found = 0;
    for (auto _ : state) {
        void* find = QUORVA_FindCloudDevList(login);
        if (find != nullptr) {
            ++found;
            QUORVA_FindCloseDevList(find);
        }
    }
    struct rusage ru {};
    ::getrusage(RUSAGE_SELF, &ru);
    state.counters["peak_rss_mb"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
    state.counters["lists_made"] = static_cast<double>(found);
    CloseSdk(login);
}
BENCHMARK(BM_DeviceList_MillionEmptyElements)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reply parse every request goes through (envelope, "result", "data"), without the network.
// The per-device key reads of the list sit behind the request and are not reachable alone;
// their getters are measured in CommonFuncBench.cpp.
void BM_DeviceList_ParseReply(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string reply = DeviceListReply(n);
    const auto mark = AllocMark();
    for (auto _ : state) {
        cJSON* pData = nullptr;
        cJSON* pRoot = nullptr;
        if (ns_Zantor::CCloudBase::parseResponse(reply.c_str(), 1, &pData, &pRoot) != 0) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(pData);
        cJSON_Delete(pRoot);
    }
    ReportAllocs(state, mark);
    state.SetItemsProcessed(n * static_cast<int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(reply.size()) * static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DeviceList_ParseReply)->ArgName("devices")->Arg(10)->Arg(1000)->Arg(10000);

// The count of what parsing a reply would take, which every reply passes before its parse.
void BM_DeviceList_ParseCost(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string reply = DeviceListReply(n);
    for (auto _ : state) benchmark::DoNotOptimize(ns_Zantor::JsonParseCost(reply.c_str()));
    state.counters["cost_mb"] = static_cast<double>(ns_Zantor::JsonParseCost(reply.c_str())) / 1e6;
    state.SetItemsProcessed(n * static_cast<int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(reply.size()) * static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DeviceList_ParseCost)->ArgName("devices")->Arg(10000);

}  // namespace
}  // namespace qbench
