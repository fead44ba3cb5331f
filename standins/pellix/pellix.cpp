// STUN Binding exchange (RFC 5389, reading RFC 3489 answers too), IPv4 over UDP.

#include "pellix.h"
#include "stun_reply.h"

#include "platform_socket.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>

namespace ns_Zantor {
namespace pellix {
namespace {

constexpr uint16_t kBindingRequest = 0x0001;

// Wait after each transmission, doubling like RFC 5389's RTO but capped so the whole
// exchange stays around 2.5 s.
constexpr int kWaitMs[] = {100, 200, 400, 800, 1000};

class Socket {
public:
    Socket() = default;
    ~Socket() {
        netsock::Close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    bool open() {
        // Non-blocking: a poll woken by an ICMP refusal must not leave the receive waiting.
        m_fd = netsock::Open(AF_INET, SOCK_DGRAM, 0, true);
        return m_fd != netsock::kInvalidSocket;
    }
    netsock::SocketHandle fd() const { return m_fd; }

private:
    netsock::SocketHandle m_fd = netsock::kInvalidSocket;
};


void writeBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void writeBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

void fillRandom(uint8_t* p, size_t n) {
    if (!netsock::RandomBytes(p, n)) {
        std::random_device rd;
        for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(rd());
    }
}

bool resolveServer(const char* pszHost, uint16_t usPort, sockaddr_in* pstOut) {
    std::memset(pstOut, 0, sizeof(*pstOut));
    pstOut->sin_family = AF_INET;
    pstOut->sin_port = htons(usPort);
    return netsock::ResolveIPv4(pszHost, &pstOut->sin_addr);
}

int exchange(const char* pszLocalIP, unsigned short usLocalPort, const char* pszStunServer,
             unsigned short usStunPort, char* pszPublicIP, unsigned int* pdwPublicPort) {
    if (pszStunServer == nullptr || *pszStunServer == '\0' || usStunPort == 0 || pszPublicIP == nullptr ||
        pdwPublicPort == nullptr) {
        return PELLIX_ERR_PARAM;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(usLocalPort);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (pszLocalIP != nullptr && *pszLocalIP != '\0' && !netsock::ParseAddress(AF_INET, pszLocalIP, &local.sin_addr)) {
        return PELLIX_ERR_PARAM;
    }
    sockaddr_in server{};
    if (!netsock::Startup()) return PELLIX_ERR_SOCKET;
    if (!resolveServer(pszStunServer, usStunPort, &server)) return PELLIX_ERR_RESOLVE;

    Socket sock;
    if (!sock.open()) return PELLIX_ERR_SOCKET;
    if (!netsock::Bind(sock.fd(), reinterpret_cast<const sockaddr*>(&local), sizeof(local))) return PELLIX_ERR_SOCKET;
    // A connected socket only delivers datagrams from the server's address and port.
    if (!netsock::Connect(sock.fd(), reinterpret_cast<const sockaddr*>(&server), sizeof(server))) {
        return PELLIX_ERR_SOCKET;
    }

    uint8_t request[kHeaderLen];
    writeBe16(request, kBindingRequest);
    writeBe16(request + 2, 0);
    writeBe32(request + 4, kMagicCookie);
    fillRandom(request + 8, 12);
    const uint8_t* txn = request + 4;

    using Clock = std::chrono::steady_clock;
    uint8_t reply[2048];
    // What came back instead of an answer, for the result once every transmission is spent.
    bool bRefused = false;
    bool bOtherReply = false;
    for (int waitMs : kWaitMs) {
        // Send errors (for example a refusal reported for the previous datagram) are not
        // final: the next transmission may still get through.
        (void)netsock::Send(sock.fd(), request, sizeof(request));
        const Clock::time_point slotEnd = Clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(slotEnd - Clock::now()).count();
            if (left <= 0) break;
            netsock::PollEntry pfd{sock.fd(), POLLIN, 0};
            const int pr = netsock::Poll(&pfd, 1, static_cast<int>(left));
            if (pr < 0 && netsock::LastError() == netsock::SockErr::Interrupted) continue;
            if (pr <= 0) break;
            bool bTruncated = false;
            const long n = netsock::RecvDatagram(sock.fd(), reply, sizeof(reply), &bTruncated);
            if (bTruncated) {  // cannot be checked
                bOtherReply = true;
                continue;
            }
            if (n < 0) {
                const netsock::SockErr e = netsock::LastError();
                bRefused = bRefused || e == netsock::SockErr::Refused;
                if (e == netsock::SockErr::Interrupted || e == netsock::SockErr::WouldBlock || e == netsock::SockErr::Refused)
                    continue;
                return PELLIX_ERR_SOCKET;
            }
            sockaddr_in mapped{};
            Verdict v = parseResponse(reply, static_cast<size_t>(n), txn, &mapped);
            if (v == Verdict::Rejected) return PELLIX_ERR_REJECTED;
            if (v == Verdict::Mapped) {
                char text[INET_ADDRSTRLEN] = {0};
                if (!netsock::FormatAddress(AF_INET, &mapped.sin_addr, text, sizeof(text))) continue;
                std::memcpy(pszPublicIP, text, std::strlen(text) + 1);
                *pdwPublicPort = ntohs(mapped.sin_port);
                return PELLIX_OK;
            }
            bOtherReply = true;
        }
    }
    if (bOtherReply) return PELLIX_ERR_BAD_REPLY;
    return bRefused ? PELLIX_ERR_REFUSED : PELLIX_ERR_TIMEOUT;
}

}  // namespace
}  // namespace pellix
}  // namespace ns_Zantor

extern "C" PELLIX_API int StunSendStunPackage(const char* pszLocalIP, unsigned short usLocalPort,
                                              const char* pszStunServer, unsigned short usStunPort,
                                              char* pszPublicIP, unsigned int* pdwPublicPort) {
    try {
        return ns_Zantor::pellix::exchange(pszLocalIP, usLocalPort, pszStunServer, usStunPort, pszPublicIP,
                                           pdwPublicPort);
    } catch (...) {
        return PELLIX_ERR_SOCKET;
    }
}

extern "C" PELLIX_API int StunSendStunPackageV1(const char* pszLocalIP, unsigned short usLocalPort,
                                                const char* pszStunServer, unsigned short usStunPort,
                                                char* pszPublicIP, unsigned int* pdwPublicPort) {
    try {
        return ns_Zantor::pellix::exchange(pszLocalIP, usLocalPort, pszStunServer, usStunPort, pszPublicIP,
                                           pdwPublicPort);
    } catch (...) {
        return PELLIX_ERR_SOCKET;
    }
}
