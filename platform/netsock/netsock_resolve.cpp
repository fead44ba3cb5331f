// Name resolution, the same over BSD sockets and Winsock.
#include "netsock.h"

#include <cstring>

namespace ns_Zantor {
namespace netsock {

bool ResolveIPv4(const char* pszHost, in_addr* pstOut) {
    if (pszHost == nullptr || *pszHost == '\0' || pstOut == nullptr) return false;
    if (inet_pton(AF_INET, pszHost, pstOut) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(pszHost, nullptr, &hints, &res) != 0 || res == nullptr) return false;
    bool found = false;
    for (addrinfo* ai = res; ai != nullptr && !found; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            std::memcpy(pstOut, &reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr, sizeof(*pstOut));
            found = true;
        }
    }
    freeaddrinfo(res);
    return found;
}

}  // namespace netsock
}  // namespace ns_Zantor
