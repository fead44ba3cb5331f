// Single devices: lookups by register code and name, binding, renaming, unbinding one or a
// batch, and the login's device cache that renaming and unbinding depend on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QuorvaSDK.h"
#include "SdkFixture.h"

using qtest::Ptr;

namespace {

// The smallest reply that a command accepts: "data" must be present even when it is empty, because
// a reply with only "result" is treated as a parse failure.
const char* const kOk = R"({"result":0,"data":{}})";

// Tests set a canned reply on the inherited m_cloud, call the SDK with m_login, and compare the
// request body, last error and log text. The device cache belongs to the login and starts empty,
// so a test that renames or deletes must first fill it through listDevices or QUORVA_AddDevice.
class DeviceEditTest : public qtest::TrackedLoginFixture {
protected:
    // A full list of the given (user name, serial number) pairs: rebuilds the device cache.
    void listDevices(const std::vector<std::pair<std::string, std::string>>& devices) {
        // Names and serial numbers are pasted in without JSON escaping, so they must not contain
        // quotes or backslashes.
        std::string data;
        for (const auto& d : devices)
            data += std::string(data.empty() ? "" : ",") + R"({"n":")" + d.first + R"(","sn":")" + d.second + R"("})";
        m_cloud.onJson("GET", "/v2/m", qtest::OkList(data));
        void* find = QUORVA_FindCloudDevList(m_login);
        ASSERT_NE(find, nullptr);
        // The find handle can be closed at once because the cache does not depend on it: later
        // renames and deletes still find the devices.
        ASSERT_EQ(QUORVA_FindCloseDevList(find), 1);
        // Forgets the list request, so that m_cloud.count() in the test covers only what the test
        // itself sends.
        m_cloud.clear();
    }

    // Bodies are compared as text, so member order matters: the command's own members come first
    // and the login's name and password last.
    std::string cmd(const std::string& members) const { return "{" + members + R"(,"u":"user","p":"pwd"})"; }
};

}  // namespace

// Both calls need a serial number that the caller does not pass, so with an empty cache they fail
// before sending. The retcode changes on the way up: the inner layer logs 1, while the public
// function logs 12 and sets the matching last error.
TEST_F(DeviceEditTest, RenameAndDeleteNeedTheDeviceInTheCache) {
    EXPECT_EQ(QUORVA_ModifyDevName(m_login, "dev1", "New"), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NO_DATA);
    EXPECT_TRUE(m_log.contains("(ns_Zantor::CCloudDevice::findCloudDevice) Cloud device is not exist device : dev1"));
    EXPECT_TRUE(
        m_log.contains("(ns_Zantor::CQuorvaBase::modifyCloudDevName) Modify cloud device name fail, retcode : 1, "
                       "pszDevUserName : dev1"));
    EXPECT_TRUE(m_log.contains("(QUORVA_ModifyDevName) Modify Device Name fail, retcode : 12, userID : " +
                               Ptr(m_login) + ", device user name : dev1, device name : New"));
    EXPECT_EQ(QUORVA_DeleteDevice(m_login, "dev1"), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NO_DATA);
    EXPECT_TRUE(
        m_log.contains("(ns_Zantor::CQuorvaBase::deleteCloudDevice) Delete cloud device info fail, retcode : 1, "
                       "pszDevUserName : dev1"));
    EXPECT_TRUE(m_log.contains("(QUORVA_DeleteDevice) Delete cloud device fail, retcode : 12, cloud count userID : " +
                               Ptr(m_login) + " DevUserName : dev1"));
    EXPECT_EQ(m_cloud.count(), 0u);

    // A paged list does not fill the cache either.
    m_cloud.onJson("POST", "/v3/m", R"({"result":0,"num":1,"data":[{"n":"dev1","sn":"SN1"}]})");
    QUORVA_PAGE_FIND_COND_S cond{};
    void* paged = QUORVA_FindCloudDevList_V30(m_login, &cond);
    ASSERT_NE(paged, nullptr);
    EXPECT_EQ(QUORVA_FindCloseDevList_V30(paged), 1);
    m_cloud.clear();
    // The paged reply named dev1 with a serial number, so had it been cached, this rename would
    // have been sent.
    EXPECT_EQ(QUORVA_ModifyDevName(m_login, "dev1", "New"), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NO_DATA);
    EXPECT_EQ(m_cloud.count(), 0u);
}

