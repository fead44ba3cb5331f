// The tunnel wrapper against the tunnel stand-in: client set-up, the connected notification,
// the local ports it forwards, time-outs and late notifications, the payload setting.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "NetT2U.h"
#include "QuorvaSDK.h"
#include "RawServers.h"
#include "TunnelSupport.h"
#include "platform_socket.h"
#include "varro_sim.h"

using ns_Zantor::CNetT2U;
using qtest::Calls;
using qtest::CallsStartingWith;
using qtest::Exchange;
using qtest::FirstFreeAfter;
using qtest::Refused;

namespace {

// Polls every 20 ms. The condition is checked before the clock, so one that already holds returns
// true without sleeping, and one that turns true during the last sleep still counts. False means
// it was still unmet after the deadline.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
    // The steady clock keeps the deadline fixed when the system time is changed during a test.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Content-Length must match the body: "device-web" is 10 characters, so change both together.
const char* const kHttpReply = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\ndevice-web";
const char* const kRtspReply = "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n";

// Each test gets its own two local servers, which play the device's web and RTSP services, and one
// port record that the connect helper fills.
class NetT2UTest : public ::testing::Test {
protected:
    void SetUp() override {
        VarroSim_Reset();
        // The port counters belong to the class, not to one tunnel. Without this reset, the ports
        // a test expects would depend on the tests that ran before it.
        CNetT2U::NetT2U_SetPortCounters(CNetT2U::T2U_HTTP_PORT_BASE, CNetT2U::T2U_RTSP_PORT_BASE);
        // The servers are members, so they are already constructed here and their ports can be
        // registered. This has to follow the reset above, which would otherwise clear the device
        // again.
        ASSERT_EQ(VarroSim_AddDevice("SN1", "peer-1", "127.0.0.1", m_http.port(), "127.0.0.1", m_rtsp.port()), 0);
        // Recognisable start values: entry i holds 9000 + i. A test can then tell an entry the
        // call left alone from one it set, even one it set to 0.
        for (unsigned i = 0; i < QUORVA_MAX_NAT_PORT; ++i) m_rec.adwNatPort[i] = 9000 + i;
    }
    // Runs after the test body has returned, so tunnels local to the body are destroyed before the
    // simulator is reset.
    void TearDown() override { VarroSim_Reset(); }

    // Inside the tests this member hides the socket function of the same name. It fills m_rec, so
    // httpPort() and rtspPort() show the result of the latest call made through it.
    int connect(CNetT2U& t2u, uint32_t dwMode, const std::string& strSN = "SN1") {
        return t2u.NetT2U_TryConnect("alice", "pw", strSN, "cam1", "http://cloud.test", dwMode, &m_rec);
    }
    uint32_t httpPort() const { return m_rec.adwNatPort[QUORVA_NAT_PORT_HTTP]; }
    uint32_t rtspPort() const { return m_rec.adwNatPort[QUORVA_NAT_PORT_RTSP]; }
    // Only meaningful while m_rec still holds its 9000 + i values. After a successful connect the
    // record must be filled again before this is used.
    void expectPortsUntouched() const {
        EXPECT_EQ(httpPort(), 9000u + QUORVA_NAT_PORT_HTTP);
        EXPECT_EQ(rtspPort(), 9000u + QUORVA_NAT_PORT_RTSP);
    }

    // Declared first, so the capture exists before the two servers start and is destroyed after
    // them.
    qtest::LogCapture m_log;
    qtest::RawReplyServer m_http{kHttpReply};
    qtest::RawReplyServer m_rtsp{kRtspReply};
    QUORVA_DEV_NAT_INFO_S m_rec{};
};

}  // namespace

