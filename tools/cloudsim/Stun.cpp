#include "Stun.h"

#include <unistd.h>

#include <stdexcept>

namespace cloudsim {

namespace {

constexpr uint32_t kMagicCookie = 0x2112A442u;
constexpr uint16_t kBindingRequest = 0x0001;
constexpr uint16_t kBindingSuccess = 0x0101;
constexpr uint16_t kAttrMappedAddress = 0x0001;
constexpr uint16_t kAttrXorMappedAddress = 0x0020;
constexpr size_t kHeaderLen = 20;

uint16_t Get16(const std::string& s, size_t at) {
    return static_cast<uint16_t>((static_cast<unsigned char>(s[at]) << 8) | static_cast<unsigned char>(s[at + 1]));
}

uint32_t Get32(const std::string& s, size_t at) {
    return (static_cast<uint32_t>(Get16(s, at)) << 16) | Get16(s, at + 2);
}

void Put16(std::string& s, uint16_t v) {
    s += static_cast<char>(v >> 8);
    s += static_cast<char>(v & 0xFF);
}

void Put32(std::string& s, uint32_t v) {
    Put16(s, static_cast<uint16_t>(v >> 16));
    Put16(s, static_cast<uint16_t>(v & 0xFFFF));
}

void PutAddress(std::string& s, uint16_t type, uint16_t port, uint32_t ip) {
    Put16(s, type);
    Put16(s, 8);
    Put16(s, 0x0001);  // reserved byte, family IPv4
    Put16(s, port);
    Put32(s, ip);
}

}  // namespace

std::string StunAnswer(const std::string& request, uint32_t ip, uint16_t port) {
    if (request.size() < kHeaderLen || Get16(request, 0) != kBindingRequest || Get32(request, 4) != kMagicCookie)
        return "";
    if (Get16(request, 2) + kHeaderLen != request.size() || (Get16(request, 2) & 3) != 0) return "";
    std::string body;
    PutAddress(body, kAttrXorMappedAddress, static_cast<uint16_t>(port ^ (kMagicCookie >> 16)), ip ^ kMagicCookie);
    PutAddress(body, kAttrMappedAddress, port, ip);
    std::string reply;
    Put16(reply, kBindingSuccess);
    Put16(reply, static_cast<uint16_t>(body.size()));
    reply += request.substr(4, 16);  // magic cookie and transaction ID, echoed
    return reply + body;
}

StunResponder::StunResponder(const std::string& host, uint16_t port)
    : m_responder(host, port, StunAnswer, "cannot bind STUN on ") {}

std::unique_ptr<StunResponder> StunOnOwnLoopback(uint16_t port, std::string& host) {
    constexpr unsigned kTries = 1024;
    // Simulators started side by side start apart, so each usually binds its first try.
    const unsigned start = static_cast<unsigned>(::getpid());
    for (unsigned i = 0; i < kTries; ++i) {
        const unsigned n = (start + i) & 0xFFFF;
        if ((n & 0xFF) == 0 || (n & 0xFF) == 0xFF) continue;
        const std::string candidate = "127.77." + std::to_string(n >> 8) + "." + std::to_string(n & 0xFF);
        try {
            std::unique_ptr<StunResponder> stun(new StunResponder(candidate, port));
            host = candidate;
            return stun;
        } catch (const std::runtime_error&) {
        }
    }
    return nullptr;
}

}  // namespace cloudsim
