// The DDNS reply: a domain's address and first port, written only on success.
#include "reply_fuzz.h"

namespace {

int Call(ns_Zantor::CQuorvaBase&, uint8_t) {
    std::string strIP = "unchanged";
    uint32_t dwPort = 12345;
    const int iRet = ns_Zantor::CCloudBase::getDDNSInfo("http://127.0.0.1:9/ddns", "cam.example", "pw", strIP, dwPort);
    if (iRet != 0) quorva_fuzz::Require(strIP == "unchanged" && dwPort == 12345);
    return iRet;
}

}  // namespace

QUORVA_REPLY_FUZZER(Call)