TEST_F(DeviceEditTest, RenameAndDeleteSendTheCachedSerialNumber) {
    // Two devices are listed so that the test also shows the serial number is picked by name and
    // is not simply the first one.
    listDevices({{"dev1", "SN1"}, {"dev2", "SN2"}});
    m_cloud.onJson("POST", "/v2/s", kOk);

    EXPECT_EQ(QUORVA_ModifyDevName(m_login, "dev2", "Back yard"), 1);
    ASSERT_EQ(m_cloud.count(), 1u);
    auto req = m_cloud.last();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/v2/s");
    // Commands carry the login inside the body, unlike the lookups and lists, which send it as
    // authorization.
    EXPECT_FALSE(req.hasHeader("Authorization"));
    // The old user name goes in "n" and the new display name in "n2". SN2 comes from the cache.
    EXPECT_EQ(req.body, cmd(R"("t":"Register","cf":"false","sn":"SN2","n":"dev2","n2":"Back yard")"));
    EXPECT_TRUE(m_log.contains("(QUORVA_ModifyDevName) Modify Device Name success, userID : " + Ptr(m_login) +
                               ", device user name : dev2, device name : Back yard"));

    // Still addressed as dev2: the rename changed the display name, not the user name that serves
    // as the cache key.
    EXPECT_EQ(QUORVA_DeleteDevice(m_login, "dev2"), 1);
    // Deleting reuses the "Register" command. An empty "n" and the absence of "n2" are what set it
    // apart from a rename.
    EXPECT_EQ(m_cloud.last().body, cmd(R"("t":"Register","cf":"false","sn":"SN2","n":"")"));
    EXPECT_TRUE(m_log.contains("(QUORVA_DeleteDevice) Delete cloud device success, userID : " + Ptr(m_login) +
                               " DevUserName : dev2"));
    // Gone from the cache: a second delete sends nothing.
    m_cloud.clear();
    EXPECT_EQ(QUORVA_DeleteDevice(m_login, "dev2"), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NO_DATA);
    EXPECT_EQ(m_cloud.count(), 0u);
    // The cache key is exact.
    EXPECT_EQ(QUORVA_ModifyDevName(m_login, "DEV1", "x"), 0);
    EXPECT_EQ(m_cloud.count(), 0u);

    // A refused request leaves the cache as it was.
    m_cloud.onJson("POST", "/v2/s", R"({"result":44})");
    // Result 44 from the cloud is reported as retcode 113. The cache entry may be dropped only
    // after the cloud has accepted the delete, otherwise the retry below would have no serial
    // number to send.
    EXPECT_EQ(QUORVA_DeleteDevice(m_login, "dev1"), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_CLOUD_RESULT_44);
    EXPECT_TRUE(
        m_log.contains("(ns_Zantor::CQuorvaBase::deleteCloudDevice) Delete cloud device info fail, retcode : 113, "
                       "pszDevUserName : dev1"));
    m_cloud.onJson("POST", "/v2/s", kOk);
    EXPECT_EQ(QUORVA_DeleteDevice(m_login, "dev1"), 1);
    EXPECT_EQ(m_cloud.last().body, cmd(R"("t":"Register","cf":"false","sn":"SN1","n":"")"));
}

