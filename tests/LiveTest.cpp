// Live streams: the five requests of the live interface and the fixed codes of their exports.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QuorvaSDK.h"
#include "RawServers.h"
#include "SdkFixture.h"

using qtest::Ptr;

namespace {

// m_login is logged in to m_cloud before each test, and the request counts checked below start at
// zero after that login.
class LiveTest : public qtest::LoginFixture {};

// The path form of the id "live/1 x" that the tests pass: '/' travels as %2F and the space as %20,
// so the id stays one path segment.
const char kLivePath[] = "/KEVO/V1.0/Live/live%2F1%20x";

// The unsigned arguments go out as signed 32-bit numbers: 4294967295 becomes SID=-1 and 2147483648
// becomes LMC=-2147483648. The serial number travels only in the path; CSN stays empty.
TEST_F(LiveTest, LiveIdRequestSendsSignedNumbersAndCutsTheAnswer) {
    const std::string longId(300, 'L');
    m_cloud.onJson("GET", "/KEVO/V1.0/Device/SN%2F7%20a/LiveID",
                   R"({"result":0,"data":{"LiveID":")" + longId + R"(","LMS":"5"}})");
    // Eight guard bytes stand behind the 260 the export may fill; the fill value 'x' shows whether
    // the first of them was written.
    char szLiveID[QUORVA_TEXT_LEN + 8];
    std::memset(szLiveID, 'x', sizeof(szLiveID));
    unsigned int dwMode = 0;
    ASSERT_EQ(QUORVA_GetLiveID(m_login, 0, 4294967295u, 7, 2147483648u, "SN/7 a", szLiveID, &dwMode), 1);

    ASSERT_EQ(m_cloud.count(), 1u);
    const qtest::FakeRequest req = m_cloud.last();
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.path, "/KEVO/V1.0/Device/SN%2F7%20a/LiveID") << "the serial number must stay one segment";
    EXPECT_EQ(req.query, "CID=0&CSN=&SID=-1&CM=7&LMC=-2147483648");
    EXPECT_EQ(req.authorization, "user:secret");
    // 259 of the 300 characters arrive, leaving the last of the 260 bytes for the terminator.
    EXPECT_EQ(std::string(szLiveID), longId.substr(0, 259));
    EXPECT_EQ(szLiveID[QUORVA_TEXT_LEN], 'x') << "wrote past the 260-byte buffer";
    // The cloud sent "5" as a string; the export still delivers the number.
    EXPECT_EQ(dwMode, 5u);
    EXPECT_TRUE(m_log.contains("(QUORVA_GetLiveID) Get live id success, user id : " + Ptr(m_login)));
}

// A missing key is no error, but the outputs differ: text is set to empty, while an integer keeps
// what the caller had in it. Callers must therefore initialise their integers.
TEST_F(LiveTest, AnswerWithoutKeysSucceedsWithEmptyTextAndUntouchedIntegers) {
    m_cloud.onJson("GET", "/KEVO/V1.0/Device/SN1/LiveID", R"({"result":0,"data":{}})");
    m_cloud.onJson("GET", std::string(kLivePath) + "/Push/Status", R"({"result":0,"data":{}})");
    m_cloud.onJson("GET", std::string(kLivePath) + "/Pull/Addr", R"({"result":0,"data":{"Addr":7}})");

    char szText[QUORVA_TEXT_LEN];
    // Old text in the buffer tells a cleared output from one left alone.
    std::strcpy(szText, "stale");
    unsigned int dwValue = 77;
    ASSERT_EQ(QUORVA_GetLiveID(m_login, 1, 2, 3, 4, "SN1", szText, &dwValue), 1);
    EXPECT_STREQ(szText, "");
    EXPECT_EQ(dwValue, 77u);

    ASSERT_EQ(QUORVA_GetPushStreamStatus(m_login, "live/1 x", &dwValue), 1);
    EXPECT_EQ(dwValue, 77u);

    std::strcpy(szText, "stale");
    ASSERT_EQ(QUORVA_GetRtmpUrl(m_login, "live/1 x", 0, szText), 1) << "an \"Addr\" of another type is no failure";
    EXPECT_STREQ(szText, "");
}

