// Share records against the fake cloud: the account's list, one device's list on a login and
// without one (ByDynamic), and the find handles of both kinds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "QuorvaSDK.h"
#include "SdkFixture.h"

using qtest::FakeCloud;
using qtest::Ptr;

namespace {

// Checks two families of share record lists: the account's list from /v2/p and one device's list
// from under /v4/p/. The device request has a form that uses the open login and a ByDynamic form
// that brings its own URL and credentials; FindDev picks one of them, so the same expectations can
// run over both. A Find call fetches the list, FindNext copies out one record at a time, and
// FindClose ends the handle. This reply has two "data" elements, of which the first supplies the
// records.
const char* const kDevReply = R"({"result":0,"data":[{"n":"dev/1","n2":"0123456789012345678901234567890123456789",
    "sr":[{"stu":"bob","stm":"m1","ste":"e1","sdt":"100","sdte":"-2","sp":"p1","ch":"5","sd":"d1","chn":"c1"},
          {"stm":"m2","ch":7}]},{"n":"ignored"}]})";

class ShareRecordTest : public qtest::LoginFixture {
protected:
    // These differ from the credentials FindDev passes to ByDynamic, so the authorization seen by
    // the cloud shows which ones were sent.
    ShareRecordTest() : LoginFixture("owner", "pw") {}

    // Either form of the device request, on this fixture's cloud.
    void* FindDev(bool dynamic, const char* dev, QUORVA_DEV_SHARE_RECORD_INFO_S* info) {
        // This branch does not touch m_login, so it can be used after the login is closed.
        if (dynamic) return QUORVA_FindCloudDevShareRecordListByDynamic(m_cloud.url().c_str(), "dyn", "dpw", dev, info);
        return QUORVA_FindCloudDevShareRecordList(m_login, dev, info);
    }
};

// Element two lacks "n2" and "sd" and takes "Front door" and "d1" from element one, but its
// missing "dt" gives 0 and not 42. Note that "n" fills szDevUserName and "n2" fills szDevName.
TEST_F(ShareRecordTest, AccountListCarriesMissingTextsOverButNotTheTime) {
    m_cloud.onJson("GET", "/v2/p", R"({"result":0,"data":[
        {"du":"u1","n":"dev1","n2":"Front door","stu":"s1","stm":"m1","ste":"e1","dt":"42","sd":"d1"},
        {"n":"dev2","stu":"s2"}]})");
    void* h = QUORVA_FindCloudShareRecordList(m_login);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(m_cloud.last().target, "/v2/p");
    EXPECT_EQ(m_cloud.last().authorization, "owner:pw");
    EXPECT_TRUE(m_log.contains(
        "(QUORVA_FindCloudShareRecordList) Find cloud device share record list succeed, find handle : " + Ptr(h)));

    QUORVA_SHARE_RECORD_S rec;
    std::memset(&rec, 0x5a, sizeof(rec));
    ASSERT_EQ(QUORVA_FindNextCloudShareRecordInfo(h, &rec), 1);
    EXPECT_EQ(rec.llDevTime, 42);
    EXPECT_STREQ(rec.szDevName, "Front door");
    EXPECT_STREQ(rec.szDu, "u1");
    EXPECT_EQ(rec.byRes[0], 0) << "the whole record is copied, reserved bytes included";

    ASSERT_EQ(QUORVA_FindNextCloudShareRecordInfo(h, &rec), 1);
    EXPECT_STREQ(rec.szDevUserName, "dev2");
    EXPECT_STREQ(rec.szStu, "s2");
    EXPECT_STREQ(rec.szDevName, "Front door") << "a missing \"n2\" keeps the element before it";
    EXPECT_STREQ(rec.szSd, "d1");
    EXPECT_EQ(rec.llDevTime, 0) << "\"dt\" is read fresh for each element";

    EXPECT_EQ(QUORVA_FindNextCloudShareRecordInfo(h, &rec), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NO_DATA);
    EXPECT_EQ(QUORVA_FindCloseCloudShareRecordList(h), 1);
    EXPECT_TRUE(m_log.contains(
        "(QUORVA_FindCloseCloudShareRecordList) Close find cloud device share record list succeed, find handle : " +
        Ptr(h)));
}

