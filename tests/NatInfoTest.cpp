// A device's NAT information: the port-list decoding, the request with its element choice,
// and the two retries (credential renewal, the device's own cloud address).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CloudBase.h"
#include "ExportFrame.h"
#include "QuorvaBase.h"
#include "QuorvaSDK.h"
#include "RawServers.h"
#include "SdkFixture.h"

using ns_Zantor::CCloudBase;
using ns_Zantor::CLoginRef;
using qtest::FakeCloud;
using qtest::FakeReply;
using qtest::FakeRequest;
using qtest::OkList;

namespace {

// A record whose every entry and text holds a marker, to see what a call wrote.
QUORVA_DEV_NAT_INFO_S MarkedRecord() {
    // The empty braces zero the whole record first, so fields that get no marker, szCloudSrvUrl
    // among them, start out empty instead of indeterminate.
    QUORVA_DEV_NAT_INFO_S st{};
    for (unsigned i = 0; i < QUORVA_MAX_NAT_PORT; ++i) {
        // The markers depend on the index and differ between the two arrays: entry 3 holds 7003
        // and 9003. An entry that was cleared, shifted or written to the wrong array therefore
        // shows up in a comparison.
        st.adwLocalPort[i] = 7000 + i;
        st.adwNatPort[i] = 9000 + i;
    }
    // strcpy checks no size, so a marker must stay shorter than its field. The longest used here
    // is seven characters, eight bytes with the terminator.
    std::strcpy(st.szIP, "old-ip");
    std::strcpy(st.szLocalIP, "old-li");
    std::strcpy(st.szDu, "old-du");
    std::strcpy(st.szDp, "old-dp");
    std::strcpy(st.szDeviceSN, "old-sn");
    std::strcpy(st.szStunIP, "old-sip");
    std::strcpy(st.szOnlineStatus, "old-os");
    std::strcpy(st.szEk, "old-ek");
    std::strcpy(st.szEt, "old-et");
    std::strcpy(st.szSm, "old-sm");
    return st;
}

// Repeats the two formulas of MarkedRecord(), so both must change together. A failed ASSERT leaves
// only this helper; the calling test goes on with its next statement.
void ExpectPortsUntouched(const QUORVA_DEV_NAT_INFO_S& st) {
    for (unsigned i = 0; i < QUORVA_MAX_NAT_PORT; ++i) {
        ASSERT_EQ(st.adwLocalPort[i], 7000 + i) << i;
        ASSERT_EQ(st.adwNatPort[i], 9000 + i) << i;
    }
}

// Port entries as (index, local, mapped); every other entry must be 0.
void ExpectPorts(const QUORVA_DEV_NAT_INFO_S& st, const std::vector<std::vector<unsigned>>& set) {
    // Walks the full arrays, not just the listed entries, so a marker that survived a successful
    // decode fails here. This is how the tests prove that decoding clears the old ports.
    for (unsigned i = 0; i < QUORVA_MAX_NAT_PORT; ++i) {
        unsigned local = 0, nat = 0;
        for (const auto& e : set) {
            if (e[0] == i) {
                local = e[1];
                nat = e[2];
            }
        }
        ASSERT_EQ(st.adwLocalPort[i], local) << "local " << i;
        ASSERT_EQ(st.adwNatPort[i], nat) << "mapped " << i;
    }
}

class NatInfoTest : public qtest::ClientFixture {
protected:
    // This client ID comes back in the renewal request, where
    // UnauthorizedPresetLoginRenewsOnceAndRepeats expects it as the "mi" member.
    NatInfoTest() : ClientFixture("client-9") {}
};

}  // namespace

