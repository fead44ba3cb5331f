// Device shares against the fake cloud: the share list and one device's share, starting a
// share with per-target results, stopping one share and a batch of them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QuorvaSDK.h"
#include "RawServers.h"
#include "SdkFixture.h"

using qtest::FakeCloud;
using qtest::Ptr;

namespace {

// Exercises device shares: reading them as a list or by name, starting a share, and stopping one
// or a batch. When reading, the caller supplies an array and its size, and the size is overwritten
// with the number of names written. For start and batch stop the outcome sits in the dwResult of
// the targets, so a return of 1 alone does not say that a given target succeeded. Targets built
// here start at 99 by default, so that an untouched result can be told from one set to 0.
QUORVA_SHARE_TARGET_S Target(const char* name, unsigned int result = 99) {
    QUORVA_SHARE_TARGET_S st{};
    std::strcpy(st.szTargetName, name);
    st.dwResult = result;
    return st;
}

class ShareTest : public qtest::LoginFixture {
protected:
    ShareTest() : LoginFixture("owner", "pw") {}

    // Share list with the given "data" text; returns the handle (null on failure).
    void* FindList(const std::string& data) {
        // The reply has to be in place before the Find call, because Find sends the request and
        // reads the list.
        m_cloud.onJson("GET", "/v2/m", qtest::OkReply(data));
        return QUORVA_FindDevShareList(m_login);
    }
};

// Entry one has a "du" with stray separators: ";alice;;bob;" gives two users, as empty parts are
// dropped. Entry two lacks "so", "sf" and "dt" and must not inherit them from entry one.
TEST_F(ShareTest, ListIsWalkedInReplyOrderWithEachEntryStartingEmpty) {
    void* h = FindList(R"([{"n":"dev1","so":"so1","sf":"TRUE","dt":"-5","du":";alice;;bob;"},
                           {"n":"dev2","du":""}])");
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(m_cloud.count(), 1u);
    EXPECT_EQ(m_cloud.last().method, "GET");
    EXPECT_EQ(m_cloud.last().target, "/v2/m");
    EXPECT_EQ(m_cloud.last().authorization, "owner:pw");
    EXPECT_TRUE(
        m_log.contains("(QUORVA_FindDevShareList) Find cloud device share list succeed, find handle : " + Ptr(h)));

    QUORVA_SHARE_USER_S users[3]{};
    QUORVA_DEV_SHARE_INFO_S info{};
    // On entry the count is the room in pstShareUser, on return the number of names written: 3
    // goes in and 2 comes out.
    info.dwShareUserNum = 3;
    info.pstShareUser = users;
    ASSERT_EQ(QUORVA_FindNextDevShareInfo(h, &info), 1);
    EXPECT_STREQ(info.szDevUserName, "dev1");
    EXPECT_STREQ(info.szSO, "so1");
    EXPECT_EQ(info.dwShareFlag, 1u);
    EXPECT_EQ(info.llDevTime, -5);
    ASSERT_EQ(info.dwShareUserNum, 2u);
    EXPECT_STREQ(users[0].szShareUser, "alice");
    EXPECT_STREQ(users[1].szShareUser, "bob");
    EXPECT_STREQ(users[2].szShareUser, "");

    // The call before left 2 here, so the room has to be given anew before the record is used
    // again.
    info.dwShareUserNum = 3;
    ASSERT_EQ(QUORVA_FindNextDevShareInfo(h, &info), 1);
    EXPECT_STREQ(info.szDevUserName, "dev2");
    EXPECT_STREQ(info.szSO, "") << "a key missing from an entry gives an empty text";
    EXPECT_EQ(info.dwShareFlag, 0u);
    EXPECT_EQ(info.llDevTime, 0);
    EXPECT_EQ(info.dwShareUserNum, 0u);

    EXPECT_EQ(QUORVA_FindNextDevShareInfo(h, &info), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NO_DATA);
    EXPECT_EQ(QUORVA_FindCloseDevShareList(h), 1);
    EXPECT_TRUE(m_log.contains(
        "(QUORVA_FindCloseDevShareList) Close find cloud device share list succeed, find handle : " + Ptr(h)));
    EXPECT_EQ(QUORVA_FindNextDevShareInfo(h, &info), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_FIND_HANDLE_NOT_EXIST);
}