TEST_F(DeviceEditTest, AListReplacesTheCacheWholeAndAFailedListKeepsIt) {
    listDevices({{"dev1", "SN1"}, {"dev2", "SN2"}});
    m_cloud.onJson("GET", "/v2/m", R"({"result":18})");
    EXPECT_EQ(QUORVA_FindCloudDevList(m_login), nullptr);
    m_cloud.onJson("POST", "/v2/s", kOk);
    EXPECT_EQ(QUORVA_ModifyDevName(m_login, "dev1", "x"), 1);
    EXPECT_EQ(m_cloud.last().body, cmd(R"("t":"Register","cf":"false","sn":"SN1","n":"dev1","n2":"x")"));

    // An element without "sn" has the serial number of the one before it, in the list and in
    // the cache alike.
    m_cloud.onJson("GET", "/v2/m", qtest::OkList(R"({"n":"dev3","sn":"SN3"},{"n":"dev4"})"));
    void* find = QUORVA_FindCloudDevList(m_login);
    ASSERT_NE(find, nullptr);
    QUORVA_CLOUD_DEV_INFO_S info{};
    ASSERT_EQ(QUORVA_FindNextDevInfo(find, &info), 1);
    ASSERT_EQ(QUORVA_FindNextDevInfo(find, &info), 1);
    EXPECT_STREQ(info.szDevUserName, "dev4");
    EXPECT_STREQ(info.szDevSN, "SN3");
    EXPECT_EQ(QUORVA_FindCloseDevList(find), 1);
    m_cloud.clear();
    m_cloud.onJson("POST", "/v2/s", kOk);
    EXPECT_EQ(QUORVA_ModifyDevName(m_login, "dev1", "x"), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NO_DATA);
    EXPECT_EQ(m_cloud.count(), 0u);
    EXPECT_EQ(QUORVA_ModifyDevName(m_login, "dev4", "y"), 1);
    EXPECT_EQ(m_cloud.last().body, cmd(R"("t":"Register","cf":"false","sn":"SN3","n":"dev4","n2":"y")"));
}

// A successful add puts the device into the cache under the "n" of the reply, with the "sn" of the
// reply, so no list is needed before the delete.
TEST_F(DeviceEditTest, AddedDeviceCanBeDeletedWithoutAList) {
    m_cloud.onJson("POST", "/v2/s", R"({"result":0,"data":{"sn":"SN9","n":"devX","n2":"Cam","dt":"2024-05-01"}})");
    QUORVA_CLOUD_DEV_BASE_S base;
    // A non-zero fill shows that the call terminates each text it writes, which a zeroed record
    // would hide. The last byte of szRes is then set to zero by hand so that the field can be read
    // as a string.
    std::memset(&base, 'k', sizeof(base));
    base.szRes[63] = '\0';
    EXPECT_EQ(QUORVA_AddDevice(m_login, "REG-1", "Cam", &base), 1);
    // The register code travels in "sn", the same member that carries the serial number in a
    // rename or delete. There is no "n", since the user name is only learned from the reply.
    EXPECT_EQ(m_cloud.last().body, cmd(R"("t":"Register","cf":"false","sn":"REG-1","n2":"Cam")"));
    // The serial number comes from the reply, not from the register code REG-1 that was sent.
    EXPECT_STREQ(base.szDevSN, "SN9");
    EXPECT_STREQ(base.szDevUserName, "devX");
    EXPECT_STREQ(base.szDevName, "Cam");
    EXPECT_STREQ(base.szDevTime, "2024-05-01");
    EXPECT_EQ(std::string(base.szRes), std::string(63, 'k')) << "the reserved field is never written";
    EXPECT_TRUE(m_log.contains("(QUORVA_AddDevice) Add cloud device success, userID : " + Ptr(m_login) +
                               ", Device Name: Cam, RegisterCode: REG-1"));

    m_cloud.onJson("POST", "/v2/s", kOk);
    EXPECT_EQ(QUORVA_DeleteDevice(m_login, "devX"), 1);
    // SN9 here shows that the cache stored the replied serial number. Had it kept the register
    // code, the body would hold REG-1.
    EXPECT_EQ(m_cloud.last().body, cmd(R"("t":"Register","cf":"false","sn":"SN9","n":"")"));
}

