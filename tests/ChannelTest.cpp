// Channel lists, device population and distribution information.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "QuorvaSDK.h"
#include "RawServers.h"
#include "SdkFixture.h"

using qtest::Ptr;

namespace {

// Appending a digit to the decimal text of sid gives the number sid * 10 + digit, so each field
// gets a distinct value. Stream(4) yields SID 4, H 40, W 41, FR 42 and BR 43, and Stream(11)
// yields H 110.
std::string Stream(int sid) {
    const std::string n = std::to_string(sid);
    return R"({"SID":)" + n + R"(,"H":)" + n + R"(0,"W":)" + n + R"(1,"FR":)" + n + R"(2,"BR":)" + n + "3}";
}

// Recomputes with arithmetic what Stream() builds as text, so the two must change together.
// Because the values differ per field, swapped fields or a stream in the wrong slot show up as a
// mismatch.
void ExpectStream(const QUORVA_CHL_STREAM_INFO_S& st, unsigned int sid) {
    EXPECT_EQ(st.dwStreamID, sid);
    EXPECT_EQ(st.dwHeight, sid * 10);
    EXPECT_EQ(st.dwWidth, sid * 10 + 1);
    EXPECT_EQ(st.dwFrameRate, sid * 10 + 2);
    EXPECT_EQ(st.dwBitRate, sid * 10 + 3);
}

// Holds a second login next to the base fixture's m_login. The channel list tests use m_chlLogin,
// while the organisation, population and distribution tests use m_login or a login of their own.
class ChannelTest : public qtest::LoginFixture {
protected:
    void SetUp() override {
        LoginFixture::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so without this
        // check the code below would run on a half-built fixture.
        if (HasFatalFailure()) return;
        // The channel list puts "http://" in front of the address itself.
        m_chlLogin = loginTo(m_cloud.hostPort());
        ASSERT_NE(m_chlLogin, nullptr);
        m_log.mark();
    }
    // gtest runs TearDown even after a fatal failure in SetUp, so m_chlLogin can still be null
    // here. The base part comes last because this login was made on top of it.
    void TearDown() override {
        QUORVA_Logout(m_chlLogin);
        LoginFixture::TearDown();
    }
    // Registers the reply before opening the list, since the call fetches it from the fake cloud.
    // The serial number goes into the path as it stands, so this helper suits serial numbers that
    // need no escaping. The caller closes the returned handle.
    void* findChannels(const std::string& data, const char* sn = "SN1") {
        m_cloud.onJson("GET", std::string("/KEVO/V1.0/Device/") + sn + "/ChannelList", qtest::OkReply(data));
        return QUORVA_FindDeviceChlList(m_chlLogin, sn);
    }

    void* m_chlLogin = nullptr;
};

// The second element has no "CSN" or "CN" and a single stream, so the name, the serial number and
// streams 2 and 3 must still be those of the first element.
TEST_F(ChannelTest, SecondChannelKeepsWhatItsElementLacks) {
    void* find = findChannels(R"({"CL":[{"CID":1,"CSN":"C-1","CS":1,"CN":"Gate","SL":[)" + Stream(1) + "," + Stream(2) +
                              "," + Stream(3) + R"(]},{"CID":2,"CS":true,"SL":[)" + Stream(4) + "]}]}");
    ASSERT_NE(find, nullptr);
    const qtest::FakeRequest req = m_cloud.last();
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.authorization, "user:secret");

    QUORVA_CLOUD_DEV_CHL_INFO_S chl;
    // With a non-zero fill, a zero read back later must have been written by the library and
    // cannot be left over from the caller.
    std::memset(&chl, 0xAB, sizeof(chl));
    ASSERT_EQ(QUORVA_FindNextCloudDevChlInfo(find, &chl), 1);
    EXPECT_EQ(chl.dwChannelID, 1u);
    EXPECT_STREQ(chl.szChannelSN, "C-1");
    EXPECT_STREQ(chl.szChannelName, "Gate");
    EXPECT_EQ(chl.dwChannelStatus, 1u);
    for (unsigned int i = 0; i < 3; ++i) ExpectStream(chl.astStreamInfo[i], i + 1);
    EXPECT_EQ(chl.astStreamInfo[3].dwStreamID, 0u) << "the record starts cleared";
    EXPECT_EQ(chl.astStreamInfo[0].dwRes, 0u);

