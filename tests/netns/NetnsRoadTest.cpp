// The library on a host behind a real NAT (tests/netns/topology.sh), talking to the simulated
// cloud behind nginx and to coturn on the public side. run.sh starts this program inside the
// host's namespace with the topology's addresses in the environment; it is no test of its own.
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "NetT2U.h"
#include "QuorvaSDK.h"
#include "http.h"
#include "varro_sim.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

// The topology's addresses (topology.sh's env) and what this case expects.
struct Topology {
    std::string cloud = Env("QUORVA_NETNS_CLOUD");               // nginx in front of the simulator
    std::string staticCloud = Env("QUORVA_NETNS_STATIC_CLOUD");  // nginx's pre-compressed list
    std::string stun = Env("QUORVA_NETNS_PUBLIC");               // coturn, and the simulator's host
    std::string natOut = Env("QUORVA_NETNS_NAT_OUT");
    std::string hostIp = Env("QUORVA_NETNS_HOST_IP");
    std::string natNs = Env("QUORVA_NETNS_NAT_NS");
    std::string kind = Env("QUORVA_NETNS_KIND");
    std::string stateDir = Env("QUORVA_NETNS_STATE");
    std::string control = Env("QUORVA_NETNS_CONTROL");  // "topology.sh" path, name
    int expectedType = std::atoi(Env("QUORVA_NETNS_EXPECT_TYPE").c_str());
};

const Topology& Net() {
    static const Topology t;
    return t;
}

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

size_t ThreadCount() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

void* Login(const char* user, const char* password) {
    QUORVA_ACCOUNT_INFO_S acc{};
    std::snprintf(acc.szUrl, sizeof(acc.szUrl), "%s", Net().cloud.c_str());
    std::snprintf(acc.szUserName, sizeof(acc.szUserName), "%s", user);
    std::snprintf(acc.szPassword, sizeof(acc.szPassword), "%s", password);
    return QUORVA_Login(&acc);
}

// Devices of a full list, or -1 with the last error in *pdwError.
long CountDevices(void* login, unsigned int* pdwError = nullptr) {
    void* find = QUORVA_FindCloudDevList(login);
    if (find == nullptr) {
        if (pdwError != nullptr) *pdwError = QUORVA_GetLastError();
        return -1;
    }
    long n = 0;
    QUORVA_CLOUD_DEV_INFO_S dev{};
    while (QUORVA_FindNextDevInfo(find, &dev) == 1) ++n;
    QUORVA_FindCloseDevList(find);
    return n;
}

class NetnsRoad : public ::testing::Test {
protected:
    void SetUp() override {
        if (Net().cloud.empty()) GTEST_SKIP() << "not inside a topology of tests/netns/topology.sh (run.sh starts it)";
        VarroSim_Reset();
        ASSERT_EQ(QUORVA_Init(), 1);
    }
    void TearDown() override {
        QUORVA_Cleanup();
        VarroSim_Reset();
    }
    qtest::LogCapture m_log;
};

// The address coturn saw is the NAT's outside one, with the port the NAT mapped the exchange
// to (its connection tracking names it), not the host's.
TEST_F(NetnsRoad, PublicAddressIsTheNatsOutside) {
    void* login = Login("alice", "alice-pass");
    ASSERT_NE(login, nullptr) << QUORVA_GetLastError();
    char ip[QUORVA_IP_ADDR_LEN] = {0};
    unsigned int port = 0;
    ASSERT_EQ(QUORVA_GetNatIP(login, Net().stun.c_str(), ip, &port), 1) << QUORVA_GetLastError();
    if (Net().kind == "none") {
        EXPECT_EQ(ip, Net().hostIp);
    } else {
        EXPECT_EQ(ip, Net().natOut);
        EXPECT_NE(ip, Net().hostIp);
        // "src=HOST dst=STUN sport=S dport=4000 src=STUN dst=NAT_OUT sport=4000 dport=MAPPED"
        const std::string table = Output("ip netns exec " + Net().natNs + " cat /proc/net/nf_conntrack");
        const std::string reply =
            "src=" + Net().stun + " dst=" + Net().natOut + " sport=4000 dport=" + std::to_string(port) + " ";
        std::istringstream lines(table);
        std::string line;
        bool found = false;
        while (std::getline(lines, line)) {
            found = found || (line.find(" udp ") != std::string::npos &&
                              line.find("src=" + Net().hostIp + " dst=" + Net().stun) != std::string::npos &&
                              line.find(reply) != std::string::npos);
        }
        EXPECT_TRUE(found) << "no mapping to " << Net().natOut << ":" << port << " in\n" << table;
    }
    std::printf("public address %s:%u (%s NAT)\n", ip, port, Net().kind.c_str());
    EXPECT_EQ(QUORVA_Logout(login), 1);
}

