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
constexpr uint16_t kAttrChangeRequest = 0x0003;
constexpr uint16_t kAttrResponseOrigin = 0x802b;
constexpr uint16_t kAttrOtherAddress = 0x802c;
constexpr uint32_t kChangeIp = 0x04;
constexpr uint32_t kChangePort = 0x02;
constexpr size_t kHeaderLen = 20;

// The casts to unsigned char keep bytes of 0x80 and above from being sign-extended. There is no
// bounds check, so the caller must test the size first.
uint16_t Get16(const std::string& s, size_t at) {
    return static_cast<uint16_t>((static_cast<unsigned char>(s[at]) << 8) | static_cast<unsigned char>(s[at + 1]));
}

uint32_t Get32(const std::string& s, size_t at) {
    return (static_cast<uint32_t>(Get16(s, at)) << 16) | Get16(s, at + 2);
}

// High byte first, the network order STUN uses.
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
    // Counts the value only: 1 reserved + 1 family + 2 port + 4 address. With its type and length
    // the attribute takes 12 bytes.
    Put16(s, 8);
    Put16(s, 0x0001);  // reserved byte, family IPv4
    Put16(s, port);
    Put32(s, ip);
}

// The CHANGE-REQUEST flags of a well-formed request, 0 when it carries none.
uint32_t ChangeFlags(const std::string& request) {
    for (size_t at = kHeaderLen; at + 4 <= request.size();) {
        const uint16_t type = Get16(request, at);
        const size_t len = Get16(request, at + 2);
        if (at + 4 + len > request.size()) break;
        if (type == kAttrChangeRequest && len == 4) return Get32(request, at + 4);
        at += 4 + ((len + 3) & ~size_t(3));
    }
    return 0;
}

// 127.A.B.C -> 127.A+1.B.C (A 255 gives 1); 0 for an address that is not IPv4 loopback.
uint32_t OtherLoopback(const std::string& host) {
    in_addr addr{};
    if (!ns_Zantor::netsock::ParseAddress(AF_INET, host.c_str(), &addr)) return 0;
    const uint32_t ip = ntohl(addr.s_addr);
    if ((ip >> 24) != 127) return 0;
    const uint32_t a = ((ip >> 16) & 0xFF) == 255 ? 1 : ((ip >> 16) & 0xFF) + 1;
    return (ip & 0xFF00FFFFu) | (a << 16);
}

std::string IpText(uint32_t ip) {
    return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xFF) + "." + std::to_string((ip >> 8) & 0xFF) +
           "." + std::to_string(ip & 0xFF);
}

}  // namespace

// Takes the address and port in host order. An empty result means the datagram gets no reply.
std::string StunAnswer(const std::string& request, uint32_t ip, uint16_t port) {
    // The size test comes first because the reads after it need a full header.
    if (request.size() < kHeaderLen || Get16(request, 0) != kBindingRequest || Get32(request, 4) != kMagicCookie)
        return "";
    // The length field excludes the 20-byte header: a bare request says 0 and is 20 bytes long.
    // Attributes are padded to four bytes, so the length must divide by 4.
    if (Get16(request, 2) + kHeaderLen != request.size() || (Get16(request, 2) & 3) != 0) return "";
    std::string body;
    // The port is masked with the cookie's upper half, 0x2112: port 0x1234 is sent as 0x3326.
    PutAddress(body, kAttrXorMappedAddress, static_cast<uint16_t>(port ^ (kMagicCookie >> 16)), ip ^ kMagicCookie);
    PutAddress(body, kAttrMappedAddress, port, ip);
    std::string reply;
    Put16(reply, kBindingSuccess);
    Put16(reply, static_cast<uint16_t>(body.size()));
    reply += request.substr(4, 16);  // magic cookie and transaction ID, echoed
    return reply + body;
}

StunResponder::StunResponder(const std::string& host, uint16_t port) {
    auto handler = [this](size_t at) {
        return [this, at](const std::string& request, uint32_t ip, uint16_t peerPort) {
            return answer(at, request, ip, peerPort);
        };
    };
    m_sockets[0].reset(new netserve::UdpResponder(host, port, handler(0), "cannot bind STUN on "));
    in_addr addr{};
    ns_Zantor::netsock::ParseAddress(AF_INET, host.c_str(), &addr);
    m_addresses[0] = {ntohl(addr.s_addr), m_sockets[0]->port()};
    const uint32_t other = OtherLoopback(host);
    if (other != 0 && m_addresses[0].port < 65535) {
        const uint16_t otherPort = static_cast<uint16_t>(m_addresses[0].port + 1);
        try {
            for (size_t at = 1; at < 4; ++at) {
                m_addresses[at] = {(at & 2) != 0 ? other : m_addresses[0].ip,
                                   (at & 1) != 0 ? otherPort : m_addresses[0].port};
                m_sockets[at].reset(new netserve::UdpResponder(IpText(m_addresses[at].ip), m_addresses[at].port,
                                                               handler(at), "cannot bind STUN on "));
            }
        } catch (const std::runtime_error&) {
            // Bindings alone, as a plain STUN server: the NAT-type probes then fail.
            for (size_t at = 1; at < 4; ++at) m_sockets[at].reset();
        }
    }
    m_ready.store(true, std::memory_order_release);
}

StunResponder::~StunResponder() {
    for (auto& socket : m_sockets) {
        if (socket) socket->stop();
    }
}

std::string StunResponder::answer(size_t at, const std::string& request, uint32_t ip, uint16_t port) {
    if (!m_ready.load(std::memory_order_acquire)) return "";  // still binding: the client asks again
    std::string reply = StunAnswer(request, ip, port);
    if (reply.empty() || !m_sockets[3]) return reply;
    const uint32_t flags = ChangeFlags(request);
    const size_t from = at ^ ((flags & kChangePort) != 0 ? 1u : 0u) ^ ((flags & kChangeIp) != 0 ? 2u : 0u);
    const Address& origin = m_addresses[from];
    const Address& other = m_addresses[from ^ 3];
    std::string extra;
    PutAddress(extra, kAttrResponseOrigin, origin.port, origin.ip);
    PutAddress(extra, kAttrOtherAddress, other.port, other.ip);
    reply += extra;
    const uint16_t length = static_cast<uint16_t>(Get16(reply, 2) + extra.size());
    reply[2] = static_cast<char>(length >> 8);
    reply[3] = static_cast<char>(length & 0xFF);
    if (from == at) return reply;
    m_sockets[from]->sendTo(reply, ip, port);
    return "";
}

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