// Only members that are present and of the right type are copied to the caller's record. Here "sn"
// is a number and "dt" is missing, so both fields keep the caller's text while "n" is written.
TEST_F(DeviceEditTest, AddReplyWithoutKeysLeavesTheHostFields) {
    listDevices({{"dev1", "SN1"}});
    // The reply names a device the cache knows: the old entry stays.
    m_cloud.onJson("POST", "/v2/s", R"({"result":0,"data":{"n":"dev1","sn":7}})");
    QUORVA_CLOUD_DEV_BASE_S base{};
    std::strcpy(base.szDevSN, "host-sn");
    std::strcpy(base.szDevTime, "host-time");
    // A name that is already cached does not make the add fail; the cache only logs it.
    EXPECT_EQ(QUORVA_AddDevice(m_login, "REG", "Cam", &base), 1);
    EXPECT_STREQ(base.szDevSN, "host-sn") << "a non-text \"sn\" must not be written";
    EXPECT_STREQ(base.szDevTime, "host-time");
    EXPECT_STREQ(base.szDevUserName, "dev1");
    EXPECT_TRUE(m_log.contains("(ns_Zantor::CCloudDevice::addCloudDevice) Cloud device is exist device : dev1"));
    m_cloud.onJson("POST", "/v2/s", kOk);
    // Sending SN1 proves that the entry from the list survived the add.
    EXPECT_EQ(QUORVA_ModifyDevName(m_login, "dev1", "n"), 1);
    EXPECT_EQ(m_cloud.last().body, cmd(R"("t":"Register","cf":"false","sn":"SN1","n":"dev1","n2":"n")"));

    // A refused add leaves the record as passed.
    m_cloud.onJson("POST", "/v2/s", R"({"result":45})");
    // A fresh record with a known text, so that any write by the refused add would show.
    QUORVA_CLOUD_DEV_BASE_S untouched{};
    std::strcpy(untouched.szDevName, "mine");
    EXPECT_EQ(QUORVA_AddDevice(m_login, "REG", "Cam", &untouched), 0);
    // Result 45 becomes retcode 114, the code that QUORVA_ERR_TIMEOUT stands for here.
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_TIMEOUT);
    EXPECT_STREQ(untouched.szDevName, "mine");
    EXPECT_TRUE(
        m_log.contains("(ns_Zantor::CQuorvaBase::addCloudDevice) Add cloud device fail, retcode : 114, register code : "
                       "REG, device name : Cam"));
    EXPECT_TRUE(m_log.contains("(QUORVA_AddDevice) Add cloud device fail, retcode : 114, userID : " + Ptr(m_login) +
                               ", Device Name: Cam, RegisterCode: REG"));
}

// The device is addressed by its name alone in "on", with no serial number in the body, so the
// empty cache is no obstacle.
TEST_F(DeviceEditTest, ShareRenameNeedsNoCache) {
    m_cloud.onJson("POST", "/v2/s", kOk);
    EXPECT_EQ(QUORVA_ModifyShareDevName(m_login, "shared1", "Their cam"), 1);
    EXPECT_EQ(m_cloud.last().body, cmd(R"("t":"ShareModify","on":"shared1","nn2":"Their cam")"));
    EXPECT_TRUE(m_log.contains("(QUORVA_ModifyShareDevName) Modify cloud share device Name success, userID : " +
                               Ptr(m_login) + " DevUserName : shared1, DevName : Their cam"));
    m_cloud.onJson("POST", "/v2/s", R"({"result":46})");
    EXPECT_EQ(QUORVA_ModifyShareDevName(m_login, "shared1", "x"), 0);
    // Result 46 becomes retcode 116, while 44 becomes 113 and 45 becomes 114. The mapping is not a
    // fixed offset and cannot be computed from the result.
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_CLOUD_RESULT_46);
    EXPECT_TRUE(m_log.contains(
        "(QUORVA_ModifyShareDevName) Modify cloud share device Name fail, retcode : 116, userID : " + Ptr(m_login) +
        " DevUserName : shared1, DevName : x"));
}