// The index returned for a service name is also its slot in adwLocalPort and adwNatPort. The order
// of the names is therefore part of the record's meaning: rtsp ports are read from entry 3, onvif
// ports from entry 9.
TEST_F(NatInfoTest, ServiceNameTable) {
    const char* const names[] = {"http",   "https", "sdk",  "rtsp",        "service",
                                 "replay", "live",  "stun", "stun_tunnel", "onvif"};
    // The position in the array is the expected index. "stun" (7) and "stun_tunnel" (8) share a
    // beginning, so a name has to match as a whole.
    for (unsigned i = 0; i < 10; ++i) EXPECT_EQ(CCloudBase::GetNatPortIndex(names[i]), i) << names[i];
    // Matching is exact: "HTTP" shows that case counts, and "http " that a trailing blank is not
    // trimmed. 255 lies outside the ten valid indexes and marks an unknown name.
    for (const char* other : {"HTTP", "ftp", "", "http "}) EXPECT_EQ(CCloudBase::GetNatPortIndex(other), 255u) << other;
    EXPECT_EQ(CCloudBase::GetNatPortIndex(nullptr), 255u);
}

// The three lists are split at semicolons and paired by position once empty items are dropped; the
// name then selects the slot. In the first case the second items give rtsp, 554 and 8082, which
// land in entry 3.
TEST_F(NatInfoTest, DecodePortLists) {
    struct Case {
        const char *names, *local, *nat;
        int ret;
        std::vector<std::vector<unsigned>> ports;  // empty with ret 13: record untouched
    } cases[] = {
        {"http;rtsp;onvif", "80;554;80", "8080;8082;8081", 0, {{0, 80, 8080}, {3, 554, 8082}, {9, 80, 8081}}},
        {"http", "80;81", "8080;8081", 0, {{0, 80, 8080}}},                                 // surplus ports ignored
        {"ftp;rtsp", "21;554", "2121;8554", 0, {{3, 554, 8554}}},                           // unknown name skipped
        {";;http;;sdk;", "80;;;9000", ";8080;9001;", 0, {{0, 80, 8080}, {2, 9000, 9001}}},  // empty items skipped
        {"http;http", "80;81", "8080;8081", 0, {{0, 81, 8081}}},                            // later wins
        {"http", "x", "", 13, {}},                                                          // no mapped port
        {"http;rtsp", "80", "8080;8082", 13, {}},
        {"http;rtsp", "80;554", "8080", 13, {}},
        {"", "", "", 0, {}},  // all zero
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.names) + " | " + c.local + " | " + c.nat);
        // A fresh marked record for each case keeps one case's ports from satisfying the checks of
        // the next.
        QUORVA_DEV_NAT_INFO_S st = MarkedRecord();
        EXPECT_EQ(CCloudBase::DecodeNatPortList(c.names, c.local, c.nat, &st), c.ret);
        // Success rewrites both arrays, while 13 leaves them as they were, so the lengths must be
        // compared before anything is cleared. With "http;rtsp" and a single local port, even the
        // complete http pair is not stored.
        if (c.ret == 0) {
            ExpectPorts(st, c.ports);
        } else {
            ExpectPortsUntouched(st);
        }
    }
    QUORVA_DEV_NAT_INFO_S st = MarkedRecord();
    // A local port that is not a number still counts as an item and is stored as 0. The lists stay
    // equally long, so the call succeeds and the mapped port 8080 is kept.
    EXPECT_EQ(CCloudBase::DecodeNatPortList("http", "abc", "8080", &st), 0);
    ExpectPorts(st, {{0, 0, 8080}});
    // A null for any one of the four arguments gives 4, which keeps it apart from the 13 for lists
    // that do not fit together.
    EXPECT_EQ(CCloudBase::DecodeNatPortList(nullptr, "80", "80", &st), 4);
    EXPECT_EQ(CCloudBase::DecodeNatPortList("http", nullptr, "80", &st), 4);
    EXPECT_EQ(CCloudBase::DecodeNatPortList("http", "80", nullptr, &st), 4);
    EXPECT_EQ(CCloudBase::DecodeNatPortList("http", "80", "80", nullptr), 4);
}