// No handle is made for an empty account list, so there is nothing to close. The cloud layer logs
// retcode 0 because the request itself succeeded, and the layers above it log 12.
TEST_F(ShareRecordTest, EmptyAccountListGivesNoData) {
    m_cloud.onJson("GET", "/v2/p", R"({"result":0,"data":[]})");
    EXPECT_EQ(QUORVA_FindCloudShareRecordList(m_login), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NO_DATA);
    EXPECT_TRUE(m_log.contains("(ns_Zantor::CCloudBase::getShareRecordList) List is empty, retcode : 0, url : "));
    EXPECT_TRUE(m_log.contains(
        "(ns_Zantor::CQuorvaBase::getCloudDevShareRecordList) Get cloud device share record list fail, retcode : 12"));
    EXPECT_TRUE(
        m_log.contains("(QUORVA_FindCloudShareRecordList) Get cloud device share record list fail, retcode : 12, cloud "
                       "count userID : " +
                       Ptr(m_login)));
}

TEST_F(ShareRecordTest, DeviceListFillsTheInfoAndFreshRecords) {
    for (bool dynamic : {false, true}) {
        SCOPED_TRACE(dynamic ? "ByDynamic" : "login");
        m_cloud.onJson("GET", "/v4/p/dev%2F1", kDevReply);
        QUORVA_DEV_SHARE_RECORD_INFO_S info{};
        void* h = FindDev(dynamic, "dev/1", &info);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(m_cloud.last().target, "/v4/p/dev%2F1") << "the device user name must stay one path segment";
        EXPECT_EQ(m_cloud.last().authorization, dynamic ? "dyn:dpw" : "owner:pw");
        EXPECT_STREQ(info.szDevUserName, "dev/1");
        // The 40 digits of "n2" are cut to the first 31.
        EXPECT_EQ(std::string(info.szDevName), std::string("0123456789012345678901234567890"));
        EXPECT_EQ(info.dwRecordNum, 2u);

        QUORVA_DEV_SHARE_RECORD_S rec;
        // The pattern shows which bytes FindNext writes. Here byRes keeps 0x5a, unlike in the
        // account list, where the whole record is copied over the caller's.
        std::memset(&rec, 0x5a, sizeof(rec));
        ASSERT_EQ(QUORVA_FindNextCloudDevShareRecordInfo(h, &rec), 1);
        EXPECT_STREQ(rec.szStu, "bob");
        EXPECT_STREQ(rec.szSte, "e1");
        EXPECT_EQ(rec.llSdt, 100);
        EXPECT_EQ(rec.llSdte, -2);
        EXPECT_STREQ(rec.szSp, "p1");
        // "ch" arrives as the text "5" here and as the number 7 in the next record; both forms are
        // read.
        EXPECT_EQ(rec.llCh, 5);
        EXPECT_STREQ(rec.szChn, "c1");
        EXPECT_EQ(rec.byRes[0], 0x5a) << "byRes stays as the caller had it";

        ASSERT_EQ(QUORVA_FindNextCloudDevShareRecordInfo(h, &rec), 1);
        // rec still holds "bob" from the call before, so a missing key has to be written as empty
        // text and not skipped.
        EXPECT_STREQ(rec.szStu, "") << "each record of \"sr\" starts empty";
        EXPECT_STREQ(rec.szStm, "m2");
        EXPECT_EQ(rec.llSdt, 0);
        EXPECT_EQ(rec.llCh, 7);
        EXPECT_EQ(QUORVA_FindNextCloudDevShareRecordInfo(h, &rec), 0);
        EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NO_DATA);

        m_log.mark();
        EXPECT_EQ(QUORVA_FindCloseCloudDevShareRecordList(h), 1);
        EXPECT_TRUE(m_log.lines().empty()) << "this FindClose logs no close line";
        EXPECT_EQ(QUORVA_FindNextCloudDevShareRecordInfo(h, &rec), 0);
        EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_FIND_HANDLE_NOT_EXIST);
    }
}

