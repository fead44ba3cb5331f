// The reply envelope on arbitrary bytes, with and without "data" required.
#include <cstddef>
#include <cstdint>
#include <string>

#include <cjson/cJSON.h>

#include "CloudBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string strReply(reinterpret_cast<const char*>(data), size);
    for (int iDataRequired = 0; iDataRequired <= 1; ++iDataRequired) {
        cJSON* pData = nullptr;
        cJSON* pRoot = nullptr;
        const int iRet = ns_Zantor::CCloudBase::parseResponse(strReply.c_str(), iDataRequired, &pData, &pRoot);
        // A tree only on success, and "data" whenever it was required.
        if (iRet == 0 ? pRoot == nullptr || (iDataRequired == 1 && pData == nullptr) : pRoot != nullptr)
            __builtin_trap();
        cJSON_Delete(pRoot);
        // Without a taker the tree is released inside.
        ns_Zantor::CCloudBase::parseResponse(strReply.c_str(), iDataRequired, nullptr, nullptr);
    }
    return 0;
}
