// This client's public address (the two STUN exchanges, the variant flag, the per-login
// cache) and its NAT type (the probes, the built-in NAT-service table, setting the type).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "NetT2U.h"
#include "QuorvaSDK.h"
#include "SdkFixture.h"
#include "TunnelSupport.h"
#include "platform_socket.h"
#include "varro_sim.h"

using ns_Zantor::CNetT2U;
using ns_Zantor::NatServiceTable;
using qtest::Calls;
using qtest::ProbeCall;

namespace {

namespace netsock = ns_Zantor::netsock;

// A minimal STUN server on one UDP address: answers every Binding Request with the
// sender's address (XOR-MAPPED-ADDRESS), or as told, and counts the requests.
class StunResponder {
public:
    enum class Answer { Mapped, Silence, Garbage, BindingError };
    StunResponder(const char* pszAddr, uint16_t usPort, Answer eAnswer = Answer::Mapped) : m_eAnswer(eAnswer) {
        m_fd = netsock::Open(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(usPort);
        inet_pton(AF_INET, pszAddr, &addr.sin_addr);
        m_bound = m_fd != netsock::kInvalidSocket && bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        if (m_bound) m_thread = std::thread([this] { run(); });
    }
    ~StunResponder() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        netsock::Close(m_fd);
    }
    bool bound() const { return m_bound; }
    int requests() const { return m_requests.load(); }
    uint16_t lastClientPort() const { return m_lastPort.load(); }

private:
    void run() {
        while (!m_stop) {
            netsock::PollEntry pfd{m_fd, POLLIN, 0};
            if (netsock::Poll(&pfd, 1, 50) <= 0) continue;
            uint8_t msg[512];
            sockaddr_in from{};
            socklen_t len = sizeof(from);
            const long n =
                recvfrom(m_fd, reinterpret_cast<char*>(msg), sizeof(msg), 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 20 || msg[0] != 0x00 || msg[1] != 0x01) continue;
            ++m_requests;
            m_lastPort = ntohs(from.sin_port);
            if (m_eAnswer == Answer::Silence) continue;
            if (m_eAnswer != Answer::Mapped) {
                uint8_t other[20] = {'n', 'o', 't', ' ', 's', 't', 'u', 'n'};
                if (m_eAnswer == Answer::BindingError) {
                    other[0] = 0x01;
                    other[1] = 0x11;
                    other[2] = other[3] = 0;
                    std::memcpy(other + 4, msg + 4, 16);
                }
                sendto(m_fd, reinterpret_cast<const char*>(other), sizeof(other), 0, reinterpret_cast<sockaddr*>(&from),
                       len);
                continue;
            }
            uint8_t reply[32] = {0x01, 0x01, 0x00, 12};
            std::memcpy(reply + 4, msg + 4, 16);  // cookie and transaction ID
            const uint8_t attr[4] = {0x00, 0x20, 0x00, 8};
            std::memcpy(reply + 20, attr, 4);
            reply[25] = 0x01;
            const uint16_t xport = static_cast<uint16_t>(ntohs(from.sin_port) ^ 0x2112);
            const uint32_t xaddr = ntohl(from.sin_addr.s_addr) ^ 0x2112A442u;
            reply[26] = static_cast<uint8_t>(xport >> 8);
            reply[27] = static_cast<uint8_t>(xport);
            for (int i = 0; i < 4; ++i) reply[28 + i] = static_cast<uint8_t>(xaddr >> (24 - 8 * i));
            sendto(m_fd, reinterpret_cast<const char*>(reply), sizeof(reply), 0, reinterpret_cast<sockaddr*>(&from),
                   len);
        }
    }

    Answer m_eAnswer;
    netsock::SocketHandle m_fd = netsock::kInvalidSocket;
    bool m_bound = false;
    // The flag and the two values below are shared between the server thread and the test, hence
    // the atomics.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::atomic<uint16_t> m_lastPort{0};
    std::thread m_thread;
};

class NatTypeTest : public ::testing::Test {
protected:
    // The simulated library keeps its queued results and recorded calls outside the fixture
    // object. Resetting before and after each test keeps them from leaking into another one.
    void SetUp() override { VarroSim_Reset(); }
    void TearDown() override { VarroSim_Reset(); }
    qtest::LogCapture m_log;
};

}  // namespace

