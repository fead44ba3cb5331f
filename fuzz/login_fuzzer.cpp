// The login reply: the account name and cloud address the later requests use.
#include "reply_fuzz.h"

namespace {

int Call(ns_Zantor::CQuorvaBase& base, uint8_t variant) {
    const int iRet = base.loginCloud("http://127.0.0.1:9", "fuzz-user", "fuzz-password", variant % 2);
    // Whatever the reply named, later requests still have an address to go to.
    if (iRet == 0) quorva_fuzz::Require(!base.cloud().cloudAddress().empty());
    return iRet;
}

}  // namespace

QUORVA_REPLY_FUZZER(Call)
