#include "platform_socket.h"

#include <bcrypt.h>

namespace ns_Zantor {
namespace netsock {

bool Startup() {
    // Never paired with WSACleanup: sockets may be closed from static destructors.
    static const bool s_bStarted = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return s_bStarted;
}

SocketHandle Open(int family, int type, int protocol, bool bNonBlocking) {
    if (!Startup()) return kInvalidSocket;
    const SocketHandle s =
        ::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s != kInvalidSocket && bNonBlocking && !SetBlocking(s, false)) {
        ::closesocket(s);
        return kInvalidSocket;
    }
    return s;
}

void Close(SocketHandle s) {
    if (s != kInvalidSocket) ::closesocket(s);
}

bool SetBlocking(SocketHandle s, bool bBlocking) {
    u_long mode = bBlocking ? 0 : 1;
    return ::ioctlsocket(s, FIONBIO, &mode) == 0;
}

void AllowRebind(SocketHandle s) {
    const BOOL one = TRUE;
    (void)::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof(one));
}

void SetReceiveTimeout(SocketHandle s, int timeoutMs) {
    const DWORD ms = static_cast<DWORD>(timeoutMs);
    (void)::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof(ms));
}

SocketHandle Accept(SocketHandle listener, sockaddr* pAddr, socklen_t* pLen) {
    // A socket accepted from a non-blocking listener is non-blocking too: make it plain.
    const SocketHandle s = ::accept(listener, pAddr, pLen);
    if (s != kInvalidSocket) {
        ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
        SetBlocking(s, true);
    }
    return s;
}

void ShutdownSend(SocketHandle s) { ::shutdown(s, SD_SEND); }
void ShutdownBoth(SocketHandle s) { ::shutdown(s, SD_BOTH); }

long Send(SocketHandle s, const void* pData, size_t len) {
    const int n = len > 0x7fffffff ? 0x7fffffff : static_cast<int>(len);
    return ::send(s, static_cast<const char*>(pData), n, 0);
}

long Recv(SocketHandle s, void* pBuf, size_t len) {
    const int n = len > 0x7fffffff ? 0x7fffffff : static_cast<int>(len);
    return ::recv(s, static_cast<char*>(pBuf), n, 0);
}

long SendNow(SocketHandle s, const void* pData, size_t len) { return Send(s, pData, len); }
long RecvNow(SocketHandle s, void* pBuf, size_t len) { return Recv(s, pBuf, len); }

// Sockets are handles, without a per-process descriptor limit to keep one back from.
int HoldSpare() { return -1; }
void ReleaseSpare(int) {}

long RecvDatagram(SocketHandle s, void* pBuf, size_t len, bool* pbTruncated) {
    const long n = Recv(s, pBuf, len);
    // A datagram longer than the buffer fails with WSAEMSGSIZE, its start delivered.
    *pbTruncated = n < 0 && ::WSAGetLastError() == WSAEMSGSIZE;
    return *pbTruncated ? static_cast<long>(len) + 1 : n;
}

int Poll(PollEntry* pEntries, size_t count, int timeoutMs) {
    return ::WSAPoll(pEntries, static_cast<ULONG>(count), timeoutMs);
}

SockErr LastError() {
    switch (::WSAGetLastError()) {
        case 0:
            return SockErr::None;
        case WSAEINTR:
            return SockErr::Interrupted;
        case WSAEWOULDBLOCK:
            return SockErr::WouldBlock;
        case WSAEINPROGRESS:
            return SockErr::InProgress;
        case WSAECONNREFUSED:
        case WSAECONNRESET:  // an ICMP refusal of an earlier datagram shows up so on UDP
            return SockErr::Refused;
        case WSAEMFILE:
        case WSAENOBUFS:
            return SockErr::NoResources;
        default:
            return SockErr::Other;
    }
}

// Winsock polls only sockets: a UDP socket on loopback connected to itself stands in for a pipe.
bool OpenWakePair(SocketHandle (&pair)[2]) {
    const SocketHandle s = Open(AF_INET, SOCK_DGRAM, IPPROTO_UDP, true);
    if (s == kInvalidSocket) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof(addr);
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::connect(s, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        ::closesocket(s);
        return false;
    }
    pair[0] = s;
    pair[1] = s;
    return true;
}

void SignalWake(SocketHandle writeEnd) {
    const char byte = 1;
    (void)::send(writeEnd, &byte, 1, 0);
}

void CloseWakePair(SocketHandle (&pair)[2]) { ::closesocket(pair[0]); }

bool RandomBytes(void* p, size_t n) {
    return BCRYPT_SUCCESS(
        ::BCryptGenRandom(nullptr, static_cast<PUCHAR>(p), static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace netsock
}  // namespace ns_Zantor
