// The reply envelope on arbitrary bytes, with and without "data" required; and the count a
// reply passes before its parse against what the parse takes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <cjson/cJSON.h>

#include "CloudBase.h"

namespace {

// What cJSON holds, each block as the allocator takes it (16 bytes more, rounded to 16).
size_t g_live = 0;
size_t g_peak = 0;

void* CountedMalloc(size_t n) {
    auto* pBlock = static_cast<size_t*>(std::malloc(n + 16));
    if (pBlock == nullptr) return nullptr;
    pBlock[0] = (n + 31) / 16 * 16;
    g_peak = std::max(g_peak, g_live += pBlock[0]);
    return reinterpret_cast<char*>(pBlock) + 16;
}

void CountedFree(void* p) {
    if (p == nullptr) return;
    auto* pBlock = reinterpret_cast<size_t*>(static_cast<char*>(p) - 16);
    g_live -= pBlock[0];
    std::free(pBlock);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_bHooked = [] {
        cJSON_Hooks hooks{CountedMalloc, CountedFree};
        cJSON_InitHooks(&hooks);
        return true;
    }();
    const std::string strReply(reinterpret_cast<const char*>(data), size);
    const char* pszOpen = std::strchr(strReply.c_str(), '{');
    for (int iDataRequired = 0; iDataRequired <= 1; ++iDataRequired) {
        cJSON* pData = nullptr;
        cJSON* pRoot = nullptr;
        const size_t before = g_peak = g_live;
        const int iRet = ns_Zantor::CCloudBase::parseResponse(strReply.c_str(), iDataRequired, &pData, &pRoot);
        // A tree only on success, and "data" whenever it was required.
        if (iRet == 0 ? pRoot == nullptr || (iDataRequired == 1 && pData == nullptr) : pRoot != nullptr)
            __builtin_trap();
        // The parse, failed or not, never took more than the count said.
        if (s_bHooked && pszOpen != nullptr && ns_Zantor::JsonParseCost(pszOpen) < g_peak - before) __builtin_trap();
        cJSON_Delete(pRoot);
        // Without a taker the tree is released inside.
        ns_Zantor::CCloudBase::parseResponse(strReply.c_str(), iDataRequired, nullptr, nullptr);
    }
    return 0;
}