// Named for the stun_servers fixture although it brings its own server: it holds a STUN port
// (on another address), so it must not overlap the fixture's start, which checks the ports.
TEST_F(NatTypeTest, StunSecondVariantFlipsTheProbeVariant) {
    // The flag belongs to the process and not to a login, and this test itself turns it from 1 to
    // 0. It can therefore show the change only once per process.
    if (CNetT2U::NetT2U_StunVariant() != 1) GTEST_SKIP() << "the variant flag already flipped in this process";
    // 127.0.0.2 answers on 3478 only: the older exchange (port 4000) gets no answer.
    StunResponder v1("127.0.0.2", 3478);
    if (!v1.bound()) GTEST_SKIP() << "127.0.0.2:3478 is in use";
    char szAddr[QUORVA_IP_ADDR_LEN];
    // Filled without a terminator, so the string comparison below holds only if the call writes
    // its own.
    std::memset(szAddr, 'x', sizeof(szAddr));
    uint32_t dwPort = 0;
    ASSERT_EQ(CNetT2U::NetT2U_GetNatIP("127.0.0.2", szAddr, &dwPort), 0);
    EXPECT_STREQ(szAddr, "127.0.0.1");
    // Over loopback nothing translates the address, so the reported port must be the source port
    // the server saw.
    EXPECT_EQ(dwPort, v1.lastClientPort());
    EXPECT_EQ(v1.requests(), 1);
    EXPECT_EQ(CNetT2U::NetT2U_StunVariant(), 0u);

    int32_t iType = -5;
    // A result is queued for the V1 probe only. With the flag now at 0, NetT2U_ProbeForNATType has
    // to choose that probe, as the recorded call confirms.
    ASSERT_EQ(VarroSim_PushProbeResult(VARRO_SIM_PROBE_V1, 6), 0);
    EXPECT_EQ(CNetT2U::NetT2U_ProbeForNATType("127.0.0.2", &iType), 0);
    EXPECT_EQ(iType, 6);
    EXPECT_EQ(Calls(), std::vector<std::string>{"Varro_ProbeForNATTypeV1(127.0.0.2)"});
}

TEST_F(NatTypeTest, GetNatIPFailures) {
    // An empty server name fails both exchanges at once.
    char szAddr[QUORVA_IP_ADDR_LEN] = "keep";
    // The values 77 and "keep" show that a failed call leaves both outputs alone.
    uint32_t dwPort = 77;
    EXPECT_EQ(CNetT2U::NetT2U_GetNatIP("", szAddr, &dwPort), 1);
    EXPECT_STREQ(szAddr, "keep");
    EXPECT_EQ(dwPort, 77u);
    EXPECT_EQ(CNetT2U::NetT2U_GetNatIP("127.0.0.1", nullptr, &dwPort), 5);

    ASSERT_EQ(QUORVA_Init(), 1);
    void* pLogin = qtest::LoginAliceOrPreset("http://127.0.0.1:9", false);
    ASSERT_NE(pLogin, nullptr);
    // The same failure has three faces: 1 from CNetT2U, retcode 53 in the export's log line, and
    // 10 as the last error for the caller.
    EXPECT_EQ(QUORVA_GetNatIP(pLogin, "", szAddr, &dwPort), 0);
    EXPECT_EQ(QUORVA_GetLastError(), 10u);
    EXPECT_TRUE(m_log.contains("(QUORVA_GetNatIP) Get NAT type fail, retcode : 53"));

    struct Case {
        void* p;
        const char* s;
        char* a;
        unsigned int* port;
        const char* line;
    } cases[] = {
        {nullptr, "x", szAddr, &dwPort, "Invalid param, lpUserID : "},
        {pLogin, nullptr, szAddr, &dwPort, "Invalid param, pszStunIp : "},
        {pLogin, "x", nullptr, &dwPort, "Invalid param, pszIPAddr : "},
        {pLogin, "x", szAddr, nullptr, "Invalid param, pdwPort : "},
    };
    for (const Case& c : cases) {
        m_log.mark();
        EXPECT_EQ(QUORVA_GetNatIP(c.p, c.s, c.a, c.port), 0) << c.line;
        EXPECT_EQ(QUORVA_GetLastError(), 5u) << c.line;
        EXPECT_TRUE(m_log.contains(c.line)) << c.line;
    }
    // A valid address that is no login is reported as 103, apart from the 5 for null arguments.
    int iStack = 0;
    EXPECT_EQ(QUORVA_GetNatIP(&iStack, "x", szAddr, &dwPort), 0);
    EXPECT_EQ(QUORVA_GetLastError(), 103u);
    EXPECT_EQ(QUORVA_Logout(pLogin), 1);
    QUORVA_Cleanup();
}

