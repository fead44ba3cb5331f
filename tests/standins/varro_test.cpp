// Tunnel stand-in: clients, connect reports, forwarded ports relaying to real loopback
// HTTP servers, deletion, the scripted results and the call record.

#include "varro.h"
#include "varro_sim.h"
#include "varroclient.h"

#include "loopback_ports.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern "C" size_t standinClientSizeFromC(void);
extern "C" size_t standinClientPeerOffsetFromC(void);
extern "C" size_t standinParamSizeFromC(void);

namespace {

using namespace std::chrono_literals;

uint16_t freeTcpPort() { return standin_test::freeLoopbackPort(SOCK_STREAM); }

// Connected TCP socket to 127.0.0.1:port, or -1 with errno set.
int connectLoopback(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

bool refused(uint16_t port) {
    int fd = connectLoopback(port);
    if (fd >= 0) {
        close(fd);
        return false;
    }
    return errno == ECONNREFUSED;
}

std::string getBody(uint16_t port, const char* path = "/") {
    httplib::Client cli("127.0.0.1", port);
    cli.set_connection_timeout(5);
    cli.set_read_timeout(5);
    auto res = cli.Get(path);
    return res ? res->body : std::string("<no response>");
}

int addRule(VARRO_CLIENT_S* client, const char* peer, const char* rule, uint16_t port) {
    return Varro_AddT2URule(client->pstTunnel, peer, 0, rule, "0.0.0.0", port);
}

// Adds the rule for peer-1 on the first port that takes it; 0 when none does.
uint16_t forward(VARRO_CLIENT_S* client, const char* rule) {
    for (int i = 0; i < 20; ++i) {
        uint16_t port = freeTcpPort();
        int r = addRule(client, "peer-1", rule, port);
        if (r == 0) return port;
        if (r == VARRO_RULE_GIVE_UP) break;
    }
    return 0;
}

bool peerListed(const VARRO_CLIENT_S* client, const std::string& peer) {
    const int count = __atomic_load_n(&client->iPeerNum, __ATOMIC_ACQUIRE);
    for (int i = 0; i < count; ++i) {
        if (peer == client->astPeer[i].szPeerID) return true;
    }
    return false;
}

std::vector<std::string> recordedCalls() {
    std::vector<std::string> calls;
    const int count = VarroSim_GetCallCount();
    for (int i = 0; i < count; ++i) {
        char buf[512];
        if (VarroSim_CopyCall(i, buf, sizeof(buf)) >= 0) calls.push_back(buf);
    }
    return calls;
}

QUORVA_T2U_CLIENT_PARAM_S makeParam(const char* serial) {
    QUORVA_T2U_CLIENT_PARAM_S param;
    std::memset(&param, 0, sizeof(param));
    std::strcpy(param.szUserName, "user");
    std::strcpy(param.szPassword, "digest");
    std::strcpy(param.szCloudAddr, "https://cloud.example");
    std::strcpy(param.szDeviceName, "front-door");
    std::strncpy(param.szDeviceSN, serial, sizeof(param.szDeviceSN) - 1);
    std::strcpy(param.szStunIP, "127.0.0.1");
    return param;
}

struct Report {
    std::string peer;
    std::thread::id thread;
    bool listedBefore = false;  // the peer was in the client's table when the callback ran
};

// Context of one client's connected callback.
class Reports {
public:
    static int onConnected(void* pvContext, const char* pszPeerID) {
        auto* self = static_cast<Reports*>(pvContext);
        Report r;
        r.peer = pszPeerID != nullptr ? pszPeerID : "(null)";
        r.thread = std::this_thread::get_id();
        r.listedBefore = self->client != nullptr && peerListed(self->client, r.peer);
        if (self->during) self->during();
        {
            std::lock_guard<std::mutex> lock(self->m_mtx);
            self->m_reports.push_back(r);
        }
        self->m_cv.notify_all();
        return 0;
    }

    bool waitFor(size_t n, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock<std::mutex> lock(m_mtx);
        return m_cv.wait_for(lock, timeout, [&] { return m_reports.size() >= n; });
    }

    std::vector<Report> get() {
        std::lock_guard<std::mutex> lock(m_mtx);
        return m_reports;
    }

    VARRO_CLIENT_S* client = nullptr;
    std::function<void()> during;  // runs inside the callback

private:
    std::mutex m_mtx;
    std::condition_variable m_cv;
    std::vector<Report> m_reports;
};

// Two loopback HTTP servers play the device's HTTP and RTSP services.
class VarroTunnelTest : public ::testing::Test {
protected:
    void SetUp() override {
        VarroSim_Reset();
        m_http.Get("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("http-service", "text/plain");
        });
        m_http.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.body, "application/octet-stream");
        });
        m_rtsp.Get("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("rtsp-service", "text/plain");
        });
        m_httpPort = static_cast<uint16_t>(m_http.bind_to_any_port("127.0.0.1"));
        m_rtspPort = static_cast<uint16_t>(m_rtsp.bind_to_any_port("127.0.0.1"));
        ASSERT_GT(m_httpPort, 0);
        ASSERT_GT(m_rtspPort, 0);
        m_httpThread = std::thread([this] { m_http.listen_after_bind(); });
        m_rtspThread = std::thread([this] { m_rtsp.listen_after_bind(); });
        // stop() before the server loop has started would be lost and leave it running.
        for (int i = 0; i < 500 && !(m_http.is_running() && m_rtsp.is_running()); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(m_http.is_running() && m_rtsp.is_running());
        ASSERT_EQ(0, VarroSim_AddDevice("SN-1", "peer-1", "127.0.0.1", m_httpPort, "127.0.0.1", m_rtspPort));
    }

    void TearDown() override {
        for (VARRO_CLIENT_S* c : m_clients) Varro_DeleteClient(c);
        m_http.stop();
        m_rtsp.stop();
        m_httpThread.join();
        m_rtspThread.join();
        VarroSim_Reset();
    }

    VARRO_CLIENT_S* newClient(const char* serial = "SN-1") {
        QUORVA_T2U_CLIENT_PARAM_S param = makeParam(serial);
        VARRO_CLIENT_S* client = Varro_CreateClientV4(&param);
        if (client == nullptr) return nullptr;
        m_clients.push_back(client);
        m_reports.client = client;
        Varro_SetClientTunnelConnectedCallBack(client, &m_reports, &Reports::onConnected);
        return client;
    }

    void deleteClient(VARRO_CLIENT_S* client) {
        EXPECT_EQ(0, Varro_DeleteClient(client));
        m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), client), m_clients.end());
    }

    // A client connected to a device whose services listen on the given loopback ports, with
    // both rules added on fresh local ports; false when a step fails.
    bool forwardedDevice(const char* serial, const char* peer, uint16_t httpService, uint16_t rtspService,
                         VARRO_CLIENT_S*& client, uint16_t& httpPort, uint16_t& rtspPort) {
        if (VarroSim_AddDevice(serial, peer, "127.0.0.1", httpService, "127.0.0.1", rtspService) != 0) return false;
        client = newClient(serial);
        if (client == nullptr) return false;
        Varro_ClientTryConnectDeviceViaTennelV6(client, serial, 0, "0.0");
        if (!m_reports.waitFor(1)) return false;
        httpPort = freeTcpPort();
        rtspPort = freeTcpPort();
        return addRule(client, peer, "HttpPort", httpPort) == 0 && addRule(client, peer, "RTSPPort", rtspPort) == 0;
    }

    // A client with peer-1 connected (the default outcome).
    VARRO_CLIENT_S* connectedClient() {
        VARRO_CLIENT_S* client = newClient();
        if (client == nullptr) return nullptr;
        const size_t before = m_reports.get().size();
        Varro_ClientTryConnectDeviceViaTennelV6(client, "SN-1", 0, "0.0");
        if (!m_reports.waitFor(before + 1) || m_reports.get().back().peer != "peer-1") return nullptr;
        return client;
    }

    httplib::Server m_http;
    httplib::Server m_rtsp;
    uint16_t m_httpPort = 0;
    uint16_t m_rtspPort = 0;
    std::thread m_httpThread;
    std::thread m_rtspThread;
    Reports m_reports;
    std::vector<VARRO_CLIENT_S*> m_clients;
};

