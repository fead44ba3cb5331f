// The records a reply turns into count against the reply byte cap: a small reply of many
// empty elements fails the call before anything is reserved or read, and the host goes on.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "QuorvaSDK.h"
#include "SdkFixture.h"
#include "quorva_config.h"

namespace {

// One more element than the cap allows records of recordSize bytes: "{}" each.
std::string EmptyElements(size_t recordSize) {
    const size_t n = QUORVA_MAX_REPLY_BYTES / recordSize + 1;
    std::string out;
    out.reserve(n * 3);
    for (size_t i = 0; i < n; ++i) out += i == 0 ? "{}" : ",{}";
    return out;
}

struct BudgetCase {
    const char* name;
    const char* path;
    size_t recordSize;
    std::function<std::string(const std::string& elements)> reply;
    std::function<bool(void* login)> call;  // true when the call succeeded
};

class ReplyBudgetTest : public qtest::TrackedLoginFixture {};

TEST_F(ReplyBudgetTest, ListOfTooManyRecordsFailsWithTheReplyTooLargeLine) {
    const auto list = [](const std::string& e) { return qtest::OkList(e); };
    // The channel list puts "http://" in front of the address itself.
    void* chlLogin = qtest::LoginTo(m_cloud.hostPort(), "user", "pwd");
    ASSERT_NE(chlLogin, nullptr);
    const BudgetCase cases[] = {
        {"QUORVA_FindCloudDevList", "/v2/m", sizeof(QUORVA_CLOUD_DEV_INFO_S), list,
         [](void* h) {
             void* f = QUORVA_FindCloudDevList(h);
             return f != nullptr && QUORVA_FindCloseDevList(f) == 1;
         }},
        {"QUORVA_FindCloudDevList_V30", "/v3/m", sizeof(QUORVA_CLOUD_DEV_INFO_S),
         [](const std::string& e) { return R"({"result":0,"num":100,"data":[)" + e + "]}"; },
         [](void* h) {
             QUORVA_PAGE_FIND_COND_S cond{};
             cond.dwQuantity = 100;
             void* f = QUORVA_FindCloudDevList_V30(h, &cond);
             return f != nullptr && QUORVA_FindCloseDevList(f) == 1;
         }},
        {"QUORVA_FindCloudDevChlList", "/KEVO/V1.0/Device/SN1/ChannelList", sizeof(QUORVA_CLOUD_DEV_CHL_INFO_S),
         [](const std::string& e) { return qtest::OkReply(R"({"CL":[)" + e + "]}"); },
         [chlLogin](void*) {
             void* f = QUORVA_FindDeviceChlList(chlLogin, "SN1");
             return f != nullptr && QUORVA_FindCloseCloudDevChlList(f) == 1;
         }},
        {"QUORVA_FindCloudShareRecordList", "/v2/p", sizeof(QUORVA_SHARE_RECORD_S), list,
         [](void* h) {
             void* f = QUORVA_FindCloudShareRecordList(h);
             return f != nullptr && QUORVA_FindCloseCloudShareRecordList(f) == 1;
         }},
        {"QUORVA_FindCloudDevShareRecordList", "/v4/p/d", sizeof(QUORVA_DEV_SHARE_RECORD_S),
         [](const std::string& e) { return qtest::OkList(R"({"n":"d","sr":[)" + e + "]}"); },
         [](void* h) {
             QUORVA_DEV_SHARE_RECORD_INFO_S info{};
             void* f = QUORVA_FindCloudDevShareRecordList(h, "d", &info);
             return f != nullptr && QUORVA_FindCloseCloudDevShareRecordList(f) == 1;
         }},
        {"QUORVA_GetDeviceNatInfo", "/v2/m/cam1", sizeof(QUORVA_DEV_NAT_INFO_S), list,
         [](void* h) {
             QUORVA_DEV_NAT_INFO_S st{};
             return QUORVA_GetDeviceNatInfo(h, "cam1", 0, 0, &st) == 1;
         }},
    };
    for (const BudgetCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_cloud.onJson("GET", c.path, c.reply(EmptyElements(c.recordSize)));
        m_cloud.onJson("POST", c.path, c.reply(EmptyElements(c.recordSize)));
        m_log.mark();
        EXPECT_FALSE(c.call(m_login));
        EXPECT_EQ(QUORVA_GetLastError(), 0xFFFFFFFFu);
        EXPECT_EQ(m_log.count("Reply too large, url : " + m_cloud.url() + c.path +
                              ", limit : " + std::to_string(QUORVA_MAX_REPLY_BYTES)),
                  1u);
        // Nothing was read: an element's missing keys would each have logged a line.
        EXPECT_LT(m_log.lines().size(), 10u);
    }
    // The host goes on: the same login lists a reply within the budget.
    m_cloud.onJson("GET", "/v2/m", qtest::OkList(R"({"n":"dev1"},{"n":"dev2"})"));
    void* find = QUORVA_FindCloudDevList(m_login);
    ASSERT_NE(find, nullptr);
    QUORVA_CLOUD_DEV_INFO_S info;
    std::memset(&info, 0, sizeof(info));
    EXPECT_EQ(QUORVA_FindNextDevInfo(find, &info), 1);
    EXPECT_EQ(QUORVA_FindNextDevInfo(find, &info), 1);
    EXPECT_EQ(QUORVA_FindCloseDevList(find), 1);
}

// At the cap itself the list is still taken whole.
TEST_F(ReplyBudgetTest, ListAtTheBudgetIsTaken) {
    const size_t n = QUORVA_MAX_REPLY_BYTES / sizeof(QUORVA_DEV_NAT_INFO_S);
    std::string elements = R"({"pl":"http","lp":"80","np":"8080"})";
    for (size_t i = 1; i < n; ++i) elements += ",{}";
    m_cloud.onJson("GET", "/v2/m/cam1", qtest::OkList(elements));
    QUORVA_DEV_NAT_INFO_S st{};
    EXPECT_EQ(QUORVA_GetDeviceNatInfo(m_login, "cam1", 0, 0, &st), 1);
    EXPECT_EQ(st.adwNatPort[0], 8080u);
}

}  // namespace
