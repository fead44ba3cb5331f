// Organisations: the list behind a find handle and the four "st" commands.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "QuorvaSDK.h"
#include "RawServers.h"
#include "SdkFixture.h"

using qtest::Ptr;

namespace {

// Runs the organisation calls of the SDK against a fake cloud and checks records, request bodies,
// error codes and log lines. A test sets a reply for a method and path, makes the call on m_login,
// then reads the request back from m_cloud and the SDK's log through m_log. Listing goes Find,
// FindNext until it returns 0, FindClose, with the GET sent by Find. The four change commands
// share POST /v2/s and differ in their bodies, so the reply set last for that path answers
// whichever of them comes next.
class OrgTest : public qtest::LoginFixture {};

// The three elements differ in what they leave out and in how they write numbers: the second has
// no "Pid", the third has a quoted "ID" and no "Name". A missing key takes the value of the
// element before it, so the order of the reply decides what the records hold.
TEST_F(OrgTest, ListHandsOutOrganisationsInReplyOrderWithCarryOver) {
    m_cloud.onJson("GET", "/v2/orgs",
                   R"({"result":0,"data":{"Orgs":[{"ID":1,"Pid":7,"Name":"Head office"},)"
                   R"({"ID":2,"Name":"Branch"},{"ID":"3","Pid":-1}]}})");
    void* find = QUORVA_FindCloudOrgList(m_login);
    ASSERT_NE(find, nullptr);
    ASSERT_EQ(m_cloud.count(), 1u);
    EXPECT_EQ(m_cloud.last().target, "/v2/orgs");
    EXPECT_EQ(m_cloud.last().authorization, "user:secret");
    EXPECT_TRUE(m_log.contains("(QUORVA_FindCloudOrgList) succeed, find handle : " + Ptr(find)));

    QUORVA_CLOUD_ORG_INFO_S org;
    std::memset(&org, 0xAB, sizeof(org));
    ASSERT_EQ(QUORVA_FindNextCloudOrgInfo(find, &org), 1);
    EXPECT_EQ(org.dwOrgID, 1u);
    EXPECT_EQ(org.dwParentID, 7u);
    EXPECT_STREQ(org.szOrgName, "Head office");
    EXPECT_EQ(org.byRes[0], 0u) << "the record is copied whole, reserved bytes included";

    ASSERT_EQ(QUORVA_FindNextCloudOrgInfo(find, &org), 1);
    EXPECT_EQ(org.dwOrgID, 2u);
    EXPECT_EQ(org.dwParentID, 7u) << "a missing \"Pid\" keeps the previous element's value";
    EXPECT_STREQ(org.szOrgName, "Branch");

    // The quoted "3" is read as the number 3, and the "Pid" of -1 wraps in the unsigned field to
    // 4294967295. "Branch" is carried over from element two.
    ASSERT_EQ(QUORVA_FindNextCloudOrgInfo(find, &org), 1);
    EXPECT_EQ(org.dwOrgID, 3u);
    EXPECT_EQ(org.dwParentID, 4294967295u);
    EXPECT_STREQ(org.szOrgName, "Branch");

    qtest::ExpectListEndsAndCloses(
        m_log, find, &org, QUORVA_FindNextCloudOrgInfo, QUORVA_FindCloseCloudOrgList,
        "(QUORVA_FindNextCloudOrgInfo) Find end, list size : 0",
        "(QUORVA_FindCloseCloudOrgList) Close find cloud org list succeed, find handle : " + Ptr(find));
}

// An empty list is a success here: the caller gets a handle it still has to close, and learns that
// there is nothing from the first FindNext.
TEST_F(OrgTest, EmptyOrgsArrayGivesAHandleThatEndsAtOnce) {
    m_cloud.onJson("GET", "/v2/orgs", R"({"result":0,"data":{"Orgs":[]}})");
    void* find = QUORVA_FindCloudOrgList(m_login);
    ASSERT_NE(find, nullptr);
    QUORVA_CLOUD_ORG_INFO_S org{};
    EXPECT_EQ(QUORVA_FindNextCloudOrgInfo(find, &org), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NO_DATA);
    EXPECT_EQ(QUORVA_FindCloseCloudOrgList(find), 1);
}

// Null comes back both for a refusal by the cloud and for a reply of the wrong shape, so the last
// error is what tells the cases apart. Result 16 is mapped to the wrong-password code, while a 401
// gives its own code although its body is empty.
TEST_F(OrgTest, FailedListLeavesNoHandle) {
    struct Case {
        const char* reply;
        int status;
        unsigned int code;
    } cases[] = {
        {R"({"result":0,"data":{}})", 200, QUORVA_ERR_PARSE_FAIL},                 // no "Orgs"
        {R"({"result":0,"data":{"Orgs":{"ID":1}}})", 200, QUORVA_ERR_PARSE_FAIL},  // not a list
        {R"({"result":0})", 200, QUORVA_ERR_PARSE_FAIL},                           // no "data"
        {"not json", 200, QUORVA_ERR_PARSE_FAIL},
        {R"({"result":16})", 200, QUORVA_ERR_USER_PWD_NOT_MATCH},
        {"", 401, QUORVA_ERR_HTTP_401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        m_cloud.onJson("GET", "/v2/orgs", c.reply, c.status);
        m_log.mark();
        EXPECT_EQ(QUORVA_FindCloudOrgList(m_login), nullptr);
        EXPECT_EQ(QUORVA_GetLastError(), c.code);
        EXPECT_TRUE(m_log.contains("(QUORVA_FindCloudOrgList) Fail, retcode : " + std::to_string(c.code) +
                                   ", userID : " + Ptr(m_login)));
    }
}

TEST_F(OrgTest, UnreachableCloudPassesTheTransportCodeOn) {
    qtest::ClosedPort closed;
    void* login = loginTo(closed.url());
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(QUORVA_FindCloudOrgList(login), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_CONNECT_SERVER_FAIL);
    EXPECT_TRUE(m_log.contains(
        "(ns_Zantor::CCloudBase::getCloudDevOrgList) Http Get by auth fail, url : " + closed.url() + "/v2/orgs "));

    // The change commands name themselves in their transport lines.
    unsigned int oid = 0;
    QUORVA_CLOUD_DEV_BASE_S dev{};
    struct Case {
        std::function<int()> call;
        const char* line;
    } cases[] = {
        {[&] { return QUORVA_AddCloudOrg(login, 0, "n", &oid); },
         "(ns_Zantor::CCloudBase::addCloudOrg) Http Post Add Org fail, retcode : 200"},
        {[&] { return QUORVA_ModifyCloudOrg(login, 1, "n"); },
         "(ns_Zantor::CCloudBase::modifyCloudOrg) Http Post Modify Org Name fail, retcode : 200"},
        {[&] { return QUORVA_DeleteCloudOrg(login, 1, 0); },
         "(ns_Zantor::CCloudBase::deleteCloudOrg) Http Post Del Org fail, retcode : 200"},
        {[&] { return QUORVA_AddDeviceToOrg(login, &dev, 1); },
         "(ns_Zantor::CCloudBase::addDevice2Org) Http Post Add Device to Org fail, retcode : 200"},
    };
    // The 200 in the expected lines is the SDK's connect failure code, not an HTTP status. The
    // lambdas hold login, oid and dev by reference, so the login has to stay open until the loop
    // is done.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_CONNECT_SERVER_FAIL);
        EXPECT_TRUE(m_log.contains(c.line));
    }
    EXPECT_TRUE(m_log.contains(
        "(QUORVA_AddCloudOrg) Add cloud org fail, retcode : 200, cloud count userID : " + Ptr(login) + " "));
    EXPECT_TRUE(
        m_log.contains("(QUORVA_AddDeviceToOrg) Add Device to org fail!, user id : " + Ptr(login) + ", org id : 1"));
    QUORVA_Logout(login);
}

// The bodies are compared as whole strings, so key order, spacing and escaping count. Ids travel
// as signed numbers: 4294967295 is sent as -1 and 2147483648 as -2147483648.
TEST_F(OrgTest, ChangeCommandsSendTheirBodiesToTheRequestUrl) {
    m_cloud.onJson("POST", "/v2/s", R"({"result":0,"data":{"oid":42}})");
    QUORVA_CLOUD_DEV_BASE_S dev;
    // The other fields get 'x' so that text read beyond szDevSN would differ from the expected run
    // of 'S'.
    std::memset(&dev, 'x', sizeof(dev));
    std::memset(dev.szDevSN, 'S', sizeof(dev.szDevSN));  // not terminated: the field ends the text
    const std::string sn(sizeof(dev.szDevSN), 'S');
    unsigned int oid = 0;

    struct Case {
        std::function<int()> call;
        std::string body;
    } cases[] = {
        {[&] { return QUORVA_AddCloudOrg(m_login, 4294967295u, "Lobby \"A\"", &oid); },
         R"({"st":"OrgAdd","n":"Lobby \"A\"","pid":-1,"u":"user","p":"secret"})"},
        {[&] { return QUORVA_ModifyCloudOrg(m_login, 2147483648u, "Hall"); },
         R"({"st":"OrgModify","n":"Hall","oid":-2147483648,"u":"user","p":"secret"})"},
        {[&] { return QUORVA_DeleteCloudOrg(m_login, 12, 3); },
         R"({"st":"OrgDel","dm":3,"oid":12,"u":"user","p":"secret"})"},
        {[&] { return QUORVA_AddDeviceToOrg(m_login, &dev, 12); },
         R"({"st":"OrgBindDevice","sn":")" + sn + R"(","oid":12,"u":"user","p":"secret"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // clear() drops the recorded requests but not the reply set above, so a count of 1 belongs
        // to this case's call.
        m_cloud.clear();
        EXPECT_EQ(c.call(), 1);
        ASSERT_EQ(m_cloud.count(), 1u);
        const qtest::FakeRequest req = m_cloud.last();
        EXPECT_EQ(req.method, "POST");
        EXPECT_EQ(req.target, "/v2/s");
        EXPECT_EQ(req.authorization, "") << "account commands carry the credentials in the body";
        EXPECT_EQ(req.body, c.body);
    }
    // Only the add case passes &oid, so the 42 comes from the first round of the loop.
    EXPECT_EQ(oid, 42u);
}

// 77 plays the value the caller had before. A return of 1 does not prove that an id was written,
// so a caller has to start with a value it can recognise.
TEST_F(OrgTest, OrgIdIsWrittenOnlyWhenTheAddSucceededWithOid) {
    unsigned int oid = 77;
    m_cloud.onJson("POST", "/v2/s", R"({"result":16})");
    EXPECT_EQ(QUORVA_AddCloudOrg(m_login, 0, "n", &oid), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_USER_PWD_NOT_MATCH);
    EXPECT_EQ(oid, 77u);

    m_cloud.onJson("POST", "/v2/s", R"({"result":0,"data":{}})");
    EXPECT_EQ(QUORVA_AddCloudOrg(m_login, 0, "n", &oid), 1);
    EXPECT_EQ(oid, 77u) << "a reply without \"oid\" leaves the value alone";
}

TEST_F(OrgTest, OnlyDeleteDoesWithoutData) {
    m_cloud.onJson("POST", "/v2/s", R"({"result":0})");
    EXPECT_EQ(QUORVA_DeleteCloudOrg(m_login, 5, 0), 1);

    // The reply is still the one without "data" that Delete accepted; Modify turns it into code 9
    // even though "result" is 0.
    EXPECT_EQ(QUORVA_ModifyCloudOrg(m_login, 5, "n"), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_PARSE_FAIL);
    EXPECT_TRUE(m_log.contains(
        "(QUORVA_ModifyCloudOrg) Modify cloud org fail, retcode : 9, cloud count userID : " + Ptr(m_login) + " "));

    QUORVA_CLOUD_DEV_BASE_S dev{};
    EXPECT_EQ(QUORVA_AddDeviceToOrg(m_login, &dev, 5), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_PARSE_FAIL);

    // 99 has no code of its own and falls back to the general failure, 1.
    m_cloud.onJson("POST", "/v2/s", R"({"result":99})");
    EXPECT_EQ(QUORVA_DeleteCloudOrg(m_login, 5, 0), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_FAIL);
    EXPECT_TRUE(m_log.contains(
        "(QUORVA_DeleteCloudOrg) Delete cloud org fail, retcode : 1, cloud count userID : " + Ptr(m_login) + " "));
}

TEST_F(OrgTest, ArgumentsAreCheckedBeforeTheLogin) {
    int unknown = 0;
    void* stranger = &unknown;
    unsigned int oid = 0;

    // Both the login and an argument are bad in these first calls, and the argument's error wins.
    // The "(nil)" in the log is how glibc prints a null pointer with %p.
    EXPECT_EQ(QUORVA_AddDeviceToOrg(stranger, nullptr, 1), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM);
    EXPECT_TRUE(m_log.contains("(QUORVA_AddDeviceToOrg) Invalid param, pstCloudDevBindInfo : (nil)"));
    EXPECT_EQ(QUORVA_AddCloudOrg(stranger, 0, "n", nullptr), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM);
    EXPECT_TRUE(m_log.contains("(QUORVA_AddCloudOrg) Invalid param, pdwOrgID : (nil)"));
    EXPECT_EQ(QUORVA_ModifyCloudOrg(stranger, 0, nullptr), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM);
    QUORVA_CLOUD_ORG_INFO_S org{};
    EXPECT_EQ(QUORVA_FindNextCloudOrgInfo(stranger, nullptr), 0);
    EXPECT_TRUE(m_log.contains("(QUORVA_FindNextCloudOrgInfo) Invalid param, pstOrgInfo : (nil)"));
    EXPECT_EQ(QUORVA_FindNextCloudOrgInfo(stranger, &org), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_FIND_HANDLE_NOT_EXIST);

    // With valid arguments the same pointer is reported as an unknown login. FindNext above gives
    // another code for it, because there it is looked up as a find handle.
    EXPECT_EQ(QUORVA_DeleteCloudOrg(stranger, 1, 0), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NOT_FOUND);
    EXPECT_EQ(QUORVA_FindCloudOrgList(stranger), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NOT_FOUND);
    EXPECT_EQ(QUORVA_AddCloudOrg(stranger, 0, "n", &oid), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NOT_FOUND);
    EXPECT_EQ(m_cloud.count(), 0u);
}

}  // namespace
