// Reading a STUN Binding response (RFC 5389, RFC 3489 answers too): kept apart from the
// exchange so the reader can be fed datagrams directly.
#ifndef PELLIX_STUN_REPLY_H
#define PELLIX_STUN_REPLY_H

#include "platform_socket.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ns_Zantor {
namespace pellix {

constexpr uint32_t kMagicCookie = 0x2112A442u;
constexpr uint16_t kBindingSuccess = 0x0101;
constexpr uint16_t kBindingError = 0x0111;
constexpr uint16_t kAttrMappedAddress = 0x0001;
constexpr uint16_t kAttrXorMappedAddress = 0x0020;
constexpr uint8_t kFamilyIPv4 = 0x01;
constexpr size_t kHeaderLen = 20;
constexpr size_t kTxnLen = 16;  // magic cookie + 96-bit transaction ID, as echoed by the server

inline uint16_t readBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

inline uint32_t readBe32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// Reads a (XOR-)MAPPED-ADDRESS value; only IPv4 is usable here.
inline bool decodeAddress(const uint8_t* pValue, size_t len, bool bXored, sockaddr_in* pstOut) {
    if (len < 8 || pValue[1] != kFamilyIPv4) return false;
    uint16_t port = readBe16(pValue + 2);
    uint32_t addr = readBe32(pValue + 4);
    if (bXored) {
        port ^= static_cast<uint16_t>(kMagicCookie >> 16);
        addr ^= kMagicCookie;
    }
    if (port == 0) return false;
    std::memset(pstOut, 0, sizeof(*pstOut));
    pstOut->sin_family = AF_INET;
    pstOut->sin_port = htons(port);
    pstOut->sin_addr.s_addr = htonl(addr);
    return true;
}

enum class Verdict { Ignore, Mapped, Rejected };

// Every length is checked against the bytes actually received; anything that does not
// answer our request exactly is ignored.
inline Verdict parseResponse(const uint8_t* pMsg, size_t len, const uint8_t* pTxn, sockaddr_in* pstMapped) {
    if (len < kHeaderLen) return Verdict::Ignore;
    uint16_t type = readBe16(pMsg);
    size_t bodyLen = readBe16(pMsg + 2);
    if ((type & 0xC000) != 0 || (bodyLen % 4) != 0 || kHeaderLen + bodyLen > len) return Verdict::Ignore;
    if (std::memcmp(pMsg + 4, pTxn, kTxnLen) != 0) return Verdict::Ignore;
    if (type == kBindingError) return Verdict::Rejected;
    if (type != kBindingSuccess) return Verdict::Ignore;

    bool haveXor = false;
    bool havePlain = false;
    sockaddr_in xorAddr{};
    sockaddr_in plainAddr{};
    size_t off = kHeaderLen;
    const size_t end = kHeaderLen + bodyLen;
    while (off < end) {
        if (end - off < 4) return Verdict::Ignore;
        uint16_t attrType = readBe16(pMsg + off);
        size_t attrLen = readBe16(pMsg + off + 2);
        off += 4;
        if (attrLen > end - off) return Verdict::Ignore;
        const uint8_t* value = pMsg + off;
        if (attrType == kAttrXorMappedAddress && !haveXor) {
            haveXor = decodeAddress(value, attrLen, true, &xorAddr);
        } else if (attrType == kAttrMappedAddress && !havePlain) {
            havePlain = decodeAddress(value, attrLen, false, &plainAddr);
        }
        size_t padded = (attrLen + 3) & ~static_cast<size_t>(3);
        if (padded > end - off) return Verdict::Ignore;
        off += padded;
    }
    if (haveXor) {
        *pstMapped = xorAddr;
    } else if (havePlain) {
        *pstMapped = plainAddr;
    } else {
        return Verdict::Ignore;
    }
    return Verdict::Mapped;
}

}  // namespace pellix
}  // namespace ns_Zantor

#endif
