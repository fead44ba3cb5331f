// The typed getters over every item of an arbitrary JSON text, into exactly sized buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <cjson/cJSON.h>

#include "json_getters.h"

using ns_Zantor::CJsonFunc;

namespace {

void ReadAll(const cJSON* pItem) {
    static const char* const kKeys[] = {"result", "data", "n", "RESULT", ""};
    static const uint32_t kSizes[] = {1, 2, 16, 64, 260};
    CJsonFunc::GetUIntFromJson(pItem);
    for (const char* pszKey : kKeys) {
        std::string strOut;
        int32_t iOut = 0;
        int64_t llOut = 0;
        double dOut = 0;
        uint32_t dwOut = 0;
        CJsonFunc::GetStdString(pItem, pszKey, strOut);
        CJsonFunc::GetINT32(pItem, pszKey, iOut);
        CJsonFunc::GetINT64(pItem, pszKey, llOut);
        CJsonFunc::GetDouble(pItem, pszKey, dOut);
        CJsonFunc::GetBool(pItem, pszKey, dwOut);
        for (uint32_t dwSize : kSizes) {
            // Heap buffers of the stated size, so a write past it is caught.
            const std::unique_ptr<char[]> buf(new char[dwSize]);
            if (CJsonFunc::GetString(pItem, pszKey, dwSize, buf.get()) == 0 &&
                buf[strnlen(buf.get(), dwSize - 1)] != '\0')
                __builtin_trap();
        }
    }
    // Members by their own names too, which the fixed keys rarely hit.
    for (const cJSON* pChild = pItem->child; pChild != nullptr; pChild = pChild->next) {
        if (pChild->string != nullptr) {
            std::string strOut;
            CJsonFunc::GetStdString(pItem, pChild->string, strOut);
        }
        ReadAll(pChild);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cJSON* pRoot = cJSON_ParseWithLength(reinterpret_cast<const char*>(data), size);
    if (pRoot == nullptr) return 0;
    ReadAll(pRoot);
    cJSON_Delete(pRoot);
    return 0;
}