TEST(VarroHeaderTest, CAndCxxAgreeOnTheLayout) {
    EXPECT_EQ(sizeof(VARRO_CLIENT_S), standinClientSizeFromC());
    EXPECT_EQ(offsetof(VARRO_CLIENT_S, astPeer), standinClientPeerOffsetFromC());
    EXPECT_EQ(6u * 64u, standinParamSizeFromC());
    EXPECT_EQ(6u * 64u, sizeof(QUORVA_T2U_CLIENT_PARAM_S));
}

TEST_F(VarroTunnelTest, ConnectReportsPeerOnLibraryThreadWithPeerListedFirst) {
    VARRO_CLIENT_S* client = newClient();
    ASSERT_NE(nullptr, client);
    ASSERT_NE(nullptr, client->pstTunnel);
    EXPECT_EQ(0, client->iPeerNum);
    EXPECT_EQ(0, Varro_ClientTryConnectDeviceViaTennelV6(client, "SN-1", 0, "0.0"));
    ASSERT_TRUE(m_reports.waitFor(1));
    std::vector<Report> reports = m_reports.get();
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ("peer-1", reports[0].peer);
    EXPECT_NE(std::this_thread::get_id(), reports[0].thread);
    EXPECT_TRUE(reports[0].listedBefore);
    EXPECT_EQ(1, client->iPeerNum);
    EXPECT_STREQ("peer-1", client->astPeer[0].szPeerID);

    // A second attempt reports again and does not list the peer twice.
    EXPECT_EQ(0, Varro_ClientTryConnectDeviceViaTennelV5(client, "SN-1", 1, "127.0.0.1", "0.0"));
    ASSERT_TRUE(m_reports.waitFor(2));
    EXPECT_EQ("peer-1", m_reports.get()[1].peer);
    EXPECT_EQ(1, client->iPeerNum);
}

TEST_F(VarroTunnelTest, RulesForwardEachServiceAndDeleteClosesThem) {
    VARRO_CLIENT_S* client = connectedClient();
    ASSERT_NE(nullptr, client);
    const uint16_t httpPort = forward(client, "HttpPort");
    const uint16_t rtspPort = forward(client, "RTSPPort");
    ASSERT_NE(0, httpPort);
    ASSERT_NE(0, rtspPort);
    EXPECT_EQ("http-service", getBody(httpPort));
    EXPECT_EQ("rtsp-service", getBody(rtspPort));
    EXPECT_EQ("http-service", getBody(httpPort));  // the listener serves more than one connection

    // A connection still open when the client goes is closed with it.
    int open = connectLoopback(httpPort);
    ASSERT_GE(open, 0);
    const char partial[] = "GET / HTTP/1.1\r\nHost: x\r\n";
    ASSERT_EQ(static_cast<ssize_t>(sizeof(partial) - 1), send(open, partial, sizeof(partial) - 1, 0));
    timeval tv{10, 0};
    setsockopt(open, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));

    EXPECT_EQ(1, VarroSim_GetClientCount());
    deleteClient(client);
    EXPECT_EQ(0, VarroSim_GetClientCount());
    char buf[64];
    ssize_t n = recv(open, buf, sizeof(buf), 0);
    EXPECT_TRUE(n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) << "n=" << n << " errno=" << errno;
    close(open);
    EXPECT_TRUE(refused(httpPort));
    EXPECT_TRUE(refused(rtspPort));
}

