// Live-stream replies: live ID, RTMP address, pull start, push status, pull stop, and a
// keepalive of two registered pulls.
#include "reply_fuzz.h"

namespace {

int Call(ns_Zantor::CQuorvaBase& base, uint8_t variant) {
    std::string strText;
    uint32_t dwValue = 0;
    switch (variant % 6) {
        case 0:
            return base.cloud().getLiveID("SN0001", 1, 0, 0, 0, strText, dwValue);
        case 1:
            return base.cloud().getRtmpUrl("live-1", 1, strText);
        case 2:
            return base.cloud().startPullStream("live-1", "client-1", strText);
        case 3:
            return base.cloud().getPushStreamStatus("live-1", dwValue);
        case 4:
            return base.cloud().stopPullStream("live-1", "req-1");
        default:
            base.addKeepAlivePullStreamParam("req-1", "live-1");
            base.addKeepAlivePullStreamParam("req-2", "live-2");
            return base.keepAlivePullStream("client-1", dwValue);
    }
}

}  // namespace

QUORVA_REPLY_FUZZER(Call)
