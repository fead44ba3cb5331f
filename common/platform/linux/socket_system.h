// BSD sockets: descriptors and poll(2).
#ifndef QUORVA_PLATFORM_SOCKET_SYSTEM_H
#define QUORVA_PLATFORM_SOCKET_SYSTEM_H

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace ns_Zantor {
namespace netsock {
using SocketHandle = int;
using PollEntry = pollfd;
constexpr SocketHandle kInvalidSocket = -1;
// Poll events that report the peer's end of the connection.
constexpr short kPollPeerClosed = POLLRDHUP;
}  // namespace netsock
}  // namespace ns_Zantor

#endif