// Both probes classify the NAT by measuring it; the SDK passes the type on.
TEST_F(NetnsRoad, NatTypeIsMeasured) {
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Varro_ProbeForNATType(Net().stun.c_str()), Net().expectedType);
    const double probe = SecondsSince(start);
    EXPECT_EQ(Varro_ProbeForNATTypeV1(Net().stun.c_str()), Net().expectedType);
    uint32_t dwType = 77;
    EXPECT_EQ(
        ns_Zantor::CNetT2U::NetT2U_GetNATType("https://cloud.netns.test", &dwType, {{"cloud.netns.test", Net().stun}}),
        0);
    EXPECT_EQ(dwType, static_cast<uint32_t>(Net().expectedType));
    std::printf("NAT type %d behind the %s NAT, probe %.2f s\n", Net().expectedType, Net().kind.c_str(), probe);
}

// The demo's road: login, the device list, NAT information and the public address, a tunnel
// whose hole punching fails and whose relay forwards to the device's page, live streams,
// recordings, logout.
TEST_F(NetnsRoad, WholeRoad) {
    const Clock::time_point start = Clock::now();
    void* login = Login("alice", "alice-pass");
    ASSERT_NE(login, nullptr) << QUORVA_GetLastError();
    EXPECT_EQ(CountDevices(login), 2);

    QUORVA_DEV_NAT_INFO_S nat{};
    ASSERT_EQ(QUORVA_GetDeviceNatInfo(login, "alice-cam-2", 0, 0, &nat), 1) << QUORVA_GetLastError();
    EXPECT_EQ(std::string(nat.szStunIP), Net().stun);
    EXPECT_STREQ(nat.szDeviceSN, "QV1000000002");

    // The tunnel's relay reaches the device's services on the public side through the NAT.
    ASSERT_EQ(
        VarroSim_AddDevice("QV1000000002", "peer-QV1000000002", Net().stun.c_str(), 18080, Net().stun.c_str(), 18554),
        0);
    ASSERT_EQ(VarroSim_SetConnectOutcome(VARRO_SIM_V6, 1, VARRO_SIM_FAILED, 0), 0);
    QUORVA_CONNECT_INFO_S conn{};
    void* device = QUORVA_Connect(login, "alice-cam-2", QUORVA_CONNECT_MODE_AUTO, 0, 0, &nat, &conn);
    ASSERT_NE(device, nullptr) << QUORVA_GetLastError();
    EXPECT_EQ(conn.dwActualConnectMode, 4u);
    EXPECT_EQ(std::string(conn.szClientPublicIP), Net().kind == "none" ? Net().hostIp : Net().natOut);
    EXPECT_TRUE(m_log.contains("LocalNatType[" + std::to_string(Net().expectedType) + "]"));
    std::string page;
    EXPECT_EQ(
        ns_Zantor::CHttp::httpGetByAuth("http://127.0.0.1:" + std::to_string(conn.dwHttpPort) + "/", nullptr, page), 0);
    EXPECT_NE(page.find("QV1000000002"), std::string::npos) << page;
    EXPECT_EQ(QUORVA_Disconnect(device), 1);

    char liveId[QUORVA_TEXT_LEN] = {0};
    unsigned int mode = 0;
    ASSERT_EQ(QUORVA_GetLiveID(login, 1, 0, 0, 0, "QV1000000001", liveId, &mode), 1) << QUORVA_GetLastError();
    char url[QUORVA_TEXT_LEN] = {0};
    EXPECT_EQ(QUORVA_GetRtmpUrl(login, liveId, 0, url), 1) << QUORVA_GetLastError();
    char request[QUORVA_TEXT_LEN] = {0};
    ASSERT_EQ(QUORVA_StartPullStream(login, liveId, "netns-client", request), 1) << QUORVA_GetLastError();
    EXPECT_EQ(QUORVA_StopPullStream(login, liveId, request), 1) << QUORVA_GetLastError();

    QUORVA_FIND_VIDEO_TIME_COND_S cond{1, 1699920000.0, 1700006400.0};
    void* blocks = QUORVA_FindVideoTimeList(login, &cond, "QV1000000001");
    ASSERT_NE(blocks, nullptr) << QUORVA_GetLastError();
    QUORVA_VIDEO_TIME_BLOCK_S block{};
    int count = 0;
    while (QUORVA_FindNextVideoTime(blocks, &block) == 1) ++count;
    EXPECT_EQ(count, 2);
    EXPECT_EQ(QUORVA_FindCloseVideoTimeList(blocks), 1);
    char m3u8[4096] = {0};
    QUORVA_VIDEO_M3U8_INFO_S playlist{0, 0, 0, sizeof(m3u8), m3u8};
    QUORVA_FIND_VIDEO_TIME_COND_S window{1, 1699990000.0, 1699990030.0};
    EXPECT_EQ(QUORVA_GetVideoM3u8Info(login, &window, "QV1000000001", &playlist), 1) << QUORVA_GetLastError();
    EXPECT_NE(std::string(m3u8).find("#EXTM3U"), std::string::npos) << m3u8;
    EXPECT_EQ(QUORVA_Logout(login), 1);
    std::printf("whole road %.2f s\n", SecondsSince(start));
}