// A failed QUORVA_GetNatIP says, for each of the two exchanges, which server and port did not
// answer and why, before the export's own line.
TEST_F(NatTypeTest, StunFailureNamesServerPortAndReason) {
    using Answer = StunResponder::Answer;
    StunResponder silent4000("127.0.0.32", 4000, Answer::Silence);
    StunResponder silent3478("127.0.0.32", 3478, Answer::Silence);
    StunResponder garbage("127.0.0.33", 4000, Answer::Garbage);
    StunResponder error("127.0.0.33", 3478, Answer::BindingError);
    for (const StunResponder* p : {&silent4000, &silent3478, &garbage, &error}) {
        if (!p->bound()) GTEST_SKIP() << "a STUN port of 127.0.0.32 or 127.0.0.33 is in use";
    }
    ASSERT_EQ(QUORVA_Init(), 1);
    void* pLogin = qtest::LoginAliceOrPreset("http://127.0.0.1:9", false);
    ASSERT_NE(pLogin, nullptr);
    const struct {
        const char* server;
        const char* reason4000;
        const char* reason3478;
    } cases[] = {
        {"stun.invalid", "unresolvable, server : stun.invalid, port : 4000, result : 2",
         "unresolvable, server : stun.invalid, port : 3478, result : 2"},
        {"127.0.0.31", "refused, nothing listens there, server : 127.0.0.31, port : 4000, result : 6",
         "refused, nothing listens there, server : 127.0.0.31, port : 3478, result : 6"},
        {"127.0.0.32", "time-out, no reply, server : 127.0.0.32, port : 4000, result : 4",
         "time-out, no reply, server : 127.0.0.32, port : 3478, result : 4"},
        {"127.0.0.33", "a reply that was not a STUN success, server : 127.0.0.33, port : 4000, result : 7",
         "a reply that was not a STUN success, server : 127.0.0.33, port : 3478, result : 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        m_log.mark();
        char szAddr[QUORVA_IP_ADDR_LEN] = {0};
        unsigned int dwPort = 0;
        EXPECT_EQ(QUORVA_GetNatIP(pLogin, c.server, szAddr, &dwPort), 0);
        EXPECT_EQ(QUORVA_GetLastError(), 10u);
        const std::string prefix = "(ns_Zantor::CNetT2U::NetT2U_GetNatIP) Stun exchange fail reason : ";
        EXPECT_TRUE(m_log.contains(prefix + c.reason4000)) << ::testing::PrintToString(m_log.lines());
        EXPECT_TRUE(m_log.contains(prefix + c.reason3478)) << ::testing::PrintToString(m_log.lines());
        EXPECT_TRUE(m_log.contains("(QUORVA_GetNatIP) Get NAT type fail, retcode : 53"));
    }
    EXPECT_GE(garbage.requests(), 2);
    EXPECT_EQ(QUORVA_Logout(pLogin), 1);
    QUORVA_Cleanup();
}

// The first successful answer is kept in the login and returned from then on, even when a later
// call names a different server.
TEST_F(NatTypeTest, StunGetNatIPAnswersFromTheLoginsCache) {
    ASSERT_EQ(QUORVA_Init(), 1);
    void* pLogin = qtest::LoginAliceOrPreset("http://127.0.0.1:9", true);
    ASSERT_NE(pLogin, nullptr);

    char szAddr[QUORVA_IP_ADDR_LEN];
    std::memset(szAddr, 'x', sizeof(szAddr));
    unsigned int dwPort = 0;
    ASSERT_EQ(QUORVA_GetNatIP(pLogin, "127.0.0.1", szAddr, &dwPort), 1);  // coturn
    EXPECT_STREQ(szAddr, "127.0.0.1");
    EXPECT_NE(dwPort, 0u);

    // Another server later (an empty name, which fails at once when asked): the first
    // answer again without asking anyone.
    char szAgain[QUORVA_IP_ADDR_LEN] = {0};
    unsigned int dwAgain = 0;
    // GetNatIPFailures shows that an empty name makes this export return 0 when the server is
    // really asked. Success here can therefore come only from the cache.
    ASSERT_EQ(QUORVA_GetNatIP(pLogin, "", szAgain, &dwAgain), 1);
    EXPECT_STREQ(szAgain, "127.0.0.1");
    EXPECT_EQ(dwAgain, dwPort);
    EXPECT_EQ(QUORVA_Logout(pLogin), 1);
    QUORVA_Cleanup();
}

// Unscripted, the tunnel library measures: the loopback coturn offers RFC 5780 (a second
// address, 127.0.0.4) and sees no NAT; a STUN server without OTHER-ADDRESS and a port
// nothing listens on are failures, silence is "blocked". No answer is made up.
TEST_F(NatTypeTest, ProbesMeasureAgainstTheServer) {
    using Answer = StunResponder::Answer;
    StunResponder plain("127.0.0.34", 4000);
    StunResponder silent("127.0.0.35", 3478, Answer::Silence);
    if (!plain.bound() || !silent.bound()) GTEST_SKIP() << "127.0.0.34:4000 or 127.0.0.35:3478 is in use";
    const struct {
        const char* server;
        bool bV1;
        int iType;
    } cases[] = {
        {"127.0.0.1", false, VARRO_NAT_TYPE_OPEN},      {"127.0.0.1", true, VARRO_NAT_TYPE_OPEN},
        {"127.0.0.1:3478", false, VARRO_NAT_TYPE_OPEN}, {"127.0.0.34", false, VARRO_NAT_TYPE_UNKNOWN},
        {"127.0.0.36", true, VARRO_NAT_TYPE_UNKNOWN},   {"127.0.0.35", true, VARRO_NAT_TYPE_BLOCKED},
        {"127.0.0.1:0", false, VARRO_NAT_TYPE_UNKNOWN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.server) + (c.bV1 ? " V1" : ""));
        EXPECT_EQ(c.bV1 ? Varro_ProbeForNATTypeV1(c.server) : Varro_ProbeForNATType(c.server), c.iType);
    }
    EXPECT_GE(plain.requests(), 1);
    EXPECT_GE(silent.requests(), 4);

    // Through the SDK: the type measured is the one stored and passed on.
    int32_t iType = 42;
    ASSERT_EQ(CNetT2U::NetT2U_ProbeForNATType("127.0.0.1", &iType), 0);
    EXPECT_EQ(iType, VARRO_NAT_TYPE_OPEN);
    uint32_t dwType = 77;
    EXPECT_EQ(CNetT2U::NetT2U_GetNATType("http://cloud.q.test", &dwType, {{"cloud.q.test", "127.0.0.34"}}), 1);
    EXPECT_EQ(dwType, 77u);
    EXPECT_TRUE(m_log.contains("(ns_Zantor::CNetT2U::NetT2U_GetNATType) failed, retcode: -1"));
    // A NAT host that does not resolve is a failure, not a type.
    m_log.mark();
    EXPECT_EQ(CNetT2U::NetT2U_GetNATType("http://cloud.q.test", &dwType, {{"cloud.q.test", "nat.invalid"}}), 1);
    EXPECT_EQ(dwType, 77u);
    EXPECT_TRUE(m_log.contains("(ns_Zantor::CNetT2U::NetT2U_GetNATType) failed, retcode: -1"));
}

