// The REST client's text helpers: path segments, credentials and the NAT port lists.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>

#include "CloudBase.h"
#include "QuorvaSDK.h"

namespace qbench {

std::pair<uint64_t, uint64_t> AllocMark();
void ReportAllocs(benchmark::State& state, std::pair<uint64_t, uint64_t> since);

namespace {

using ns_Zantor::CCloudBase;

// A serial number (nothing to escape) and a host-given device name (spaces, '/', UTF-8).
const char* const kSegments[] = {"SN4000000041", "Front door / Tür 2 (Nord)"};

void BM_EscapeSegment(benchmark::State& state) {
    const std::string text = kSegments[state.range(0)];
    state.SetLabel(text);
    const auto mark = AllocMark();
    for (auto _ : state) benchmark::DoNotOptimize(ns_Zantor::EscapeSegment(text));
    ReportAllocs(state, mark);
}
BENCHMARK(BM_EscapeSegment)->ArgName("text")->Arg(0)->Arg(1);

// A user name with the 32-character digest, and a name long enough to be cut to 259.
void BM_MakeCredentials(benchmark::State& state) {
    const std::string user(static_cast<size_t>(state.range(0)), 'u');
    const std::string password = "5ebe2294ecd0e0f08eab7690d2a6ee69";
    const auto mark = AllocMark();
    for (auto _ : state) benchmark::DoNotOptimize(ns_Zantor::MakeCredentials(user, password));
    ReportAllocs(state, mark);
}
BENCHMARK(BM_MakeCredentials)->ArgName("user_len")->Arg(12)->Arg(300);

// A NAT reply's three parallel lists: the common three services, and all ten.
struct NatLists {
    const char* pszNames;
    const char* pszLocal;
    const char* pszNat;
};
const NatLists kNatLists[] = {
    {"http;rtsp;onvif", "80;554;80", "8080;8082;8081"},
    {"http;https;sdk;rtsp;service;replay;live;stun;stun_tunnel;onvif", "80;443;8000;554;9000;9001;9002;3478;3479;80",
     "18080;18443;18000;10554;19000;19001;19002;13478;13479;18081"},
};

void BM_DecodeNatPortList(benchmark::State& state) {
    const NatLists& lists = kNatLists[state.range(0)];
    state.SetLabel(lists.pszNames);
    QUORVA_DEV_NAT_INFO_S info{};
    const auto mark = AllocMark();
    for (auto _ : state) {
        if (CCloudBase::DecodeNatPortList(lists.pszNames, lists.pszLocal, lists.pszNat, &info) != 0) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(info);
    }
    ReportAllocs(state, mark);
}
BENCHMARK(BM_DecodeNatPortList)->ArgName("list")->Arg(0)->Arg(1);

}  // namespace
}  // namespace qbench
