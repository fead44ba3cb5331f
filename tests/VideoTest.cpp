// Cloud recording index: time-block lists behind find handles and the M3U8 playlist.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "QueryList.h"
#include "QuorvaBase.h"
#include "QuorvaSDK.h"
#include "RawServers.h"
#include "SdkFixture.h"
#include "SdkManager.h"
#include "mem_management.h"

using qtest::Ptr;

namespace {

// The serial number passed to the calls is "SN/1". Its slash has to be sent as %2F so that the
// serial stays one path segment; sent bare, it would split the path and the exact target
// comparisons would fail. Letter case counts too: this path has "device", the playlist path
// "Device".
const char kTimePath[] = "/KEVO/V1.0/device/SN%2F1/ObjectTimeInfo";
const char kM3u8Path[] = "/KEVO/V1.0/Device/SN%2F1/StreamObjectInfo";

class VideoTest : public qtest::LoginFixture {
protected:
    // Both bounds have a fraction so that one condition shows two formats: the time list sends
    // whole seconds (100 and 3600), the playlist six decimals (100.700000 and 3600.200000).
    QUORVA_FIND_VIDEO_TIME_COND_S m_cond{3, 100.7, 3600.2};
};

TEST_F(VideoTest, TimeListHandsOutBlocksInReplyOrder) {
    // The three blocks differ in form: two plain numbers, a begin time given as text with no end,
    // and an end with no begin. All three count as blocks, hence "Count : 3" in the log.
    m_cloud.onJson("GET", kTimePath, R"({"result":0,"data":[{"BT":100,"ET":200.5},{"BT":"300"},{"ET":900}]})");
    void* find = QUORVA_FindVideoTimeList(m_login, &m_cond, "SN/1");
    ASSERT_NE(find, nullptr);
    ASSERT_EQ(m_cloud.count(), 1u);
    EXPECT_EQ(m_cloud.last().method, "GET");
    // The fraction is dropped, not rounded: 100.7 goes out as 100, where rounding would give 101.
    EXPECT_EQ(m_cloud.last().target, std::string(kTimePath) + "?CID=3&BT=100&ET=3600");
    EXPECT_EQ(m_cloud.last().authorization, "user:secret");
    EXPECT_TRUE(m_log.contains("(QUORVA_FindVideoTimeList) Find cloud video time list succeed, userID : " +
                               Ptr(m_login) + ", find handle : " + Ptr(find) + ", Count : 3"));

    QUORVA_VIDEO_TIME_BLOCK_S block;
    // The fill makes the zero checks below mean something: a field the call left alone would still
    // hold 0xAB bytes. The record is not cleared between calls either, so each block has to
    // replace the one before.
    std::memset(&block, 0xAB, sizeof(block));
    ASSERT_EQ(QUORVA_FindNextVideoTime(find, &block), 1);
    EXPECT_EQ(block.dBeginTime, 100.0);
    EXPECT_EQ(block.dEndTime, 200.5);
    EXPECT_EQ(block.byRes[0], 0u) << "the block is copied whole, reserved bytes included";
    ASSERT_EQ(QUORVA_FindNextVideoTime(find, &block), 1);
    EXPECT_EQ(block.dBeginTime, 300.0);
    EXPECT_EQ(block.dEndTime, 0.0) << "a missing \"ET\" gives 0, not the previous block's end";
    ASSERT_EQ(QUORVA_FindNextVideoTime(find, &block), 1);
    EXPECT_EQ(block.dBeginTime, 0.0);
    EXPECT_EQ(block.dEndTime, 900.0);

    // The count was 3 when the handle was made and is expected to be 0 at the end, so the logged
    // size is that of the blocks still waiting, not of those found.
    qtest::ExpectListEndsAndCloses(
        m_log, find, &block, QUORVA_FindNextVideoTime, QUORVA_FindCloseVideoTimeList,
        "(QUORVA_FindNextVideoTime) Find end, list size : 0",
        "(QUORVA_FindCloseVideoTimeList) Close find cloud video time list succeed, find handle : " + Ptr(find));
}

TEST_F(VideoTest, EmptyTimeListGivesAHandleThatEndsAtOnce) {
    m_cloud.onJson("GET", kTimePath, R"({"result":0,"data":[]})");
    void* find = QUORVA_FindVideoTimeList(m_login, &m_cond, "SN/1");
    // An empty "data" array is a successful find, unlike a reply with no "data" at all, which
    // gives a null handle. The end shows only at the first request for a block, and the handle
    // still has to be closed.
    ASSERT_NE(find, nullptr);
    QUORVA_VIDEO_TIME_BLOCK_S block{};
    EXPECT_EQ(QUORVA_FindNextVideoTime(find, &block), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NO_DATA);
    EXPECT_EQ(QUORVA_FindCloseVideoTimeList(find), 1);
}

TEST_F(VideoTest, WindowTimesBecomeWholeSecondsWithoutOverflow) {
    // This one reply is set once and serves the four finds of the loop as well as the one after
    // it.
    m_cloud.onJson("GET", kTimePath, R"({"result":0,"data":[]})");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double dBegin, dEnd;
        const char* query;
    };
    const Case cases[] = {
        {-5.9, 0.99, "CID=3&BT=-5&ET=0"},
        {nan, 1e12, "CID=3&BT=0&ET=2147483647"},
        {-1e12, inf, "CID=3&BT=-2147483648&ET=2147483647"},
        {2147483647.5, -inf, "CID=3&BT=2147483647&ET=-2147483648"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        QUORVA_FIND_VIDEO_TIME_COND_S cond{3, c.dBegin, c.dEnd};
        void* find = QUORVA_FindVideoTimeList(m_login, &cond, "SN/1");
        ASSERT_NE(find, nullptr);
        EXPECT_EQ(m_cloud.last().query, c.query);
        QUORVA_FindCloseVideoTimeList(find);
    }
    // The channel number is unsigned in the record but is sent as a signed number, so the all-ones
    // value 4294967295 appears in the query as -1.
    QUORVA_FIND_VIDEO_TIME_COND_S cond{4294967295u, 0, 0};
    void* find = QUORVA_FindVideoTimeList(m_login, &cond, "SN/1");
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(m_cloud.last().query, "CID=-1&BT=0&ET=0");
    QUORVA_FindCloseVideoTimeList(find);
}

TEST_F(VideoTest, TimeListFailuresPassTheirCodeOn) {
    struct Case {
        const char* reply;
        unsigned int dwCode;
    };
    // The first case is a refusal reported by the server itself. The other two report success, but
    // "data" is absent or is an object where an array is needed, and both count as parse failures.
    const Case cases[] = {
        {R"({"result":16})", QUORVA_ERR_USER_PWD_NOT_MATCH},
        {R"({"result":0})", QUORVA_ERR_PARSE_FAIL},
        {R"({"result":0,"data":{"BT":1,"ET":2}})", QUORVA_ERR_PARSE_FAIL},
    };
    // The count is taken with the fixture's login already in place and compared before the second
    // login below, so only what the failed finds leave behind can change it.
    const uint32_t dwLive = ns_Zantor::MEM_GetUsrMemCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        m_cloud.onJson("GET", kTimePath, c.reply);
        // The last two cases expect the same log line, so the mark is set before each find to keep
        // an earlier line from answering for a later one.
        m_log.mark();
        EXPECT_EQ(QUORVA_FindVideoTimeList(m_login, &m_cond, "SN/1"), nullptr);
        EXPECT_EQ(QUORVA_GetLastError(), c.dwCode);
        EXPECT_TRUE(m_log.contains("(QUORVA_FindVideoTimeList) Get cloud video time list fail, retcode : " +
                                   std::to_string(c.dwCode) + ", cloud count userID : " + Ptr(m_login)));
    }
    EXPECT_EQ(ns_Zantor::MEM_GetUsrMemCount(), dwLive) << "a failed find left its list behind";