TEST_F(VarroTunnelTest, RelayCarriesLargeBodiesBothWaysAndParallelConnections) {
    VARRO_CLIENT_S* client = connectedClient();
    ASSERT_NE(nullptr, client);
    const uint16_t port = forward(client, "HttpPort");
    ASSERT_NE(0, port);

    std::string body(1 << 20, '\0');
    std::mt19937 rng(7);
    for (char& c : body) c = static_cast<char>(rng());
    httplib::Client cli("127.0.0.1", port);
    cli.set_read_timeout(10);
    auto res = cli.Post("/echo", body, "application/octet-stream");
    ASSERT_TRUE(res);
    EXPECT_EQ(200, res->status);
    EXPECT_TRUE(res->body == body) << "echoed " << res->body.size() << " bytes";

    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            if (getBody(port) == "http-service") ++ok;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(8, ok.load());
}

TEST_F(VarroTunnelTest, UnreachableServiceClosesTheRelayedConnection) {
    ASSERT_EQ(0, VarroSim_AddDevice("SN-2", "peer-2", "127.0.0.1", freeTcpPort(), "127.0.0.1", freeTcpPort()));
    VARRO_CLIENT_S* client = newClient("SN-2");
    ASSERT_NE(nullptr, client);
    Varro_ClientTryConnectDeviceViaTennelV6(client, "SN-2", 0, "0.0");
    ASSERT_TRUE(m_reports.waitFor(1));
    const uint16_t port = freeTcpPort();
    ASSERT_EQ(0, addRule(client, "peer-2", "HttpPort", port));
    EXPECT_EQ("<no response>", getBody(port));
    EXPECT_EQ(0, addRule(client, "peer-2", "RTSPPort", freeTcpPort()));
}

struct OutcomeCase {
    const char* name;
    int setVariant;
    int setMode;  // -1: all modes
    int outcome;
    int variant;  // of the attempt
    int mode;
    const char* serial;
    const char* peer;  // expected report; nullptr: none
    bool beforeReturn;
};