// The other four requests: method, raw path, query and body as they travel.
TEST_F(LiveTest, RequestsTravelAsTheCloudExpects) {
    // The start and the stop share a path and differ by method, POST against PUT, and by "Status"
    // in the body, 1 against 3.
    const std::string base = kLivePath;
    m_cloud.onJson("GET", base + "/Pull/Addr", R"({"result":0,"data":{"Addr":"rtmp://relay/app/s1"}})");
    m_cloud.onJson("POST", base + "/Pull/Status", R"({"result":0,"data":{"RequestID":"R-9"}})");
    m_cloud.onJson("GET", base + "/Push/Status", R"({"result":0,"data":{"Status":3}})");
    m_cloud.onJson("PUT", base + "/Pull/Status", R"({"result":0})");

    char szUrl[QUORVA_TEXT_LEN] = {0};
    ASSERT_EQ(QUORVA_GetRtmpUrl(m_login, "live/1 x", 4294967295u, szUrl), 1);
    EXPECT_STREQ(szUrl, "rtmp://relay/app/s1");
    char szRequest[QUORVA_TEXT_LEN] = {0};
    // The id that the start returns is what the stop sends back, so "R-9" must turn up in the
    // fourth body.
    ASSERT_EQ(QUORVA_StartPullStream(m_login, "live/1 x", "client 1", szRequest), 1);
    EXPECT_STREQ(szRequest, "R-9");
    unsigned int dwStatus = 0;
    ASSERT_EQ(QUORVA_GetPushStreamStatus(m_login, "live/1 x", &dwStatus), 1);
    EXPECT_EQ(dwStatus, 3u);
    ASSERT_EQ(QUORVA_StopPullStream(m_login, "live/1 x", szRequest), 1) << "a stop reply needs no \"data\"";

    struct Expected {
        const char* method;
        std::string path, query, body;
    };
    // Rows stand in the order of the calls above, because the fake cloud's records are compared by
    // index. The Type of 4294967295 shows as -1, as with the live id's numbers.
    const Expected expected[] = {
        {"GET", base + "/Pull/Addr", "Type=-1", ""},
        {"POST", base + "/Pull/Status", "", R"({"ClientID":"client 1","Status":1})"},
        {"GET", base + "/Push/Status", "", ""},
        {"PUT", base + "/Pull/Status", "", R"({"RequestID":"R-9","Status":3})"},
    };
    const auto requests = m_cloud.requests();
    ASSERT_EQ(requests.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].method, expected[i].method);
        EXPECT_EQ(requests[i].path, expected[i].path);
        EXPECT_EQ(requests[i].query, expected[i].query);
        EXPECT_EQ(requests[i].body, expected[i].body);
        EXPECT_EQ(requests[i].authorization, "user:secret");
    }
    EXPECT_TRUE(m_log.contains("(QUORVA_StartPullStream) start rtmp pull stream success, user id : " + Ptr(m_login)));
    EXPECT_TRUE(m_log.contains("(QUORVA_GetRtmpUrl) Get rtmp url success, user id : " + Ptr(m_login)));
    EXPECT_TRUE(
        m_log.contains("(QUORVA_GetPushStreamStatus) Get push stream status success, user id : " + Ptr(m_login)));
}