TEST_F(NetT2UTest, TimeOutAndNetworkMode) {
    CNetT2U t2u;
    EXPECT_EQ(t2u.timeOut(), 0);
    // A negative limit is refused with code 5 and the stored value stays as it was, here still 0.
    EXPECT_EQ(t2u.NetT2U_SetTimeOut(-1), 5);
    EXPECT_TRUE(m_log.contains("(ns_Zantor::CNetT2U::NetT2U_SetTimeOut) Invalid param, t2u timeout : -1 < 0"));
    EXPECT_EQ(t2u.timeOut(), 0);
    // Zero is accepted but not stored as zero: the limit reads back as 20.
    EXPECT_EQ(t2u.NetT2U_SetTimeOut(0), 0);
    EXPECT_EQ(t2u.timeOut(), 20);
    EXPECT_EQ(t2u.NetT2U_SetTimeOut(7), 0);
    EXPECT_EQ(t2u.timeOut(), 7);

    // Only 5 and 4 map to a mode of their own (1 and 2). Other values, including 0, the
    // out-of-list 7 and the largest 32-bit number, fall back to 0.
    const std::pair<uint32_t, int> modes[] = {{5, 1}, {4, 2}, {3, 0}, {1, 0}, {2, 0}, {0, 0}, {7, 0}, {0xFFFFFFFFu, 0}};
    for (const auto& m : modes) EXPECT_EQ(CNetT2U::NetT2U_GetNetMode(m.first), m.second) << m.first;
}