class VarroOutcomeTest : public VarroTunnelTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(VarroOutcomeTest, AttemptReportsAsScripted) {
    const OutcomeCase& c = GetParam();
    ASSERT_EQ(0, VarroSim_SetConnectOutcome(c.setVariant, c.setMode, c.outcome, 0));
    VARRO_CLIENT_S* client = newClient(c.serial);
    ASSERT_NE(nullptr, client);
    if (c.variant == VARRO_SIM_V5) {
        EXPECT_EQ(0, Varro_ClientTryConnectDeviceViaTennelV5(client, c.serial, c.mode, "127.0.0.1", "0.0"));
    } else {
        EXPECT_EQ(0, Varro_ClientTryConnectDeviceViaTennelV6(client, c.serial, c.mode, "0.0"));
    }
    if (c.beforeReturn) {
        ASSERT_EQ(1u, m_reports.get().size()) << "the report must be complete when the call returns";
    }
    if (c.peer == nullptr) {
        EXPECT_FALSE(m_reports.waitFor(1, 300ms));
        EXPECT_EQ(0, client->iPeerNum);
        return;
    }
    ASSERT_TRUE(m_reports.waitFor(1));
    std::vector<Report> reports = m_reports.get();
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(c.peer, reports[0].peer);
    EXPECT_NE(std::this_thread::get_id(), reports[0].thread);
    EXPECT_EQ(*c.peer != '\0' ? 1 : 0, client->iPeerNum);
    if (*c.peer == '\0') {
        EXPECT_EQ(VARRO_RULE_GIVE_UP, addRule(client, "peer-1", "HttpPort", freeTcpPort()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, VarroOutcomeTest,
    ::testing::Values(
        OutcomeCase{"V6Failed", VARRO_SIM_V6, 0, VARRO_SIM_FAILED, VARRO_SIM_V6, 0, "SN-1", "", false},
        OutcomeCase{"V5Connected", VARRO_SIM_V5, 1, VARRO_SIM_CONNECTED, VARRO_SIM_V5, 1, "SN-1", "peer-1", false},
        OutcomeCase{"V5FailedOnRelay", VARRO_SIM_V5, 2, VARRO_SIM_FAILED, VARRO_SIM_V5, 2, "SN-1", "", false},
        OutcomeCase{"OtherModeKeepsDefault", VARRO_SIM_V6, 1, VARRO_SIM_FAILED, VARRO_SIM_V6, 2, "SN-1", "peer-1",
                    false},
        OutcomeCase{"OtherVariantKeepsDefault", VARRO_SIM_V5, -1, VARRO_SIM_FAILED, VARRO_SIM_V6, 1, "SN-1", "peer-1",
                    false},
        OutcomeCase{"AllModesSet", VARRO_SIM_V6, -1, VARRO_SIM_FAILED, VARRO_SIM_V6, 2, "SN-1", "", false},
        OutcomeCase{"AnsweredBeforeReturn", VARRO_SIM_V6, 2, VARRO_SIM_ANSWER_BEFORE, VARRO_SIM_V6, 2, "SN-1", "peer-1",
                    true},
        OutcomeCase{"AnsweredBeforeReturnUnknownDevice", VARRO_SIM_V5, 0, VARRO_SIM_ANSWER_BEFORE, VARRO_SIM_V5, 0,
                    "SN-unknown", "", true},
        OutcomeCase{"UnknownDeviceFails", VARRO_SIM_V6, 0, VARRO_SIM_CONNECTED, VARRO_SIM_V6, 0, "SN-unknown", "",
                    false},
        OutcomeCase{"NoAnswer", VARRO_SIM_V6, 0, VARRO_SIM_NO_ANSWER, VARRO_SIM_V6, 0, "SN-1", nullptr, false},
        OutcomeCase{"NoAnswerV5", VARRO_SIM_V5, 2, VARRO_SIM_NO_ANSWER, VARRO_SIM_V5, 2, "SN-1", nullptr, false}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; });

TEST_F(VarroTunnelTest, BadConnectArgumentsStillEndWithOneFailureReport) {
    VARRO_CLIENT_S* client = newClient();
    ASSERT_NE(nullptr, client);
    EXPECT_EQ(-1, Varro_ClientTryConnectDeviceViaTennelV6(client, nullptr, 0, "0.0"));
    EXPECT_EQ(-1, Varro_ClientTryConnectDeviceViaTennelV6(client, "SN-1", 3, "0.0"));
    EXPECT_EQ(-1, Varro_ClientTryConnectDeviceViaTennelV5(client, "SN-1", 0, nullptr, "0.0"));
    ASSERT_TRUE(m_reports.waitFor(3));
    for (const Report& r : m_reports.get()) EXPECT_EQ("", r.peer);
    EXPECT_EQ(0, client->iPeerNum);
    EXPECT_EQ(-1, Varro_ClientTryConnectDeviceViaTennelV6(nullptr, "SN-1", 0, "0.0"));
    EXPECT_EQ(-1, Varro_ClientTryConnectDeviceViaTennelV5(nullptr, "SN-1", 0, "127.0.0.1", "0.0"));
}

TEST_F(VarroTunnelTest, DeleteDropsAnAttemptStillWaiting) {
    ASSERT_EQ(0, VarroSim_SetConnectOutcome(VARRO_SIM_V6, 0, VARRO_SIM_CONNECTED, 60000));
    VARRO_CLIENT_S* client = newClient();
    ASSERT_NE(nullptr, client);
    EXPECT_EQ(0, Varro_ClientTryConnectDeviceViaTennelV6(client, "SN-1", 0, "0.0"));
    deleteClient(client);  // would take the whole delay if the attempt were not woken
    EXPECT_FALSE(m_reports.waitFor(1, 200ms));
}

TEST_F(VarroTunnelTest, DeleteWaitsForARunningCallback) {
    std::mutex mtx;
    std::condition_variable cv;
    bool entered = false;
    std::atomic<bool> finished{false};
    m_reports.during = [&] {
        {
            std::lock_guard<std::mutex> lock(mtx);
            entered = true;
        }
        cv.notify_all();
        std::this_thread::sleep_for(300ms);
        finished = true;
    };
    VARRO_CLIENT_S* client = newClient();
    ASSERT_NE(nullptr, client);
    Varro_ClientTryConnectDeviceViaTennelV6(client, "SN-1", 0, "0.0");
    {
        std::unique_lock<std::mutex> lock(mtx);
        ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return entered; }));
    }
    deleteClient(client);
    EXPECT_TRUE(finished.load());
}

TEST_F(VarroTunnelTest, ClientMayBeDeletedFromItsOwnCallback) {
    // That callback's thread is not joined, so its context must outlive the test.
    static Reports* const s_reports = new Reports;
    QUORVA_T2U_CLIENT_PARAM_S param = makeParam("SN-1");
    VARRO_CLIENT_S* client = Varro_CreateClientV4(&param);
    ASSERT_NE(nullptr, client);
    static std::atomic<int> s_result{1};
    s_reports->during = [client] { s_result = Varro_DeleteClient(client); };
    Varro_SetClientTunnelConnectedCallBack(client, s_reports, &Reports::onConnected);
    Varro_ClientTryConnectDeviceViaTennelV6(client, "SN-1", 0, "0.0");
    ASSERT_TRUE(s_reports->waitFor(1));
    EXPECT_EQ(0, s_result.load());
    EXPECT_EQ(0, VarroSim_GetClientCount());
}

TEST_F(VarroTunnelTest, BadHandlesAreRefused) {
    EXPECT_EQ(nullptr, Varro_CreateClientV4(nullptr));
    EXPECT_EQ(-1, Varro_DeleteClient(nullptr));
    EXPECT_EQ(-1, Varro_SetClientTunnelConnectedCallBack(nullptr, nullptr, &Reports::onConnected));

    VarroSim_SetCreateClientFail(1);
    EXPECT_EQ(nullptr, newClient());
    VarroSim_SetCreateClientFail(0);

    VARRO_CLIENT_S* client = newClient();
    ASSERT_NE(nullptr, client);
    deleteClient(client);
    EXPECT_EQ(-1, Varro_DeleteClient(client));
    EXPECT_EQ(-1, Varro_SetClientTunnelConnectedCallBack(client, nullptr, nullptr));
    EXPECT_EQ(-1, Varro_ClientTryConnectDeviceViaTennelV6(client, "SN-1", 0, "0.0"));
    EXPECT_EQ(0, VarroSim_GetClientCount());
}

