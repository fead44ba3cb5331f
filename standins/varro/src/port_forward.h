// One forwarded local port: a loopback listener whose connections are each relayed both
// ways to a service address.
#ifndef VARRO_PORT_FORWARD_H
#define VARRO_PORT_FORWARD_H

#include "platform_socket.h"
#include "varro_core.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ns_Zantor {
namespace varro_core {

class PortForward {
public:
    // Listens on 127.0.0.1:port and starts relaying; nullptr when the port cannot be used.
    static std::unique_ptr<PortForward> open(uint16_t port, const ServiceAddr& target, const std::string& ruleName);

    ~PortForward();
    PortForward(const PortForward&) = delete;
    PortForward& operator=(const PortForward&) = delete;

    // Closes the listener and every relayed connection, and joins their threads.
    void stop();

    uint16_t port() const { return m_port; }

private:
    struct Connection {
        std::mutex mtx;          // guards the descriptors against stop() while the relay closes them
        netsock::SocketHandle clientFd = netsock::kInvalidSocket;
        netsock::SocketHandle serviceFd = netsock::kInvalidSocket;
        std::atomic<bool> done{false};
        std::thread thread;
    };

    PortForward(netsock::SocketHandle listenFd, netsock::SocketHandle (&wake)[2], uint16_t port,
                const ServiceAddr& target, const std::string& ruleName);

    void acceptLoop();
    void relay(Connection* pConn);
    netsock::SocketHandle connectService(Connection* pConn);
    void reapFinished();

    netsock::SocketHandle m_listenFd;
    // [0] readable once stop() has begun: every poll of this object watches it.
    netsock::SocketHandle m_wake[2];
    uint16_t m_port;
    ServiceAddr m_target;
    std::string m_ruleName;
    std::thread m_acceptThread;
    std::list<std::unique_ptr<Connection>> m_connections;  // accept thread only, until stop() joined it
    std::atomic<bool> m_stopped{false};
};

}  // namespace varro_core
}  // namespace ns_Zantor

#endif  // VARRO_PORT_FORWARD_H