    // Login succeeds although nothing listens on the port, so the find is the first call here to
    // report the missing server.
    qtest::ClosedPort closed;
    void* login = loginTo(closed.url());
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(QUORVA_FindVideoTimeList(login, &m_cond, "SN1"), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_CONNECT_SERVER_FAIL) << "transport codes pass through";
    EXPECT_TRUE(
        m_log.contains("(ns_Zantor::CCloudBase::getCloudVideoTimeList) Http Get Cloud Video Time List by auth "
                       "fail, url : " +
                       closed.url() + "/KEVO/V1.0/device/SN1/ObjectTimeInfo?CID=3&BT=100&ET=3600"));
    QUORVA_Logout(login);
}

TEST_F(VideoTest, HandleOfAnotherFamilyIsRefusedWith47AndStays) {
    // The handle is valid and registered under the same login, but its list is of another type. A
    // handle that was merely unknown would not show whether the type is checked.
    auto* pOrgList = ns_Zantor::MEM_NewObject<ns_Zantor::CCloudOrgQryList>("test", __LINE__, "test");
    ASSERT_NE(pOrgList, nullptr);
    void* hOrg = ns_Zantor::CSdkRef()->addLoginQuery(m_login, pOrgList);
    ASSERT_NE(hOrg, nullptr);

    // The type has to be checked before the list is taken out of the register. In the other order
    // this refused close would already have dropped the organisation list, and the lookup below
    // would not find it.
    EXPECT_EQ(QUORVA_FindCloseVideoTimeList(hOrg), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_FIND_HANDLE_NOT_EXIST);
    EXPECT_TRUE(m_log.contains("(QUORVA_FindCloseVideoTimeList) Find handle not exist : " + Ptr(hOrg)));
    EXPECT_EQ(ns_Zantor::CSdkRef()->findQuery(hOrg), pOrgList) << "the other family's list must stay registered";

    QUORVA_VIDEO_TIME_BLOCK_S block{};
    EXPECT_EQ(QUORVA_FindNextVideoTime(hOrg, &block), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_FIND_HANDLE_NOT_EXIST);
}

