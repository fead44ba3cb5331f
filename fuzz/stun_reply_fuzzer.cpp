// One datagram to the STUN stand-in's response reader. Byte 0 picks the transaction the
// reader expects: bit 0 set, the one the datagram carries (so the attribute walk is always
// reached), else a fixed one the seeds answer.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "stun_reply.h"

namespace {

constexpr uint8_t kTxn[ns_Zantor::pellix::kTxnLen] = {0x21, 0x12, 0xA4, 0x42, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ns_Zantor::pellix;
    if (size == 0) return 0;
    const bool bOwnTxn = (data[0] & 1) != 0;
    // An exact copy, so a read past the datagram is caught.
    uint8_t* pMsg = new uint8_t[size - 1];
    std::memcpy(pMsg, data + 1, size - 1);
    const size_t len = size - 1;
    const uint8_t* pTxn = bOwnTxn && len >= kHeaderLen ? pMsg + 4 : kTxn;

    sockaddr_in stMapped;
    std::memset(&stMapped, 0x5A, sizeof(stMapped));
    const Verdict v = parseResponse(pMsg, len, pTxn, &stMapped);
    // Only a well-framed answer to our transaction counts, and only a success maps.
    const bool bOurs = len >= kHeaderLen && std::memcmp(pMsg + 4, pTxn, kTxnLen) == 0;
    if (v != Verdict::Ignore && !bOurs) __builtin_trap();
    if (v == Verdict::Rejected && readBe16(pMsg) != kBindingError) __builtin_trap();
    if (v == Verdict::Mapped) {
        if (readBe16(pMsg) != kBindingSuccess || stMapped.sin_family != AF_INET || stMapped.sin_port == 0)
            __builtin_trap();
    } else {
        // Nothing mapped: the caller's address stays as it was.
        for (size_t i = 0; i < sizeof(stMapped); ++i)
            if (reinterpret_cast<const uint8_t*>(&stMapped)[i] != 0x5A) __builtin_trap();
    }
    delete[] pMsg;
    return 0;
}
