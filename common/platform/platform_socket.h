// Sockets as the stand-ins, the tunnel wrapper and the test servers use them, over BSD sockets
// or Winsock: the handle type and the system headers come from the build's socket_system.h.
// Every socket is opened close-on-exec (not inherited); sends never raise SIGPIPE.
#ifndef QUORVA_PLATFORM_SOCKET_H
#define QUORVA_PLATFORM_SOCKET_H

#include <cstddef>

#include "socket_system.h"

namespace ns_Zantor {
namespace netsock {

// Why the last socket call of this thread failed, as far as the callers tell causes apart.
enum class SockErr { None, Interrupted, WouldBlock, InProgress, Refused, NoResources, Other };

// Once per process before any other call (Winsock's WSAStartup); true when sockets work.
bool Startup();
SocketHandle Open(int family, int type, int protocol, bool bNonBlocking = false);
void Close(SocketHandle s);
bool SetBlocking(SocketHandle s, bool bBlocking);
// Before bind: the port may be taken again while old connections sit in TIME_WAIT, while a
// port another socket is bound to still fails (SO_REUSEADDR here, SO_EXCLUSIVEADDRUSE on
// Windows, whose SO_REUSEADDR would let two sockets share a port).
void AllowRebind(SocketHandle s);
// Receives on a blocking socket give up after timeoutMs.
void SetReceiveTimeout(SocketHandle s, int timeoutMs);
// bind() and listen(); true when done.
bool Bind(SocketHandle s, const sockaddr* pAddr, size_t len);
bool Listen(SocketHandle s, int backlog);
// connect(); true when connected at once. A non-blocking socket fails with LastError()
// InProgress or WouldBlock while it connects: once it polls writable, Connected tells.
bool Connect(SocketHandle s, const sockaddr* pAddr, size_t len);
bool Connected(SocketHandle s);
// A numeric address of the family (AF_INET: in_addr, AF_INET6: in6_addr) from its text, and
// back into buf (terminated); false when the text is no such address or buf is too short.
bool ParseAddress(int family, const char* pszText, void* pAddr);
bool FormatAddress(int family, const void* pAddr, char* buf, size_t len);
// What a host and service resolve to (getaddrinfo with the hints), freed with the object;
// first() is nullptr when they do not resolve.
class AddressList {
public:
    AddressList(const char* pszHost, const char* pszService, const addrinfo& hints);
    ~AddressList();
    AddressList(const AddressList&) = delete;
    AddressList& operator=(const AddressList&) = delete;
    const addrinfo* first() const { return m_pList; }

private:
    addrinfo* m_pList = nullptr;
};
// accept() of a close-on-exec, blocking socket (the peer's address into pAddr when given);
// kInvalidSocket on failure.
SocketHandle Accept(SocketHandle listener, sockaddr* pAddr = nullptr, socklen_t* pLen = nullptr);
// Shutdown of the sending direction, or of both.
void ShutdownSend(SocketHandle s);
void ShutdownBoth(SocketHandle s);
long Send(SocketHandle s, const void* pData, size_t len);
// A send and a receive that never wait (on Windows: made where they cannot block anyway, a
// fresh socket's first bytes, a receive after poll said readable).
long SendNow(SocketHandle s, const void* pData, size_t len);
long RecvNow(SocketHandle s, void* pBuf, size_t len);
// A descriptor held back so that one can be given up when a process runs out of them (-1
// where the system has no such limit); ReleaseSpare gives it up.
int HoldSpare();
void ReleaseSpare(int spare);
long Recv(SocketHandle s, void* pBuf, size_t len);
// A datagram into the buffer; *pbTruncated when it did not fit (its bytes are then lost).
long RecvDatagram(SocketHandle s, void* pBuf, size_t len, bool* pbTruncated);
int Poll(PollEntry* pEntries, size_t count, int timeoutMs);
SockErr LastError();
// A wake-up channel a poll loop watches beside its sockets: [0] to poll and drain, [1] to
// signal. Non-blocking at both ends.
bool OpenWakePair(SocketHandle (&pair)[2]);
void SignalWake(SocketHandle writeEnd);
void CloseWakePair(SocketHandle (&pair)[2]);
// The first IPv4 address of a dotted literal or a host name (the system's resolver; after
// Startup); false when there is none.
bool ResolveIPv4(const char* pszHost, in_addr* pstOut);
// Bytes from the system's random source; false when it fails.
bool RandomBytes(void* p, size_t n);

}  // namespace netsock
}  // namespace ns_Zantor

#endif