TEST_F(ShareTest, ShareUserNumBoundsTheNamesWritten) {
    void* h = FindList(R"([{"n":"a","du":"u1;u2;u3"},{"n":"b","du":"u1;u2"},{"n":"c","du":"u1"}])");
    ASSERT_NE(h, nullptr);
    QUORVA_SHARE_USER_S users[2]{};
    QUORVA_DEV_SHARE_INFO_S info{};

    info.dwShareUserNum = 1;
    info.pstShareUser = users;
    ASSERT_EQ(QUORVA_FindNextDevShareInfo(h, &info), 1);
    // Three users are listed but the count returned is 1, so a full array does not tell the caller
    // whether names were cut off.
    EXPECT_EQ(info.dwShareUserNum, 1u);
    EXPECT_STREQ(users[0].szShareUser, "u1");
    EXPECT_STREQ(users[1].szShareUser, "") << "wrote past the count the caller gave";

    // A count without an array is refused and the entry stays for the next call.
    info.dwShareUserNum = 2;
    info.pstShareUser = nullptr;
    EXPECT_EQ(QUORVA_FindNextDevShareInfo(h, &info), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM);
    EXPECT_TRUE(m_log.contains("(QUORVA_FindNextDevShareInfo) Invalid param, pstShareUser : (nil)"));

    info.dwShareUserNum = 0;
    // This call gets "b", the entry the refused call would have taken. The count stays 0 although
    // "b" has two users.
    ASSERT_EQ(QUORVA_FindNextDevShareInfo(h, &info), 1) << "no array is needed when no names are wanted";
    EXPECT_STREQ(info.szDevUserName, "b");
    EXPECT_EQ(info.dwShareUserNum, 0u);

    // A count of 0 with an array writes none of it.
    std::strcpy(users[0].szShareUser, "keep");
    info.dwShareUserNum = 0;
    info.pstShareUser = users;
    ASSERT_EQ(QUORVA_FindNextDevShareInfo(h, &info), 1);
    EXPECT_STREQ(info.szDevUserName, "c");
    EXPECT_EQ(info.dwShareUserNum, 0u);
    EXPECT_STREQ(users[0].szShareUser, "keep");
    QUORVA_FindCloseDevShareList(h);
}

// A short form such as "t" and a longer one such as "trueX" both give 1, while empty text and
// "false" give 0. The JSON value true is not a string and gives 0 too.
TEST_F(ShareTest, ShareFlagIsACaseBlindPrefixOfTrue) {
    const struct {
        const char* member;
        unsigned int flag;
    } cases[] = {{R"("sf":"TRUE")", 1},  {R"("sf":"t")", 1},  {R"("sf":"trueX")", 1}, {R"("sf":"")", 0},
                 {R"("sf":"false")", 0}, {R"("sf":true)", 0}, {R"("x":1)", 0}};
    std::string data = "[";
    // The text starts as "[", so a size above 1 means that an entry is already there and a comma
    // is due. The entries carry a "du" because one entry without it would fail the whole list.
    for (const auto& c : cases) data += std::string(data.size() > 1 ? "," : "") + R"({"du":"a",)" + c.member + "}";
    void* h = FindList(data + "]");
    ASSERT_NE(h, nullptr);
    for (const auto& c : cases) {
        QUORVA_DEV_SHARE_INFO_S info{};
        ASSERT_EQ(QUORVA_FindNextDevShareInfo(h, &info), 1);
        EXPECT_EQ(info.dwShareFlag, c.flag) << c.member;
    }
    QUORVA_FindCloseDevShareList(h);
}

