// Addresses of the servers: binding a socket to a numeric IPv4 or IPv6 address, connecting to
// one, and telling loopback addresses apart.
#ifndef QUORVA_NETSERVE_ADDRESS_H
#define QUORVA_NETSERVE_ADDRESS_H

#include <cstdint>
#include <string>

#include "platform_socket.h"

namespace netserve {

using ns_Zantor::netsock::SocketHandle;

// A socket of `type` (SOCK_STREAM, SOCK_DGRAM) bound to the IPv4 address host:port (port 0
// picks one, and `port` becomes the bound one). Throws std::runtime_error, the text `what`
// followed by "host:port: reason".
SocketHandle BindIPv4(int type, const std::string& host, uint16_t& port, bool reuseAddress, const std::string& what);
// The same for an IPv6 address (a literal without brackets), IPv6 only.
SocketHandle BindIPv6(int type, const std::string& host, uint16_t& port, bool reuseAddress, const std::string& what);
// A TCP socket connected to the numeric address host:port (IPv4, or IPv6 without brackets),
// or -1.
SocketHandle ConnectTo(const std::string& host, uint16_t port);
// Closes fd and throws `what` followed by "host:port: " and errno's text.
[[noreturn]] void ThrowSocketError(SocketHandle fd, const std::string& what, const std::string& host, uint16_t port);
// host:port as a URL writes it: an IPv6 address in brackets.
std::string HostPort(const std::string& host, uint16_t port);
// Whether an address text (as TcpServer takes or Connection::peerAddress gives it) is loopback:
// 127.0.0.0/8 or ::1.
inline bool IsLoopbackAddress(const std::string& host) { return host.compare(0, 4, "127.") == 0 || host == "::1"; }

}  // namespace netserve

#endif
