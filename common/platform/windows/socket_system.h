// Winsock 2: SOCKET handles and WSAPoll.
#ifndef QUORVA_PLATFORM_SOCKET_SYSTEM_H
#define QUORVA_PLATFORM_SOCKET_SYSTEM_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

namespace ns_Zantor {
namespace netsock {
using SocketHandle = SOCKET;
using PollEntry = WSAPOLLFD;
constexpr SocketHandle kInvalidSocket = INVALID_SOCKET;
// WSAPoll reports the peer's end as POLLHUP without being asked (asking is an error).
constexpr short kPollPeerClosed = 0;
}  // namespace netsock
}  // namespace ns_Zantor

#endif
