// No-account replies: the mobile report with its limits, binding and release, each with the
// credential renewal a refusal triggers (variant bit 7 makes the login the preset one).
#include "reply_fuzz.h"

namespace {

int Call(ns_Zantor::CQuorvaBase& base, uint8_t variant) {
    if (variant % 2 == 0) {
        QUORVA_MOBILE_INFO_S stMobile{};
        std::strcpy(stMobile.szPm, "phone");
        QUORVA_CLOUD_LIMIT_INFO_S stLimit{};
        return base.reportMobileInfo(stMobile, stLimit, "client-1");
    }
    QUORVA_NO_ACCOUNT_INFO_S stInfo{};
    std::strcpy(stInfo.szDeviceSN, "SN0001");
    const uint32_t dwOperate =
        (variant / 2) % 2 == 0 ? ns_Zantor::CCloudBase::NO_ACCOUNT_BIND : ns_Zantor::CCloudBase::NO_ACCOUNT_CANCEL;
    return base.noAccountOperate(dwOperate, stInfo, "client-1");
}

}  // namespace

QUORVA_REPLY_FUZZER(Call)
