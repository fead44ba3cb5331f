// DDNS lookup: needs neither a login nor QUORVA_Init.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FakeCloud.h"
#include "LogCapture.h"
#include "QuorvaSDK.h"
#include "RawServers.h"
#include "md5.h"
#include "quorva_config.h"

namespace {

// The tests send lookups to m_cloud and then check the return value, the recorded request, the log
// and the two outputs. Both m_ip and m_port start with recognisable values, so a test can tell an
// output that was written from one that was left alone.
class DdnsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The 'z' fill makes stray writes visible, and the zero in the last byte keeps m_ip a
        // valid C string even before a lookup has written to it.
        std::memset(m_ip, 'z', sizeof(m_ip));
        m_ip[sizeof(m_ip) - 1] = '\0';
    }
    std::string url() const { return m_cloud.url() + "/ddns/query"; }
    // The outputs are not reset between calls, so a test that looks up more than once has to
    // restore m_port itself.
    int lookup(const char* domain = "camera01", const char* passwd = "pw") {
        return QUORVA_GetDDNSInfo(url().c_str(), domain, passwd, m_ip, &m_port);
    }
    void answer(const std::string& json) { m_cloud.onJson("POST", "/ddns/query", json); }

    qtest::FakeCloud m_cloud;
    qtest::LogCapture m_log;
    // Larger than QUORVA_TEXT_LEN on purpose: a write just past that length still lands inside
    // this array, where it can be checked.
    char m_ip[400];
    unsigned int m_port = 12345;
};

TEST_F(DdnsTest, LooksTheDomainUpWithTheServiceTag) {
    // The body below holds the tag and its digest as literals, so another tag would fail there
    // with a puzzling mismatch. Stopping here names the cause.
    ASSERT_STREQ(QUORVA_DDNS_SERVICE_TAG, "korddns") << "expected values below are for the default tag";
    answer(R"({"result":0,"data":{"ip":"203.0.113.7","np":"8000;554"}})");
    ASSERT_EQ(lookup("camera01", ""), 1) << "works before QUORVA_Init and with an empty password";
    ASSERT_EQ(m_cloud.count(), 1u);
    const qtest::FakeRequest req = m_cloud.last();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/ddns/query") << "the address is used as given";
    EXPECT_EQ(req.authorization, "");
    // MD5 of "korddnscamera01".
    EXPECT_EQ(req.body, R"({"t":"GetDevInfo","n":"camera01","u":"korddns","p":"8caf07336fcec95b8f024dccbcf3fba5"})");
    EXPECT_STREQ(m_ip, "203.0.113.7");
    EXPECT_EQ(m_port, 8000u);
}

TEST_F(DdnsTest, DigestCoversTheFirst63Characters) {
    answer(R"({"result":0,"data":{"ip":"a","np":"1"}})");
    const std::string domain(80, 'q');
    ASSERT_EQ(lookup(domain.c_str()), 1);
    // Tag and domain are joined before the cut, so with the 7-character tag "korddns" only 56 of
    // the 80 q's reach the digest. The "n" field still carries all 80.
    const std::string signedText = (std::string(QUORVA_DDNS_SERVICE_TAG) + domain).substr(0, 63);
    EXPECT_EQ(m_cloud.last().body, R"({"t":"GetDevInfo","n":")" + domain + R"(","u":")" + QUORVA_DDNS_SERVICE_TAG +
                                       R"(","p":")" + ns_Zantor::Md5Hex(signedText) + R"("})");
}

