// The socket calls that read the same over BSD sockets and Winsock.
#include "platform_socket.h"

namespace ns_Zantor {
namespace netsock {

bool Bind(SocketHandle s, const sockaddr* pAddr, size_t len) {
    return ::bind(s, pAddr, static_cast<socklen_t>(len)) == 0;
}

bool Listen(SocketHandle s, int backlog) { return ::listen(s, backlog) == 0; }

bool Connect(SocketHandle s, const sockaddr* pAddr, size_t len) {
    return ::connect(s, pAddr, static_cast<socklen_t>(len)) == 0;
}

bool Connected(SocketHandle s) {
    int err = 0;
    socklen_t len = sizeof(err);
    return ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) == 0 && err == 0;
}

bool ParseAddress(int family, const char* pszText, void* pAddr) { return ::inet_pton(family, pszText, pAddr) == 1; }

bool FormatAddress(int family, const void* pAddr, char* buf, size_t len) {
    return ::inet_ntop(family, pAddr, buf, static_cast<socklen_t>(len)) != nullptr;
}

AddressList::AddressList(const char* pszHost, const char* pszService, const addrinfo& hints) {
    if (::getaddrinfo(pszHost, pszService, &hints, &m_pList) != 0) m_pList = nullptr;
}

AddressList::~AddressList() {
    if (m_pList != nullptr) ::freeaddrinfo(m_pList);
}

}  // namespace netsock
}  // namespace ns_Zantor