TEST_F(VarroTunnelTest, ParameterTextsAreReadWithinTheirFields) {
    QUORVA_T2U_CLIENT_PARAM_S param;
    std::memset(&param, 'a', sizeof(param));  // no terminator anywhere
    VARRO_CLIENT_S* client = Varro_CreateClientV4(&param);
    ASSERT_NE(nullptr, client);
    m_clients.push_back(client);
    const std::string field(64, 'a');
    const std::string expected =
        "Varro_CreateClientV4(" + field + "," + field + "," + field + "," + field + "," + field + "," + field + ")";
    ASSERT_EQ(1, VarroSim_GetCallCount());
    EXPECT_EQ(expected, VarroSim_GetCall(0));
}

TEST_F(VarroTunnelTest, RuleResultsFollowTheScript) {
    VARRO_CLIENT_S* client = connectedClient();
    ASSERT_NE(nullptr, client);

    ASSERT_EQ(0, VarroSim_SetRuleResult("HttpPort", VARRO_RULE_GIVE_UP, 0));
    const uint16_t given = freeTcpPort();
    EXPECT_EQ(VARRO_RULE_GIVE_UP, addRule(client, "peer-1", "HttpPort", given));
    EXPECT_EQ(VARRO_RULE_GIVE_UP, addRule(client, "peer-1", "HttpPort", given));
    EXPECT_TRUE(refused(given));

    ASSERT_EQ(0, VarroSim_SetRuleResult("RTSPPort", 7, 2));
    const uint16_t port = freeTcpPort();
    EXPECT_EQ(7, addRule(client, "peer-1", "RTSPPort", port));
    EXPECT_EQ(7, addRule(client, "peer-1", "RTSPPort", port));
    EXPECT_TRUE(refused(port));
    EXPECT_EQ(0, addRule(client, "peer-1", "RTSPPort", port));
    EXPECT_EQ("rtsp-service", getBody(port));
}

TEST_F(VarroTunnelTest, BusyPortAsksForAnotherOne) {
    VARRO_CLIENT_S* client = connectedClient();
    ASSERT_NE(nullptr, client);
    uint16_t busyPort = 0;
    int busy = standin_test::bindEphemeral(SOCK_STREAM, &busyPort);
    ASSERT_GE(busy, 0);
    ASSERT_EQ(0, listen(busy, 1));

    int r = addRule(client, "peer-1", "HttpPort", busyPort);
    EXPECT_NE(VARRO_RULE_OK, r);
    EXPECT_NE(VARRO_RULE_GIVE_UP, r);
    // The same port twice on one tunnel is busy too.
    const uint16_t port = forward(client, "HttpPort");
    ASSERT_NE(0, port);
    r = addRule(client, "peer-1", "RTSPPort", port);
    EXPECT_NE(VARRO_RULE_OK, r);
    EXPECT_NE(VARRO_RULE_GIVE_UP, r);
    EXPECT_EQ("http-service", getBody(port));
    close(busy);
}

TEST_F(VarroTunnelTest, RulesWithBadArgumentsGiveUp) {
    VARRO_CLIENT_S* client = connectedClient();
    ASSERT_NE(nullptr, client);
    VARRO_CLIENT_S* idle = newClient();  // nothing connected on its tunnel
    ASSERT_NE(nullptr, idle);
    VARRO_CLIENT_S* gone = newClient();
    ASSERT_NE(nullptr, gone);
    VARRO_TUNNEL_S* goneTunnel = gone->pstTunnel;
    deleteClient(gone);

    const uint16_t port = freeTcpPort();
    struct {
        VARRO_TUNNEL_S* tunnel;
        const char* peer;
        const char* rule;
    } cases[] = {
        {client->pstTunnel, "peer-x", "HttpPort"}, {client->pstTunnel, "peer-1", "FtpPort"},
        {client->pstTunnel, nullptr, "HttpPort"},  {client->pstTunnel, "peer-1", nullptr},
        {nullptr, "peer-1", "HttpPort"},           {goneTunnel, "peer-1", "HttpPort"},
        {idle->pstTunnel, "peer-1", "HttpPort"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VARRO_RULE_GIVE_UP, Varro_AddT2URule(c.tunnel, c.peer, 0, c.rule, "0.0.0.0", port));
    }
    EXPECT_TRUE(refused(port));
}

TEST_F(VarroTunnelTest, ResetClosesLeftoverForwards) {
    VARRO_CLIENT_S* client = connectedClient();
    ASSERT_NE(nullptr, client);
    const uint16_t port = forward(client, "HttpPort");
    ASSERT_NE(0, port);
    VarroSim_Reset();
    EXPECT_TRUE(refused(port));
    EXPECT_EQ(0, VarroSim_GetCallCount());
    EXPECT_EQ(1, VarroSim_GetClientCount());  // the handle stays valid until deleted
    deleteClient(client);
}