// A result of 0 is not enough for success. Each command also needs "data" in the reply, and
// without it reports a parse failure even though the cloud accepted the request.
TEST_F(DeviceEditTest, CommandRepliesWithoutDataFailWith9) {
    // Rename and delete look in the cache first. Without this they would stop with
    // QUORVA_ERR_NO_DATA and never reach the reply being tested.
    listDevices({{"dev1", "SN1"}});
    m_cloud.onJson("POST", "/v2/s", R"({"result":0})");
    QUORVA_CLOUD_DEV_BASE_S base{};
    QUORVA_BATCH_DEV_ITEM_S item{};
    std::strcpy(item.szDevUserName, "dev1");
    // An arbitrary value that shows later whether the batch wrote a result.
    item.dwResult = 77;
    QUORVA_BATCH_DEV_LIST_S batch{1, &item};
    // The calls are wrapped in lambdas so that each runs inside the loop, after its own log mark.
    // They capture by reference, so base and batch have to outlive the loop.
    const std::pair<const char*, std::function<int()>> calls[] = {
        {"rename", [&] { return QUORVA_ModifyDevName(m_login, "dev1", "x"); }},
        {"rename shared", [&] { return QUORVA_ModifyShareDevName(m_login, "dev1", "x"); }},
        {"delete", [&] { return QUORVA_DeleteDevice(m_login, "dev1"); }},
        {"add", [&] { return QUORVA_AddDevice(m_login, "R", "x", &base); }},
        {"batch", [&] { return QUORVA_DeleteBatchCloudDevice(m_login, &batch); }},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.first);
        m_log.mark();
        EXPECT_EQ(c.second(), 0);
        EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_PARSE_FAIL);
        EXPECT_TRUE(m_log.contains("Parse response msg fail. Get Data failed, return buf : {\"result\":0}"));
        EXPECT_TRUE(m_log.contains("Parse response fail, retcode : 9, url : " + m_cloud.url() + "/v2/s, response : "));
    }
    EXPECT_EQ(item.dwResult, 77u) << "a failed batch leaves the results as passed";
    // The failed delete and batch kept dev1 in the cache.
    m_cloud.onJson("POST", "/v2/s", kOk);
    // A delete needs the cached serial number, so its success shows that the entry was still
    // there.
    EXPECT_EQ(QUORVA_DeleteDevice(m_login, "dev1"), 1);
}

// The slash, question mark, space and hash are sent as %2F, %3F, %20 and %23. Unescaped, they
// would split the path, start a query or cut the address short.
TEST_F(DeviceEditTest, LookupsSendTheTextAsOnePathSegmentAndReturnTheFirstDevice) {
    // Three devices with different user names, so that taking any but the first would show in the
    // checks below.
    const std::string three =
        R"({"result":0,"data":[{"n":"u1","n2":"First","sn":"S1","np":"81"},{"n":"u2","sn":"S2"},{"n":"u3"}]})";
    m_cloud.onJson("GET", "/v3/m/a%2Fb%3Fc%20d%23e", three);
    QUORVA_CLOUD_DEV_INFO_S info{};
    EXPECT_EQ(QUORVA_GetDevInfoByRegCode(m_login, "a/b?c d#e", &info), 1);
    ASSERT_EQ(m_cloud.count(), 1u);
    EXPECT_EQ(m_cloud.last().target, "/v3/m/a%2Fb%3Fc%20d%23e");
    EXPECT_EQ(m_cloud.last().authorization, "user:pwd");
    EXPECT_STREQ(info.szDevUserName, "u1");
    EXPECT_STREQ(info.szDevName, "First");
    EXPECT_STREQ(info.szDevSN, "S1");
    EXPECT_EQ(info.dwDevPort, 81u);
    EXPECT_TRUE(m_log.contains(
        "(QUORVA_GetDevInfoByRegCode) Get cloud device info by register code success, userID : " + Ptr(m_login) +
        ", register code : a/b?c d#e"));

    // Lookup by name uses /v2/m where lookup by register code uses /v3/m, but both read the reply
    // with the same meaning of "n" and "n2".
    m_cloud.onJson("GET", "/v2/m/Front%20door%2F1", three);
    QUORVA_CLOUD_DEV_INFO_S byName{};
    EXPECT_EQ(QUORVA_GetDevInfoByName(m_login, "Front door/1", &byName), 1);
    EXPECT_EQ(m_cloud.last().target, "/v2/m/Front%20door%2F1");
    EXPECT_STREQ(byName.szDevUserName, "u1");

    // Lookups leave the device cache alone.
    m_cloud.clear();
    // u1 has been returned by two lookups by now, yet the rename finds no cached serial number and
    // sends nothing.
    EXPECT_EQ(QUORVA_ModifyDevName(m_login, "u1", "x"), 0);
    EXPECT_EQ(m_cloud.count(), 0u);
}

