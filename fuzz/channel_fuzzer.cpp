// A device's channels, the account's device counts and a device's distribution record; the
// counts and the distribution record are written only on success.
#include "reply_fuzz.h"

namespace {

// Variant modulo 3 picks the request, so 4 reads the device counts (4 % 3 = 1). The code returned
// here is checked by RunReplies.
int Call(ns_Zantor::CQuorvaBase& base, uint8_t variant) {
    using quorva_fuzz::IsPoisoned;
    using quorva_fuzz::Poison;
    using quorva_fuzz::Require;
    switch (variant % 3) {
        case 0: {
            ns_Zantor::CCloudDevChlQryList list;
            const int iRet = base.cloud().getCloudDevChlList("SN0001", list);
            // Runs whatever iRet says, so entries left in the list by a failed call are checked
            // too.
            for (const QUORVA_CLOUD_DEV_CHL_INFO_S& st : list.m_vecEntries) {
                quorva_fuzz::RequireTerminated(st.szChannelSN);
                quorva_fuzz::RequireTerminated(st.szChannelName);
            }
            return iRet;
        }
        case 1: {
            QUORVA_CLOUD_DEV_POPUL_INFO_S stPopul;
            Poison(stPopul);
            const int iRet = base.cloud().getCloudDevPopulation(stPopul);
            // Poison set each byte to 0xA5, so a failed call that altered the record traps here.
            if (iRet != 0) Require(IsPoisoned(stPopul));
            return iRet;
        }
        default: {
            QUORVA_CLOUD_DISTRIBUTE_INFO_S stInfo;
            Poison(stInfo);
            const int iRet = base.getDistributeInfo("SN0001", stInfo);
            if (iRet != 0) Require(IsPoisoned(stInfo));
            // Limited to success because an untouched szDDC holds 0xA5 in all 64 bytes, with no
            // terminator, and would trap.
            if (iRet == 0) quorva_fuzz::RequireTerminated(stInfo.szDDC);
            return iRet;
        }
    }
}

}  // namespace

QUORVA_REPLY_FUZZER(Call)