TEST_F(VarroTunnelTest, CallRecordHoldsTheCallsInOrder) {
    Varro_SetLogFunc([](int, const char*) {});
    EXPECT_EQ(0, Varro_SetT2U_PayLoad(1400));
    VARRO_CLIENT_S* client = connectedClient();
    ASSERT_NE(nullptr, client);
    const uint16_t port = forward(client, "HttpPort");
    ASSERT_NE(0, port);
    Varro_ClientTryConnectDeviceViaTennelV5(client, "SN-1", 2, "stun.example", "0.0");
    ASSERT_TRUE(m_reports.waitFor(2));
    deleteClient(client);

    const std::vector<std::string> expected = {
        "Varro_SetLogFunc(set)",
        "Varro_SetT2U_PayLoad(1400)",
        "Varro_CreateClientV4(user,digest,https://cloud.example,front-door,SN-1,127.0.0.1)",
        "Varro_SetClientTunnelConnectedCallBack(set)",
        "Varro_ClientTryConnectDeviceViaTennelV6(SN-1,0,0.0)",
        "Varro_AddT2URule(peer-1,0,HttpPort,0.0.0.0," + std::to_string(port) + ")",
        "Varro_ClientTryConnectDeviceViaTennelV5(SN-1,2,stun.example,0.0)",
        "Varro_DeleteClient()",
    };
    EXPECT_EQ(expected, recordedCalls());

    const char* first = VarroSim_GetCall(0);
    ASSERT_NE(nullptr, first);
    EXPECT_STREQ("Varro_SetLogFunc(set)", first);
    EXPECT_EQ(nullptr, VarroSim_GetCall(-1));
    EXPECT_EQ(nullptr, VarroSim_GetCall(static_cast<int>(expected.size())));
    char small[10];
    EXPECT_EQ(21, VarroSim_CopyCall(0, small, sizeof(small)));
    EXPECT_STREQ("Varro_Set", small);
    EXPECT_EQ(-1, VarroSim_CopyCall(99, small, sizeof(small)));
    EXPECT_EQ(-1, VarroSim_CopyCall(0, nullptr, 10));
    VarroSim_ClearCalls();
    EXPECT_EQ(0, VarroSim_GetCallCount());
}

// Unscripted probes measure: a name that does not resolve fails at once. A scripted answer
// (queued, a default, the environment's) is given without asking anyone.
TEST(VarroSimTest, ProbesAndSettingsAnswerAsScripted) {
    VarroSim_Reset();
    EXPECT_EQ(VARRO_NAT_TYPE_UNKNOWN, Varro_ProbeForNATType("nat.example"));
    EXPECT_EQ(VARRO_NAT_TYPE_UNKNOWN, Varro_ProbeForNATTypeV1("nat.example"));
    ASSERT_EQ(0, VarroSim_SetProbeDefault(VARRO_SIM_PROBE, 2));
    ASSERT_EQ(0, VarroSim_PushProbeResult(VARRO_SIM_PROBE, 3));
    ASSERT_EQ(0, VarroSim_PushProbeResult(VARRO_SIM_PROBE, -1));
    ASSERT_EQ(0, VarroSim_PushProbeResult(VARRO_SIM_PROBE_V1, 0));
    ASSERT_EQ(0, VarroSim_SetProbeDefault(VARRO_SIM_PROBE_V1, 5));
    EXPECT_EQ(-1, VarroSim_PushProbeResult(7, 0));
    EXPECT_EQ(3, Varro_ProbeForNATType("nat.example"));
    EXPECT_EQ(0, Varro_ProbeForNATTypeV1("nat.example"));
    EXPECT_EQ(-1, Varro_ProbeForNATType("nat.example"));
    EXPECT_EQ(2, Varro_ProbeForNATType("nat.example"));
    EXPECT_EQ(5, Varro_ProbeForNATTypeV1("nat.example"));
    EXPECT_EQ(VARRO_NAT_TYPE_UNKNOWN, Varro_ProbeForNATType(nullptr));
    ASSERT_EQ(0, VarroSim_SetProbeDefault(VARRO_SIM_PROBE_V1, VARRO_SIM_PROBE_MEASURE));
    EXPECT_EQ(VARRO_NAT_TYPE_UNKNOWN, Varro_ProbeForNATTypeV1("nat.example"));

    EXPECT_EQ(0, Varro_SetT2U_PayLoad(0));
    VarroSim_SetPayLoadResult(-3);
    EXPECT_EQ(-3, Varro_SetT2U_PayLoad(4096));
    EXPECT_EQ(0, Varro_SetNATType(5));
    VarroSim_SetNATTypeResult(9);
    EXPECT_EQ(9, Varro_SetNATType(6));

    const std::vector<std::string> expected = {
        "Varro_ProbeForNATType(nat.example)",
        "Varro_ProbeForNATTypeV1(nat.example)",
        "Varro_ProbeForNATType(nat.example)",
        "Varro_ProbeForNATTypeV1(nat.example)",
        "Varro_ProbeForNATType(nat.example)",
        "Varro_ProbeForNATType(nat.example)",
        "Varro_ProbeForNATTypeV1(nat.example)",
        "Varro_ProbeForNATType((null))",
        "Varro_ProbeForNATTypeV1(nat.example)",
        "Varro_SetT2U_PayLoad(0)",
        "Varro_SetT2U_PayLoad(4096)",
        "Varro_SetNATType(5)",
        "Varro_SetNATType(6)",
    };
    EXPECT_EQ(expected, recordedCalls());

    ASSERT_EQ(0, setenv("VARRO_SIM_NAT_TYPE", "6", 1));
    VarroSim_Reset();
    EXPECT_EQ(6, Varro_ProbeForNATType("nat.example"));
    EXPECT_EQ(6, Varro_ProbeForNATTypeV1("nat.example"));
    ASSERT_EQ(0, unsetenv("VARRO_SIM_NAT_TYPE"));
    VarroSim_Reset();
    EXPECT_EQ(VARRO_NAT_TYPE_UNKNOWN, Varro_ProbeForNATTypeV1("nat.example"));
    EXPECT_EQ(0, Varro_SetT2U_PayLoad(1));
    EXPECT_EQ(-1, VarroSim_AddDevice("SN", std::string(64, 'p').c_str(), "127.0.0.1", 1, "127.0.0.1", 2));
    EXPECT_EQ(-1, VarroSim_AddDevice(nullptr, "peer", "127.0.0.1", 1, "127.0.0.1", 2));
    EXPECT_EQ(-1, VarroSim_SetConnectOutcome(4, 0, VARRO_SIM_FAILED, 0));
    EXPECT_EQ(-1, VarroSim_SetConnectOutcome(VARRO_SIM_V6, 3, VARRO_SIM_FAILED, 0));
    EXPECT_EQ(-1, VarroSim_SetConnectOutcome(VARRO_SIM_V6, 0, 9, 0));
    VarroSim_Reset();
}

