// The reachable side of simulated devices: a small HTTP page and an RTSP stub per device that
// asks for them in its "services" member, listening on loopback (or the simulator's address).
#ifndef QUORVA_CLOUDSIM_DEVICE_SERVICES_H
#define QUORVA_CLOUDSIM_DEVICE_SERVICES_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <cjson/cJSON.h>

#include "TcpServer.h"

namespace cloudsim {

struct ServicePorts {
    uint16_t http = 0;  // 0: the device has no such service
    uint16_t rtsp = 0;
};

class DeviceServices {
public:
    // The services listen on the simulator's own address when it listens on an IPv4 address
    // off loopback (--allow-remote: hosts elsewhere reach its devices), else on 127.0.0.1.
    explicit DeviceServices(const std::string& listenHost = "127.0.0.1");
    const std::string& host() const { return m_host; }
    // Starts the services the state's devices ask for and stops the others; a device whose
    // services did not change keeps them (and their ports). A port that cannot be bound is
    // left out and reported on stderr.
    void restart(const cJSON* state);
    ServicePorts ports(const std::string& sn) const;

private:
    struct Running {
        std::unique_ptr<netserve::TcpServer> http;
        std::unique_ptr<netserve::TcpServer> rtsp;
        std::string config;  // the "services" member they were started from
    };
    std::string m_host;
    std::map<std::string, Running> m_running;  // by serial number
};

}  // namespace cloudsim

#endif
