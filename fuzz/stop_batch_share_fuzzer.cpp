// One reply element of the batch share stop against a small batch list. The first input line
// is the element's JSON; the rest builds the list: items with no targets (null or not), a
// null array behind a count, or named targets.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

#include "CloudBase.h"

namespace {

// Up to N bytes of the text, unterminated when it fills the field, as a host may leave it.
template <size_t N>
void Fill(char (&field)[N], const std::string& strText) {
    std::memcpy(field, strText.data(), strText.size() < N ? strText.size() : N);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* pEnd = static_cast<const uint8_t*>(std::memchr(data, '\n', size));
    const size_t dwJsonLen = pEnd != nullptr ? static_cast<size_t>(pEnd - data) : size;
    cJSON* pElement = cJSON_ParseWithLength(reinterpret_cast<const char*>(data), dwJsonLen);
    if (pElement == nullptr) return 0;
    const size_t dwRest = pEnd != nullptr ? size - dwJsonLen - 1 : 0;
    FuzzedDataProvider fdp(data + size - dwRest, dwRest);

    QUORVA_BATCH_DEV_SHARE_LIST_S stList{};
    stList.dwOf = fdp.ConsumeIntegralInRange<uint32_t>(0, 2);
    std::vector<QUORVA_BATCH_DEV_SHARE_ITEM_S> vecItems(fdp.ConsumeIntegralInRange<size_t>(0, 4));
    std::vector<std::vector<QUORVA_SHARE_TARGET_S>> vecTargets(vecItems.size());
    for (size_t i = 0; i < vecItems.size(); ++i) {
        QUORVA_BATCH_DEV_SHARE_ITEM_S& item = vecItems[i];
        std::memset(&item, 0, sizeof(item));
        Fill(item.szDevUserName, fdp.ConsumeRandomLengthString(300));
        const int iKind = fdp.ConsumeIntegralInRange<int>(0, 3);
        // Exactly as many targets as counted, so a read past them is caught.
        if (iKind >= 2) vecTargets[i].resize(fdp.ConsumeIntegralInRange<size_t>(1, 4));
        for (QUORVA_SHARE_TARGET_S& stTarget : vecTargets[i]) {
            std::memset(&stTarget, 0, sizeof(stTarget));
            Fill(stTarget.szTargetName, fdp.ConsumeRandomLengthString(80));
            stTarget.dwResult = 0xFFFFFFFFu;
        }
        item.pstShareTarget = iKind >= 2 ? vecTargets[i].data() : nullptr;
        item.dwTargetNum = iKind == 1 ? fdp.ConsumeIntegralInRange<uint32_t>(1, 4)
                                      : static_cast<uint32_t>(iKind == 3 ? vecTargets[i].size() : 0);
    }
    stList.dwDevNum = static_cast<uint32_t>(vecItems.size());
    stList.pstDevShareItem = vecItems.empty() ? nullptr : vecItems.data();

    const int iRet = ns_Zantor::CCloudBase::parseStopBatchShare(pElement, stList);
    if (iRet != 0 && iRet != static_cast<int>(QUORVA_ERR_NULL_POINTER) &&
        iRet != static_cast<int>(QUORVA_ERR_PARSE_FAIL))
        __builtin_trap();
    cJSON_Delete(pElement);
    return 0;
}