// One bad entry costs the whole list: the first entry of the second case is usable, yet no handle
// comes back. "du" must be present and a string, and "data" must be an array.
TEST_F(ShareTest, MalformedListRepliesYieldNoHandle) {
    const struct {
        const char* reply;
        unsigned int code;
        const char* line;
    } cases[] = {
        {R"({"result":0,"data":[]})", QUORVA_ERR_NO_DATA, "List is empty, retcode : 0, url : "},
        {R"({"result":0,"data":[{"du":"a"},{"n":"no du"}]})", QUORVA_ERR_PARSE_FAIL, "Parse fail, url : "},
        {R"({"result":0,"data":[{"du":7}]})", QUORVA_ERR_PARSE_FAIL, "Parse fail, url : "},
        {R"({"result":0,"data":{"du":"a"}})", QUORVA_ERR_PARSE_FAIL, "Parse fail, url : "},
        {R"({"result":0})", QUORVA_ERR_PARSE_FAIL, "Get Data failed"},
        {R"({"result":16})", QUORVA_ERR_USER_PWD_NOT_MATCH, "Parse response fail, retcode : 22"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        m_log.mark();
        m_cloud.onJson("GET", "/v2/m", c.reply);
        EXPECT_EQ(QUORVA_FindDevShareList(m_login), nullptr);
        EXPECT_EQ(QUORVA_GetLastError(), c.code);
        EXPECT_TRUE(m_log.contains(c.line));
        EXPECT_TRUE(m_log.contains("(QUORVA_FindDevShareList) Get cloud device share list fail, retcode : " +
                                   std::to_string(c.code)));
    }
}

TEST_F(ShareTest, UnreachableCloudPassesTheTransportCodeThrough) {
    qtest::ClosedPort closed;
    // Logging in needs no answer from the cloud: it succeeds on a closed port, and with an empty
    // password. The failure first shows in the list call.
    void* login = qtest::LoginTo(closed.url(), "other", "");
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(QUORVA_FindDevShareList(login), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_CONNECT_SERVER_FAIL);
    EXPECT_TRUE(m_log.contains(
        "(ns_Zantor::CCloudBase::getShareDevInfoList) Http Get msg by authentication fail, url : " + closed.url() +
        "/v2/m "));
    QUORVA_Logout(login);
}

// The reply holds two elements and the second is not used. In contrast to the list walk, a missing
// text key leaves what the caller had in the record, so a record that is used again can keep an
// old name.
TEST_F(ShareTest, ShareInfoByNameWritesElementZeroIntoTheRecord) {
    m_cloud.onJson("GET", "/v2/m/dev%201%2Fx",
                   R"({"result":0,"data":[{"du":"u1;;u2;u3","sf":"true","dt":"77"},{"du":"zz","n":"other"}]})");
    QUORVA_SHARE_USER_S users[2]{};
    QUORVA_DEV_SHARE_INFO_S info{};
    std::strcpy(info.szDevUserName, "keep-n");
    std::strcpy(info.szSO, "keep-so");
    // There is room for two of the three users in "u1;;u2;u3"; the empty part takes no place, so
    // u1 and u2 are written and u3 is dropped.
    info.dwShareUserNum = 2;
    info.pstShareUser = users;
    ASSERT_EQ(QUORVA_GetDevShareInfoByName(m_login, "dev 1/x", &info), 1);
    EXPECT_EQ(m_cloud.last().target, "/v2/m/dev%201%2Fx") << "the device user name must stay one path segment";
    EXPECT_EQ(info.dwShareUserNum, 2u);
    EXPECT_STREQ(users[0].szShareUser, "u1");
    EXPECT_STREQ(users[1].szShareUser, "u2");
    EXPECT_STREQ(info.szDevUserName, "keep-n") << "a missing \"n\" leaves the caller's text";
    EXPECT_STREQ(info.szSO, "keep-so");
    EXPECT_EQ(info.dwShareFlag, 1u);
    EXPECT_EQ(info.llDevTime, 77);
    EXPECT_TRUE(m_log.contains("(QUORVA_GetDevShareInfoByName) Get cloud device share info success, userID : " +
                               Ptr(m_login) + ", DevUserName : dev 1/x"));

    // Absent "sf" and "dt" give 0; a count without an array is refused before any request.
    m_cloud.onJson("GET", "/v2/m/d2", R"({"result":0,"data":[{"du":"a","n":"d2","so":"s"}]})");
    info.dwShareUserNum = 0;
    ASSERT_EQ(QUORVA_GetDevShareInfoByName(m_login, "d2", &info), 1);
    EXPECT_STREQ(info.szDevUserName, "d2");
    EXPECT_EQ(info.dwShareFlag, 0u);
    EXPECT_EQ(info.llDevTime, 0);
    EXPECT_EQ(info.dwShareUserNum, 0u);

    m_cloud.clear();
    info.dwShareUserNum = 1;
    info.pstShareUser = nullptr;
    EXPECT_EQ(QUORVA_GetDevShareInfoByName(m_login, "d2", &info), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM);
    EXPECT_EQ(m_cloud.count(), 0u);

    m_cloud.onJson("GET", "/v2/m/d3", R"({"result":0,"data":[]})");
    info.dwShareUserNum = 0;
    EXPECT_EQ(QUORVA_GetDevShareInfoByName(m_login, "d3", &info), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NO_DATA);
    EXPECT_TRUE(m_log.contains(
        "(QUORVA_GetDevShareInfoByName) Get cloud device share info fail, retcode : 12, userID : " + Ptr(m_login) +
        ", DevUserName : d3"));
}

// The cloud names the targets that failed. Of a, b and c just b is in the reply, with 43, which
// maps to QUORVA_ERR_CLOUD_RESULT_43; the other two go from 99 to 0.
TEST_F(ShareTest, StartShareSendsItsBodyAndMapsEachListedTarget) {
    m_cloud.onJson("POST", "/v2/s", R"({"result":0,"data":[{"su":"b","fr":43}]})");
    QUORVA_SHARE_TARGET_S targets[] = {Target("a"), Target("b"), Target("c")};
    QUORVA_DEV_SHARE_CFG_S cfg{};
    // The value is sent as signed decimal text, so 0x80000000 becomes "-2147483648".
    cfg.dwSdt = 0x80000000u;
    std::strcpy(cfg.szDevUserAuth, "auth");
    std::strcpy(cfg.szSd, "sd1");
    std::strcpy(cfg.szDevUserName, "dev1");
    cfg.dwSize = 3;
    cfg.pstShareTarget = targets;
    ASSERT_EQ(QUORVA_StartDeviceShare(m_login, &cfg), 1);
    ASSERT_EQ(m_cloud.count(), 1u);
    EXPECT_EQ(
        m_cloud.last().body,
        R"({"t":"ShareSet","n":"dev1","st":"a;b;c","sdt":"-2147483648","du":"auth","sd":"sd1","u":"owner","p":"pw"})");
    EXPECT_FALSE(m_cloud.last().hasHeader("Authorization"));
    EXPECT_EQ(targets[0].dwResult, 0u);
    EXPECT_EQ(targets[1].dwResult, QUORVA_ERR_CLOUD_RESULT_43);
    EXPECT_EQ(targets[2].dwResult, 0u);
    EXPECT_TRUE(m_log.contains("(QUORVA_StartDeviceShare) Start cloud device share success, userID : " + Ptr(m_login) +
                               ", DevUserName : dev1, DevUserAuth : auth"));
}

// Five targets meet three elements. "c" has no "fr" and takes the 44 of "a" before it; "b" is not
// listed and gets 0; "A" does not match "a" and gets 0 as well.
TEST_F(ShareTest, StartShareElementWithoutFrReusesTheOneBefore) {
    m_cloud.onJson("POST", "/v2/s", R"({"result":0,"data":[{"su":"a","fr":44},{"su":"c"},{"su":"d","fr":0}]})");
    QUORVA_SHARE_TARGET_S targets[] = {Target("a"), Target("b"), Target("c"), Target("d"), Target("A")};
    QUORVA_DEV_SHARE_CFG_S cfg{};
    std::strcpy(cfg.szDevUserName, "dev1");
    cfg.dwSize = 5;
    cfg.pstShareTarget = targets;
    ASSERT_EQ(QUORVA_StartDeviceShare(m_login, &cfg), 1);
    EXPECT_EQ(targets[0].dwResult, QUORVA_ERR_CLOUD_RESULT_44);
    EXPECT_EQ(targets[1].dwResult, 0u);
    EXPECT_EQ(targets[2].dwResult, QUORVA_ERR_CLOUD_RESULT_44);
    // Success is told by leaving a target out of the reply, not by a code of 0.
    EXPECT_EQ(targets[3].dwResult, QUORVA_ERR_FAIL) << "a value outside the table, 0 included, maps to 1";
    EXPECT_EQ(targets[4].dwResult, 0u) << "names compare case-sensitively";
}

TEST_F(ShareTest, StartShareArgumentsAreRefusedBeforeAnyRequest) {
    QUORVA_SHARE_TARGET_S targets[] = {Target("a")};
    QUORVA_DEV_SHARE_CFG_S cfg{};
    cfg.pstShareTarget = targets;
    cfg.dwSize = 0;
    EXPECT_EQ(QUORVA_StartDeviceShare(m_login, &cfg), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM);
    EXPECT_TRUE(m_log.contains("(QUORVA_StartDeviceShare) Invalid param, dwSize : 0"));

    cfg.dwSize = 1;
    cfg.pstShareTarget = nullptr;
    EXPECT_EQ(QUORVA_StartDeviceShare(m_login, &cfg), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM);
    EXPECT_TRUE(m_log.contains("(QUORVA_StartDeviceShare) Invalid param, pstShareTarget : (nil)"));

    EXPECT_EQ(QUORVA_StartDeviceShare(m_login, nullptr), 0);
    EXPECT_TRUE(m_log.contains("(QUORVA_StartDeviceShare) Invalid param, pstDevShareCfg : (nil)"));
    EXPECT_EQ(m_cloud.count(), 0u);

    int unknown = 0;
    cfg.pstShareTarget = targets;
    EXPECT_EQ(QUORVA_StartDeviceShare(&unknown, &cfg), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NOT_FOUND);
    EXPECT_EQ(m_cloud.count(), 0u);
}

// When the cloud refuses the whole request, dwResult keeps the 99 it had, so the results of this
// call mean something after a return of 1. The refusal 43 appears as 112 in the log.
TEST_F(ShareTest, StartShareRefusedByTheCloudLeavesTheResults) {
    m_cloud.onJson("POST", "/v2/s", R"({"result":43})");
    QUORVA_SHARE_TARGET_S targets[] = {Target("a")};
    QUORVA_DEV_SHARE_CFG_S cfg{};
    // Without a terminator the size of the field has to end the text; the body must carry exactly
    // that many 'x'.
    std::memset(cfg.szDevUserName, 'x', sizeof(cfg.szDevUserName));  // not terminated
    cfg.dwSize = 1;
    cfg.pstShareTarget = targets;
    EXPECT_EQ(QUORVA_StartDeviceShare(m_login, &cfg), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_CLOUD_RESULT_43);
    EXPECT_EQ(targets[0].dwResult, 99u);
    const std::string name(sizeof(cfg.szDevUserName), 'x');
    EXPECT_NE(m_cloud.last().body.find("\"n\":\"" + name + "\","), std::string::npos) << m_cloud.last().body;
    EXPECT_TRUE(m_log.contains("Start cloud device share fail, retcode : 112, cloud count userID : "));
}

TEST_F(ShareTest, StopShareSendsOfAsTrueOnlyForOne) {
    m_cloud.onJson("POST", "/v2/s", R"({"result":0,"data":{}})");
    // "true" is bound to the value 1 and not to non-zero: the 2 further down is sent as "false".
    ASSERT_EQ(QUORVA_StopDeviceShare(m_login, "dev1", 1, "bob"), 1);
    EXPECT_EQ(m_cloud.last().body, R"({"t":"ShareCancel","of":"true","n":"dev1","st":"bob","u":"owner","p":"pw"})");
    ASSERT_EQ(QUORVA_StopDeviceShare(m_login, "dev1", 2, ""), 1);
    EXPECT_EQ(m_cloud.last().body, R"({"t":"ShareCancel","of":"false","n":"dev1","st":"","u":"owner","p":"pw"})");
    EXPECT_TRUE(m_log.contains("(QUORVA_StopDeviceShare) Stop cloud device share success, userID : " + Ptr(m_login) +
                               ", DevUserName : dev1, Target : bob"));

    // Success without "data" is turned into code 9, so a result of 0 is not enough for this
    // command.
    m_cloud.onJson("POST", "/v2/s", R"({"result":0})");
    EXPECT_EQ(QUORVA_StopDeviceShare(m_login, "dev1", 1, "bob"), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_PARSE_FAIL);
    EXPECT_TRUE(
        m_log.contains("(ns_Zantor::CQuorvaBase::stopCloudDeviceShare) Stop cloud device share fail, retcode : 9, "
                       "device user name : dev1"));

    m_cloud.clear();
    EXPECT_EQ(QUORVA_StopDeviceShare(m_login, "dev1", 1, nullptr), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM);
    EXPECT_TRUE(m_log.contains("(QUORVA_StopDeviceShare) Invalid param, pszTarget : (nil)"));
    EXPECT_EQ(m_cloud.count(), 0u);
}

// Holds the nested input of a batch: m_list points to m_items, whose entries point to m_t1 and
// m_t2. All four are members, so the pointers stay valid through the test, and a test changes just
// the part it is about.
class ShareTestBatch : public ShareTest {
protected:
    QUORVA_SHARE_TARGET_S m_t1[3] = {Target("a"), Target("b"), Target("c")};
    QUORVA_SHARE_TARGET_S m_t2[1] = {Target("d")};
    QUORVA_BATCH_DEV_SHARE_ITEM_S m_items[2]{};
    QUORVA_BATCH_DEV_SHARE_LIST_S m_list{};

    void SetUp() override {
        // The base fixture's SetUp is overridden here and would not run without this call.
        ShareTest::SetUp();
        std::strcpy(m_items[0].szDevUserName, "dev1");
        m_items[0].dwTargetNum = 3;
        m_items[0].pstShareTarget = m_t1;
        std::strcpy(m_items[1].szDevUserName, "dev2");
        m_items[1].dwTargetNum = 1;
        m_items[1].pstShareTarget = m_t2;
        m_list.dwDevNum = 2;
        m_list.pstDevShareItem = m_items;
    }
};

// With dwOf 0 no targets are sent, and one code comes back per device. It lands in the first
// target of the item with that name, whatever "st" says ("x" for dev1) and in whatever order the
// reply has them. The other targets are set to 0, and devX matches no item.
TEST_F(ShareTestBatch, WholeSharingGivesEachMatchingItemsFirstTargetTheResult) {
    m_cloud.onJson(
        "POST", "/v2/s",
        R"({"result":0,"data":[{"n":"dev2","st":"","fr":"43"},{"n":"dev1","st":"x","fr":"44"},{"n":"devX","fr":"1"}]})");
    m_list.dwOf = 0;
    ASSERT_EQ(QUORVA_StopBatchCloudDevShare(m_login, &m_list), 1);
    EXPECT_EQ(m_cloud.last().body,
              R"({"t":"BatchShareCancel","of":"false","dn":"2","n":"dev1;dev2","st":"","u":"owner","p":"pw"})");
    EXPECT_EQ(m_t1[0].dwResult, QUORVA_ERR_CLOUD_RESULT_44);
    EXPECT_EQ(m_t1[1].dwResult, 0u);
    EXPECT_EQ(m_t1[2].dwResult, 0u);
    EXPECT_EQ(m_t2[0].dwResult, QUORVA_ERR_CLOUD_RESULT_43);
}

// In the request commas join the targets of one device and semicolons separate devices: "a,b,c;d".
// The reply pairs by position: "a;c;b" with "43;45" gives a the 43, c the 45 and b nothing, so b
// ends at 0. "fr" may be text or a number.
TEST_F(ShareTestBatch, ListedTargetsPairNamesWithCodes) {
    m_cloud.onJson("POST", "/v2/s",
                   R"({"result":0,"data":[{"n":"dev1","st":"a;c;b","fr":"43;45"},{"n":"dev2","st":"","fr":46}]})");
    m_list.dwOf = 1;
    ASSERT_EQ(QUORVA_StopBatchCloudDevShare(m_login, &m_list), 1);
    EXPECT_EQ(m_cloud.last().body,
              R"({"t":"BatchShareCancel","of":"true","dn":"2","n":"dev1;dev2","st":"a,b,c;d","u":"owner","p":"pw"})");
    EXPECT_EQ(m_t1[0].dwResult, QUORVA_ERR_CLOUD_RESULT_43);
    EXPECT_EQ(m_t1[1].dwResult, 0u) << "pairing stops when the codes run out";
    // 45 maps to the timeout code. c comes second in "st" though it is third in the array, so
    // targets are found by name.
    EXPECT_EQ(m_t1[2].dwResult, QUORVA_ERR_TIMEOUT);
    EXPECT_EQ(m_t2[0].dwResult, QUORVA_ERR_CLOUD_RESULT_46) << "an empty \"st\" gives every target the code";
}

// Elements are applied as they are read, so the failure at element two leaves the code of dev2 in
// place. The first target of dev1 holds 0 and not 99: its result was cleared although no code
// reached it.
TEST_F(ShareTestBatch, ElementWithoutFrStopsTheWalkAndKeepsEarlierResults) {
    m_cloud.onJson("POST", "/v2/s", R"({"result":0,"data":[{"n":"dev2","st":"","fr":"43"},{"n":"dev1","st":""}]})");
    m_list.dwOf = 1;
    EXPECT_EQ(QUORVA_StopBatchCloudDevShare(m_login, &m_list), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_PARSE_FAIL);
    EXPECT_EQ(m_t2[0].dwResult, QUORVA_ERR_CLOUD_RESULT_43);
    EXPECT_EQ(m_t1[0].dwResult, 0u);
    EXPECT_TRUE(m_log.contains("(ns_Zantor::CCloudBase::parseStopBatchShare) Parse fail, fr is NULL "));
    EXPECT_TRUE(m_log.contains("(ns_Zantor::CCloudBase::stopBatchCloudDevShare) Parse fail, url : "));
    EXPECT_TRUE(m_log.contains(
        "(QUORVA_StopBatchCloudDevShare) Batch stop cloud device share fail, retcode : 9,userID : " + Ptr(m_login)));
}

TEST_F(ShareTestBatch, NullArraysBehindCountsAreRefusedBeforeAnyRequest) {
    // The item before it is complete, yet one null array behind a count of 1 refuses the batch as
    // a whole.
    m_items[1].pstShareTarget = nullptr;
    EXPECT_EQ(QUORVA_StopBatchCloudDevShare(m_login, &m_list), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM);
    EXPECT_TRUE(m_log.contains("(QUORVA_StopBatchCloudDevShare) Invalid param, pstShareTarget : (nil)"));

    // m_items[1] still has its null array, but the log now names the outer one: it is tested
    // before its items are looked at.
    m_list.pstDevShareItem = nullptr;
    EXPECT_EQ(QUORVA_StopBatchCloudDevShare(m_login, &m_list), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM);
    EXPECT_TRUE(m_log.contains("(QUORVA_StopBatchCloudDevShare) Invalid param, pstDevShareItem : (nil)"));
    EXPECT_EQ(m_cloud.count(), 0u);

    // No targets need no array: the item's reply element has nothing to write to.
    m_cloud.onJson("POST", "/v2/s", R"({"result":0,"data":[{"n":"dev2","st":"","fr":"43"}]})");
    // The outer array is restored, but m_items[1] still has its null pointer, now with a count of
    // 0, and must not be written through when the reply names dev2.
    m_list.pstDevShareItem = m_items;
    m_items[1].dwTargetNum = 0;
    m_list.dwOf = 0;
    EXPECT_EQ(QUORVA_StopBatchCloudDevShare(m_login, &m_list), 1);
}

}  // namespace
