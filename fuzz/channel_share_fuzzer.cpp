// Channel shares: the set reply (with the refused account and reason) and the cancel reply.
#include "reply_fuzz.h"

namespace {

int Call(ns_Zantor::CQuorvaBase& base, uint8_t variant) {
    if (variant % 2 == 1) {
        QUORVA_DEV_CHANNEL_SHARE_CANCEL_S stCancel{};
        std::strcpy(stCancel.szDevUserName, "dev-a");
        std::strcpy(stCancel.szCh, "1");
        return base.cloud().deleteCloudDevChannelShare(stCancel);
    }
    QUORVA_DEV_CHANNEL_SHARE_S stShare{};
    std::strcpy(stShare.szDevUserName, "dev-a");
    std::strcpy(stShare.szCh, "1");
    QUORVA_CHANNEL_SHARE_RESPONSE_S stResponse{};
    const int iRet = base.cloud().setCloudDevChannelShare(stShare, stResponse);
    quorva_fuzz::RequireTerminated(stResponse.szSu);
    quorva_fuzz::RequireTerminated(stResponse.szFr);
    return iRet;
}

}  // namespace

QUORVA_REPLY_FUZZER(Call)