TEST_F(NatTypeTest, ProbeAndSetNATType) {
    int32_t iType = 42;
    // Which probe is asked depends on the process-wide variant flag, which an earlier test may
    // have flipped. Both queues get the same result, and ProbeCall() supplies the matching
    // expected text.
    ASSERT_EQ(VarroSim_PushProbeResult(VARRO_SIM_PROBE, -1), 0);
    ASSERT_EQ(VarroSim_PushProbeResult(VARRO_SIM_PROBE_V1, -1), 0);
    EXPECT_EQ(CNetT2U::NetT2U_ProbeForNATType("198.51.100.1", &iType), 1);
    EXPECT_EQ(iType, 42);
    EXPECT_TRUE(m_log.contains("(ns_Zantor::CNetT2U::NetT2U_ProbeForNATType) Failed, retcode: -1"));
    ASSERT_EQ(VarroSim_PushProbeResult(VARRO_SIM_PROBE, 3), 0);
    ASSERT_EQ(VarroSim_PushProbeResult(VARRO_SIM_PROBE_V1, 3), 0);
    EXPECT_EQ(CNetT2U::NetT2U_ProbeForNATType("198.51.100.1", &iType), 0);
    EXPECT_EQ(iType, 3);  // no second probe here
    EXPECT_EQ(Calls(), (std::vector<std::string>{ProbeCall("198.51.100.1"), ProbeCall("198.51.100.1")}));

    // Only 2, 4, 5, 6 and 7 reach the library, whose answer is returned.
    VarroSim_ClearCalls();
    // The answer 9 tells a forwarded call from a refused one, for which 0 is returned without
    // calling the library.
    VarroSim_SetNATTypeResult(9);
    for (int t : {2, 4, 5, 6, 7}) EXPECT_EQ(CNetT2U::NetT2U_SetNATType(t), 9) << t;
    for (int t : {-1, 0, 1, 3, 8}) {
        m_log.mark();
        EXPECT_EQ(CNetT2U::NetT2U_SetNATType(t), 0) << t;
        EXPECT_NE(m_log
                      .find("(ns_Zantor::CNetT2U::NetT2U_SetNATType) natType[" + std::to_string(t) +
                            "] is invalid. will not be set")
                      .find("[WAR]"),
                  std::string::npos)
            << t;
    }
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Varro_SetNATType(2)", "Varro_SetNATType(4)", "Varro_SetNATType(5)",
                                                 "Varro_SetNATType(6)", "Varro_SetNATType(7)"}));
}