// Covers two kinds of failure: an accepted request whose list is empty, which gives 12, and a
// request refused with result 18, which gives 23.
TEST_F(DeviceEditTest, FailedLookupsLeaveTheRecordUntouched) {
    m_cloud.onJson("GET", "/v3/m/R1", R"({"result":0,"data":[]})");
    m_cloud.onJson("GET", "/v2/m/N1", R"({"result":18})");
    QUORVA_CLOUD_DEV_INFO_S info;
    // The non-zero pattern also catches a call that merely clears the record before it fails.
    std::memset(&info, 0x5a, sizeof(info));
    QUORVA_CLOUD_DEV_INFO_S copy = info;

    EXPECT_EQ(QUORVA_GetDevInfoByRegCode(m_login, "R1", &info), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NO_DATA);
    EXPECT_TRUE(m_log.contains(
        "(ns_Zantor::CCloudBase::getCloudDevInfoByRegCode) Get cloud device info by register code fail, retcode : 12"));
    EXPECT_TRUE(
        m_log.contains("(ns_Zantor::CQuorvaBase::getCloudDevInfoByRegCode) Get cloud device info by register code "
                       "fail, retcode : 12, register code : R1"));
    EXPECT_TRUE(m_log.contains(
        "(QUORVA_GetDevInfoByRegCode) Get cloud device info by register code fail, retcode : 12, userID : " +
        Ptr(m_login) + ", register code : R1"));

    EXPECT_EQ(QUORVA_GetDevInfoByName(m_login, "N1", &info), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_CLOUD_RESULT_18);
    EXPECT_TRUE(m_log.contains(
        "(ns_Zantor::CCloudBase::getCloudDevInfoByName) Get cloud device info by device name fail, retcode : 23"));
    EXPECT_TRUE(m_log.contains(
        "(QUORVA_GetDevInfoByName) Get cloud device info by device name fail, retcode : 23, userID : " + Ptr(m_login) +
        ", device user name : N1"));
    EXPECT_EQ(std::memcmp(&info, &copy, sizeof(info)), 0);
}

// The reply names only the devices that could not be deleted. Here that is b with code 43; a and c
// are not mentioned, so they count as deleted and get 0.
TEST_F(DeviceEditTest, BatchDeleteGivesPerItemResultsAndUpdatesTheCache) {
    listDevices({{"a", "SA"}, {"b", "SB"}, {"c", "SC"}});
    m_cloud.onJson("POST", "/v2/s", R"({"result":0,"data":[{"n":"b","fr":43}]})");
    QUORVA_BATCH_DEV_ITEM_S items[3] = {};
    std::strcpy(items[0].szDevUserName, "a");
    std::strcpy(items[1].szDevUserName, "b");
    std::strcpy(items[2].szDevUserName, "c");
    // Starting from 77 shows that the call writes a result for the unmentioned items too, instead
    // of leaving them alone.
    for (auto& item : items) item.dwResult = 77;
    QUORVA_BATCH_DEV_LIST_S list{3, items};
    EXPECT_EQ(QUORVA_DeleteBatchCloudDevice(m_login, &list), 1);
    // The names are joined with semicolons into one text, and the count is sent as text as well.
    EXPECT_EQ(m_cloud.last().body, cmd(R"("t":"BatchCancel","n":"a;b;c","dn":"3")"));
    EXPECT_EQ(items[0].dwResult, 0u);
    // The per-item code goes through the same mapping as the "result" of a whole reply, so 43
    // becomes QUORVA_ERR_CLOUD_RESULT_43.
    EXPECT_EQ(items[1].dwResult, QUORVA_ERR_CLOUD_RESULT_43);
    EXPECT_EQ(items[2].dwResult, 0u);

    // a and c left the cache, b is still there.
    m_cloud.clear();
    m_cloud.onJson("POST", "/v2/s", kOk);
    // These fail without a request, which is how a missing cache entry shows from outside.
    EXPECT_EQ(QUORVA_DeleteDevice(m_login, "a"), 0);
    EXPECT_EQ(QUORVA_DeleteDevice(m_login, "c"), 0);
    EXPECT_EQ(m_cloud.count(), 0u);
    EXPECT_EQ(QUORVA_DeleteDevice(m_login, "b"), 1);
    EXPECT_EQ(m_cloud.last().body, cmd(R"("t":"Register","cf":"false","sn":"SB","n":"")"));
}