// Log lines come through the hook until it is removed.
std::mutex g_logMtx;
std::vector<std::string> g_logLines;

void collectLog(int, const char* pszText) {
    std::lock_guard<std::mutex> lock(g_logMtx);
    g_logLines.push_back(pszText);
}

TEST_F(VarroTunnelTest, LogHookReceivesLinesUntilRemoved) {
    Varro_SetLogFunc(&collectLog);
    VARRO_CLIENT_S* client = connectedClient();
    ASSERT_NE(nullptr, client);
    ASSERT_NE(0, forward(client, "HttpPort"));
    size_t seen;
    {
        std::lock_guard<std::mutex> lock(g_logMtx);
        seen = g_logLines.size();
        ASSERT_GE(seen, 2u);
    }
    Varro_SetLogFunc(nullptr);
    deleteClient(client);
    std::lock_guard<std::mutex> lock(g_logMtx);
    EXPECT_EQ(seen, g_logLines.size());
}

TEST_F(VarroTunnelTest, ParallelClientsWorkIndependently) {
    constexpr int kThreads = 6;
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 3; ++round) {
                QUORVA_T2U_CLIENT_PARAM_S param = makeParam("SN-1");
                VARRO_CLIENT_S* client = Varro_CreateClientV4(&param);
                if (client == nullptr) return;
                Reports reports;
                reports.client = client;
                Varro_SetClientTunnelConnectedCallBack(client, &reports, &Reports::onConnected);
                Varro_ClientTryConnectDeviceViaTennelV6(client, "SN-1", 0, "0.0");
                uint16_t port = 0;
                if (reports.waitFor(1) && reports.get()[0].peer == "peer-1") port = forward(client, "HttpPort");
                if (port != 0 && getBody(port) == "http-service") ++ok;
                Varro_DeleteClient(client);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(kThreads * 3, ok.load());
    EXPECT_EQ(0, VarroSim_GetClientCount());
}

// Closes a socket with a reset instead of an orderly end.
void resetClose(int fd) {
    linger lg{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg));
    close(fd);
}

// Reads until the peer ends the stream or 5 s pass.
std::string readAll(int fd) {
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

void sendText(int fd, const std::string& text) {
    ASSERT_EQ(static_cast<ssize_t>(text.size()), send(fd, text.data(), text.size(), MSG_NOSIGNAL));
}

// A raw service that resets every connection, accepts and never reads, or echoes what it
// reads and answers "end" once its client has half-closed.
class RawService {
public:
    enum class Mode { Reset, NeverRead, Echo };
    explicit RawService(Mode mode) : m_mode(mode) {
        m_fd = standin_test::bindEphemeral(SOCK_STREAM, &m_port);
        if (m_fd >= 0 && listen(m_fd, 16) == 0) m_thread = std::thread([this] { run(); });
    }
    ~RawService() {
        m_stop = true;
        shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable()) m_thread.join();
        close(m_fd);
        for (int fd : m_held) close(fd);
    }
    uint16_t port() const { return m_port; }

private:
    void run() {
        while (!m_stop) {
            int fd = accept(m_fd, nullptr, nullptr);
            if (fd < 0) break;
            if (m_mode == Mode::Reset) {
                resetClose(fd);
            } else if (m_mode == Mode::Echo) {
                std::string text = readAll(fd);
                text += "end";
                (void)send(fd, text.data(), text.size(), MSG_NOSIGNAL);
                close(fd);
            } else {
                int small = 4096;
                setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
                m_held.push_back(fd);
            }
        }
    }
    Mode m_mode;
    int m_fd = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::vector<int> m_held;  // accept thread only, until joined
    std::thread m_thread;
};