    ASSERT_EQ(QUORVA_FindNextCloudDevChlInfo(find, &chl), 1);
    EXPECT_EQ(chl.dwChannelID, 2u);
    EXPECT_STREQ(chl.szChannelSN, "C-1");
    EXPECT_STREQ(chl.szChannelName, "Gate");
    EXPECT_EQ(chl.dwChannelStatus, 0u) << "\"CS\" is read as printed: true is not a number";
    // Stream 4 replaces slot 0, which held stream 1. Slots 1 and 2 have no counterpart in the
    // second element and keep streams 2 and 3.
    ExpectStream(chl.astStreamInfo[0], 4);
    ExpectStream(chl.astStreamInfo[1], 2);
    ExpectStream(chl.astStreamInfo[2], 3);

    // Running off the end returns 0 with a specific error and does not release the handle, which
    // still has to be closed.
    EXPECT_EQ(QUORVA_FindNextCloudDevChlInfo(find, &chl), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NO_DATA);
    EXPECT_EQ(QUORVA_FindCloseCloudDevChlList(find), 1);
    EXPECT_TRUE(m_log.contains("(QUORVA_FindCloseCloudDevChlList) succeed, find handle : " + Ptr(find)));
}

TEST_F(ChannelTest, StreamsBeyondEightAreIgnored) {
    std::string streams;
    // The comma goes in front of each stream but the first, which keeps the array valid JSON.
    for (int i = 1; i <= 11; ++i) streams += (i > 1 ? "," : "") + Stream(i);
    void* find = findChannels(R"({"CL":[{"CID":9,"CS":1,"SL":[)" + streams + "]}]}");
    ASSERT_NE(find, nullptr);
    QUORVA_CLOUD_DEV_CHL_INFO_S chl{};
    ASSERT_EQ(QUORVA_FindNextCloudDevChlInfo(find, &chl), 1);
    for (unsigned int i = 0; i < QUORVA_MAX_CHL_STREAM; ++i) ExpectStream(chl.astStreamInfo[i], i + 1);
    // Stream IDs 9 to 11 have no slot. Had a ninth entry been written, it would have run past the
    // array into the members checked here.
    EXPECT_EQ(chl.dwChannelStatus, 1u) << "the field after the stream entries was overwritten";
    EXPECT_EQ(chl.byRes[0], 0u);
    QUORVA_FindCloseCloudDevChlList(find);
}

TEST_F(ChannelTest, SerialNumberIsOnePathSegment) {
    // The slash becomes %2F, the question mark %3F and the space %20, so "%201" is a space
    // followed by the digit 1. findChannels() is not used because it would put the raw serial
    // number into the registered path.
    m_cloud.onJson("GET", "/KEVO/V1.0/Device/AB%2FC%3F%201/ChannelList", R"({"result":0,"data":{"CL":[]}})");
    void* find = QUORVA_FindDeviceChlList(m_chlLogin, "AB/C? 1");
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(m_cloud.last().target, "/KEVO/V1.0/Device/AB%2FC%3F%201/ChannelList");
    QUORVA_CLOUD_DEV_CHL_INFO_S chl{};
    EXPECT_EQ(QUORVA_FindNextCloudDevChlInfo(find, &chl), 0) << "an empty \"CL\" is an empty list";
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NO_DATA);
    QUORVA_FindCloseCloudDevChlList(find);
}