TEST_F(VideoTest, PlaylistFillsTheRecord) {
    // "OET" comes as text and "Expire" as a whole number, yet both must end up as doubles. The
    // values chosen have exact binary forms, so they can be compared with EXPECT_EQ.
    m_cloud.onJson("GET", kM3u8Path,
                   R"({"result":0,"data":{"OBT":90.5,"OET":"3700.25","Expire":600,"M3u8":"#EXTM3U\n#EXT-X-ENDLIST"}})");
    char szText[64];
    QUORVA_VIDEO_M3U8_INFO_S info{};
    // The size is an input: it tells the call how many bytes the host's buffer holds, terminator
    // included.
    info.dwM3u8Size = sizeof(szText);
    info.pszM3u8 = szText;
    ASSERT_EQ(QUORVA_GetVideoM3u8Info(m_login, &m_cond, "SN/1", &info), 1);
    ASSERT_EQ(m_cloud.count(), 1u);
    EXPECT_EQ(m_cloud.last().method, "GET");
    EXPECT_EQ(m_cloud.last().target, std::string(kM3u8Path) + "?CID=3&BT=100.700000&ET=3600.200000");
    EXPECT_EQ(m_cloud.last().authorization, "user:secret");
    EXPECT_EQ(info.dObjBeginTime, 90.5);
    EXPECT_EQ(info.dObjEndTime, 3700.25);
    EXPECT_EQ(info.dExpire, 600.0);
    EXPECT_STREQ(szText, "#EXTM3U\n#EXT-X-ENDLIST");
    // Pointer and size come back unchanged. The size is not replaced by the text length, so the
    // host can use the record again as it stands.
    EXPECT_EQ(info.pszM3u8, szText);
    EXPECT_EQ(info.dwM3u8Size, static_cast<int>(sizeof(szText)));
    EXPECT_TRUE(
        m_log.contains("(QUORVA_GetVideoM3u8Info) Get cloud video m3u8 info success, userID : " + Ptr(m_login)));
}

TEST_F(VideoTest, PlaylistIsCutToTheHostBuffer) {
    m_cloud.onJson("GET", kM3u8Path, R"({"result":0,"data":{"OBT":1,"OET":2,"Expire":3,"M3u8":"0123456789"}})");
    char szText[16];
    std::memset(szText, 'x', sizeof(szText));
    QUORVA_VIDEO_M3U8_INFO_S info{};
    // The size given is 5 while the array has 16 bytes, so a write past the limit would stay
    // inside the array and show as a lost 'x'. Of the ten digits four fit, with the terminator at
    // index 4.
    info.dwM3u8Size = 5;
    info.pszM3u8 = szText;
    ASSERT_EQ(QUORVA_GetVideoM3u8Info(m_login, &m_cond, "SN/1", &info), 1);
    EXPECT_STREQ(szText, "0123");
    EXPECT_EQ(szText[5], 'x');

    // No room: nothing is written, the numbers still are.
    for (int size : {0, -4}) {
        std::memset(szText, 'x', sizeof(szText));
        // The record is cleared for each size, so a dExpire of 3 must come from this call and not
        // from the one before.
        info = QUORVA_VIDEO_M3U8_INFO_S{};
        info.dwM3u8Size = size;
        info.pszM3u8 = szText;
        ASSERT_EQ(QUORVA_GetVideoM3u8Info(m_login, &m_cond, "SN/1", &info), 1);
        EXPECT_EQ(szText[0], 'x');
        EXPECT_EQ(info.dExpire, 3.0);
    }
    info = QUORVA_VIDEO_M3U8_INFO_S{};
    EXPECT_EQ(QUORVA_GetVideoM3u8Info(m_login, &m_cond, "SN/1", &info), 1) << "no buffer and no size is fine";
}

TEST_F(VideoTest, MissingFieldFailsWith55AfterEarlierFieldsAreWritten) {
    m_cloud.onJson("GET", kM3u8Path, R"({"result":0,"data":{"OBT":10,"OET":20,"M3u8":"#EXTM3U"}})");
    char szText[32];
    std::strcpy(szText, "untouched");
    QUORVA_VIDEO_M3U8_INFO_S info{};
    // The -7 and the text "untouched" mark what the call must leave alone. The reply has no
    // "Expire": "OBT" and "OET" are stored before the gap is met, while the expiry and the text
    // keep their old values.
    info.dExpire = -7;
    info.dwM3u8Size = sizeof(szText);
    info.pszM3u8 = szText;
    EXPECT_EQ(QUORVA_GetVideoM3u8Info(m_login, &m_cond, "SN/1", &info), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_VIDEO_INFO_FAIL);
    EXPECT_EQ(info.dObjBeginTime, 10.0);
    EXPECT_EQ(info.dObjEndTime, 20.0);
    EXPECT_EQ(info.dExpire, -7.0);
    EXPECT_STREQ(szText, "untouched");
    // The cause is found only in the log. The host gets 55 for a missing field (logged as 12), for
    // a server refusal (22) and for a failed connection (14, in the next test).
    EXPECT_TRUE(
        m_log.contains("(ns_Zantor::CQuorvaBase::getCloudVideoM3u8Info) Get cloud video time info fail, retcode : 12"));
    EXPECT_TRUE(m_log.contains("(QUORVA_GetVideoM3u8Info) Get cloud video m3u8 info fail, retcode : 55, userID : " +
                               Ptr(m_login)));

    // "M3u8" must be text.
    m_cloud.onJson("GET", kM3u8Path, R"({"result":0,"data":{"OBT":10,"OET":20,"Expire":1,"M3u8":5}})");
    // Conversion works one way only: the number 5 is refused as text, while numeric text such as
    // "3700.25" is accepted for a time.
    EXPECT_EQ(QUORVA_GetVideoM3u8Info(m_login, &m_cond, "SN/1", &info), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_VIDEO_INFO_FAIL);
    EXPECT_STREQ(szText, "untouched");

    m_cloud.onJson("GET", kM3u8Path, R"({"result":16})");
    m_log.mark();
    EXPECT_EQ(QUORVA_GetVideoM3u8Info(m_login, &m_cond, "SN/1", &info), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_VIDEO_INFO_FAIL);
    EXPECT_TRUE(m_log.contains("Get cloud video time info fail, retcode : 22"));
}

TEST_F(VideoTest, UnreachableServerGives55AndTheLogHolds14) {
    // The time list hands a transport failure to the host as QUORVA_ERR_CONNECT_SERVER_FAIL. The
    // playlist call replaces it with its own code, so the log is the place to tell the causes
    // apart.
    qtest::ClosedPort closed;
    void* login = loginTo(closed.url());
    ASSERT_NE(login, nullptr);
    char szText[8] = "keep";
    QUORVA_VIDEO_M3U8_INFO_S info{};
    info.dwM3u8Size = sizeof(szText);
    info.pszM3u8 = szText;
    EXPECT_EQ(QUORVA_GetVideoM3u8Info(login, &m_cond, "SN1", &info), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_VIDEO_INFO_FAIL);
    EXPECT_STREQ(szText, "keep");
    EXPECT_TRUE(
        m_log.contains("(ns_Zantor::CCloudBase::getCloudVideoM3u8Info) Http Get Video M3u8 info fail, retcode : "
                       "200, data : , url : " +
                       closed.url() + "/KEVO/V1.0/Device/SN1/StreamObjectInfo?CID=3&BT=100.700000&ET=3600.200000"));
    EXPECT_TRUE(m_log.contains("Get cloud video time info fail, retcode : 14"));
    QUORVA_Logout(login);
}

TEST_F(VideoTest, ArgumentChecks) {
    QUORVA_VIDEO_M3U8_INFO_S info{};
    info.dwM3u8Size = 10;  // a size without a buffer
    EXPECT_EQ(QUORVA_GetVideoM3u8Info(m_login, &m_cond, "SN1", &info), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM);
    EXPECT_TRUE(m_log.contains("(QUORVA_GetVideoM3u8Info) Invalid param, pszM3u8 : "));
    // Serial number and record are both null here, and the log has to name the serial number.
    EXPECT_EQ(QUORVA_GetVideoM3u8Info(m_login, &m_cond, nullptr, nullptr), 0);
    EXPECT_TRUE(m_log.contains("(QUORVA_GetVideoM3u8Info) Invalid param, pszSerialNum : "));
    EXPECT_EQ(QUORVA_FindVideoTimeList(m_login, nullptr, nullptr), nullptr);
    EXPECT_TRUE(m_log.contains("(QUORVA_FindVideoTimeList) Invalid param, pstFindVideoTimeCond : "));
    // The address of info is no find handle, yet the log has to name the null block: the output
    // pointer is checked whatever the handle is.
    EXPECT_EQ(QUORVA_FindNextVideoTime(&info, nullptr), 0);
    EXPECT_TRUE(m_log.contains("(QUORVA_FindNextVideoTime) Invalid param, pstVideoTimeBlock : "));
    EXPECT_EQ(QUORVA_FindCloseVideoTimeList(nullptr), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM);
    // None of the refused calls may have sent a request.
    EXPECT_EQ(m_cloud.count(), 0u);

    // The address of a local variable is a non-null pointer that was never registered as a login.
    // With a size but no buffer the call stops at the argument check; with size 0 the record is
    // valid, so the lookup runs and gives QUORVA_ERR_NOT_FOUND.
    int notALogin = 0;
    EXPECT_EQ(QUORVA_GetVideoM3u8Info(&notALogin, &m_cond, "SN1", &info), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM) << "the buffer check comes before the login lookup";
    info.dwM3u8Size = 0;
    EXPECT_EQ(QUORVA_GetVideoM3u8Info(&notALogin, &m_cond, "SN1", &info), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NOT_FOUND);
}

}  // namespace
