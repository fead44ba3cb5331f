// Single-device lookups (by register code, by name) and the add reply. A failed lookup leaves
// the host's record as it was.
#include "reply_fuzz.h"

namespace {

int Call(ns_Zantor::CQuorvaBase& base, uint8_t variant) {
    if (variant % 3 == 2) {
        QUORVA_CLOUD_DEV_BASE_S stBase{};
        const int iRet = base.addCloudDevice("REG-CODE", "camera", &stBase);
        quorva_fuzz::RequireTerminated(stBase.szDevUserName);
        quorva_fuzz::RequireTerminated(stBase.szDevTime);
        return iRet;
    }
    QUORVA_CLOUD_DEV_INFO_S stInfo;
    quorva_fuzz::Poison(stInfo);
    const int iRet = variant % 3 == 0 ? base.getCloudDevInfoByRegCode("REG-CODE", &stInfo)
                                      : base.cloud().getCloudDevInfoByName("dev-a", stInfo);
    quorva_fuzz::Require(iRet == 0 ? !quorva_fuzz::IsPoisoned(stInfo) : quorva_fuzz::IsPoisoned(stInfo));
    if (iRet == 0) quorva_fuzz::RequireTerminated(stInfo.szDevUserName);
    return iRet;
}

}  // namespace

QUORVA_REPLY_FUZZER(Call)