// With 200 characters of id the first target is 16 + 200 + 10 + 7 = 233 characters long, and
// neither target may be cut. 'k' needs no escaping, so the id appears in the path as it is.
TEST_F(LiveTest, LongIdentifiersAreSentWhole) {
    const std::string id(200, 'k');
    m_cloud.onJson("GET", "/KEVO/V1.0/Live/" + id + "/Pull/Addr", R"({"result":0,"data":{"Addr":"rtmp://a"}})");
    m_cloud.onJson("POST", "/KEVO/V1.0/Live/" + id + "/Pull/Status", R"({"result":0,"data":{"RequestID":"R"}})");
    char szOut[QUORVA_TEXT_LEN];
    ASSERT_EQ(QUORVA_GetRtmpUrl(m_login, id.c_str(), 1, szOut), 1);
    ASSERT_EQ(QUORVA_StartPullStream(m_login, id.c_str(), "c", szOut), 1);
    ASSERT_EQ(m_cloud.count(), 2u);
    EXPECT_EQ(m_cloud.requests()[0].target, "/KEVO/V1.0/Live/" + id + "/Pull/Addr?Type=1");
    EXPECT_EQ(m_cloud.requests()[1].target, "/KEVO/V1.0/Live/" + id + "/Pull/Status");
}

// Every failure reaches the host as the export's own code; the request's code is in the log.
struct FailCase {
    const char* name;
    std::function<int(void*)> call;
    unsigned int dwCode;
    // The text after the "(name) " prefix; the tests append the login's address to it.
    const char* exportLine;
};

// The output variables are static so that the captureless lambdas can use them and they outlive
// this function. The rows share them, and the tests do not look at their contents.
const std::vector<FailCase>& FailCases() {
    static char szOut[QUORVA_TEXT_LEN];
    static unsigned int dwOut;
    static const std::vector<FailCase> cases = {
        {"QUORVA_GetLiveID", [](void* l) { return QUORVA_GetLiveID(l, 1, 2, 3, 4, "SN1", szOut, &dwOut); },
         QUORVA_ERR_LIVE_ID_FAIL, "Get live id failed, user id : "},
        {"QUORVA_GetRtmpUrl", [](void* l) { return QUORVA_GetRtmpUrl(l, "L1", 1, szOut); }, QUORVA_ERR_RTMP_URL_FAIL,
         "Get rtmp url failed, user id : "},
        {"QUORVA_StartPullStream", [](void* l) { return QUORVA_StartPullStream(l, "L1", "C1", szOut); },
         QUORVA_ERR_START_PULL_STREAM_FAIL, "start rtmp pull stream failed, user id : "},
        {"QUORVA_GetPushStreamStatus", [](void* l) { return QUORVA_GetPushStreamStatus(l, "L1", &dwOut); },
         QUORVA_ERR_PUSH_STREAM_STATUS_FAIL, "Get push stream status failed, user id : "},
        {"QUORVA_StopPullStream", [](void* l) { return QUORVA_StopPullStream(l, "L1", "R1"); }, QUORVA_ERR_NOT_FOUND,
         "Stop rtmp pull stream failed, user id : "},
    };
    return cases;
}

// The cloud's result 16 appears in the log as the mapped code 22, while the host gets the fixed
// code of the export it called.
TEST_F(LiveTest, CloudRefusalGivesEachExportsFixedCode) {
    // Three methods on four paths give twelve routes, so each export meets a refusal whichever
    // method it uses.
    for (const char* method : {"GET", "POST", "PUT"}) {
        for (const char* path : {"/KEVO/V1.0/Device/SN1/LiveID", "/KEVO/V1.0/Live/L1/Pull/Addr",
                                 "/KEVO/V1.0/Live/L1/Pull/Status", "/KEVO/V1.0/Live/L1/Push/Status"})
            m_cloud.onJson(method, path, R"({"result":16})");
    }
    for (const auto& c : FailCases()) {
        SCOPED_TRACE(c.name);
        // Moves the start of the log search, so that lines of an earlier row cannot satisfy this
        // one.
        m_log.mark();
        EXPECT_EQ(c.call(m_login), 0);
        EXPECT_EQ(QUORVA_GetLastError(), c.dwCode);
        EXPECT_TRUE(m_log.contains(std::string("(") + c.name + ") " + c.exportLine + Ptr(m_login)));
        EXPECT_TRUE(m_log.contains("retcode : 22, url : " + m_cloud.url() + "/KEVO/V1.0/"))
            << "the mapped cloud code belongs in the request's line";
    }
    // Five rows, five requests: a refused call is not sent again.
    EXPECT_EQ(m_cloud.count(), 5u);
}

TEST_F(LiveTest, UnreachableServerGivesEachExportsFixedCode) {
    qtest::ClosedPort closed;
    // The login is made although nothing listens on the port, so the failure shows up only in the
    // later calls.
    void* login = loginTo(closed.url());
    ASSERT_NE(login, nullptr);
    for (const auto& c : FailCases()) {
        SCOPED_TRACE(c.name);
        m_log.mark();
        EXPECT_EQ(c.call(login), 0);
        EXPECT_EQ(QUORVA_GetLastError(), c.dwCode);
        EXPECT_TRUE(m_log.contains(std::string("(") + c.name + ") " + c.exportLine + Ptr(login)));
    }
    QUORVA_Logout(login);
}

// The 200 in these lines is the SDK's own code for the failed transport, not an HTTP status: the
// port is closed and nothing answered. The data and response texts are empty for the same reason.
TEST_F(LiveTest, TransportLinesNameTheRequest) {
    qtest::ClosedPort closed;
    void* login = loginTo(closed.url());
    ASSERT_NE(login, nullptr);
    char szOut[QUORVA_TEXT_LEN];
    unsigned int dwOut = 0;
    const std::string base = closed.url() + "/KEVO/V1.0/";
    QUORVA_GetLiveID(login, 1, 2, 3, 4, "SN1", szOut, &dwOut);
    EXPECT_TRUE(m_log.contains(
        "(ns_Zantor::CCloudBase::getLiveID) Http Get Get LiveID fail, retcode : 200, data : , url : " + base +
        "Device/SN1/LiveID?CID=1&CSN=&SID=2&CM=3&LMC=4"));
    QUORVA_GetRtmpUrl(login, "L1", 2, szOut);
    EXPECT_TRUE(m_log.contains(
        "(ns_Zantor::CCloudBase::getRtmpUrl) Http Get Get Rtmp Url fail, retcode : 200, data : , url : " + base +
        "Live/L1/Pull/Addr?Type=2"));
    QUORVA_StartPullStream(login, "L1", "C1", szOut);
    EXPECT_TRUE(m_log.contains(
        "(ns_Zantor::CCloudBase::startPullStream) Http Put Start Pull Stream fail, retcode: 200, url: " + base +
        "Live/L1/Pull/Status, response: "));
    QUORVA_StopPullStream(login, "L1", "R1");
    EXPECT_TRUE(m_log.contains(
        "(ns_Zantor::CCloudBase::stopPullStream) Http Put Stop Pull Stream fail, retcode: 200, url: " + base +
        "Live/L1/Pull/Status, response: "));
    QUORVA_Logout(login);
}

// The pull requests get header text in front of the body; the answer is the body alone.
TEST_F(LiveTest, HeadersAreNeverReadAsTheAnswer) {
    // This header line holds a complete success answer. A search for JSON that began in the header
    // text would return the id "forged" instead of the body's.
    const std::string challenge = R"(WWW-Authenticate: Basic realm={"result":0,"data":{"RequestID":"forged"}})";
    // In the refused rows the body holds no JSON, so a success could only come from a header. In
    // the accepted rows a brace stands in a header before the body, and the last row also puts a
    // 100 block in front, so the body starts after the last header block.
    const struct {
        const char* name;
        std::string raw;  // what the server sends
        bool bSucceeds;
    } kCases[] = {
        {"a refusal whose challenge holds JSON",
         "HTTP/1.1 401 Unauthorized\r\n" + challenge + "\r\nContent-Length: 6\r\nConnection: close\r\n\r\nDenied",
         false},
        {"a refusal after an interim block whose header holds JSON",
         "HTTP/1.1 100 Continue\r\nX-Note: {\"result\":0}\r\n\r\nHTTP/1.1 403 Forbidden\r\nContent-Length: 2\r\n"
         "Connection: close\r\n\r\nno",
         false},
        {"an answer with a brace in a header",
         "HTTP/1.1 200 OK\r\nX-Trace: {span}\r\n" + challenge +
             "\r\nConnection: close\r\n\r\n{\"result\":0,\"data\":{\"RequestID\":\"R9\"}}",
         true},
        {"an answer after an interim block, with text before the JSON",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nX-A: {\r\nConnection: close\r\n\r\n"
         "ok {\"result\":0,\"data\":{\"RequestID\":\"R9\"}}",
         true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        qtest::RawReplyServer server(c.raw);
        void* login = loginTo(server.url());
        ASSERT_NE(login, nullptr);
        // On failure the caller's buffer must keep its text; on success it holds the body's id.
        char szRequest[QUORVA_TEXT_LEN] = "untouched";
        EXPECT_EQ(QUORVA_StartPullStream(login, "L1", "C1", szRequest), c.bSucceeds ? 1 : 0);
        EXPECT_STREQ(szRequest, c.bSucceeds ? "R9" : "untouched");
        QUORVA_Logout(login);

        // The stop gets a server and a login of its own. It reports no id, so its return value
        // and, on refusal, its last error are the checks.
        qtest::RawReplyServer again(c.raw);
        login = loginTo(again.url());
        ASSERT_NE(login, nullptr);
        EXPECT_EQ(QUORVA_StopPullStream(login, "L1", "R1"), c.bSucceeds ? 1 : 0);
        if (!c.bSucceeds) {
            EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NOT_FOUND);
        }
        QUORVA_Logout(login);
    }
}

// Both calls get the same reply without "data". The start needs the request id from it and fails;
// the stop only needs the result.
TEST_F(LiveTest, StartWithoutDataFailsWhereStopSucceeds) {
    m_cloud.onJson("POST", "/KEVO/V1.0/Live/L1/Pull/Status", R"({"result":0})");
    m_cloud.onJson("PUT", "/KEVO/V1.0/Live/L1/Pull/Status", R"({"result":0})");
    char szRequest[QUORVA_TEXT_LEN];
    std::strcpy(szRequest, "keep");
    EXPECT_EQ(QUORVA_StartPullStream(m_login, "L1", "C1", szRequest), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_START_PULL_STREAM_FAIL);
    EXPECT_STREQ(szRequest, "keep");
    EXPECT_TRUE(
        m_log.contains("(ns_Zantor::CCloudBase::startPullStream) Start pull Stream fail, Parse response fail, "
                       "retcode : 9, url : "));
    EXPECT_EQ(QUORVA_StopPullStream(m_login, "L1", "R1"), 1);
}

// Each row leaves at least one pointer null, and several also the ones after it: the line must
// name the first null one in parameter order.
TEST_F(LiveTest, PointerChecksRunInParameterOrder) {
    char szOut[QUORVA_TEXT_LEN];
    unsigned int dwOut = 0;
    struct Case {
        std::function<int()> call;
        const char* line;
    };
    void* l = m_login;
    const Case cases[] = {
        {[&] { return QUORVA_GetLiveID(nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr); },
         "(QUORVA_GetLiveID) Invalid param, lpUserID : "},
        {[&] { return QUORVA_GetLiveID(l, 0, 0, 0, 0, nullptr, szOut, &dwOut); },
         "(QUORVA_GetLiveID) Invalid param, pszSerialNum : "},
        {[&] { return QUORVA_GetLiveID(l, 0, 0, 0, 0, "SN", nullptr, nullptr); },
         "(QUORVA_GetLiveID) Invalid param, pszLiveID : "},
        {[&] { return QUORVA_GetLiveID(l, 0, 0, 0, 0, "SN", szOut, nullptr); },
         "(QUORVA_GetLiveID) Invalid param, pdwLiveModeServer : "},
        {[&] { return QUORVA_GetRtmpUrl(l, nullptr, 0, nullptr); }, "(QUORVA_GetRtmpUrl) Invalid param, pszLiveID : "},
        {[&] { return QUORVA_GetRtmpUrl(l, "L", 0, nullptr); }, "(QUORVA_GetRtmpUrl) Invalid param, pszUrl : "},
        {[&] { return QUORVA_StartPullStream(l, "L", nullptr, nullptr); },
         "(QUORVA_StartPullStream) Invalid param, pszClientID : "},
        {[&] { return QUORVA_StartPullStream(l, "L", "C", nullptr); },
         "(QUORVA_StartPullStream) Invalid param, pszRequestID : "},
        {[&] { return QUORVA_GetPushStreamStatus(l, "L", nullptr); },
         "(QUORVA_GetPushStreamStatus) Invalid param, pdwStatus : "},
        {[&] { return QUORVA_StopPullStream(l, nullptr, nullptr); },
         "(QUORVA_StopPullStream) Invalid param, pszLiveID : "},
        {[&] { return QUORVA_StopPullStream(l, "L", nullptr); },
         "(QUORVA_StopPullStream) Invalid param, pszRequestID : "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        m_log.mark();
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM);
        // Exactly one line shows that the checks stop at the first null pointer.
        EXPECT_EQ(m_log.count("Invalid param"), 1u);
        EXPECT_TRUE(m_log.contains(c.line));
    }
    // The checks run before a request is made, so the eleven refused calls leave the cloud
    // untouched.
    EXPECT_EQ(m_cloud.count(), 0u);

    // A non-null address that no login returned passes the pointer check and fails in the lookup,
    // with another code.
    int notALogin = 0;
    EXPECT_EQ(QUORVA_GetPushStreamStatus(&notALogin, "L", &dwOut), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NOT_FOUND);
    EXPECT_TRUE(m_log.contains("(QUORVA_GetPushStreamStatus) Not find the device userID : " + Ptr(&notALogin)));
}

}  // namespace
