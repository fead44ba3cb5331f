// Reaching devices through the library: NAT information, STUN, DDNS, and QUORVA_Connect in
// every mode against the simulator's device services, the tunnel stand-in learning its peers
// from the simulator. "Ports..." cases open tunnels on the library's fixed local ports.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "SimFixture.h"
#include "varro_sim.h"

namespace simtest {
namespace {

// Sends `request` to 127.0.0.1:port and reads until the peer closes or `until` arrived.
std::string Exchange(unsigned int port, const std::string& request, const std::string& until) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buf[4096];
        ssize_t n;
        while (reply.find(until) == std::string::npos && (n = ::recv(fd, buf, sizeof(buf), 0)) > 0)
            reply.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return reply;
}

std::string HttpPage(unsigned int port) {
    return Request("GET", "http://127.0.0.1:" + std::to_string(port) + "/").body;
}

std::string RtspOptions(unsigned int port) {
    return Exchange(port, "OPTIONS rtsp://127.0.0.1/ RTSP/1.0\r\nCSeq: 7\r\n\r\n", "\r\n\r\n");
}

// The library asks STUN on the fixed port 4000 of the device's STUN address: each test
// process takes a loopback address of its own (from its pid), clear of any STUN server on
// 127.0.0.1 and of the cases running beside it.
std::string StunAddress() {
    const unsigned pid = static_cast<unsigned>(::getpid());
    return "127." + std::to_string(1 + ((pid >> 16) & 63)) + "." + std::to_string((pid >> 8) & 255) + "." +
           std::to_string(pid & 255);
}

class ConnectSimTest : public SimTest {
protected:
    ConnectSimTest() : SimTest({"--stun", StunAddress() + ":4000"}) {}
    void SetUp() override {
        SimTest::SetUp();
        if (HasFatalFailure()) return;
        Json state = m_sim.state();
        cJSON* device = nullptr;
        cJSON_ArrayForEach(device, cJSON_GetObjectItemCaseSensitive(state.get(), "devices")) {
            cJSON* nat = cJSON_GetObjectItemCaseSensitive(device, "nat");
            if (nat != nullptr) cJSON_ReplaceItemInObject(nat, "stunIp", cJSON_CreateString(StunAddress().c_str()));
        }
        ASSERT_TRUE(m_sim.putState(state.get()));
        resetTunnels();
        ASSERT_EQ(VarroSim_UseService(m_sim.url().c_str()), 0);
        m_login = alice();
        ASSERT_NE(m_login, nullptr);
    }
    void TearDown() override {
        VarroSim_UseService(nullptr);
        SimTest::TearDown();
    }
    // The simulator's STUN answers Binding Requests only, without the NAT behaviour discovery
    // the tunnel library's probes measure with: the NAT type is scripted ("open").
    static void resetTunnels() {
        VarroSim_Reset();
        VarroSim_SetProbeDefault(VARRO_SIM_PROBE, VARRO_NAT_TYPE_OPEN);
        VarroSim_SetProbeDefault(VARRO_SIM_PROBE_V1, VARRO_NAT_TYPE_OPEN);
    }
    bool natInfo(const char* device) { return QUORVA_GetDeviceNatInfo(m_login, device, 0, 0, &m_nat) == 1; }
    void* connect(const char* device, unsigned int mode) {
        if (!natInfo(device)) return nullptr;
        return QUORVA_Connect(m_login, device, mode, 0, 0, &m_nat, &m_info);
    }
    void* m_login = nullptr;
    QUORVA_DEV_NAT_INFO_S m_nat{};
    QUORVA_CONNECT_INFO_S m_info{};
};

TEST_F(ConnectSimTest, NatInformationNamesTheDevicesServices) {
    ASSERT_TRUE(natInfo("alice-nvr-1")) << QUORVA_GetLastError();
    EXPECT_STREQ(m_nat.szDeviceSN, "QV1000000001");
    EXPECT_STREQ(m_nat.szLocalIP, "192.168.1.10");
    EXPECT_EQ(std::string(m_nat.szStunIP), StunAddress());
    EXPECT_STREQ(m_nat.szOnlineStatus, "true");
    EXPECT_EQ(m_nat.adwLocalPort[QUORVA_NAT_PORT_HTTP], 80u);
    EXPECT_EQ(m_nat.adwLocalPort[QUORVA_NAT_PORT_SDK], 8000u);
    EXPECT_EQ(m_nat.adwNatPort[QUORVA_NAT_PORT_SDK], 18000u);
    // The mapped HTTP and RTSP ports are the simulator's own services of the device.
    EXPECT_NE(HttpPage(m_nat.adwNatPort[QUORVA_NAT_PORT_HTTP]).find("Front office NVR"), std::string::npos);
    EXPECT_NE(RtspOptions(m_nat.adwNatPort[QUORVA_NAT_PORT_RTSP]).find("RTSP/1.0 200 OK\r\nCSeq: 7"),
              std::string::npos);
    EXPECT_EQ(QUORVA_GetDeviceNatInfo(m_login, "bob-cam-1", 0, 0, &m_nat), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NO_DATA);
}

TEST_F(ConnectSimTest, PresetLoginRenewsOnUnauthorizedNatQuery) {
    ASSERT_EQ(QUORVA_SetClientID("phone-3"), 1);
    void* p = preset();
    ASSERT_NE(p, nullptr);
    QUORVA_NO_ACCOUNT_INFO_S bind{};
    Put(bind.szDeviceSN, "QV9000000001");
    ASSERT_EQ(QUORVA_NoAccountBinding(p, &bind), 1) << QUORVA_GetLastError();
    ASSERT_EQ(m_sim.admin("POST", "/_sim/users/noaccount_default/expire").status, 200);
    ASSERT_EQ(QUORVA_GetDeviceNatInfo(p, "spare-cam", 0, 0, &m_nat), 1) << QUORVA_GetLastError();
    EXPECT_STREQ(m_nat.szDeviceSN, "QV9000000001");
    EXPECT_EQ(journalPaths(), (std::vector<std::string>{"Register", "UpdateNoAccountDevInfo", "/v6/m/spare-cam",
                                                        "UpdateNoAccount", "/v6/m/spare-cam"}));
}

TEST_F(ConnectSimTest, StunAndDdns) {
    char ip[QUORVA_IP_ADDR_LEN] = {0};
    unsigned int port = 0;
    ASSERT_EQ(QUORVA_GetNatIP(m_login, StunAddress().c_str(), ip, &port), 1) << QUORVA_GetLastError();
    EXPECT_STREQ(ip, "127.0.0.1");
    EXPECT_NE(port, 0u);

    char domainIp[QUORVA_TEXT_LEN] = {0};
    unsigned int domainPort = 0;
    const std::string ddns = m_sim.url() + "/ddns";
    ASSERT_EQ(QUORVA_GetDDNSInfo(ddns.c_str(), "front-office.ddns.example", "x", domainIp, &domainPort), 1)
        << QUORVA_GetLastError();
    EXPECT_STREQ(domainIp, "203.0.113.20");
    EXPECT_EQ(domainPort, 8000u);
    EXPECT_EQ(QUORVA_GetDDNSInfo(ddns.c_str(), "unknown.example", "x", domainIp, &domainPort), 0);
}

TEST_F(ConnectSimTest, DirectModesUseTheDevicesAddressesAndPorts) {
    void* local = connect("alice-nvr-1", QUORVA_CONNECT_MODE_LOCAL);
    ASSERT_NE(local, nullptr) << QUORVA_GetLastError();
    EXPECT_STREQ(m_info.szIP, "192.168.1.10");
    EXPECT_EQ(m_info.dwHttpPort, 80u);
    EXPECT_EQ(m_info.dwRtspPort, 554u);
    EXPECT_STREQ(m_info.szClientPublicIP, "127.0.0.1");  // as the simulator's STUN saw it
    EXPECT_EQ(QUORVA_Disconnect(local), 1);

    void* nat = connect("alice-nvr-1", QUORVA_CONNECT_MODE_NAT);
    ASSERT_NE(nat, nullptr) << QUORVA_GetLastError();
    EXPECT_EQ(m_info.dwActualConnectMode, 2u);
    EXPECT_STREQ(m_info.szIP, "127.0.0.1");
    EXPECT_NE(HttpPage(m_info.dwHttpPort).find("Front office NVR"), std::string::npos);
    EXPECT_EQ(QUORVA_Disconnect(nat), 1);
}

TEST_F(ConnectSimTest, OfflineDeviceIsNotConnected) {
    ASSERT_EQ(m_sim.admin("POST", "/_sim/devices/alice-nvr-1/offline").status, 200);
    EXPECT_EQ(connect("alice-nvr-1", QUORVA_CONNECT_MODE_NAT), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_CONNECT_FAIL);
    EXPECT_STREQ(m_nat.szOnlineStatus, "false");
}

// The fixture refuses hole punching to the warehouse camera and accepts the relay: the
// automatic mode falls back to the relay and the tunnel reaches the device's services.
TEST_F(ConnectSimTest, PortsAutoModeFallsBackToRelayWhenHolePunchingIsRefused) {
    void* conn = connect("alice-cam-2", QUORVA_CONNECT_MODE_AUTO);
    ASSERT_NE(conn, nullptr) << QUORVA_GetLastError();
    EXPECT_EQ(m_info.dwActualConnectMode, 4u);
    EXPECT_STREQ(m_info.szIP, "127.0.0.1");
    EXPECT_NE(HttpPage(m_info.dwHttpPort).find("QV1000000002"), std::string::npos);
    EXPECT_NE(RtspOptions(m_info.dwRtspPort).find("RTSP/1.0 200 OK"), std::string::npos);
    EXPECT_EQ(QUORVA_Disconnect(conn), 1);

    EXPECT_EQ(connect("alice-cam-2", QUORVA_CONNECT_MODE_BURROW), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_CONNECT_FAIL);
}

// The stand-in finds the simulator through the environment as well; a device taken offline
// after its NAT information was read fails in the tunnel.
TEST_F(ConnectSimTest, PortsHolePunchingAndRelayThroughTheEnvironmentsService) {
    VarroSim_UseService(nullptr);
    ASSERT_EQ(setenv("VARRO_SIM_SERVICE", m_sim.url().c_str(), 1), 0);
    resetTunnels();
    void* conn = connect("alice-nvr-1", QUORVA_CONNECT_MODE_BURROW);
    unsetenv("VARRO_SIM_SERVICE");
    ASSERT_NE(conn, nullptr) << QUORVA_GetLastError();
    EXPECT_EQ(m_info.dwActualConnectMode, 5u);
    EXPECT_NE(HttpPage(m_info.dwHttpPort).find("Front office NVR"), std::string::npos);
    EXPECT_EQ(QUORVA_Disconnect(conn), 1);

    ASSERT_TRUE(natInfo("alice-nvr-1"));
    ASSERT_EQ(m_sim.admin("POST", "/_sim/devices/alice-nvr-1/offline").status, 200);
    EXPECT_EQ(QUORVA_Connect(m_login, "alice-nvr-1", QUORVA_CONNECT_MODE_RELAY, 0, 0, &m_nat, &m_info), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_CONNECT_FAIL);
}

}  // namespace
}  // namespace simtest
