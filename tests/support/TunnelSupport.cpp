#include "TunnelSupport.h"

#include "NetT2U.h"
#include "platform_socket.h"
#include "varro_sim.h"

using ns_Zantor::CNetT2U;
namespace netsock = ns_Zantor::netsock;

namespace qtest {
namespace {

sockaddr_in Loopback(uint32_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

}  // namespace

std::vector<std::string> Calls() {
    std::vector<std::string> out;
    for (int i = 0; i < VarroSim_GetCallCount(); ++i) out.emplace_back(VarroSim_GetCall(i));
    return out;
}

std::vector<std::string> CallsStartingWith(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& c : Calls()) {
        // An entry shorter than the prefix compares unequal, and an empty prefix matches every
        // entry.
        if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    }
    return out;
}

size_t CountCalls(const std::string& prefix) { return CallsStartingWith(prefix).size(); }

bool HasCall(const std::string& call) {
    for (const std::string& c : Calls()) {
        if (c == call) return true;
    }
    return false;
}

std::string ProbeCall(const std::string& strServer) {
    return std::string(CNetT2U::NetT2U_StunVariant() == 1 ? "Varro_ProbeForNATType(" : "Varro_ProbeForNATTypeV1(") +
           strServer + ")";
}

std::string Exchange(uint32_t port, const std::string& request, const std::string& until) {
    const netsock::SocketHandle fd = netsock::Open(AF_INET, SOCK_STREAM, 0);
    if (fd == netsock::kInvalidSocket) return "";
    netsock::SetReceiveTimeout(fd, 5000);
    sockaddr_in addr = Loopback(port);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        netsock::Send(fd, request.data(), request.size()) == static_cast<long>(request.size())) {
        char buf[1024];
        while (until.empty() || reply.find(until) == std::string::npos) {
            const long n = netsock::Recv(fd, buf, sizeof(buf));
            if (n <= 0) break;
            reply.append(buf, static_cast<size_t>(n));
        }
    }
    netsock::Close(fd);
    return reply;
}

bool Refused(uint32_t port) {
    const netsock::SocketHandle fd = netsock::Open(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = Loopback(port);
    const bool refused = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0;
    netsock::Close(fd);
    return refused;
}

uint32_t FirstFreeAfter(uint32_t last) {
    for (uint32_t p = last + 1;; ++p) {
        const intptr_t fd = CNetT2U::NetT2U_TestBindPort(p);
        if (fd != -1) {
            CNetT2U::NetT2U_CloseTestPort(fd);
            return p;
        }
    }
}

}  // namespace qtest