// Covers a missing list, a list of the wrong type, a body that is not JSON, an error result from
// the cloud and an HTTP error. Each must give a null handle and its own last error.
TEST_F(ChannelTest, FailedListLeavesNoHandle) {
    struct Case {
        const char* reply;
        int status;
        unsigned int code;
    } cases[] = {
        {R"({"result":0,"data":{}})", 200, QUORVA_ERR_PARSE_FAIL},
        {R"({"result":0,"data":{"CL":"none"}})", 200, QUORVA_ERR_PARSE_FAIL},
        {"<html>", 200, QUORVA_ERR_PARSE_FAIL},
        {R"({"result":45})", 200, QUORVA_ERR_TIMEOUT},
        {"", 401, QUORVA_ERR_HTTP_401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        m_cloud.onJson("GET", "/KEVO/V1.0/Device/SN1/ChannelList", c.reply, c.status);
        m_log.mark();
        EXPECT_EQ(QUORVA_FindDeviceChlList(m_chlLogin, "SN1"), nullptr);
        EXPECT_EQ(QUORVA_GetLastError(), c.code);
        EXPECT_TRUE(m_log.contains("(QUORVA_FindDeviceChlList) Get cloud device channel list fail, retcode : " +
                                   std::to_string(c.code) + ", cloud count userID : " + Ptr(m_chlLogin)));
    }

    qtest::ClosedPort closed;
    void* login = loginTo(closed.hostPort());
    // The login succeeds although nothing listens at its address, so the connection failure first
    // appears in the list call.
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(QUORVA_FindDeviceChlList(login, "SN1"), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_CONNECT_SERVER_FAIL);
    EXPECT_TRUE(
        m_log.contains("(ns_Zantor::CCloudBase::getCloudDevChlList) Http Get Cloud Dev Chl List by auth "
                       "fail, url : http://" +
                       closed.hostPort() + "/KEVO/V1.0/Device/SN1/ChannelList "));
    QUORVA_Logout(login);
}

// A find handle works with the calls of its own family alone. The wrong "next" call and the wrong
// "close" call report different errors, and neither may disturb the list.
TEST_F(ChannelTest, HandlesOfOtherFamiliesAreRefused) {
    void* find = findChannels(R"({"CL":[{"CID":5}]})");
    ASSERT_NE(find, nullptr);
    QUORVA_CLOUD_ORG_INFO_S org{};
    EXPECT_EQ(QUORVA_FindNextCloudOrgInfo(find, &org), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_FIND_HANDLE_NOT_EXIST);
    EXPECT_EQ(QUORVA_FindCloseCloudOrgList(find), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NULL_POINTER);
    EXPECT_TRUE(m_log.contains("(QUORVA_FindCloseCloudOrgList) Find handle not exist : " + Ptr(find)));

    QUORVA_CLOUD_DEV_CHL_INFO_S chl{};
    ASSERT_EQ(QUORVA_FindNextCloudDevChlInfo(find, &chl), 1) << "the refused close must leave the list intact";
    EXPECT_EQ(chl.dwChannelID, 5u);

    // The same check the other way round: an organisation handle is given to the channel calls and
    // must still deliver its entry afterwards.
    m_cloud.onJson("GET", "/v2/orgs", R"({"result":0,"data":{"Orgs":[{"ID":1}]}})");
    void* orgs = QUORVA_FindCloudOrgList(m_login);
    ASSERT_NE(orgs, nullptr);
    EXPECT_EQ(QUORVA_FindNextCloudDevChlInfo(orgs, &chl), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_FIND_HANDLE_NOT_EXIST);
    EXPECT_EQ(QUORVA_FindCloseCloudDevChlList(orgs), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NULL_POINTER);
    EXPECT_EQ(QUORVA_FindNextCloudOrgInfo(orgs, &org), 1);

    EXPECT_EQ(QUORVA_FindCloseCloudDevChlList(find), 1);
    EXPECT_EQ(QUORVA_FindCloseCloudOrgList(orgs), 1);
}

TEST_F(ChannelTest, PopulationReadsBothCounts) {
    // The online count is sent as a string on purpose: "5" must be read as the number 5, just like
    // the unquoted 12.
    m_cloud.onJson("GET", "/v2/c", R"({"result":0,"data":{"q":12,"olq":"5"}})");
    QUORVA_CLOUD_DEV_POPUL_INFO_S popul{99, 99};
    ASSERT_EQ(QUORVA_GetDevPopulation(m_login, &popul), 1);
    EXPECT_EQ(popul.dwDevTotal, 12u);
    EXPECT_EQ(popul.dwDevOnline, 5u);
    EXPECT_EQ(m_cloud.last().authorization, "user:secret");

    m_cloud.onJson("GET", "/v2/c", R"({"result":0,"data":{"q":3}})");
    // popul still holds 12 and 5 from the first call. The reply has "q" alone, so the total
    // becomes 3 and the online count stays 5.
    ASSERT_EQ(QUORVA_GetDevPopulation(m_login, &popul), 1);
    EXPECT_EQ(popul.dwDevTotal, 3u);
    EXPECT_EQ(popul.dwDevOnline, 5u) << "a missing count leaves the host's field alone";
}

// An error result, a reply without data and a body that is not JSON all end in the same last
// error, unlike the distribution call, which reports result 16 as a password mismatch.
TEST_F(ChannelTest, EveryPopulationFailureIs107) {
    const char* replies[] = {R"({"result":16})", R"({"result":0})", "nonsense"};
    for (const char* reply : replies) {
        SCOPED_TRACE(reply);
        m_cloud.onJson("GET", "/v2/c", reply);
        QUORVA_CLOUD_DEV_POPUL_INFO_S popul{7, 8};
        m_log.mark();
        EXPECT_EQ(QUORVA_GetDevPopulation(m_login, &popul), 0);
        EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_DEV_POPULATION_FAIL);
        EXPECT_EQ(popul.dwDevTotal, 7u);
        EXPECT_EQ(popul.dwDevOnline, 8u);
        EXPECT_TRUE(m_log.contains("(QUORVA_GetDevPopulation) Get device population fail, user id : " + Ptr(m_login)));
    }
}

