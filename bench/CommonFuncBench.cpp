// The typed cJSON getters every reply goes through, and the MD5 of the login password.
#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>

#include <cstdint>
#include <string>
#include <utility>

#include "json_getters.h"
#include "md5.h"

namespace qbench {

std::pair<uint64_t, uint64_t> AllocMark();
void ReportAllocs(benchmark::State& state, std::pair<uint64_t, uint64_t> since);

namespace {

using ns_Zantor::CJsonFunc;

// One element of a paged device list as the cloud sends it.
const char* const kDevice = R"({"id":"41","sn":"SN4000000041","n":"Yard","n2":"Yard camera, building 2","t":"IPC",)"
                            R"("ip":"10.1.1.41","dvt":9,"os":"true","sf":"false","dt":1700000000123,"so":"owner",)"
                            R"("orgid":3,"cos":2,"np":"8000;9000","cm":1,"df":0,"lat":48.137154})";

// Reads pszKey into a local through one getter; the getter's result.
template <class T, int (*Get)(const cJSON*, const char*, T&)>
int Read(const cJSON* pJson, const char* pszKey) {
    T value{};
    const int iRet = Get(pJson, pszKey, value);
    benchmark::DoNotOptimize(value);
    return iRet;
}

int ReadText(const cJSON* pJson, const char* pszKey) {
    char sz[64];
    const int iRet = CJsonFunc::GetString(pJson, pszKey, sizeof(sz), sz);
    benchmark::DoNotOptimize(sz);
    return iRet;
}

struct GetterCase {
    const char* pszName;
    const char* pszKey;
    int (*read)(const cJSON*, const char*);
    int iWant;
};

const GetterCase kGetters[] = {
    {"GetString", "sn", &ReadText, 0},
    {"GetStdString", "n2", &Read<std::string, &CJsonFunc::GetStdString>, 0},
    {"GetINT32_number", "orgid", &Read<int32_t, &CJsonFunc::GetINT32>, 0},
    {"GetINT32_text", "id", &Read<int32_t, &CJsonFunc::GetINT32>, 0},
    {"GetINT64", "dt", &Read<int64_t, &CJsonFunc::GetINT64>, 0},
    {"GetDouble", "lat", &Read<double, &CJsonFunc::GetDouble>, 0},
    // Prints the item to read its digits.
    {"GetBool", "dvt", &Read<uint32_t, &CJsonFunc::GetBool>, 0},
    // A key the element lacks: the getter writes an ERR line to the log.
    {"GetString_missing_key", "absent", &ReadText, -1},
};

void BM_JsonGetter(benchmark::State& state, const GetterCase* pCase) {
    cJSON* pDevice = cJSON_Parse(kDevice);
    if (pDevice == nullptr) {
        state.SkipWithError("bad element");
        return;
    }
    int64_t llSum = 0;
    const auto mark = AllocMark();
    for (auto _ : state) llSum += pCase->read(pDevice, pCase->pszKey);
    ReportAllocs(state, mark);
    cJSON_Delete(pDevice);
    if (llSum != pCase->iWant * static_cast<int64_t>(state.iterations())) state.SkipWithError("unexpected result");
}

const bool kGettersRegistered = [] {
    for (const GetterCase& c : kGetters)
        benchmark::RegisterBenchmark(("BM_JsonGetter/" + std::string(c.pszName)).c_str(), BM_JsonGetter, &c);
    return true;
}();

void BM_Md5Hex(benchmark::State& state) {
    const std::string text(static_cast<size_t>(state.range(0)), 'k');
    char szHex[33];
    const auto mark = AllocMark();
    for (auto _ : state) {
        ns_Zantor::Md5Hex(text.data(), text.size(), szHex);
        benchmark::DoNotOptimize(szHex);
    }
    ReportAllocs(state, mark);
    state.SetBytesProcessed(static_cast<int64_t>(text.size()) * static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_Md5Hex)->ArgName("bytes")->Arg(6)->Arg(64)->Arg(4096);

}  // namespace
}  // namespace qbench