// A first answer of 2, 4 or 7 is taken as it is; -1, 0, 1 and 3 lead to the second probe, whose
// answer is then final. So 3 followed by 0 gives type 0, and 3 followed by -1 fails although the
// first probe had answered.
TEST_F(NatTypeTest, GetNATTypeFollowsUnclearAnswersWithTheSecondProbe) {
    const NatServiceTable table = {{"cloud-eu.q.test", "nat-eu.q.test"}, {"cloud.q.test", "nat.q.test"}};
    struct Case {
        int iFirst;
        int iSecond;  // queued for the second probe
        int iRet;
        int iType;     // expected when iRet is 0
        bool bSecond;  // the second probe was asked
    } cases[] = {
        {2, 9, 0, 2, false}, {4, 9, 0, 4, false}, {7, 9, 0, 7, false},  {3, 0, 0, 0, true},  {0, 5, 0, 5, true},
        {1, 6, 0, 6, true},  {-1, 2, 0, 2, true}, {-1, -1, 1, 0, true}, {3, -1, 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.iFirst) + " then " + std::to_string(c.iSecond));
        // The reset is needed inside the loop: when the second probe is not asked, its queued
        // result would otherwise be left for the next case.
        VarroSim_Reset();
        m_log.mark();
        ASSERT_EQ(VarroSim_PushProbeResult(VARRO_SIM_PROBE, c.iFirst), 0);
        ASSERT_EQ(VarroSim_PushProbeResult(VARRO_SIM_PROBE_V1, c.iSecond), 0);
        uint32_t dwType = 77;
        // The first pair whose cloud host occurs in the address wins.
        EXPECT_EQ(CNetT2U::NetT2U_GetNATType("https://cloud-eu.q.test:8443/x", &dwType, table), c.iRet);
        if (c.iRet == 0) {
            EXPECT_EQ(dwType, static_cast<uint32_t>(c.iType));
        } else {
            EXPECT_EQ(dwType, 77u);
            EXPECT_TRUE(m_log.contains("(ns_Zantor::CNetT2U::NetT2U_GetNATType) failed, retcode: -1"));
        }
        // The probe names are written out, because this function asks the plain probe first and V1
        // second.
        std::vector<std::string> expected = {"Varro_ProbeForNATType(nat-eu.q.test)"};
        if (c.bSecond) expected.push_back("Varro_ProbeForNATTypeV1(nat-eu.q.test)");
        EXPECT_EQ(Calls(), expected);
    }
}

