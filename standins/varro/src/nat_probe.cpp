// NAT behaviour discovery of RFC 5780 over UDP/IPv4: the mapping test (is the address the
// server sees the same towards its other address?) and the filtering test (do answers from
// the other address and port, or from the other port alone, come through?), each on a socket
// of its own so that the mapping test's packets open no way in for the filtering test.

#include "nat_probe.h"

#include "varro_core.h"

#include "platform_socket.h"
#include "stun_reply.h"  // the STUN client stand-in's wire reading, header only

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace ns_Zantor {
namespace varro_core {
namespace {

using pellix::kAttrMappedAddress;
using pellix::kAttrXorMappedAddress;
using pellix::kBindingError;
using pellix::kBindingSuccess;
using pellix::kHeaderLen;
using pellix::kMagicCookie;
using pellix::readBe16;

constexpr uint16_t kBindingRequest = 0x0001;
constexpr uint16_t kAttrChangeRequest = 0x0003;
constexpr uint16_t kAttrChangedAddress = 0x0005;  // RFC 3489's name of the other address
constexpr uint16_t kAttrOtherAddress = 0x802c;
constexpr uint32_t kChangeIp = 0x04;
constexpr uint32_t kChangePort = 0x02;

// Retransmissions of one test (RFC 5389's doubling, shortened): a test that gets no answer,
// as a filtering test behind a filtering NAT must not, gives up after 1.5 s.
constexpr int kWaitMs[] = {100, 200, 400, 800};
// How long a refusal of the first request is waited for once nothing answered.
constexpr int kRefusalWaitMs = 300;

struct Endpoint {
    uint32_t ip = 0;  // host order
    uint16_t port = 0;
    bool operator==(const Endpoint& o) const { return ip == o.ip && port == o.port; }
    bool operator!=(const Endpoint& o) const { return !(*this == o); }
};

sockaddr_in toSockaddr(const Endpoint& e) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(e.port);
    a.sin_addr.s_addr = htonl(e.ip);
    return a;
}

Endpoint fromSockaddr(const sockaddr_in& a) { return Endpoint{ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)}; }

std::string text(const Endpoint& e) {
    char buf[INET_ADDRSTRLEN] = {0};
    const sockaddr_in a = toSockaddr(e);
    inet_ntop(AF_INET, &a.sin_addr, buf, sizeof(buf));
    return std::string(buf) + ":" + std::to_string(e.port);
}

void putBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void putBe32(uint8_t* p, uint32_t v) {
    putBe16(p, static_cast<uint16_t>(v >> 16));
    putBe16(p + 2, static_cast<uint16_t>(v));
}

// An IPv4 address attribute (plain, or XOR-ed with the cookie).
bool decodeAddress(const uint8_t* v, size_t len, bool bXored, Endpoint* pOut) {
    sockaddr_in a{};
    if (!pellix::decodeAddress(v, len, bXored, &a)) return false;
    *pOut = fromSockaddr(a);
    return true;
}

struct Answer {
    bool bAnswered = false;  // a Binding Success Response to the request
    bool bRejected = false;  // a Binding Error Response to it
    Endpoint source;         // where the answer came from
    Endpoint mapped;
    Endpoint other;
    bool bHaveOther = false;
};

// A response to the request with transaction txn (cookie included), read with every length
// checked against the bytes received; false when it answers something else.
bool parseAnswer(const uint8_t* msg, size_t len, const uint8_t* txn, Answer* pAnswer) {
    Answer answer;
    Answer* pOut = &answer;
    if (len < kHeaderLen) return false;
    const uint16_t type = readBe16(msg);
    const size_t bodyLen = readBe16(msg + 2);
    if ((bodyLen % 4) != 0 || kHeaderLen + bodyLen > len || std::memcmp(msg + 4, txn, pellix::kTxnLen) != 0) return false;
    if (type == kBindingError) {
        pAnswer->bRejected = true;
        return true;
    }
    if (type != kBindingSuccess) return false;
    bool bXor = false;
    bool bPlain = false;
    bool bOther3489 = false;
    Endpoint xorMapped, plainMapped, other3489;
    for (size_t off = kHeaderLen; off + 4 <= kHeaderLen + bodyLen;) {
        const uint16_t attr = readBe16(msg + off);
        const size_t attrLen = readBe16(msg + off + 2);
        off += 4;
        if (attrLen > kHeaderLen + bodyLen - off) return false;
        const uint8_t* v = msg + off;
        if (attr == kAttrXorMappedAddress && !bXor) bXor = decodeAddress(v, attrLen, true, &xorMapped);
        if (attr == kAttrMappedAddress && !bPlain) bPlain = decodeAddress(v, attrLen, false, &plainMapped);
        if (attr == kAttrOtherAddress && !pOut->bHaveOther)
            pOut->bHaveOther = decodeAddress(v, attrLen, false, &pOut->other);
        if (attr == kAttrChangedAddress && !bOther3489) bOther3489 = decodeAddress(v, attrLen, false, &other3489);
        off += (attrLen + 3) & ~static_cast<size_t>(3);
    }
    if (!bXor && !bPlain) return false;
    pOut->mapped = bXor ? xorMapped : plainMapped;
    if (!pOut->bHaveOther && bOther3489) {
        pOut->other = other3489;
        pOut->bHaveOther = true;
    }
    pOut->bAnswered = true;
    *pAnswer = answer;
    return true;
}

void fillRandom(uint8_t* p, size_t n) {
    if (netsock::RandomBytes(p, n)) return;
    std::random_device rd;
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(rd());
}

class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket() { netsock::Close(m_fd); }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Bound to any address and a port of the system's choice; non-blocking.
    bool open() {
        m_fd = netsock::Open(AF_INET, SOCK_DGRAM, 0, true);
        if (m_fd == netsock::kInvalidSocket) return false;
        const sockaddr_in any = toSockaddr(Endpoint{INADDR_ANY, 0});
        return bind(m_fd, reinterpret_cast<const sockaddr*>(&any), sizeof(any)) == 0;
    }
    netsock::SocketHandle fd() const { return m_fd; }
    // The local address as bound (the address is that of a connected socket only).
    Endpoint local() const {
        sockaddr_in a{};
        socklen_t len = sizeof(a);
        if (getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return Endpoint{};
        return fromSockaddr(a);
    }

private:
    netsock::SocketHandle m_fd = netsock::kInvalidSocket;
};

// One test: a Binding Request to `to` (asking the server to answer from another IP and/or
// port when `change` says so), retransmitted until an answer to it arrives from anywhere.
Answer transact(const UdpSocket& sock, const Endpoint& to, uint32_t change) {
    uint8_t request[kHeaderLen + 8];
    const size_t reqLen = change != 0 ? kHeaderLen + 8 : kHeaderLen;
    putBe16(request, kBindingRequest);
    putBe16(request + 2, static_cast<uint16_t>(reqLen - kHeaderLen));
    putBe32(request + 4, kMagicCookie);
    fillRandom(request + 8, 12);
    if (change != 0) {
        putBe16(request + kHeaderLen, kAttrChangeRequest);
        putBe16(request + kHeaderLen + 2, 4);
        putBe32(request + kHeaderLen + 4, change);
    }
    const sockaddr_in dst = toSockaddr(to);
    using Clock = std::chrono::steady_clock;
    Answer answer;
    uint8_t reply[1500];
    for (int waitMs : kWaitMs) {
        (void)sendto(sock.fd(), reinterpret_cast<const char*>(request), static_cast<int>(reqLen), 0,
                     reinterpret_cast<const sockaddr*>(&dst), sizeof(dst));
        const Clock::time_point slotEnd = Clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(slotEnd - Clock::now()).count();
            if (left <= 0) break;
            netsock::PollEntry pfd{sock.fd(), POLLIN, 0};
            const int pr = netsock::Poll(&pfd, 1, static_cast<int>(left));
            if (pr < 0 && netsock::LastError() == netsock::SockErr::Interrupted) continue;
            if (pr <= 0) break;
            sockaddr_in from{};
            socklen_t fromLen = sizeof(from);
            const long n = recvfrom(sock.fd(), reinterpret_cast<char*>(reply), sizeof(reply), 0,
                                    reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (n <= 0) continue;  // nothing, or a refusal reported for an earlier datagram
            if (parseAnswer(reply, static_cast<size_t>(n), request + 4, &answer)) {
                answer.source = fromSockaddr(from);
                return answer;
            }
        }
    }
    return answer;
}

// After silence: does the server's host refuse the port (nothing listens) rather than drop?
// Only a connected socket hears the refusal.
bool refusesPort(const Endpoint& server) {
    UdpSocket sock;
    if (!sock.open()) return false;
    const sockaddr_in dst = toSockaddr(server);
    if (connect(sock.fd(), reinterpret_cast<const sockaddr*>(&dst), sizeof(dst)) != 0) return false;
    uint8_t request[kHeaderLen] = {0};
    putBe16(request, kBindingRequest);
    putBe32(request + 4, kMagicCookie);
    fillRandom(request + 8, 12);
    (void)netsock::Send(sock.fd(), request, sizeof(request));
    netsock::PollEntry pfd{sock.fd(), POLLIN, 0};
    if (netsock::Poll(&pfd, 1, kRefusalWaitMs) <= 0) return false;
    uint8_t reply[64];
    return netsock::Recv(sock.fd(), reply, sizeof(reply)) < 0 && netsock::LastError() == netsock::SockErr::Refused;
}

// The address this host sends to the server from (what a server sees when there is no NAT).
uint32_t localAddressTowards(const Endpoint& server) {
    UdpSocket sock;
    if (!sock.open()) return 0;
    const sockaddr_in dst = toSockaddr(server);
    if (connect(sock.fd(), reinterpret_cast<const sockaddr*>(&dst), sizeof(dst)) != 0) return 0;
    return sock.local().ip;
}

bool parseServer(const char* pszServer, uint16_t usDefaultPort, Endpoint* pOut) {
    std::string host = pszServer;
    uint16_t port = usDefaultPort;
    const size_t colon = host.rfind(':');
    if (colon != std::string::npos) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(host.c_str() + colon + 1, &end, 10);
        if (end == host.c_str() + colon + 1 || *end != '\0' || v == 0 || v > 65535) return false;
        port = static_cast<uint16_t>(v);
        host.erase(colon);
    }
    in_addr addr{};
    if (!netsock::Startup() || !netsock::ResolveIPv4(host.c_str(), &addr)) return false;
    *pOut = Endpoint{ntohl(addr.s_addr), port};
    return true;
}

}  // namespace