// Lists travel compressed: nginx gzips the simulator's 10 000-device list, and sends its
// pre-compressed list compressed whatever the request asks.
TEST_F(NetnsRoad, LargeListsArriveCompressed) {
    void* big = Login("big", "big-pass");
    ASSERT_NE(big, nullptr) << QUORVA_GetLastError();
    Clock::time_point start = Clock::now();
    EXPECT_EQ(CountDevices(big), 10000) << QUORVA_GetLastError();
    std::printf("10 000-device list from the simulator through nginx (gzip): %.2f s\n", SecondsSince(start));
    EXPECT_EQ(QUORVA_Logout(big), 1);

    void* fixed = Login("static", "static-pass");
    ASSERT_NE(fixed, nullptr) << QUORVA_GetLastError();
    start = Clock::now();
    EXPECT_EQ(CountDevices(fixed), 10000) << QUORVA_GetLastError();
    std::printf("10 000-device pre-compressed list (gzip_static always): %.2f s\n", SecondsSince(start));
    EXPECT_EQ(QUORVA_Logout(fixed), 1);

    // What nginx sent: far fewer bytes than the lists hold.
    std::ifstream log(Net().stateDir + "/nginx-access.log");
    std::string line;
    long lastList = 0;
    while (std::getline(log, line)) {
        if (line.find("\"GET /v2/m HTTP/1.1\" 200 ") == std::string::npos) continue;
        lastList = std::atol(line.substr(line.find("\" 200 ") + 6).c_str());
        EXPECT_LT(lastList, 400000) << line;
    }
    EXPECT_GT(lastList, 0);
}

// With the NAT forwarding nothing, every call fails with its code within its limits and no
// thread is left behind.
TEST_F(NetnsRoad, TotalLossFailsEachCallInItsTime) {
    const size_t threadsBefore = ThreadCount();
    void* login = Login("alice", "alice-pass");
    ASSERT_NE(login, nullptr) << QUORVA_GetLastError();
    QUORVA_DEV_NAT_INFO_S nat{};
    ASSERT_EQ(QUORVA_GetDeviceNatInfo(login, "alice-cam-2", 0, 0, &nat), 1) << QUORVA_GetLastError();
    ASSERT_EQ(std::system((Net().control + " on").c_str()), 0);

    struct Step {
        const char* what;
        unsigned int code;  // last error
        double limit;       // seconds: the documented limit, and the retransmissions' end
    };
    const auto timed = [](const Step& step, const auto& call) {
        const Clock::time_point start = Clock::now();
        const unsigned int code = call();
        const double took = SecondsSince(start);
        std::printf("%-28s -> %u after %.2f s\n", step.what, code, took);
        EXPECT_EQ(code, step.code) << step.what;
        EXPECT_LT(took, step.limit + 2.0) << step.what;  // it gave up, and did not hang
    };
    timed({"QUORVA_FindCloudDevList", QUORVA_ERR_TIMEOUT, 10}, [&] {
        unsigned int err = 0;
        return CountDevices(login, &err) < 0 ? err : 0u;
    });
    timed({"QUORVA_GetDeviceNatInfo", QUORVA_ERR_HTTP_GET_FAIL, 10}, [&] {
        QUORVA_DEV_NAT_INFO_S again{};
        return QUORVA_GetDeviceNatInfo(login, "alice-cam-2", 0, 0, &again) == 1 ? 0u : QUORVA_GetLastError();
    });
    timed({"QUORVA_GetNatIP", QUORVA_ERR_T2U_FAIL, 5}, [&] {
        char ip[QUORVA_IP_ADDR_LEN] = {0};
        unsigned int port = 0;
        return QUORVA_GetNatIP(login, Net().stun.c_str(), ip, &port) == 1 ? 0u : QUORVA_GetLastError();
    });
    EXPECT_TRUE(
        m_log.contains("Stun exchange fail reason : time-out, no reply, server : " + Net().stun + ", port : 4000"));
    timed({"Varro_ProbeForNATType: blocked", VARRO_NAT_TYPE_BLOCKED, 2},
          [&] { return static_cast<unsigned int>(Varro_ProbeForNATType(Net().stun.c_str())); });
    timed({"QUORVA_Connect", QUORVA_ERR_CONNECT_FAIL, 5}, [&] {
        QUORVA_CONNECT_INFO_S conn{};
        void* device = QUORVA_Connect(login, "alice-cam-2", QUORVA_CONNECT_MODE_AUTO, 0, 0, &nat, &conn);
        if (device != nullptr) QUORVA_Disconnect(device);
        return device != nullptr ? 0u : QUORVA_GetLastError();
    });
    timed({"QUORVA_Login", QUORVA_ERR_TIMEOUT, 10}, [&] {
        void* again = Login("alice", "alice-pass");
        if (again != nullptr) QUORVA_Logout(again);
        return again != nullptr ? 0u : QUORVA_GetLastError();
    });
    EXPECT_EQ(QUORVA_Logout(login), 1);
    EXPECT_EQ(std::system((Net().control + " off").c_str()), 0);
    EXPECT_EQ(ThreadCount(), threadsBefore);
}

}  // namespace