TEST_F(NatTypeTest, GetNATTypeExportAndTheBuiltInTable) {
    // No QUORVA_Init: the export needs no SDK object.
    uint32_t dwType = 77;
    // An address that matches no table entry is a success with type 0, and no probe is sent.
    EXPECT_EQ(QUORVA_GetNATType("http://elsewhere.test", &dwType), 1);
    EXPECT_EQ(dwType, 0u);
    EXPECT_EQ(VarroSim_GetCallCount(), 0);

    const NatServiceTable& table = CNetT2U::NetT2U_NatServiceTable();
    ASSERT_EQ(table.size(), 4u);
    ASSERT_EQ(VarroSim_PushProbeResult(VARRO_SIM_PROBE, 5), 0);
    // The entry is taken by position, so the test does not depend on the host names in the
    // built-in table.
    EXPECT_EQ(QUORVA_GetNATType(("http://" + table[0].first).c_str(), &dwType), 1);
    EXPECT_EQ(dwType, 5u);
    EXPECT_EQ(Calls(), std::vector<std::string>{"Varro_ProbeForNATType(" + table[0].second + ")"});

    ASSERT_EQ(VarroSim_PushProbeResult(VARRO_SIM_PROBE, -1), 0);
    ASSERT_EQ(VarroSim_PushProbeResult(VARRO_SIM_PROBE_V1, -1), 0);
    // The bare host name is enough, as only its occurrence in the address counts. The failure also
    // proves the match, since an unknown address would have returned 1.
    EXPECT_EQ(QUORVA_GetNATType(table[1].first.c_str(), &dwType), 0);
    EXPECT_EQ(QUORVA_GetLastError(), 10u);
    EXPECT_TRUE(m_log.contains("(QUORVA_GetNATType) Get NAT type fail, retcode : 1"));

    EXPECT_EQ(QUORVA_GetNATType(nullptr, &dwType), 0);
    EXPECT_TRUE(m_log.contains("Invalid param, lpUserID : "));
    EXPECT_EQ(QUORVA_GetNATType("x", nullptr), 0);
    EXPECT_EQ(QUORVA_GetLastError(), 5u);
    EXPECT_TRUE(m_log.contains("Invalid param, pdwNatType : "));

    // Pieces without both names are dropped; order is kept.
    const NatServiceTable parsed = CNetT2U::ParseNatServiceTable("a=b,,=x,y=,c=d,noeq,e=f=g");
    // Each piece is split at its first equals sign, so "e=f=g" gives "e" and "f=g", while "=x",
    // "y=" and "noeq" lack one side and vanish.
    EXPECT_EQ(parsed, (NatServiceTable{{"a", "b"}, {"c", "d"}, {"e", "f=g"}}));
    // A host name that contains an earlier one goes before it, so the longer one matches first.
    const NatServiceTable nested =
        CNetT2U::ParseNatServiceTable("cloud.example=n1,other.example=n2,eu.cloud.example=n3");
    // The lookup takes the first host found inside the address. With "cloud.example" in front, an
    // address at eu.cloud.example would get n1 instead of n3. Entries that do not contain one
    // another keep their order.
    EXPECT_EQ(nested, (NatServiceTable{{"eu.cloud.example", "n3"}, {"cloud.example", "n1"}, {"other.example", "n2"}}));
}
