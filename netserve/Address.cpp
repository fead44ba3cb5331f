#include "Address.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace netserve {

namespace netsock = ns_Zantor::netsock;

void ThrowSocketError(SocketHandle fd, const std::string& what, const std::string& host, uint16_t port) {
    const std::string why = what + host + ":" + std::to_string(port) + ": " + std::strerror(errno);
    netsock::Close(fd);
    throw std::runtime_error(why);
}

std::string HostPort(const std::string& host, uint16_t port) {
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

namespace {

// A socket of `type` bound to the numeric address host:port of `family`; port becomes the
// bound one.
SocketHandle BindFamily(int family, int type, const std::string& host, uint16_t& port, bool reuseAddress,
                        const std::string& what) {
    sockaddr_storage addr{};
    socklen_t size = 0;
    bool parsed = false;
    if (family == AF_INET6) {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&addr);
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(port);
        parsed = ::inet_pton(AF_INET6, host.c_str(), &a6->sin6_addr) == 1;
        size = sizeof(*a6);
    } else {
        auto* a4 = reinterpret_cast<sockaddr_in*>(&addr);
        a4->sin_family = AF_INET;
        a4->sin_port = htons(port);
        parsed = ::inet_pton(AF_INET, host.c_str(), &a4->sin_addr) == 1;
        size = sizeof(*a4);
    }
    if (!parsed)
        throw std::runtime_error((family == AF_INET6 ? "not an IPv6 address: " : "not an IPv4 address: ") + host);
    const SocketHandle fd = netsock::Open(family, type, 0);
    if (fd == netsock::kInvalidSocket) ThrowSocketError(fd, what, host, port);
    const int one = 1;
    if (family == AF_INET6)
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&one), sizeof(one));
    if (reuseAddress) netsock::AllowRebind(fd);
    socklen_t len = size;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), size) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        ThrowSocketError(fd, what, host, port);
    port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                    : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    return fd;
}

}  // namespace

SocketHandle BindIPv4(int type, const std::string& host, uint16_t& port, bool reuseAddress, const std::string& what) {
    return BindFamily(AF_INET, type, host, port, reuseAddress, what);
}

SocketHandle BindIPv6(int type, const std::string& host, uint16_t& port, bool reuseAddress, const std::string& what) {
    return BindFamily(AF_INET6, type, host, port, reuseAddress, what);
}

SocketHandle ConnectTo(const std::string& host, uint16_t port) {
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (!netsock::Startup() || ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0)
        return netsock::kInvalidSocket;
    SocketHandle fd = netsock::Open(res->ai_family, SOCK_STREAM, 0);
    if (fd != netsock::kInvalidSocket && ::connect(fd, res->ai_addr, static_cast<int>(res->ai_addrlen)) != 0) {
        netsock::Close(fd);
        fd = netsock::kInvalidSocket;
    }
    ::freeaddrinfo(res);
    return fd;
}

}  // namespace netserve