TEST_F(NatInfoTest, FillsTheRecordFromTheReply) {
    void* h = login();
    m_cloud.onJson("GET", "/v2/m/cam1",
                   OkList(R"({"pl":"http;rtsp;onvif","lp":"80;554;80","np":"8080;8082;8081","ip":"203.0.113.5",)"
                          R"("li":"192.168.1.20","du":"first.example;second.example","dp":"dp-1","sn":"SN77",)"
                          R"("sip":"198.51.100.9","os":"true","ek":"ek-1","et":"et-1","sm":"sm1","ki":""})"));
    QUORVA_DEV_NAT_INFO_S st = MarkedRecord();
    ASSERT_EQ(QUORVA_GetDeviceNatInfo(h, "cam1", 0, 0, &st), 1);

    ASSERT_EQ(m_cloud.count(), 1u);
    const FakeRequest req = m_cloud.last();
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.target, "/v2/m/cam1");
    EXPECT_EQ(req.authorization, "alice:pw");
    ExpectPorts(st, {{0, 80, 8080}, {3, 554, 8082}, {9, 80, 8081}});
    EXPECT_STREQ(st.szIP, "203.0.113.5");
    EXPECT_STREQ(st.szLocalIP, "192.168.1.20");
    EXPECT_STREQ(st.szDu, "first.example");
    EXPECT_STREQ(st.szDp, "dp-1");
    EXPECT_STREQ(st.szDeviceSN, "SN77");
    EXPECT_STREQ(st.szStunIP, "198.51.100.9");
    EXPECT_STREQ(st.szOnlineStatus, "true");
    EXPECT_STREQ(st.szEk, "ek-1");
    EXPECT_STREQ(st.szEt, "et-1");
    EXPECT_STREQ(st.szSm, "sm1");
    EXPECT_STREQ(st.szCloudSrvUrl, "");
    const CLoginRef ref(h, "test", __LINE__);
    EXPECT_EQ(ref->cloud().natServerAddr(), "198.51.100.9");
}

// Only the three port lists are required in an element. A text member that is missing leaves its
// field alone, so a caller who reuses a record keeps the earlier value there.
TEST_F(NatInfoTest, AbsentMembersKeepTheRecordAndLongTextsAreCut) {
    void* h = login();
    const std::string longIp(40, '9');
    m_cloud.onJson("GET", "/v2/m/cam1", OkList(R"({"pl":"http","lp":"80","np":"8080","ip":")" + longIp + R"("})"));
    QUORVA_DEV_NAT_INFO_S st = MarkedRecord();
    ASSERT_EQ(QUORVA_GetDeviceNatInfo(h, "cam1", 0, 0, &st), 1);
    // Forty characters are cut to the first 15, which are followed by a terminator; too long a
    // text is no error.
    EXPECT_EQ(std::string(st.szIP), longIp.substr(0, 15));
    EXPECT_STREQ(st.szLocalIP, "old-li");
    EXPECT_STREQ(st.szDu, "old-du");
    EXPECT_STREQ(st.szSm, "old-sm");
    EXPECT_STREQ(st.szStunIP, "old-sip");
}

// This is the same kind of mismatch for which DecodeNatPortList returns 13. The request turns it
// into a warning: the ports stay as they were, and the other members are still stored.
TEST_F(NatInfoTest, MismatchedPortListsKeepThePortsButTheRequestSucceeds) {
    void* h = login();
    m_cloud.onJson("GET", "/v2/m/cam1", OkList(R"({"pl":"http;rtsp","lp":"80","np":"8080;8082","sn":"SN1"})"));
    QUORVA_DEV_NAT_INFO_S st = MarkedRecord();
    ASSERT_EQ(QUORVA_GetDeviceNatInfo(h, "cam1", 0, 0, &st), 1);
    ExpectPortsUntouched(st);
    EXPECT_STREQ(st.szDeviceSN, "SN1");
    // The line is looked up by its message and then checked for level, module and function
    // separately, so what stands between those parts of the prefix is left open.
    const std::string line =
        m_log.find("Port decode fail, port name : http;rtsp, port local : 80, port nat : 8080;8082");
    EXPECT_NE(line.find("[WAR][CloudBase:"), std::string::npos) << line;
    EXPECT_NE(line.find("(ns_Zantor::CCloudBase::getCloudNatInfo) "), std::string::npos) << line;
}