// Traced through the reply: a has 44; b has no "fr" and takes over 44; c has 0, which inside a
// failure list becomes QUORVA_ERR_FAIL; d is not named and gets 0. The element without a name and
// the one for the unknown zz match no item and change nothing.
TEST_F(DeviceEditTest, BatchFailureCodeCarriesOverAndZeroMeansFailure) {
    m_cloud.onJson(
        "POST", "/v2/s",
        R"({"result":0,"data":[{"n":"a","fr":44},{"n":"b"},{"n":"c","fr":0},{"fr":50},{"n":"zz","fr":43}]})");
    QUORVA_BATCH_DEV_ITEM_S items[4] = {};
    // Names the four items "a" to "d". No device was listed before, so none of them is in the
    // cache, and the batch still succeeds because it sends names rather than serial numbers.
    for (int i = 0; i < 4; ++i) std::snprintf(items[i].szDevUserName, sizeof(items[i].szDevUserName), "%c", 'a' + i);
    QUORVA_BATCH_DEV_LIST_S list{4, items};
    EXPECT_EQ(QUORVA_DeleteBatchCloudDevice(m_login, &list), 1);
    EXPECT_EQ(items[0].dwResult, QUORVA_ERR_CLOUD_RESULT_44);
    EXPECT_EQ(items[1].dwResult, QUORVA_ERR_CLOUD_RESULT_44) << "an element without \"fr\" reuses the previous one";
    EXPECT_EQ(items[2].dwResult, QUORVA_ERR_FAIL);
    EXPECT_EQ(items[3].dwResult, 0u);
    // Names that were never cached are only logged by the cache.
    EXPECT_TRUE(m_log.contains("(ns_Zantor::CCloudDevice::deleteCloudDevice) Cloud device is not exist device : d"));
}

TEST_F(DeviceEditTest, BatchWithoutItems) {
    m_cloud.onJson("POST", "/v2/s", R"({"result":0,"data":[]})");
    // With a count of 0 the array may be null. The request is still sent, with an empty name text
    // and "0" as the count.
    QUORVA_BATCH_DEV_LIST_S empty{0, nullptr};
    EXPECT_EQ(QUORVA_DeleteBatchCloudDevice(m_login, &empty), 1);
    EXPECT_EQ(m_cloud.last().body, cmd(R"("t":"BatchCancel","n":"","dn":"0")"));

    // A count without an array is refused before anything is sent.
    m_cloud.clear();
    // With a count above 0 the array is required, and the error names pstDevItem, the member
    // inside the list, not the list argument.
    QUORVA_BATCH_DEV_LIST_S broken{2, nullptr};
    EXPECT_EQ(QUORVA_DeleteBatchCloudDevice(m_login, &broken), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM);
    EXPECT_TRUE(m_log.contains("(QUORVA_DeleteBatchCloudDevice) Invalid param, pstDevItem : (nil)"));
    EXPECT_EQ(m_cloud.count(), 0u);

    m_cloud.onJson("POST", "/v2/s", R"({"result":16})");
    // An empty batch is still judged by the cloud's answer: result 16 fails it with retcode 22.
    EXPECT_EQ(QUORVA_DeleteBatchCloudDevice(m_login, &empty), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_USER_PWD_NOT_MATCH);
    EXPECT_TRUE(m_log.contains(
        "(QUORVA_DeleteBatchCloudDevice) Delete batch cloud device fail, retcode : 22, userID : " + Ptr(m_login)));
}

