// Device shares and share records: the share list, one device's share, the start reply with
// its per-target results, the account's share records and one device's records.
#include "reply_fuzz.h"

namespace {

// Variant modulo 5 picks the request, and case 1 takes its slot count from the quotient: variant
// 11 gives case 1 with (11 / 5) % 4 = 2 slots.
int Call(ns_Zantor::CQuorvaBase& base, uint8_t variant) {
    using quorva_fuzz::Require;
    using quorva_fuzz::RequireTerminated;
    switch (variant % 5) {
        case 0: {
            ns_Zantor::CCloudDevShareQryList list;
            return base.getCloudDevShareInfoList(list);
        }
        case 1: {
            // Exactly as many slots as offered, so a write past them is caught.
            std::vector<QUORVA_SHARE_USER_S> vecUsers((variant / 5) % 4);
            QUORVA_DEV_SHARE_INFO_S stShare{};
            stShare.dwShareUserNum = static_cast<unsigned int>(vecUsers.size());
            // data() of an empty vector may or may not be null, so null is passed explicitly for
            // zero slots.
            stShare.pstShareUser = vecUsers.empty() ? nullptr : vecUsers.data();
            const int iRet = base.getCloudDevShareInfoByName("dev-a", &stShare);
            // The field goes in as the capacity and comes back as the number written. It is
            // checked after failures too, and before the loop below uses it as an index bound.
            Require(stShare.dwShareUserNum <= vecUsers.size());
            for (unsigned int i = 0; iRet == 0 && i < stShare.dwShareUserNum; ++i)
                RequireTerminated(vecUsers[i].szShareUser);
            return iRet;
        }
        case 2: {
            QUORVA_SHARE_TARGET_S astTargets[2] = {};
            std::strcpy(astTargets[0].szTargetName, "alice");
            std::strcpy(astTargets[1].szTargetName, "bob");
            QUORVA_DEV_SHARE_CFG_S stCfg{};
            std::strcpy(stCfg.szDevUserName, "dev-a");
            // Must equal the length of astTargets, since the call sees only the pointer and this
            // count.
            stCfg.dwSize = 2;
            stCfg.pstShareTarget = astTargets;
            return base.cloud().startCloudDeviceShare(stCfg);
        }
        case 3: {
            ns_Zantor::CCloudDevShareRecordQryList list;
            const int iRet = base.getCloudDevShareRecordList(list);
            for (const QUORVA_SHARE_RECORD_S& st : list.m_vecEntries) {
                RequireTerminated(st.szStu);
                RequireTerminated(st.szDu);
            }
            return iRet;
        }
        default: {
            QUORVA_DEV_SHARE_RECORD_INFO_S stInfo{};
            ns_Zantor::CCloudDevShareRecordList list;
            const int iRet = base.cloud().getCloudDevShareRecordList("dev-a", stInfo, list);
            // Can run after a failure as well, because stInfo starts zeroed and an untouched
            // szDevName is then an empty, terminated text.
            RequireTerminated(stInfo.szDevName);
            for (const QUORVA_DEV_SHARE_RECORD_S& st : list.m_vecEntries) RequireTerminated(st.szChn);
            return iRet;
        }
    }
}

}  // namespace

QUORVA_REPLY_FUZZER(Call)