// An empty "data" and an empty "sr" end in the general failure on a login and in
// QUORVA_ERR_SYSTEM_FAIL for ByDynamic; the other rows give the same code for both. A missing "sr"
// counts as no data, while one of the wrong type is a parse failure.
TEST_F(ShareRecordTest, DeviceListFailuresDifferOnlyInTheEmptyCode) {
    const struct {
        const char* reply;
        unsigned int loginCode;
        unsigned int dynamicCode;
        unsigned int recordNum;  // dwRecordNum after the call (99: untouched)
        const char* line;
    } cases[] = {
        {R"({"result":0,"data":[]})", QUORVA_ERR_FAIL, QUORVA_ERR_SYSTEM_FAIL, 99,
         "Fail. size is 0, retcode : 0, url : "},
        {R"({"result":0,"data":[{"n":"d","sr":[]}]})", QUORVA_ERR_FAIL, QUORVA_ERR_SYSTEM_FAIL, 0,
         "Fail. share reord number is 0, retcode : 0, url : "},
        {R"({"result":0,"data":[{"n":"d"}]})", QUORVA_ERR_NO_DATA, QUORVA_ERR_NO_DATA, 99,
         "Fail. retcode : 12, url : "},
        {R"({"result":0,"data":[{"n":"d","sr":"x"}]})", QUORVA_ERR_PARSE_FAIL, QUORVA_ERR_PARSE_FAIL, 99,
         "Parse fail, url : "},
        {R"({"result":0,"data":"x"})", QUORVA_ERR_PARSE_FAIL, QUORVA_ERR_PARSE_FAIL, 99, "Parse fail, url : "},
        {R"({"result":15})", 21, 21, 99, "Parse response fail, retcode : 21, url : "},
    };
    for (const auto& c : cases) {
        for (bool dynamic : {false, true}) {
            SCOPED_TRACE(std::string(c.reply) + (dynamic ? " ByDynamic" : " login"));
            m_log.mark();
            m_cloud.onJson("GET", "/v4/p/d", c.reply);
            QUORVA_DEV_SHARE_RECORD_INFO_S info{};
            // 99 shows whether the count was written. With an empty "sr" it becomes 0 although the
            // call fails; in the other rows it stays.
            info.dwRecordNum = 99;
            EXPECT_EQ(FindDev(dynamic, "d", &info), nullptr);
            EXPECT_EQ(QUORVA_GetLastError(), dynamic ? c.dynamicCode : c.loginCode);
            EXPECT_EQ(info.dwRecordNum, c.recordNum);
            const std::string func = dynamic ? "(ns_Zantor::CCloudBase::getCloudDevShareRecordListByDynamic) "
                                             : "(ns_Zantor::CCloudBase::getCloudDevShareRecordList) ";
            EXPECT_TRUE(m_log.contains(func + c.line));
            // The log prints the code as a signed int, so a code with the top bit set is expected
            // with a minus sign.
            const unsigned int code = dynamic ? c.dynamicCode : c.loginCode;
            if (dynamic) {
                EXPECT_TRUE(m_log.contains("(QUORVA_FindCloudDevShareRecordListByDynamic) Fail, retcode : " +
                                           std::to_string(static_cast<int>(code)) +
                                           ", CloudSrvUrl : " + m_cloud.url()));
            } else {
                EXPECT_TRUE(m_log.contains("(QUORVA_FindCloudDevShareRecordList) Fail, retcode : " +
                                           std::to_string(static_cast<int>(code)) + ", userID : " + Ptr(m_login)));
            }
        }
    }
}

TEST_F(ShareRecordTest, ByDynamicChecksItsArgumentsInItsOwnOrder) {
    QUORVA_DEV_SHARE_RECORD_INFO_S info{};
    // Both the user name and the device user name are null. The device name is tested first and
    // the call stops there, which is why the log must not mention pszUserName.
    EXPECT_EQ(QUORVA_FindCloudDevShareRecordListByDynamic(m_cloud.url().c_str(), nullptr, "p", nullptr, &info),
              nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM);
    EXPECT_TRUE(m_log.contains("(QUORVA_FindCloudDevShareRecordListByDynamic) Invalid param, pszDevUserName : (nil)"));
    // "pszDevUserName" does not contain this text, so the line logged above cannot trip the check.
    EXPECT_FALSE(m_log.contains("pszUserName"));

    EXPECT_EQ(QUORVA_FindCloudDevShareRecordListByDynamic(m_cloud.url().c_str(), "u", nullptr, "d", &info), nullptr);
    EXPECT_TRUE(m_log.contains("Invalid param, pszPasswd : (nil)"));
    EXPECT_EQ(m_cloud.count(), 0u);
}

