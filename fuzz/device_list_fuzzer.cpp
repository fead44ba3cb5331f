// Device lists, both forms, and the device cache the full list rebuilds: variant 0 the full
// list then a rename through the cache, 1 the paged list, 2 a batch unbind.
#include "reply_fuzz.h"

namespace {

int Call(ns_Zantor::CQuorvaBase& base, uint8_t variant) {
    using quorva_fuzz::RequireTerminated;
    ns_Zantor::CCloudDevQryList list;
    switch (variant % 3) {
        case 0: {
            const int iRet = base.getCloudDevList(list);
            if (iRet != 0) return iRet;
            for (const QUORVA_CLOUD_DEV_INFO_S& st : list.m_vecEntries) {
                RequireTerminated(st.szDevIP);
                RequireTerminated(st.szDevUserName);
                RequireTerminated(st.szDevSN);
            }
            // The cache holds what the list named: the rename finds the first device.
            const int iRename = base.modifyCloudDevName(list.m_vecEntries.front().szDevUserName, "renamed");
            quorva_fuzz::Require(iRename != static_cast<int>(QUORVA_ERR_NO_DATA));
            return iRename;
        }
        case 1: {
            QUORVA_PAGE_FIND_COND_S stCond{};
            stCond.dwQuantity = 10;
            stCond.dwQueryNum = 1;
            const int iRet = base.cloud().getCloudDevListV3(stCond, list);
            for (const QUORVA_CLOUD_DEV_INFO_S& st : list.m_vecEntries) {
                RequireTerminated(st.szDevName2);
                RequireTerminated(st.szSO);
            }
            return iRet;
        }
        default: {
            QUORVA_BATCH_DEV_ITEM_S astItems[3] = {{"dev-a", 7}, {"dev-b", 7}, {"dev-a", 7}};
            QUORVA_BATCH_DEV_LIST_S stList{3, astItems};
            return base.cloud().deleteBatchCloudDevice(stList);
        }
    }
}

}  // namespace

QUORVA_REPLY_FUZZER(Call)
