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

bool ResolveIPv4(const char* pszHost, in_addr* pstOut) {
    if (pszHost == nullptr || *pszHost == '\0' || pstOut == nullptr) return false;
    if (ParseAddress(AF_INET, pszHost, pstOut)) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    const AddressList found(pszHost, nullptr, hints);
    for (const addrinfo* ai = found.first(); ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            *pstOut = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr;
            return true;
        }
    }
    return false;
}

}  // namespace netsock
}  // namespace ns_Zantor