// A list made by ByDynamic belongs to no login, so logging out first must not keep it from being
// made, walked or closed.
TEST_F(ShareRecordTest, ByDynamicHandleIsWalkedAndClosedWithNoLoginOpen) {
    ASSERT_EQ(QUORVA_Logout(m_login), 1);
    m_login = nullptr;
    m_cloud.onJson("GET", "/v4/p/dev%2F1", kDevReply);
    QUORVA_DEV_SHARE_RECORD_INFO_S info{};
    void* h = FindDev(true, "dev/1", &info);
    ASSERT_NE(h, nullptr);
    QUORVA_DEV_SHARE_RECORD_S rec{};
    EXPECT_EQ(QUORVA_FindNextCloudDevShareRecordInfo(h, &rec), 1);
    EXPECT_STREQ(rec.szStu, "bob");
    // A handle of the registry of lists made without a login is no account record list.
    EXPECT_EQ(QUORVA_FindCloseCloudShareRecordList(h), 1) << "a handle unknown to the logins closes as unknown";
    // The 1 returned above means that nothing was found to close, not that the list was freed, so
    // the second record is still there.
    EXPECT_EQ(QUORVA_FindNextCloudDevShareRecordInfo(h, &rec), 1) << "the other family's FindClose freed the list";
    EXPECT_EQ(QUORVA_FindCloseCloudDevShareRecordList(h), 1);
    EXPECT_EQ(QUORVA_FindNextCloudDevShareRecordInfo(h, &rec), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_FIND_HANDLE_NOT_EXIST);
}

// Both lists belong to an open login here, and the wrong FindClose returns 0, where it returned 1
// for a ByDynamic handle. FindNext reports the same mix-up with another code, as a handle that
// does not exist.
TEST_F(ShareRecordTest, HandlesOfTheOtherFamilyAreRefusedAndStayOpen) {
    m_cloud.onJson("GET", "/v4/p/dev%2F1", kDevReply);
    m_cloud.onJson("GET", "/v2/p", R"({"result":0,"data":[{"n":"a"}]})");
    QUORVA_DEV_SHARE_RECORD_INFO_S info{};
    void* dev = FindDev(false, "dev/1", &info);
    void* acc = QUORVA_FindCloudShareRecordList(m_login);
    ASSERT_NE(dev, nullptr);
    ASSERT_NE(acc, nullptr);

    EXPECT_EQ(QUORVA_FindCloseCloudDevShareRecordList(acc), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NULL_POINTER);
    EXPECT_EQ(QUORVA_FindCloseCloudShareRecordList(dev), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NULL_POINTER);
    QUORVA_SHARE_RECORD_S rec{};
    EXPECT_EQ(QUORVA_FindNextCloudShareRecordInfo(dev, &rec), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_FIND_HANDLE_NOT_EXIST);
    EXPECT_EQ(QUORVA_FindNextCloudShareRecordInfo(acc, &rec), 1);
    EXPECT_STREQ(rec.szDevUserName, "a");
    EXPECT_EQ(QUORVA_FindCloseCloudShareRecordList(acc), 1);
    EXPECT_EQ(QUORVA_FindCloseCloudDevShareRecordList(dev), 1);
}

// This is TEST and not TEST_F: without the fixture the SDK is not set up when the call is made. It
// fails before a request goes out, even though the URL and credentials came with the call.
TEST(ShareRecordTestNoInit, ByDynamicNeedsTheSdkObject) {
    FakeCloud cloud;
    cloud.onJson("GET", "/v4/p/d", kDevReply);
    QUORVA_DEV_SHARE_RECORD_INFO_S info{};
    EXPECT_EQ(QUORVA_FindCloudDevShareRecordListByDynamic(cloud.url().c_str(), "u", "p", "d", &info), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NULL_POINTER);
    EXPECT_EQ(cloud.count(), 0u);
}

}  // namespace