// Waits for the transfer time-out (about ten seconds).
TEST_F(ChannelTest, PopulationTimeOutIs107AndLogsTheTransportCode) {
    qtest::SilentServer silent;
    void* login = loginTo(silent.url());
    ASSERT_NE(login, nullptr);
    QUORVA_CLOUD_DEV_POPUL_INFO_S popul{7, 8};
    EXPECT_EQ(QUORVA_GetDevPopulation(login, &popul), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_DEV_POPULATION_FAIL);
    EXPECT_EQ(popul.dwDevTotal, 7u);
    // The caller sees the general population error, so the transport code 114 can be found in the
    // log alone.
    EXPECT_TRUE(
        m_log.contains("(ns_Zantor::CCloudBase::getCloudDevPopulation) Http Get Cloud Dev Population fail, "
                       "retcode : 114, data : , url : " +
                       silent.url() + "/v2/c"));
    QUORVA_Logout(login);
}

TEST_F(ChannelTest, DistributionInfoIsCopiedWithItsTextCut) {
    const std::string ddc(70, 'd');
    m_cloud.onJson("GET", "/KEVO/V1.0/Device/SN%2F1/DistributionConfig",
                   R"({"result":0,"data":{"EDF":1,"BL":2,"DM":3,"DDC":")" + ddc + R"("}})");
    QUORVA_CLOUD_DISTRIBUTE_INFO_S info;
    // The 'x' fill exposes a missing terminator: the text would then run on past the 63 copied
    // characters.
    std::memset(&info, 'x', sizeof(info));
    ASSERT_EQ(QUORVA_GetDistributeInfo(m_login, "SN/1", &info), 1);
    EXPECT_EQ(m_cloud.last().authorization, "user:secret");
    EXPECT_EQ(info.dwEDF, 1u);
    EXPECT_EQ(info.dwBL, 2u);
    EXPECT_EQ(info.dwDM, 3u);
    // Of the 70 characters sent, 63 arrive, followed by the terminating null.
    EXPECT_EQ(std::string(info.szDDC), ddc.substr(0, 63));

    // Fields the reply lacks come from the cleared private record, not from the host's.
    m_cloud.onJson("GET", "/KEVO/V1.0/Device/SN%2F1/DistributionConfig", R"({"result":0,"data":{"BL":4}})");
    ASSERT_EQ(QUORVA_GetDistributeInfo(m_login, "SN/1", &info), 1);
    // info held 1 here after the first call, so the 0 shows that the whole record was replaced,
    // unlike the population call, which keeps fields the reply lacks.
    EXPECT_EQ(info.dwEDF, 0u);
    EXPECT_EQ(info.dwBL, 4u);
    EXPECT_STREQ(info.szDDC, "");
}