// One reply element with port lists, told apart by "sn"; sc null: no "sc" member.
std::string Elem(const char* sc, const char* sn) {
    // The element is built as text, and sc goes in without quotes so that it becomes a JSON array.
    // Elem("[1]", "A") yields {"pl":"http","lp":"80","np":"81","sc":[1],"sn":"A"}.
    std::string e = R"({"pl":"http","lp":"80","np":"81",)";
    if (sc != nullptr) e += std::string(R"("sc":)") + sc + ",";
    return e + R"("sn":")" + sn + R"("})";
}

// The elements are tried in order. With select 0 an empty "sc" qualifies, with select 1 the list
// [1] does, and an element without "sc" ends the search whatever the selection. If nothing
// qualifies the last element is used, so a non-empty reply always yields a record in these cases.
TEST_F(NatInfoTest, ElementChoice) {
    void* h = login();
    // One reply serves the first three cases, so only the select argument can account for the
    // different results.
    const std::string scThenEmpty = Elem("[1]", "A") + "," + Elem("[]", "B");
    struct Case {
        std::string elements;
        unsigned select;
        const char* sn;
    } cases[] = {
        {scThenEmpty, 0, "B"},
        {scThenEmpty, 1, "A"},
        {scThenEmpty, 5, "B"},
        {Elem("[]", "A") + "," + Elem(nullptr, "B") + "," + Elem("[1]", "C"), 1, "B"},  // no "sc": taken at once
        {Elem(nullptr, "A") + "," + Elem("[]", "B"), 0, "A"},
        {Elem("[1]", "A") + "," + Elem("[2]", "B"), 0, "B"},  // none qualifies: the last
        {Elem("[]", "A") + "," + Elem("[]", "B"), 1, "B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elements + " select " + std::to_string(c.select));
        // Each case registers its own reply under the same path, so a later registration has to
        // take the place of the earlier one.
        m_cloud.onJson("GET", "/v2/m/cam1", OkList(c.elements));
        QUORVA_DEV_NAT_INFO_S st = MarkedRecord();
        ASSERT_EQ(QUORVA_GetDeviceNatInfo(h, "cam1", 0, c.select, &st), 1);
        EXPECT_STREQ(st.szDeviceSN, c.sn);
    }
}

// An ordinary login uses the query type: 1 goes to /v4, while 0 and 2 go to /v2. A preset login
// goes to /v6 for both types tried, with its own credentials.
TEST_F(NatInfoTest, UrlByLoginKindAndQueryType) {
    // Both logins exist at the same time, so the cases also show that path and credentials come
    // from the handle passed in, not from the latest login.
    void* ordinary = login(false);
    void* preset = login(true);
    // All three paths answer successfully. A wrong choice of path is then reported by the
    // comparison of targets below instead of as a failed call.
    m_cloud.onJson("GET", "/v2/m/cam1", OkList(R"({"pl":"http","lp":"80","np":"81"})"));
    m_cloud.onJson("GET", "/v4/m/cam1", OkList(R"({"pl":"http","lp":"80","np":"81"})"));
    m_cloud.onJson("GET", "/v6/m/cam1", OkList(R"({"pl":"http","lp":"80","np":"81"})"));
    struct Case {
        void* h;
        unsigned type;
        const char* target;
        const char* credentials;
    } cases[] = {
        {ordinary, 0, "/v2/m/cam1", "alice:pw"},
        {ordinary, 1, "/v4/m/cam1", "alice:pw"},
        {ordinary, 2, "/v2/m/cam1", "alice:pw"},
        {preset, 0, "/v6/m/cam1", "noaccount_default:5f3a9e0b7c21d4486e9fa0b3c7d15e2a"},
        {preset, 1, "/v6/m/cam1", "noaccount_default:5f3a9e0b7c21d4486e9fa0b3c7d15e2a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " type " + std::to_string(c.type));
        // Drops the recorded requests so that the count below covers this case alone. The replies
        // registered before the loop stay in force.
        m_cloud.clear();
        QUORVA_DEV_NAT_INFO_S st{};
        ASSERT_EQ(QUORVA_GetDeviceNatInfo(c.h, "cam1", c.type, 0, &st), 1);
        ASSERT_EQ(m_cloud.count(), 1u);
        EXPECT_EQ(m_cloud.last().target, c.target);
        EXPECT_EQ(m_cloud.last().authorization, c.credentials);
    }
}

// The name is percent-encoded before it joins the path. Left as it is, the slash in "a/b c?" would
// split the segment and the question mark would begin a query.
TEST_F(NatInfoTest, DeviceNameIsOneWholePathSegment) {
    void* h = login();
    // The long name has to arrive in full, because a name cut to a fixed buffer would address a
    // different device.
    const std::string longName(200, 'd');
    m_cloud.onJson("GET", "/v2/m/a%2Fb%20c%3F", OkList(R"({"pl":"http","lp":"80","np":"81"})"));
    m_cloud.onJson("GET", "/v2/m/" + longName, OkList(R"({"pl":"http","lp":"80","np":"81"})"));
    QUORVA_DEV_NAT_INFO_S st{};
    ASSERT_EQ(QUORVA_GetDeviceNatInfo(h, "a/b c?", 0, 0, &st), 1);
    EXPECT_EQ(m_cloud.last().target, "/v2/m/a%2Fb%20c%3F");
    ASSERT_EQ(QUORVA_GetDeviceNatInfo(h, longName.c_str(), 0, 0, &st), 1);
    EXPECT_EQ(m_cloud.last().target, "/v2/m/" + longName);
}

// Each of these replies is received but cannot be used. The failure passes through three layers,
// and each logs its own line: the cloud class, the login object and the exported function.
TEST_F(NatInfoTest, ReplyFailures) {
    void* h = login();
    struct Case {
        const char* reply;
        unsigned code;
        const char* line;
    } cases[] = {
        {R"({"result":0,"data":[]})", QUORVA_ERR_NO_DATA, "Data is NULL, url : "},
        {R"({"result":0,"data":{}})", QUORVA_ERR_NO_DATA, "Data is NULL, url : "},
        // An object's members are no port-list elements.
        {R"({"result":0,"data":{"pl":"http","lp":"80","np":"81"}})", QUORVA_ERR_PARSE_FAIL, "Parse fail, url : "},
        {R"({"result":0})", QUORVA_ERR_PARSE_FAIL, "Parse response fail, retcode : 9, url : "},
        {R"({"result":16})", QUORVA_ERR_USER_PWD_NOT_MATCH, "Parse response fail, retcode : 22, url : "},
        {"not json", QUORVA_ERR_PARSE_FAIL, "Parse response fail, retcode : 9, url : "},
        {R"({"result":0,"data":[{"lp":"80","np":"81"}]})", QUORVA_ERR_PARSE_FAIL, "Parse fail, url : "},
        {R"({"result":0,"data":[{"pl":"http","np":"81"}]})", QUORVA_ERR_PARSE_FAIL, "Parse fail, url : "},
        {R"({"result":0,"data":[{"pl":"http","lp":"80"}]})", QUORVA_ERR_PARSE_FAIL, "Parse fail, url : "},
        {R"({"result":0,"data":[{"pl":"http","lp":80,"np":"81"}]})", QUORVA_ERR_PARSE_FAIL, "Parse fail, url : "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // Several cases expect the same messages, so the log must be read from this point on;
        // otherwise an earlier case could satisfy the checks.
        m_log.mark();
        m_cloud.onJson("GET", "/v2/m/cam1", c.reply);
        QUORVA_DEV_NAT_INFO_S st = MarkedRecord();
        EXPECT_EQ(QUORVA_GetDeviceNatInfo(h, "cam1", 0, 0, &st), 0);
        EXPECT_EQ(QUORVA_GetLastError(), c.code);
        // The expected line ends with the full address and the unchanged reply text, so a
        // maintainer can see from the log alone what the cloud sent.
        EXPECT_TRUE(m_log.contains(std::string("(ns_Zantor::CCloudBase::getCloudNatInfo) ") + c.line + m_cloud.url() +
                                   "/v2/m/cam1, response : " + c.reply));
        EXPECT_TRUE(
            m_log.contains("(ns_Zantor::CQuorvaBase::getDeviceNatInfo) Get nat info failed, device user name : cam1"));
        EXPECT_TRUE(m_log.contains("(QUORVA_GetDeviceNatInfo) Get device nat info fail, retcode : " +
                                   std::to_string(c.code) + ", cloud count userID : "));
        // Even an element that has some of the lists writes nothing. All three must be found
        // before the record is touched.
        ExpectPortsUntouched(st);
    }
}

TEST_F(NatInfoTest, TransportFailures) {
    void* h = login();
    // The body reports success on purpose: the HTTP status is judged first, and with 401 the
    // body's result does not count.
    m_cloud.onJson("GET", "/v2/m/cam1", R"({"result":0})", 401);
    QUORVA_DEV_NAT_INFO_S st{};
    EXPECT_EQ(QUORVA_GetDeviceNatInfo(h, "cam1", 0, 0, &st), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_HTTP_UNAUTHORIZED);
    EXPECT_EQ(m_cloud.count(), 1u) << "an ordinary login does not renew";
    EXPECT_TRUE(
        m_log.contains("(ns_Zantor::CCloudBase::getCloudNatInfo) Http Get nat info fail, retcode : 401, data : "));
    EXPECT_TRUE(
        m_log.contains("(ns_Zantor::CQuorvaBase::getCloudDevNatInfo) Get cloud device nat info fail, retcode : 34, "
                       "device name : cam1"));

    // Nothing answers at this address, so no HTTP reply exists. The last error is then the failed
    // GET rather than an HTTP status error, and the data part of the log line is empty.
    qtest::ClosedPort closed;
    void* h2 = login(false, closed.url());
    EXPECT_EQ(QUORVA_GetDeviceNatInfo(h2, "cam1", 0, 0, &st), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_HTTP_GET_FAIL);
    EXPECT_TRUE(m_log.contains("Http Get nat info fail, retcode : 200, data : , url : " + closed.url() + "/v2/m/cam1"));
}

// Null arguments are refused one by one, each with a log line of its own, before the handle is
// looked up.
TEST_F(NatInfoTest, ArgumentChecks) {
    void* h = login();
    QUORVA_DEV_NAT_INFO_S st{};
    EXPECT_EQ(QUORVA_GetDeviceNatInfo(nullptr, "cam1", 0, 0, &st), 0);
    EXPECT_TRUE(m_log.contains("(QUORVA_GetDeviceNatInfo) Invalid param, lpUserID : (nil)"));
    EXPECT_EQ(QUORVA_GetDeviceNatInfo(h, nullptr, 0, 0, &st), 0);
    EXPECT_TRUE(m_log.contains("(QUORVA_GetDeviceNatInfo) Invalid param, pszDeviceName : (nil)"));
    EXPECT_EQ(QUORVA_GetDeviceNatInfo(h, "cam1", 0, 0, nullptr), 0);
    EXPECT_TRUE(m_log.contains("(QUORVA_GetDeviceNatInfo) Invalid param, pdwCount : (nil)"));
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM);
    // A non-null pointer that is no login gives "not found", not "invalid parameter". The handle
    // must be looked up among the known logins before it is used as an object, since here it
    // points to a mere int.
    int dummy = 0;
    EXPECT_EQ(QUORVA_GetDeviceNatInfo(&dummy, "cam1", 0, 0, &st), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NOT_FOUND);
    // None of the refused calls may have reached the cloud.
    EXPECT_EQ(m_cloud.count(), 0u);
}

// The expected sequence is a GET refused with 401, a POST that fetches new credentials, and the
// same GET again with them. The caller sees only the final success.
TEST_F(NatInfoTest, UnauthorizedPresetLoginRenewsOnceAndRepeats) {
    void* h = login(true);
    // The answer depends on the credentials, so the call can succeed only if the repeated request
    // really carries the renewed ones.
    m_cloud.onRequest("GET", "/v6/m/cam1", [](const FakeRequest& req) {
        FakeReply reply;
        if (req.authorization == "nu-1:np-1") {
            reply.body = OkList(R"({"pl":"http","lp":"80","np":"81","sn":"SN-R"})");
        } else {
            reply.status = 401;
        }
        return reply;
    });
    m_cloud.onJson("POST", "/v2/s", R"({"result":0,"data":{"u":"nu-1","p":"np-1"}})");
    QUORVA_DEV_NAT_INFO_S st{};
    ASSERT_EQ(QUORVA_GetDeviceNatInfo(h, "cam1", 0, 0, &st), 1);
    EXPECT_STREQ(st.szDeviceSN, "SN-R");

    const auto reqs = m_cloud.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].authorization, "noaccount_default:5f3a9e0b7c21d4486e9fa0b3c7d15e2a");
    EXPECT_EQ(reqs[1].target, "/v2/s");
    // The comparison stops at the opening quote of "tm", which leaves its value open; everything
    // before it must match exactly, including the order of the members.
    EXPECT_NE(reqs[1].body.find(R"({"t":"UpdateNoAccount","mi":"client-9","tm":")"), std::string::npos) << reqs[1].body;
    EXPECT_EQ(reqs[2].target, "/v6/m/cam1");
    EXPECT_EQ(reqs[2].authorization, "nu-1:np-1");

    // Refused again with the new credentials: no second renewal.
    m_cloud.clear();
    // The login keeps the renewed credentials and the fact that it renewed. A count of 1 below
    // therefore means that neither the POST nor a repeat was sent this time.
    m_cloud.onJson("GET", "/v6/m/cam1", "{}", 401);
    EXPECT_EQ(QUORVA_GetDeviceNatInfo(h, "cam1", 0, 0, &st), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_HTTP_UNAUTHORIZED);
    EXPECT_EQ(m_cloud.count(), 1u);
}

// When the renewal itself fails, its error replaces the original 401: result 18 is logged as
// retcode 23. The two requests are the GET and the POST; there is no repeat without new
// credentials.
TEST_F(NatInfoTest, FailedRenewalIsReported) {
    void* h = login(true);
    m_cloud.onJson("GET", "/v6/m/cam1", "{}", 401);
    m_cloud.onJson("POST", "/v2/s", R"({"result":18})");
    QUORVA_DEV_NAT_INFO_S st{};
    EXPECT_EQ(QUORVA_GetDeviceNatInfo(h, "cam1", 0, 0, &st), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_CLOUD_RESULT_18);
    EXPECT_EQ(m_cloud.count(), 2u);
    EXPECT_TRUE(
        m_log.contains("(ns_Zantor::CQuorvaBase::getCloudDevNatInfo) update No Account user info fail, retcode : 23"));
}

// A "ki" that differs from the login's address makes the call ask again there, with the same path
// and credentials. The second answer is final, so two clouds naming each other cannot cause a
// loop.
TEST_F(NatInfoTest, DeviceOfAnotherCloudIsAskedThereOnce) {
    FakeCloud other;
    void* h = login();
    m_cloud.onJson("GET", "/v2/m/cam1",
                   OkList(R"({"pl":"http","lp":"80","np":"81","sn":"FIRST","ki":")" + other.url() + R"("})"));
    // The other cloud names yet another address: not followed.
    other.onJson("GET", "/v2/m/cam1",
                 OkList(R"({"pl":"rtsp","lp":"554","np":"8554","sn":"SECOND","ki":"http://127.0.0.1:1"})"));
    QUORVA_DEV_NAT_INFO_S st{};
    ASSERT_EQ(QUORVA_GetDeviceNatInfo(h, "cam1", 0, 0, &st), 1);
    EXPECT_EQ(m_cloud.count(), 1u);
    ASSERT_EQ(other.count(), 1u);
    EXPECT_EQ(other.last().target, "/v2/m/cam1");
    EXPECT_EQ(other.last().authorization, "alice:pw");
    EXPECT_STREQ(st.szDeviceSN, "SECOND");
    // The first reply had filled entry 0 for http. The second decode clears it, so the result
    // holds the second cloud's ports only and is no mixture of both.
    ExpectPorts(st, {{3, 554, 8554}});

    // The same address as the login's: no repeat.
    m_cloud.clear();
    // Resetting this counter too lets the final check cover both remaining steps: the middle one
    // must not contact the other cloud, the last one must do so exactly once.
    other.clear();
    m_cloud.onJson("GET", "/v2/m/cam1", OkList(R"({"pl":"http","lp":"80","np":"81","ki":")" + m_cloud.url() + R"("})"));
    ASSERT_EQ(QUORVA_GetDeviceNatInfo(h, "cam1", 0, 0, &st), 1);
    EXPECT_EQ(m_cloud.count(), 1u);

    // The repeat's failure is the call's.
    m_cloud.onJson("GET", "/v2/m/cam1", OkList(R"({"pl":"http","lp":"80","np":"81","ki":")" + other.url() + R"("})"));
    // The first cloud's good answer does not rescue the call once the repeat fails. Result 99
    // arrives at the caller as the general failure code.
    other.onJson("GET", "/v2/m/cam1", R"({"result":99})");
    EXPECT_EQ(QUORVA_GetDeviceNatInfo(h, "cam1", 0, 0, &st), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_FAIL);
    EXPECT_EQ(other.count(), 1u);
}

// An address that is not followed does not fail the call: the first reply's data stands and 1 is
// returned. The scheme is compared without regard to case, and "http:" without the slashes is not
// enough.
TEST_F(NatInfoTest, CloudAddressOfOtherSchemesIsNotFollowed) {
    void* h = login();
    FakeCloud other;
    other.onJson("GET", "/v2/m/cam1", OkList(R"({"pl":"http","lp":"80","np":"81","sn":"SECOND"})"));
    const std::string upper = "HTTP://" + other.hostPort();
    struct Case {
        std::string ki;
        bool followed;
    } cases[] = {{"file:///etc/passwd", false},
                 {"ftp://x", false},
                 {"gopher://127.0.0.1:1/", false},
                 {"http:", false},
                 {upper, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ki);
        m_log.mark();
        m_cloud.clear();
        other.clear();
        m_cloud.onJson("GET", "/v2/m/cam1",
                       OkList(R"({"pl":"http","lp":"80","np":"81","sn":"FIRST","ki":")" + c.ki + R"("})"));
        QUORVA_DEV_NAT_INFO_S st{};
        ASSERT_EQ(QUORVA_GetDeviceNatInfo(h, "cam1", 0, 0, &st), 1);
        EXPECT_EQ(m_cloud.count(), 1u);
        // Checked on the other cloud's side as well as by serial number, so a request that was
        // sent but whose answer was dropped would also be noticed.
        EXPECT_EQ(other.count(), c.followed ? 1u : 0u);
        EXPECT_STREQ(st.szDeviceSN, c.followed ? "SECOND" : "FIRST");
        if (!c.followed) {
            // The refusal is logged at error level although the call succeeds, and the line
            // includes the refused address.
            const std::string line = m_log.find("not an http or https address");
            EXPECT_NE(line.find("[ERR][QuorvaBase:"), std::string::npos) << line;
            EXPECT_NE(line.find(c.ki), std::string::npos) << line;
        }
    }
}