TEST_F(DdnsTest, PortIsTheFirstItemOfTheList) {
    // Empty items are skipped, so ";9000;1" gives 9000. A list with no item at all still counts as
    // a successful lookup and gives 4294967295, which is -1 stored as unsigned.
    struct Case {
        const char* np;
        unsigned int port;
    } cases[] = {
        {"8000;554", 8000u}, {"554", 554u}, {"", 4294967295u}, {";;", 4294967295u}, {";9000;1", 9000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.np);
        answer(std::string(R"({"result":0,"data":{"ip":"10.0.0.1","np":")") + c.np + R"("}})");
        // Two neighbouring cases expect the same port, so without this reset the second could pass
        // on the value left by the first.
        m_port = 12345;
        EXPECT_EQ(lookup(), 1);
        EXPECT_EQ(m_port, c.port);
    }
}

TEST_F(DdnsTest, LongAddressIsCutToTheBufferSize) {
    answer(R"({"result":0,"data":{"ip":")" + std::string(300, 'a') + R"(","np":"80"}})");
    ASSERT_EQ(lookup(), 1);
    // Of the 300 characters 259 are kept, with the terminator at index 259. Index 260 must still
    // hold the fill from SetUp.
    EXPECT_EQ(std::strlen(m_ip), QUORVA_TEXT_LEN - 1u);
    EXPECT_EQ(m_ip[QUORVA_TEXT_LEN], 'z') << "written past the documented 260 bytes";
}

TEST_F(DdnsTest, EveryFailureIs54AndLeavesTheBuffersAlone) {
    qtest::ClosedPort closed;
    const std::string closedUrl = closed.url() + "/ddns";
    // The second row has a good "ip" but no "np", and the address must still not be stored, so
    // nothing may be written until both values are parsed. The logged retcode varies (-1, 22, 9)
    // while the last error stays the same.
    struct Case {
        std::string url;
        const char* reply;
        std::string line;
    } cases[] = {
        {url(), R"({"result":0,"data":{"np":"80"}})",
         "(ns_Zantor::CCloudBase::getDDNSInfo) Parse IP address fail, retcode : -1"},
        {url(), R"({"result":0,"data":{"ip":"1.2.3.4"}})",
         "(ns_Zantor::CCloudBase::getDDNSInfo) Parse net port fail, retcode : -1"},
        {url(), R"({"result":0,"data":{"ip":1,"np":"80"}})", "Parse IP address fail"},
        {url(), R"({"result":16})", "Parse response fail, retcode : 22, url : " + url()},
        {url(), "garbage", "Parse response fail, retcode : 9, url : " + url() + ", response : garbage"},
        {closedUrl, "", "(ns_Zantor::CCloudBase::getDDNSInfo) Http post get ddns info fail, url : " + closedUrl + " "},
        {"ftp://127.0.0.1/ddns", "", "Http post get ddns info fail, url : ftp://127.0.0.1/ddns "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        answer(c.reply);
        const std::string ipBefore = m_ip;
        m_port = 12345;
        m_log.mark();
        EXPECT_EQ(QUORVA_GetDDNSInfo(c.url.c_str(), "camera01", "pw", m_ip, &m_port), 0);
        EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_DDNS_FAIL);
        EXPECT_EQ(m_ip, ipBefore);
        EXPECT_EQ(m_port, 12345u);
        EXPECT_TRUE(m_log.contains(c.line));
    }
}

TEST_F(DdnsTest, NullArgumentsAreRefusedInOrder) {
    const std::string u = url();
    // Each row is valid up to the argument it names, and the first two rows also leave the later
    // ones null. The first null in parameter order is therefore the one reported.
    struct Case {
        const char* url;
        const char* domain;
        const char* passwd;
        char* ip;
        unsigned int* port;
        const char* name;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, nullptr, "pszUrl"},
        {u.c_str(), nullptr, nullptr, nullptr, nullptr, "pszDominName"},
        {u.c_str(), "d", nullptr, m_ip, &m_port, "pszPasswd"},
        {u.c_str(), "d", "p", nullptr, &m_port, "pszDominIP"},
        {u.c_str(), "d", "p", m_ip, nullptr, "pudwPort"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.mark();
        EXPECT_EQ(QUORVA_GetDDNSInfo(c.url, c.domain, c.passwd, c.ip, c.port), 0);
        EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM);
        EXPECT_TRUE(m_log.contains(std::string("(QUORVA_GetDDNSInfo) Invalid param, ") + c.name + " : (nil)"));
    }
    // The arguments are checked before any request goes out.
    EXPECT_EQ(m_cloud.count(), 0u);
}

}  // namespace