TEST_F(DeviceEditTest, NullArgumentsAreRefusedInParameterOrder) {
    QUORVA_CLOUD_DEV_INFO_S info{};
    QUORVA_CLOUD_DEV_BASE_S base{};
    // Several rows leave later arguments null as well, so they check the order of the tests and
    // not only their presence. The first row passes three nulls and must report lpUserID.
    const std::pair<const char*, std::function<int()>> calls[] = {
        {"(QUORVA_GetDevInfoByRegCode) Invalid param, lpUserID : (nil)",
         [&] { return QUORVA_GetDevInfoByRegCode(nullptr, nullptr, nullptr); }},
        {"(QUORVA_GetDevInfoByRegCode) Invalid param, pszRegisterCode : (nil)",
         [&] { return QUORVA_GetDevInfoByRegCode(m_login, nullptr, nullptr); }},
        {"(QUORVA_GetDevInfoByRegCode) Invalid param, pstDevInfo : (nil)",
         [&] { return QUORVA_GetDevInfoByRegCode(m_login, "r", nullptr); }},
        {"(QUORVA_GetDevInfoByName) Invalid param, pszDevName : (nil)",
         [&] { return QUORVA_GetDevInfoByName(m_login, nullptr, &info); }},
        {"(QUORVA_GetDevInfoByName) Invalid param, pstDevInfo : (nil)",
         [&] { return QUORVA_GetDevInfoByName(m_login, "n", nullptr); }},
        {"(QUORVA_AddDevice) Invalid param, pszDevRegisterCode : (nil)",
         [&] { return QUORVA_AddDevice(m_login, nullptr, nullptr, &base); }},
        {"(QUORVA_AddDevice) Invalid param, pszDevName : (nil)",
         [&] { return QUORVA_AddDevice(m_login, "r", nullptr, &base); }},
        {"(QUORVA_AddDevice) Invalid param, pstDevBase : (nil)",
         [&] { return QUORVA_AddDevice(m_login, "r", "n", nullptr); }},
        {"(QUORVA_ModifyDevName) Invalid param, pszDevUserName : (nil)",
         [&] { return QUORVA_ModifyDevName(m_login, nullptr, nullptr); }},
        {"(QUORVA_ModifyDevName) Invalid param, pszDevName : (nil)",
         [&] { return QUORVA_ModifyDevName(m_login, "u", nullptr); }},
        {"(QUORVA_ModifyShareDevName) Invalid param, pszDevUserName : (nil)",
         [&] { return QUORVA_ModifyShareDevName(m_login, nullptr, "n"); }},
        {"(QUORVA_ModifyShareDevName) Invalid param, pszDevName : (nil)",
         [&] { return QUORVA_ModifyShareDevName(m_login, "u", nullptr); }},
        {"(QUORVA_DeleteDevice) Invalid param, pszDevUserName : (nil)",
         [&] { return QUORVA_DeleteDevice(m_login, nullptr); }},
        {"(QUORVA_DeleteBatchCloudDevice) Invalid param, lpUserID : (nil)",
         [&] { return QUORVA_DeleteBatchCloudDevice(nullptr, nullptr); }},
        {"(QUORVA_DeleteBatchCloudDevice) Invalid param, pstBatchDevList : (nil)",
         [&] { return QUORVA_DeleteBatchCloudDevice(m_login, nullptr); }},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.first);
        m_log.mark();
        EXPECT_EQ(c.second(), 0);
        EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM);
        // Exactly one complaint per call: checking stops at the first null argument.
        EXPECT_EQ(m_log.count("Invalid param, "), 1u);
        EXPECT_TRUE(m_log.contains(c.first));
    }
    EXPECT_EQ(m_cloud.count(), 0u);
}
