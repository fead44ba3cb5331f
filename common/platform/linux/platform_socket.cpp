#include "platform_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/time.h>
#include <unistd.h>

namespace ns_Zantor {
namespace netsock {

bool Startup() { return true; }

SocketHandle Open(int family, int type, int protocol, bool bNonBlocking) {
    return ::socket(family, type | SOCK_CLOEXEC | (bNonBlocking ? SOCK_NONBLOCK : 0), protocol);
}

void Close(SocketHandle s) {
    if (s >= 0) ::close(s);
}

bool SetBlocking(SocketHandle s, bool bBlocking) {
    const int flags = ::fcntl(s, F_GETFL, 0);
    return flags >= 0 && ::fcntl(s, F_SETFL, bBlocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

void AllowRebind(SocketHandle s) {
    const int one = 1;
    (void)::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
}

void SetReceiveTimeout(SocketHandle s, int timeoutMs) {
    const timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    (void)::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
}

SocketHandle Accept(SocketHandle listener, sockaddr* pAddr, socklen_t* pLen) {
    return ::accept4(listener, pAddr, pLen, SOCK_CLOEXEC);
}

void ShutdownSend(SocketHandle s) { ::shutdown(s, SHUT_WR); }
void ShutdownBoth(SocketHandle s) { ::shutdown(s, SHUT_RDWR); }

long Send(SocketHandle s, const void* pData, size_t len) { return ::send(s, pData, len, MSG_NOSIGNAL); }
long Recv(SocketHandle s, void* pBuf, size_t len) { return ::recv(s, pBuf, len, 0); }
long SendNow(SocketHandle s, const void* pData, size_t len) {
    return ::send(s, pData, len, MSG_NOSIGNAL | MSG_DONTWAIT);
}
long RecvNow(SocketHandle s, void* pBuf, size_t len) { return ::recv(s, pBuf, len, MSG_DONTWAIT); }

int HoldSpare() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

void ReleaseSpare(int spare) {
    if (spare >= 0) ::close(spare);
}

long RecvDatagram(SocketHandle s, void* pBuf, size_t len, bool* pbTruncated) {
    // MSG_TRUNC reports the datagram's real length.
    const ssize_t n = ::recv(s, pBuf, len, MSG_TRUNC | MSG_DONTWAIT);
    *pbTruncated = n > 0 && static_cast<size_t>(n) > len;
    return n;
}

int Poll(PollEntry* pEntries, size_t count, int timeoutMs) {
    return ::poll(pEntries, static_cast<nfds_t>(count), timeoutMs);
}

SockErr LastError() {
    switch (errno) {
        case 0:
            return SockErr::None;
        case EINTR:
            return SockErr::Interrupted;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            return SockErr::WouldBlock;
        case EINPROGRESS:
            return SockErr::InProgress;
        case ECONNREFUSED:
            return SockErr::Refused;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            return SockErr::NoResources;
        default:
            return SockErr::Other;
    }
}

bool OpenWakePair(SocketHandle (&pair)[2]) { return ::pipe2(pair, O_CLOEXEC | O_NONBLOCK) == 0; }

void SignalWake(SocketHandle writeEnd) {
    const char byte = 1;
    while (::write(writeEnd, &byte, 1) < 0 && errno == EINTR) {
    }
}

void CloseWakePair(SocketHandle (&pair)[2]) {
    ::close(pair[0]);
    ::close(pair[1]);
}

bool RandomBytes(void* p, size_t n) {
    auto* pb = static_cast<unsigned char*>(p);
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::getrandom(pb + done, n - done, 0);
        if (r > 0) {
            done += static_cast<size_t>(r);
        } else if (r < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

}  // namespace netsock
}  // namespace ns_Zantor