// Forwarded connections whose far end misbehaves: each is dropped or ended on its own while
// the port keeps serving, and deleting the client does not wait on any of them.
TEST_F(VarroTunnelTest, RelaySurvivesClientsThatResetHalfCloseOrNeverRead) {
    m_rtsp.Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(16 << 20, 'b'), "application/octet-stream");
    });
    RawService echo(RawService::Mode::Echo);
    ASSERT_NE(0, echo.port());
    VARRO_CLIENT_S* client = nullptr;
    uint16_t echoPort = 0;
    uint16_t port = 0;
    ASSERT_TRUE(forwardedDevice("SN-4", "peer-4", echo.port(), m_rtspPort, client, echoPort, port));
    const std::string request = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

    // Reset half-way through a request, and right after one.
    int fd = connectLoopback(port);
    ASSERT_GE(fd, 0);
    sendText(fd, "GET / HT");
    resetClose(fd);
    fd = connectLoopback(port);
    ASSERT_GE(fd, 0);
    sendText(fd, request);
    resetClose(fd);

    // Half-closed after its data: the end reaches the service and the answer comes back whole.
    fd = connectLoopback(echoPort);
    ASSERT_GE(fd, 0);
    sendText(fd, "ping");
    shutdown(fd, SHUT_WR);
    EXPECT_EQ("pingend", readAll(fd));
    close(fd);

    // Asks for a large body and never reads it: the relay blocks on that connection only.
    std::vector<int> stuck;
    for (int i = 0; i < 3; ++i) {
        fd = connectLoopback(port);
        ASSERT_GE(fd, 0);
        sendText(fd, "GET /big HTTP/1.1\r\nHost: x\r\n\r\n");
        stuck.push_back(fd);
    }
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ("rtsp-service", getBody(port));

    const auto start = std::chrono::steady_clock::now();
    deleteClient(client);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_TRUE(refused(port));
    for (int s : stuck) close(s);
}

TEST_F(VarroTunnelTest, RelaySurvivesServicesThatResetOrNeverRead) {
    RawService reset(RawService::Mode::Reset);
    RawService deaf(RawService::Mode::NeverRead);
    ASSERT_NE(0, reset.port());
    ASSERT_NE(0, deaf.port());
    VARRO_CLIENT_S* client = nullptr;
    uint16_t resetPort = 0;
    uint16_t deafPort = 0;
    ASSERT_TRUE(forwardedDevice("SN-3", "peer-3", reset.port(), deaf.port(), client, resetPort, deafPort));

    // The reset reaches the client as the end of its connection, every time.
    for (int i = 0; i < 3; ++i) {
        int fd = connectLoopback(resetPort);
        ASSERT_GE(fd, 0);
        (void)send(fd, "hello", 5, MSG_NOSIGNAL);
        EXPECT_EQ("", readAll(fd));
        close(fd);
    }

    // Writes to a service that never reads until both buffers are full.
    int fd = connectLoopback(deafPort);
    ASSERT_GE(fd, 0);
    timeval tv{0, 200000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    const std::string chunk(64 * 1024, 'w');
    size_t sent = 0;
    for (int i = 0; i < 1000; ++i) {
        ssize_t n = send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    EXPECT_LT(sent, 1000 * chunk.size()) << "the service side never filled";

    const auto start = std::chrono::steady_clock::now();
    deleteClient(client);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_TRUE(refused(deafPort));
    close(fd);
}

}  // namespace

// A peer service (as the simulated cloud serves it) names the device's services and its
// outcome per variant and network mode; it takes the place of the scripted device.
TEST_F(VarroTunnelTest, PeerServiceNamesTheDeviceAndItsOutcomes) {
    EXPECT_EQ(-1, VarroSim_UseService("ftp://127.0.0.1:1"));
    EXPECT_EQ(-1, VarroSim_UseService("http://127.0.0.1"));
    httplib::Server service;
    const std::string peers =
        R"({"peers":[{"sn":"SN-9","peer":"peer-9","http":{"host":"127.0.0.1","port":)" + std::to_string(m_httpPort) +
        R"(},"rtsp":{"host":"127.0.0.1","port":)" + std::to_string(m_rtspPort) +
        R"(},"v5":["connected","connected","connected"],"v6":["connected","failed","connected"]}]})";
    std::string asked;
    service.Get("/_sim/tunnel/peers", [&](const httplib::Request& req, httplib::Response& res) {
        asked = req.get_param_value("sn");
        res.set_content(asked == "SN-9" ? peers : std::string(R"({"peers":[]})"), "application/json");
    });
    const int port = service.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { service.listen_after_bind(); });
    for (int i = 0; i < 500 && !service.is_running(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(0, VarroSim_UseService(("http://127.0.0.1:" + std::to_string(port)).c_str()));

    VARRO_CLIENT_S* client = newClient("SN-9");
    ASSERT_NE(nullptr, client);
    Varro_ClientTryConnectDeviceViaTennelV6(client, "SN-9", 1, "0.0");  // hole punching: refused
    ASSERT_TRUE(m_reports.waitFor(1));
    EXPECT_EQ("", m_reports.get()[0].peer);
    EXPECT_EQ("SN-9", asked);
    Varro_ClientTryConnectDeviceViaTennelV6(client, "SN-9", 2, "0.0");  // relay: accepted
    ASSERT_TRUE(m_reports.waitFor(2));
    EXPECT_EQ("peer-9", m_reports.get()[1].peer);
    const uint16_t local = freeTcpPort();
    ASSERT_EQ(0, addRule(client, "peer-9", "HttpPort", local));
    EXPECT_EQ("http-service", getBody(local));

    // A device the service does not name is unknown, even one scripted by hand before.
    VARRO_CLIENT_S* other = newClient("SN-1");
    ASSERT_NE(nullptr, other);
    Varro_ClientTryConnectDeviceViaTennelV6(other, "SN-1", 0, "0.0");
    ASSERT_TRUE(m_reports.waitFor(3));
    EXPECT_EQ("SN-1", asked);
    EXPECT_EQ("", m_reports.get()[2].peer);
    service.stop();
    serving.join();
    VarroSim_UseService(nullptr);
}