TEST_F(NetT2UTest, PortsFirstTunnelForwardsBothServicesUntilDeleted) {
    // Both expectations are worked out before the tunnel exists, because afterwards the tunnel
    // itself would occupy these ports.
    const uint32_t dwHttp = FirstFreeAfter(26000);
    const uint32_t dwRtsp = FirstFreeAfter(38001);
    {
        CNetT2U t2u;
        ASSERT_EQ(t2u.NetT2U_SetTimeOut(5), 0);
        // This address shows up as the last argument of the create call. The V6 connect call does
        // not carry it.
        t2u.setStunIP("198.51.100.9");
        ASSERT_EQ(connect(t2u, QUORVA_CONNECT_MODE_AUTO), 0);
        EXPECT_EQ(httpPort(), dwHttp);
        EXPECT_EQ(rtspPort(), dwRtsp);

        // The whole list is compared, so order counts. The log hook and the connected callback are
        // set before the connect call, so an early notification finds its handler. The rules
        // follow and name the peer, not the serial number.
        const std::vector<std::string> expected = {
            "Varro_CreateClientV4(alice,pw,http://cloud.test,cam1,SN1,198.51.100.9)",
            "Varro_SetLogFunc(set)",
            "Varro_SetClientTunnelConnectedCallBack(set)",
            "Varro_ClientTryConnectDeviceViaTennelV6(SN1,0,0.0)",
            "Varro_AddT2URule(peer-1,0,HttpPort,0.0.0.0," + std::to_string(dwHttp) + ")",
            "Varro_AddT2URule(peer-1,0,RTSPPort,0.0.0.0," + std::to_string(dwRtsp) + ")",
        };
        EXPECT_EQ(Calls(), expected);
        // No such callback was registered here. That is logged, and the attempt still succeeds.
        EXPECT_TRUE(m_log.contains("(ns_Zantor::CNetT2U::T2U_CloudTunnelConnetedCB) NetLostCallBackFunc is NULL"));
        // The library's own lines come through the log hook.
        EXPECT_TRUE(m_log.contains("tunnel to SN1 connected, peer peer-1"));

        // The text comes from m_http, so finding it proves that data really passes through the
        // local port, not merely that a number was recorded.
        EXPECT_NE(Exchange(httpPort(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "device-web").find("device-web"),
                  std::string::npos);
        EXPECT_NE(
            Exchange(rtspPort(), "OPTIONS rtsp://x/ RTSP/1.0\r\nCSeq: 1\r\n\r\n", "\r\n\r\n").find("RTSP/1.0 200"),
            std::string::npos);
        // A second tunnel of the process takes the next ports.
        CNetT2U other;
        ASSERT_EQ(other.NetT2U_SetTimeOut(5), 0);
        // A separate record keeps the first tunnel's ports in m_rec intact for comparison.
        QUORVA_DEV_NAT_INFO_S stOther{};
        ASSERT_EQ(other.NetT2U_TryConnect("alice", "pw", "SN1", "cam1", "c", QUORVA_CONNECT_MODE_RELAY, &stOther), 0);
        // Only "greater" is checked, since ports in between may be taken by other programs.
        EXPECT_GT(stOther.adwNatPort[QUORVA_NAT_PORT_HTTP], dwHttp);
        EXPECT_GT(stOther.adwNatPort[QUORVA_NAT_PORT_RTSP], dwRtsp);
    }
    // Both tunnels went out of scope above. Their destructors must have deleted the clients and
    // released the forwarded ports.
    EXPECT_EQ(VarroSim_GetClientCount(), 0);
    EXPECT_TRUE(Refused(dwHttp));
    EXPECT_TRUE(Refused(dwRtsp));
}

TEST_F(NetT2UTest, PortsBusyPortIsSkippedAndCountersRestart) {
    CNetT2U t2u;
    ASSERT_EQ(t2u.NetT2U_SetTimeOut(5), 0);
    const uint32_t dwFirst = FirstFreeAfter(26000);
    {
        // Another program holds the port the counter comes to first.
        const auto fd = ns_Zantor::netsock::Open(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(dwFirst));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        ASSERT_EQ(listen(fd, 1), 0);
        ASSERT_EQ(connect(t2u, QUORVA_CONNECT_MODE_BURROW), 0);
        EXPECT_GT(httpPort(), dwFirst);
        EXPECT_TRUE(
            CallsStartingWith("Varro_AddT2URule(peer-1,0,HttpPort,0.0.0.0," + std::to_string(dwFirst) + ")").empty());
        ns_Zantor::netsock::Close(fd);
    }

    // The next attempt deletes the previous client first (here it then fails to make its own).
    VarroSim_ClearCalls();
    VarroSim_SetCreateClientFail(1);
    EXPECT_EQ(connect(t2u, QUORVA_CONNECT_MODE_BURROW), 8);
    EXPECT_EQ(Calls().front(), "Varro_DeleteClient()");
    EXPECT_EQ(VarroSim_GetClientCount(), 0);
    VarroSim_SetCreateClientFail(0);

    // Counters beyond their ranges restart when the next notification begins.
    CNetT2U::NetT2U_SetPortCounters(38001, 50001);
    const uint32_t dwHttp = FirstFreeAfter(26000);
    const uint32_t dwRtsp = FirstFreeAfter(38001);
    ASSERT_EQ(connect(t2u, QUORVA_CONNECT_MODE_BURROW), 0);
    EXPECT_EQ(httpPort(), dwHttp);
    EXPECT_EQ(rtspPort(), dwRtsp);
}

TEST_F(NetT2UTest, PortsRefusedRulesAndPresetVariant) {
    CNetT2U t2u;
    ASSERT_EQ(t2u.NetT2U_SetTimeOut(5), 0);
    // Preset logins use the older connect call naming the STUN server; block texts are cut to 63.
    t2u.setPresetFlag(1);
    t2u.setStunIP("127.0.0.1");
    const std::string strLong(100, 'u');
    // HTTP given up (-2): no port for it, the tunnel still counts as up. RTSP refused once
    // with "try the next port".
    ASSERT_EQ(VarroSim_SetRuleResult("HttpPort", VARRO_RULE_GIVE_UP, 1), 0);
    // The last argument sets how long the refusal lasts: with 1 a single call is refused, while
    // the 0 in PortsSearchIsBounded refuses every call.
    ASSERT_EQ(VarroSim_SetRuleResult("RTSPPort", VARRO_RULE_PORT_BUSY, 1), 0);
    // Called directly because the connect helper has a fixed user name and this case needs the
    // long one.
    ASSERT_EQ(t2u.NetT2U_TryConnect(strLong, "pw", "SN1", "cam1", "c", QUORVA_CONNECT_MODE_RELAY, &m_rec), 0);

    EXPECT_EQ(Calls().front(), "Varro_CreateClientV4(" + std::string(63, 'u') + ",pw,c,cam1,SN1,127.0.0.1)");
    EXPECT_EQ(CallsStartingWith("Varro_ClientTryConnectDeviceViaTennelV5"),
              std::vector<std::string>{"Varro_ClientTryConnectDeviceViaTennelV5(SN1,2,127.0.0.1,0.0)"});
    EXPECT_TRUE(CallsStartingWith("Varro_ClientTryConnectDeviceViaTennelV6").empty());
    // This trace carries the [ERR] tag although the attempt returned 0, so the tag alone does not
    // mean failure.
    EXPECT_NE(m_log.find("(ns_Zantor::CNetT2U::NetT2U_TryConnect) pszDeviceSN=SN1,dwNetMode=2,m_strStunIP=127.0.0.1")
                  .find("[ERR][NetT2U:"),
              std::string::npos);

    const std::vector<std::string> httpRules = CallsStartingWith("Varro_AddT2URule(peer-1,0,HttpPort");
    // One call only: -2 ends the search for this service, whereas -1 moves on to another port.
    ASSERT_EQ(httpRules.size(), 1u);
    // Zero replaces the start value, so the host sees "no port" and not the device's own one.
    EXPECT_EQ(httpPort(), 0u);
    const std::string strGiveUp = m_log.find("call Varro_AddT2URule fail, service IP : HttpPort, port : ");
    EXPECT_NE(strGiveUp.find("[WAR]"), std::string::npos) << strGiveUp;
    EXPECT_NE(strGiveUp.find(", retcode : -2"), std::string::npos) << strGiveUp;

    const std::vector<std::string> rtspRules = CallsStartingWith("Varro_AddT2URule(peer-1,0,RTSPPort");
    ASSERT_EQ(rtspRules.size(), 2u);
    // The recorded port is the one from the second, accepted rule and not the one refused first.
    EXPECT_EQ(rtspRules[1], "Varro_AddT2URule(peer-1,0,RTSPPort,0.0.0.0," + std::to_string(rtspPort()) + ")");
    EXPECT_NE(rtspRules[0], rtspRules[1]);
    EXPECT_NE(m_log.find("call Varro_AddT2URule fail, service IP : RTSPPort, port : ").find(", retcode : -1"),
              std::string::npos);
    EXPECT_NE(Exchange(rtspPort(), "OPTIONS rtsp://x/ RTSP/1.0\r\nCSeq: 1\r\n\r\n", "\r\n\r\n").find("RTSP/1.0 200"),
              std::string::npos);
}

TEST_F(NetT2UTest, PortsSearchWrapsWithinEachRange) {
    // Both counters two ports before their range's end and the first three ports refused:
    // the search goes on from the range's first port, never into the other range.
    CNetT2U t2u;
    ASSERT_EQ(t2u.NetT2U_SetTimeOut(5), 0);
    CNetT2U::NetT2U_SetPortCounters(CNetT2U::T2U_HTTP_PORT_MAX - 2, CNetT2U::T2U_RTSP_PORT_MAX - 2);
    ASSERT_EQ(VarroSim_SetRuleResult("HttpPort", VARRO_RULE_PORT_BUSY, 3), 0);
    ASSERT_EQ(VarroSim_SetRuleResult("RTSPPort", VARRO_RULE_PORT_BUSY, 3), 0);
    ASSERT_EQ(connect(t2u, QUORVA_CONNECT_MODE_BURROW), 0);
    EXPECT_GT(httpPort(), CNetT2U::T2U_HTTP_PORT_BASE);
    EXPECT_LT(httpPort(), CNetT2U::T2U_HTTP_PORT_BASE + 100);
    EXPECT_GT(rtspPort(), CNetT2U::T2U_RTSP_PORT_BASE);
    EXPECT_LT(rtspPort(), CNetT2U::T2U_RTSP_PORT_BASE + 100);
    for (const std::string& rule : CallsStartingWith("Varro_AddT2URule(peer-1,0,HttpPort,0.0.0.0,")) {
        const uint32_t dwPort = static_cast<uint32_t>(std::stoul(rule.substr(rule.rfind(',') + 1)));
        EXPECT_TRUE(dwPort > CNetT2U::T2U_HTTP_PORT_BASE && dwPort <= CNetT2U::T2U_HTTP_PORT_MAX) << rule;
    }
    for (const std::string& rule : CallsStartingWith("Varro_AddT2URule(peer-1,0,RTSPPort,0.0.0.0,")) {
        const uint32_t dwPort = static_cast<uint32_t>(std::stoul(rule.substr(rule.rfind(',') + 1)));
        EXPECT_TRUE(dwPort > CNetT2U::T2U_RTSP_PORT_BASE && dwPort <= CNetT2U::T2U_RTSP_PORT_MAX) << rule;
    }
}

TEST_F(NetT2UTest, PortsSearchIsBounded) {
    // A library that refuses every port: the search ends and the attempt fails.
    CNetT2U t2u;
    // With a limit of 60 seconds, the result 1 shows that the search itself gave up. A time-out
    // would return 19.
    ASSERT_EQ(t2u.NetT2U_SetTimeOut(60), 0);
    ASSERT_EQ(VarroSim_SetRuleResult("HttpPort", VARRO_RULE_PORT_BUSY, 0), 0);
    EXPECT_EQ(connect(t2u, QUORVA_CONNECT_MODE_AUTO), 1);
    EXPECT_TRUE(m_log.contains("(ns_Zantor::CNetT2U::NetT2U_TryConnect) T2U connect Failed."));
    EXPECT_TRUE(m_log.contains("No usable local port for HttpPort"));
    const size_t dwRules = CallsStartingWith("Varro_AddT2URule(peer-1,0,HttpPort").size();
    EXPECT_GT(dwRules, 0u);
    // An upper bound and not an exact count, because ports already busy on the machine use no rule
    // call.
    EXPECT_LE(dwRules, CNetT2U::T2U_PORT_SEARCH_LIMIT);
    // Once HTTP finds no port the attempt has failed, and RTSP is not tried.
    EXPECT_TRUE(CallsStartingWith("Varro_AddT2URule(peer-1,0,RTSPPort").empty());
    expectPortsUntouched();
}

TEST_F(NetT2UTest, PortsNotificationBeforeTheWaitAndFailures) {
    struct Case {
        int iOutcome;
        const char* pszSN;
        int iRet;
    } cases[] = {
        {VARRO_SIM_ANSWER_BEFORE, "SN1", 0},
        {VARRO_SIM_ANSWER_BEFORE, "unknown-sn", 1},
        {VARRO_SIM_FAILED, "SN1", 1},
        // A peer the client's table does not list: no rule, no port, a failed attempt.
        {VARRO_SIM_UNKNOWN_PEER, "SN1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.iOutcome) + " " + c.pszSN);
        // Filled again for each case, because the successful first case overwrites the record.
        for (unsigned i = 0; i < QUORVA_MAX_NAT_PORT; ++i) m_rec.adwNatPort[i] = 9000 + i;
        ASSERT_EQ(VarroSim_SetConnectOutcome(VARRO_SIM_V6, -1, c.iOutcome, 0), 0);
        m_log.mark();
        VarroSim_ClearCalls();
        // A new tunnel for each case, destroyed at the end of the pass, so no client is carried
        // over.
        CNetT2U t2u;
        // A long limit: the answer is already there, so the call does not wait for it.
        ASSERT_EQ(t2u.NetT2U_SetTimeOut(60), 0);
        EXPECT_EQ(connect(t2u, QUORVA_CONNECT_MODE_BURROW, c.pszSN), c.iRet);
        if (c.iRet == 0) {
            EXPECT_GT(httpPort(), 26000u);
        } else {
            EXPECT_TRUE(m_log.contains("(ns_Zantor::CNetT2U::NetT2U_TryConnect) T2U connect Failed."));
            expectPortsUntouched();  // a failed attempt keeps the device's own ports
            EXPECT_TRUE(CallsStartingWith("Varro_AddT2URule").empty());
        }
    }

    VarroSim_SetCreateClientFail(1);
    CNetT2U t2u;
    // No time limit is set here: the attempt already ends at client creation.
    EXPECT_EQ(connect(t2u, QUORVA_CONNECT_MODE_BURROW), 8);
    EXPECT_TRUE(
        m_log.contains("(ns_Zantor::CNetT2U::NetT2U_TryConnect) Call Varro_CreateClientV3 fail. DeviceSN : SN1."));
}

TEST_F(NetT2UTest, LateNotificationAfterTimeOutWritesNothing) {
    // The notification comes after 1500 ms but the limit below is 1 second, so it arrives about
    // half a second too late.
    ASSERT_EQ(VarroSim_SetConnectOutcome(VARRO_SIM_V6, -1, VARRO_SIM_CONNECTED, 1500), 0);
    CNetT2U t2u;
    ASSERT_EQ(t2u.NetT2U_SetTimeOut(1), 0);
    EXPECT_EQ(connect(t2u, QUORVA_CONNECT_MODE_BURROW), 19);
    EXPECT_TRUE(m_log.contains("(ns_Zantor::CNetT2U::NetT2U_TryConnect) Try T2U Connect time out."));
    // Waiting for this line is essential. Without it the checks below would pass simply because
    // the notification had not arrived yet. The tunnel object stays alive meanwhile.
    EXPECT_TRUE(WaitFor([&] { return m_log.contains("Tunnel notification after its attempt ended, peer : peer-1"); }));
    expectPortsUntouched();
    EXPECT_TRUE(CallsStartingWith("Varro_AddT2URule").empty());
}

TEST_F(NetT2UTest, TestBindPortAndLogHook) {
    qtest::LoopbackServer busy([](qtest::LoopbackServer::Connection&) {});
    EXPECT_EQ(CNetT2U::NetT2U_TestBindPort(busy.port()), -1);
    const uint32_t dwFree = FirstFreeAfter(busy.port());
    intptr_t fd = CNetT2U::NetT2U_TestBindPort(dwFree);
    EXPECT_GE(fd, 0);
    // While held the port shows as taken, at once free again when closed.
    EXPECT_EQ(CNetT2U::NetT2U_TestBindPort(dwFree), -1);
    CNetT2U::NetT2U_CloseTestPort(fd);
    fd = CNetT2U::NetT2U_TestBindPort(dwFree);
    EXPECT_GE(fd, 0);
    CNetT2U::NetT2U_CloseTestPort(fd);
    EXPECT_EQ(CNetT2U::NetT2U_TestBindPort(0), -1);
    EXPECT_EQ(CNetT2U::NetT2U_TestBindPort(65536), -1);

    // Library text is never a format.
    CNetT2U::NetT2U_LogCallBack(3, "lib says %s %n 100%");
    CNetT2U::NetT2U_LogCallBack(1, nullptr);
    EXPECT_NE(m_log.find("lib says %s %n 100%").find("[ERR]"), std::string::npos);
}

TEST_F(NetT2UTest, SetT2UPayLoad) {
    // The exported function returns 1 for success and 0 for failure, unlike the wrapper's methods,
    // where 0 is success.
    EXPECT_EQ(QUORVA_SetT2UPayLoad(1400), 1);
    EXPECT_TRUE(m_log.contains("(ns_Zantor::CNetT2U::NetT2U_SetT2UPayLoad) dwT2UPayload: 1400"));
    VarroSim_SetPayLoadResult(7);
    m_log.mark();
    EXPECT_EQ(QUORVA_SetT2UPayLoad(99), 0);
    // The host gets the SDK's code 10, while the library's own 7 appears only in the log.
    EXPECT_EQ(QUORVA_GetLastError(), 10u);
    EXPECT_TRUE(m_log.contains("(ns_Zantor::CNetT2U::NetT2U_SetT2UPayLoad) dwT2UPayload: 99"));
    EXPECT_TRUE(m_log.contains("(QUORVA_SetT2UPayLoad) Set T2U PayLoad fail, retcode : 7"));
    // Both values reach the library unchanged, so accepting or refusing a size is left to it.
    EXPECT_EQ(CallsStartingWith("Varro_SetT2U_PayLoad"),
              (std::vector<std::string>{"Varro_SetT2U_PayLoad(1400)", "Varro_SetT2U_PayLoad(99)"}));
}
