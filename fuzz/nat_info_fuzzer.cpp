// A device's NAT information with its two follow-ups: the no-account renewal after a 401
// (variant bit 7) and the repeat at the cloud address the device names.
#include "reply_fuzz.h"

namespace {

int Call(ns_Zantor::CQuorvaBase& base, uint8_t variant) {
    QUORVA_DEV_NAT_INFO_S stNat{};
    const int iRet = base.getDeviceNatInfo("dev-a", variant % 2, (variant / 2) % 2, stNat, "client-1");
    quorva_fuzz::RequireTerminated(stNat.szIP);
    quorva_fuzz::RequireTerminated(stNat.szStunIP);
    quorva_fuzz::RequireTerminated(stNat.szCloudSrvUrl);
    quorva_fuzz::RequireTerminated(stNat.szDu);
    return iRet;
}

}  // namespace

QUORVA_REPLY_FUZZER(Call)