int MeasureNatType(const char* pszServer, uint16_t usDefaultPort) {
    Endpoint primary;
    if (!parseServer(pszServer, usDefaultPort, &primary)) {
        log(1, "NAT probe: %s does not resolve to an IPv4 address", pszServer);
        return VARRO_NAT_TYPE_UNKNOWN;
    }
    UdpSocket mappingSock;
    UdpSocket filteringSock;
    if (!mappingSock.open() || !filteringSock.open()) {
        log(1, "NAT probe: no UDP socket");
        return VARRO_NAT_TYPE_UNKNOWN;
    }
    const std::string server = text(primary);

    // Mapping, test I: the address the server sees, and its other address.
    const Answer first = transact(mappingSock, primary, 0);
    if (!first.bAnswered) {
        if (first.bRejected) {
            log(1, "NAT probe: %s rejects Binding Requests", server.c_str());
            return VARRO_NAT_TYPE_UNKNOWN;
        }
        if (refusesPort(primary)) {
            log(1, "NAT probe: %s refuses the port, no STUN server there", server.c_str());
            return VARRO_NAT_TYPE_UNKNOWN;
        }
        log(1, "NAT probe: no answer from %s, UDP blocked", server.c_str());
        return VARRO_NAT_TYPE_BLOCKED;
    }
    if (!first.bHaveOther || first.other.ip == primary.ip || first.other.port == primary.port) {
        log(1, "NAT probe: %s offers no NAT behaviour discovery (no OTHER-ADDRESS of another IP and port)",
            server.c_str());
        return VARRO_NAT_TYPE_UNKNOWN;
    }
    const Endpoint other = first.other;
    const bool bNoNat = first.mapped == Endpoint{localAddressTowards(primary), mappingSock.local().port};

    // Mapping, test II: the same local port towards the other IP. A NAT that maps it anew
    // depends on the destination: symmetric, whatever it filters.
    if (!bNoNat) {
        const Answer second = transact(mappingSock, Endpoint{other.ip, primary.port}, 0);
        if (!second.bAnswered) {
            log(1, "NAT probe: no answer from the other address %s", text(Endpoint{other.ip, primary.port}).c_str());
            return VARRO_NAT_TYPE_INCONCLUSIVE;
        }
        if (second.mapped != first.mapped) return VARRO_NAT_TYPE_SYMMETRIC;
    }

    // Filtering, on a fresh local port: answers from the other IP and port (test II), then
    // from the other port alone (test III).
    if (!transact(filteringSock, primary, 0).bAnswered) {
        log(1, "NAT probe: no second answer from %s", server.c_str());
        return VARRO_NAT_TYPE_INCONCLUSIVE;
    }
    const Answer fromOther = transact(filteringSock, primary, kChangeIp | kChangePort);
    const Answer fromOtherPort =
        fromOther.bAnswered ? Answer() : transact(filteringSock, primary, kChangePort);
    const Answer& changed = fromOther.bAnswered ? fromOther : fromOtherPort;
    const Endpoint expected = fromOther.bAnswered ? other : Endpoint{primary.ip, other.port};
    if (fromOther.bRejected || fromOtherPort.bRejected || (changed.bAnswered && changed.source != expected)) {
        log(1, "NAT probe: %s does not answer CHANGE-REQUEST from its other address", server.c_str());
        return VARRO_NAT_TYPE_UNKNOWN;
    }
    if (fromOther.bAnswered) return bNoNat ? VARRO_NAT_TYPE_OPEN : VARRO_NAT_TYPE_FULL_CONE;
    return fromOtherPort.bAnswered ? VARRO_NAT_TYPE_RESTRICTED : VARRO_NAT_TYPE_PORT_RESTRICTED;
}

}  // namespace varro_core
}  // namespace ns_Zantor
