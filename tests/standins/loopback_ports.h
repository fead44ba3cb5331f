// Ephemeral loopback ports for the stand-ins' tests.
#ifndef QUORVA_TESTS_STANDINS_LOOPBACK_PORTS_H
#define QUORVA_TESTS_STANDINS_LOOPBACK_PORTS_H

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace standin_test {

// A socket of `type` bound to a port the system picks on `address` (host order), its port in
// *pPort; -1 when it cannot be bound.
inline int bindEphemeral(int type, uint16_t* pPort, uint32_t address = INADDR_LOOPBACK) {
    int fd = socket(AF_INET, type, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(address);
    socklen_t len = sizeof(addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(fd);
        return -1;
    }
    if (pPort != nullptr) *pPort = ntohs(addr.sin_port);
    return fd;
}

// A loopback port of `type` that was free a moment ago (0 when none could be had).
inline uint16_t freeLoopbackPort(int type) {
    uint16_t port = 0;
    int fd = bindEphemeral(type, &port);
    if (fd >= 0) close(fd);
    return port;
}

}  // namespace standin_test

#endif
