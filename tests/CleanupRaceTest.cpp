// QUORVA_Cleanup while other threads are inside Find, FindNext, FindClose and a command: each
// of those calls ends on the SDK object it began with, or fails with a documented code; none
// reaches a freed object (run under ASan and TSan).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaSDK.h"
#include "SdkFixture.h"

namespace {

// A Find, its FindNext until the end, its FindClose; the codes of what failed.
template <class Record>
void FindRound(const std::function<void*()>& find, int (*next)(void*, Record*), int (*close)(void*),
               std::vector<unsigned>& codes) {
    void* h = find();
    if (h == nullptr) {
        codes.push_back(QUORVA_GetLastError());
        return;
    }
    Record rec{};
    while (next(h, &rec) == 1) {
    }
    codes.push_back(QUORVA_GetLastError());
    close(h);
}

class CleanupRaceTest : public qtest::SdkFixture {};

TEST_F(CleanupRaceTest, CallsOverlappingCleanupEndOnTheirObjectOrFailWithADocumentedCode) {
    m_cloud.onJson("GET", "/v2/m", qtest::OkList(R"({"n":"d1","du":"a;b"},{"n":"d2","du":"c"})"));
    m_cloud.onJson("POST", "/v3/m", R"({"result":0,"num":2,"data":[{"n":"d1"},{"n":"d2"}]})");
    m_cloud.onJson("GET", "/v2/orgs", qtest::OkReply(R"({"Orgs":[{"ID":1},{"ID":2}]})"));
    m_cloud.onJson("GET", "/KEVO/V1.0/Device/SN1/ChannelList", qtest::OkReply(R"({"CL":[{"CID":1},{"CID":2}]})"));
    m_cloud.onJson("GET", "/v2/p", qtest::OkList(R"({"n":"a"},{"n":"b"})"));
    m_cloud.onJson("GET", "/v4/p/d", qtest::OkList(R"({"n":"d","sr":[{"stu":"x"},{"stu":"y"}]})"));
    m_cloud.onJson("GET", "/KEVO/V1.0/device/SN1/ObjectTimeInfo", qtest::OkList(R"({"BT":1,"ET":2})"));
    m_cloud.onJson("GET", "/v2/m/cam1", qtest::OkList(R"({"pl":"http","lp":"80","np":"8080"})"));
    const std::string url = m_cloud.url();

    // The login handle the threads use; replaced after every Init. Its address is host:port,
    // which the channel list puts "http://" in front of and libcurl reads as http for the
    // others. A thread's handle from before a Cleanup fails with 103 or 47 after it.
    std::atomic<void*> login{nullptr};
    const auto logIn = [&] { login.store(qtest::LoginTo(m_cloud.hostPort(), "user", "pwd")); };
    logIn();
    ASSERT_NE(login.load(), nullptr);

    const QUORVA_FIND_VIDEO_TIME_COND_S videoCond{1, 0, 10};
    QUORVA_PAGE_FIND_COND_S pageCond{};
    pageCond.dwQuantity = 2;
    std::vector<std::function<void(std::vector<unsigned>&)>> rounds = {
        [&](auto& c) {
            FindRound<QUORVA_CLOUD_DEV_INFO_S>([&] { return QUORVA_FindCloudDevList(login.load()); },
                                               QUORVA_FindNextDevInfo, QUORVA_FindCloseDevList, c);
        },
        [&](auto& c) {
            FindRound<QUORVA_CLOUD_DEV_INFO_S>([&] { return QUORVA_FindCloudDevList_V30(login.load(), &pageCond); },
                                               QUORVA_FindNextDevInfo_V30, QUORVA_FindCloseDevList_V30, c);
        },
        [&](auto& c) {
            FindRound<QUORVA_CLOUD_ORG_INFO_S>([&] { return QUORVA_FindCloudOrgList(login.load()); },
                                               QUORVA_FindNextCloudOrgInfo, QUORVA_FindCloseCloudOrgList, c);
        },
        [&](auto& c) {
            FindRound<QUORVA_CLOUD_DEV_CHL_INFO_S>([&] { return QUORVA_FindDeviceChlList(login.load(), "SN1"); },
                                                   QUORVA_FindNextCloudDevChlInfo, QUORVA_FindCloseCloudDevChlList, c);
        },
        [&](auto& c) {
            FindRound<QUORVA_DEV_SHARE_INFO_S>([&] { return QUORVA_FindDevShareList(login.load()); },
                                               QUORVA_FindNextDevShareInfo, QUORVA_FindCloseDevShareList, c);
        },
        [&](auto& c) {
            FindRound<QUORVA_SHARE_RECORD_S>([&] { return QUORVA_FindCloudShareRecordList(login.load()); },
                                             QUORVA_FindNextCloudShareRecordInfo, QUORVA_FindCloseCloudShareRecordList,
                                             c);
        },
        [&](auto& c) {
            QUORVA_DEV_SHARE_RECORD_INFO_S info{};
            FindRound<QUORVA_DEV_SHARE_RECORD_S>(
                [&] { return QUORVA_FindCloudDevShareRecordList(login.load(), "d", &info); },
                QUORVA_FindNextCloudDevShareRecordInfo, QUORVA_FindCloseCloudDevShareRecordList, c);
        },
        [&](auto& c) {
            QUORVA_DEV_SHARE_RECORD_INFO_S info{};
            FindRound<QUORVA_DEV_SHARE_RECORD_S>(
                [&] { return QUORVA_FindCloudDevShareRecordListByDynamic(url.c_str(), "u", "p", "d", &info); },
                QUORVA_FindNextCloudDevShareRecordInfo, QUORVA_FindCloseCloudDevShareRecordList, c);
        },
        [&](auto& c) {
            FindRound<QUORVA_VIDEO_TIME_BLOCK_S>(
                [&] { return QUORVA_FindVideoTimeList(login.load(), &videoCond, "SN1"); }, QUORVA_FindNextVideoTime,
                QUORVA_FindCloseVideoTimeList, c);
        },
        [&](auto& c) {
            QUORVA_DEV_NAT_INFO_S nat{};
            if (QUORVA_GetDeviceNatInfo(login.load(), "cam1", 0, 0, &nat) != 1) c.push_back(QUORVA_GetLastError());
        },
    };

    // Each round works while the SDK stays.
    for (size_t i = 0; i < rounds.size(); ++i) {
        std::vector<unsigned> c;
        rounds[i](c);
        EXPECT_TRUE(c.empty() || c == std::vector<unsigned>{QUORVA_ERR_NO_DATA}) << "round " << i << ": " << c[0];
    }

    std::atomic<bool> stop{false};
    std::mutex codesMutex;
    std::set<unsigned> codes;
    std::vector<std::thread> threads;
    for (size_t i = 0; i < rounds.size(); ++i) {
        threads.emplace_back([&, i] {
            std::vector<unsigned> mine;
            while (!stop.load()) rounds[i](mine);
            std::lock_guard<std::mutex> lock(codesMutex);
            codes.insert(mine.begin(), mine.end());
        });
    }
    for (int cycle = 0; cycle < 30; ++cycle) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(QUORVA_Cleanup(), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(QUORVA_Init(), 1);
        logIn();
    }
    stop.store(true);
    for (auto& t : threads) t.join();

    // Ends of lists, handles or logins gone with their SDK object, no SDK object at all.
    const std::set<unsigned> allowed = {QUORVA_ERR_NO_DATA, QUORVA_ERR_FIND_HANDLE_NOT_EXIST, QUORVA_ERR_NOT_FOUND,
                                        QUORVA_ERR_NULL_POINTER};
    for (unsigned code : codes) EXPECT_TRUE(allowed.count(code) != 0) << "last error " << code;
    // The library still works: a list on a fresh login.
    void* find = QUORVA_FindCloudDevList(login.load());
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(QUORVA_FindCloseDevList(find), 1);
}

}  // namespace