TEST_F(ChannelTest, FailedDistributionLeavesTheHostRecordAlone) {
    qtest::ClosedPort closed;
    void* unreachable = loginTo(closed.url());
    ASSERT_NE(unreachable, nullptr);
    struct Case {
        void* login;
        const char* reply;
        unsigned int code;
    } cases[] = {
        {unreachable, "", QUORVA_ERR_HTTP_GET_FAIL},
        {m_login, R"({"result":16,"data":{"EDF":1,"DDC":"x"}})", QUORVA_ERR_USER_PWD_NOT_MATCH},
        {m_login, R"({"result":0})", QUORVA_ERR_PARSE_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // The unreachable login never asks this server, so the registered reply matters for the
        // m_login cases alone.
        m_cloud.onJson("GET", "/KEVO/V1.0/Device/SN/DistributionConfig", c.reply);
        QUORVA_CLOUD_DISTRIBUTE_INFO_S info, before;
        std::memset(&info, 0x5A, sizeof(info));
        before = info;
        m_log.mark();
        EXPECT_EQ(QUORVA_GetDistributeInfo(c.login, "SN", &info), 0);
        EXPECT_EQ(QUORVA_GetLastError(), c.code);
        EXPECT_EQ(std::memcmp(&info, &before, sizeof(info)), 0);
        EXPECT_TRUE(m_log.contains("(QUORVA_GetDistributeInfo) Get distributeinfo fail, retcode : " +
                                   std::to_string(c.code) + ", cloud count userID : " + Ptr(c.login)));
    }
    // The loop checked the exported function's log line. This extra call, after a fresh mark,
    // checks the line written one layer below it.
    m_log.mark();
    QUORVA_CLOUD_DISTRIBUTE_INFO_S info{};
    QUORVA_GetDistributeInfo(unreachable, "SN", &info);
    EXPECT_TRUE(
        m_log.contains("(ns_Zantor::CCloudBase::getDistributeInfo) Http Get Distribute info fail, retcode : "
                       "200, data : , url : " +
                       closed.url() + "/KEVO/V1.0/Device/SN/DistributionConfig"));
    QUORVA_Logout(unreachable);
}

TEST_F(ChannelTest, ArgumentsAreCheckedInOrder) {
    // The address of a local variable serves as a handle that is not null but belongs to no login
    // or list.
    int unknown = 0;
    QUORVA_CLOUD_DISTRIBUTE_INFO_S info{};
    EXPECT_EQ(QUORVA_FindDeviceChlList(m_chlLogin, nullptr), nullptr);
    EXPECT_TRUE(m_log.contains("(QUORVA_FindDeviceChlList) Invalid param, pszDeviceSN : (nil)"));
    // Both the handle and the serial number are bad. The log names the serial number, which shows
    // that parameters are checked before the handle is looked up.
    EXPECT_EQ(QUORVA_GetDistributeInfo(&unknown, nullptr, &info), 0);
    EXPECT_TRUE(m_log.contains("(QUORVA_GetDistributeInfo) Invalid param, pszSerialNum : (nil)"));
    EXPECT_EQ(QUORVA_GetDevPopulation(m_login, nullptr), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM);
    // Again two bad arguments at once: the null record is reported ahead of the unknown find
    // handle.
    EXPECT_EQ(QUORVA_FindNextCloudDevChlInfo(&unknown, nullptr), 0);
    EXPECT_TRUE(m_log.contains("(QUORVA_FindNextCloudDevChlInfo) Invalid param, pstOrgInfo : (nil)"));
    EXPECT_EQ(QUORVA_FindCloseCloudDevChlList(nullptr), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM);

    QUORVA_CLOUD_DEV_POPUL_INFO_S popul{};
    // With the other arguments valid, the unknown login is what remains to be refused, now with
    // the "not found" error.
    EXPECT_EQ(QUORVA_GetDevPopulation(&unknown, &popul), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NOT_FOUND);
    EXPECT_EQ(QUORVA_FindDeviceChlList(&unknown, "SN"), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NOT_FOUND);
    // None of the refused calls may have sent a request to the cloud.
    EXPECT_EQ(m_cloud.count(), 0u);
}

}  // namespace
