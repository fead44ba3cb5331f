// The find protocol as the device-list family uses it: handing entries out, the end of a
// list, closing, and handles of other list families or of logins that are gone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ExportFrame.h"
#include "QueryList.h"
#include "QuorvaBase.h"
#include "QuorvaSDK.h"
#include "SdkFixture.h"
#include "mem_management.h"

using namespace ns_Zantor;
using qtest::Ptr;

namespace {

// The tests below depend on these three entries and their order: the names dev1 to dev3, the bound
// of 3 per list in the racing test and the total of 3 in the two-thread test all follow from it.
const char* const kThreeDevices =
    R"({"result":0,"data":[{"n":"dev1","sn":"SN1"},{"n":"dev2","sn":"SN2"},{"n":"dev3","sn":"SN3"}]})";
// The paged reply's "n" is expected in szDevName and its "id" in dwDevID, whereas "n" in
// kThreeDevices is expected in szDevUserName.
const char* const kPagedTwo = R"({"result":0,"num":2,"data":[{"n":"p1","id":1},{"n":"p2","id":2}]})";

class FindProtocolTest : public qtest::TrackedLoginFixture {
protected:
    // The replies are registered before the base SetUp runs, so they are in place for whatever it
    // sends.
    void SetUp() override {
        m_cloud.onJson("GET", "/v2/m", kThreeDevices);
        m_cloud.onJson("POST", "/v3/m", kPagedTwo);
        TrackedLoginFixture::SetUp();
    }

    // dwQuantity matches the two entries of kPagedTwo, and the other condition fields stay zero.
    // The result can be null, so callers assert on it before use.
    void* pagedList() {
        QUORVA_PAGE_FIND_COND_S cond{};
        cond.dwQuantity = 2;
        return QUORVA_FindCloudDevList_V30(m_login, &cond);
    }

    // Registers a list of another family with one entry on the login, as its Find would: the
    // list and its handle.
    template <class TList>
    std::pair<TList*, void*> registerOther() {
        TList* pList = MEM_NewObject<TList>("test", __LINE__, "registerOther");
        pList->m_vecEntries.emplace_back();
        return {pList, ns_Zantor::CSdkRef()->addLoginQuery(m_login, pList)};
    }
};

}  // namespace

TEST_F(FindProtocolTest, EntriesInReplyOrderThenFindEndEveryTime) {
    void* find = QUORVA_FindCloudDevList(m_login);
    ASSERT_NE(find, nullptr);
    QUORVA_CLOUD_DEV_INFO_S info{};
    for (const char* name : {"dev1", "dev2", "dev3"}) {
        ASSERT_EQ(QUORVA_FindNextDevInfo(find, &info), 1);
        EXPECT_STREQ(info.szDevUserName, name);
    }
    // Counting restarts here, so the two error lines checked below come from the two calls in this
    // loop and not from the successful reads before it.
    m_log.mark();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(QUORVA_FindNextDevInfo(find, &info), 0);
        EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NO_DATA);
    }
    // One error line per failed call: a second line for the same failure would make this 4 instead
    // of 2.
    EXPECT_EQ(m_log.count("[ERR][QuorvaSDK:"), 2u);
    EXPECT_EQ(m_log.count("(QUORVA_FindNextDevInfo) Find end, list size : 0"), 2u);
    EXPECT_STREQ(info.szDevUserName, "dev3") << "a failed FindNext must not touch the record";

    // Closing twice: the second close finds nothing and still succeeds.
    EXPECT_EQ(QUORVA_FindCloseDevList(find), 1);
    EXPECT_EQ(QUORVA_FindCloseDevList(find), 1);
    // The log was last marked before the loop, so this count covers both closes.
    EXPECT_EQ(m_log.count("(QUORVA_FindCloseDevList) Close find cloud device list succeed, find handle : " + Ptr(find)),
              2u);
    m_log.mark();
    // The code separates the two states of a handle: an exhausted but open list gives
    // QUORVA_ERR_NO_DATA, a closed one QUORVA_ERR_FIND_HANDLE_NOT_EXIST.
    EXPECT_EQ(QUORVA_FindNextDevInfo(find, &info), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_FIND_HANDLE_NOT_EXIST);
    EXPECT_TRUE(m_log.contains("(QUORVA_FindNextDevInfo) Find handle not exist : " + Ptr(find)));
}

TEST_F(FindProtocolTest, NullArgumentsAreRefusedByName) {
    void* find = QUORVA_FindCloudDevList(m_login);
    ASSERT_NE(find, nullptr);
    QUORVA_CLOUD_DEV_INFO_S info{};
    QUORVA_PAGE_FIND_COND_S cond{};
    struct Case {
        const char* line;
        bool ok;
    };
    // The calls run while this array is being built, in the order written, so all of them are
    // finished before the loop looks at the log. In each call with two arguments only one is null,
    // which ties the logged name to that argument. glibc prints a null %p as "(nil)".
    const Case cases[] = {
        {"(QUORVA_FindCloudDevList) Invalid param, lpUserID : (nil)", QUORVA_FindCloudDevList(nullptr) == nullptr},
        {"(QUORVA_FindCloudDevList_V30) Invalid param, lpUserID : (nil)",
         QUORVA_FindCloudDevList_V30(nullptr, &cond) == nullptr},
        {"(QUORVA_FindCloudDevList_V30) Invalid param, pstPageFindCond : (nil)",
         QUORVA_FindCloudDevList_V30(m_login, nullptr) == nullptr},
        {"(QUORVA_FindNextDevInfo) Invalid param, lpFindHandle : (nil)", QUORVA_FindNextDevInfo(nullptr, &info) == 0},
        {"(QUORVA_FindNextDevInfo) Invalid param, pstDevInfo : (nil)", QUORVA_FindNextDevInfo(find, nullptr) == 0},
        {"(QUORVA_FindNextDevInfo_V30) Invalid param, lpFindHandle : (nil)",
         QUORVA_FindNextDevInfo_V30(nullptr, &info) == 0},
        {"(QUORVA_FindNextDevInfo_V30) Invalid param, pstDevInfo : (nil)",
         QUORVA_FindNextDevInfo_V30(find, nullptr) == 0},
        {"(QUORVA_FindCloseDevList) Invalid param, lpFindHandle : (nil)", QUORVA_FindCloseDevList(nullptr) == 0},
        {"(QUORVA_FindCloseDevList_V30) Invalid param, lpFindHandle : (nil)",
         QUORVA_FindCloseDevList_V30(nullptr) == 0},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.ok) << c.line;
        EXPECT_TRUE(m_log.contains(c.line)) << c.line;
    }
    // This reads the code left by the last call in the array only; the other cases are checked by
    // result and log line.
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM);
    // The one request is the QUORVA_FindCloudDevList at the top of the test.
    EXPECT_EQ(m_cloud.count(), 1u) << "refused calls send nothing";
    // The handle was not consumed by the refused calls.
    ASSERT_EQ(QUORVA_FindNextDevInfo(find, &info), 1);
    EXPECT_STREQ(info.szDevUserName, "dev1");
}

TEST_F(FindProtocolTest, BothDeviceFamiliesAcceptEachOthersHandles) {
    void* full = QUORVA_FindCloudDevList(m_login);
    void* paged = pagedList();
    ASSERT_NE(full, nullptr);
    ASSERT_NE(paged, nullptr);
    QUORVA_CLOUD_DEV_INFO_S info{};
    // Each handle is read through the other family's FindNext, and the fields filled depend on the
    // list, not on the function called.
    ASSERT_EQ(QUORVA_FindNextDevInfo(paged, &info), 1);
    EXPECT_STREQ(info.szDevName, "p1");
    EXPECT_EQ(info.dwDevID, 1u);
    ASSERT_EQ(QUORVA_FindNextDevInfo_V30(full, &info), 1);
    EXPECT_STREQ(info.szDevUserName, "dev1");

    EXPECT_EQ(QUORVA_FindCloseDevList_V30(full), 1);
    EXPECT_EQ(QUORVA_FindCloseDevList(paged), 1);
    // A close also returns 1 for an unknown handle, so the two results above do not prove that the
    // lists were removed. Only the failing FindNext shows it.
    for (void* h : {full, paged}) {
        EXPECT_EQ(QUORVA_FindNextDevInfo(h, &info), 0);
        EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_FIND_HANDLE_NOT_EXIST);
    }
}

TEST_F(FindProtocolTest, HandlesOfOtherFamiliesAreRefusedAndStayUsable) {
    const auto [org, hOrg] = registerOther<CCloudOrgQryList>();
    const auto [video, hVideo] = registerOther<CCloudVideoTimeBlockQryList>();
    QUORVA_CLOUD_DEV_INFO_S info{};
    for (void* h : {hOrg, hVideo}) {
        EXPECT_EQ(QUORVA_FindNextDevInfo(h, &info), 0);
        EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_FIND_HANDLE_NOT_EXIST);
        EXPECT_EQ(QUORVA_FindNextDevInfo_V30(h, &info), 0);
        EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_FIND_HANDLE_NOT_EXIST);
        m_log.mark();
        EXPECT_EQ(QUORVA_FindCloseDevList(h), 0);
        EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NULL_POINTER);
        EXPECT_TRUE(m_log.contains("(QUORVA_FindCloseDevList) Find handle not exist : " + Ptr(h)));
        EXPECT_FALSE(m_log.contains("Close find cloud device list succeed"));
        EXPECT_EQ(QUORVA_FindCloseDevList_V30(h), 0);
        EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NULL_POINTER);
    }
    EXPECT_EQ(org->remaining(), 1u) << "a refused FindNext must leave the other list alone";
    EXPECT_EQ(video->remaining(), 1u);

    // A device-list handle given to the organisation and video-time functions.
    void* find = QUORVA_FindCloudDevList(m_login);
    ASSERT_NE(find, nullptr);
    m_log.mark();
    EXPECT_EQ(QUORVA_FindCloseCloudOrgList(find), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NULL_POINTER);
    EXPECT_TRUE(m_log.contains("(QUORVA_FindCloseCloudOrgList) Find handle not exist : " + Ptr(find)));
    EXPECT_EQ(QUORVA_FindCloseVideoTimeList(find), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_FIND_HANDLE_NOT_EXIST);
    QUORVA_CLOUD_ORG_INFO_S org_info{};
    EXPECT_EQ(QUORVA_FindNextCloudOrgInfo(find, &org_info), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_FIND_HANDLE_NOT_EXIST);
    QUORVA_VIDEO_TIME_BLOCK_S block{};
    EXPECT_EQ(QUORVA_FindNextVideoTime(find, &block), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_FIND_HANDLE_NOT_EXIST);
    ASSERT_EQ(QUORVA_FindNextDevInfo(find, &info), 1) << "the device list must survive the refused calls";
    EXPECT_STREQ(info.szDevUserName, "dev1");
    ASSERT_EQ(QUORVA_FindNextDevInfo(find, &info), 1);
    EXPECT_STREQ(info.szDevUserName, "dev2") << "a refused FindNext of another family took an entry";

    EXPECT_EQ(QUORVA_FindCloseCloudOrgList(org), 1);
    EXPECT_EQ(QUORVA_FindCloseVideoTimeList(video), 1);
    EXPECT_EQ(QUORVA_FindCloseDevList(find), 1);
}

TEST_F(FindProtocolTest, ListsOfALoggedOutLoginAreGoneWithIt) {
    void* full = QUORVA_FindCloudDevList(m_login);
    void* paged = pagedList();
    ASSERT_NE(full, nullptr);
    ASSERT_NE(paged, nullptr);
    // Taken after both finds, so the count includes the login and the two lists. With four tracked
    // objects here, for example, one would be left after the logout.
    const uint32_t memWithLists = MEM_GetUsrMemCount();
    ASSERT_EQ(QUORVA_Logout(m_login), 1);
    EXPECT_EQ(MEM_GetUsrMemCount(), memWithLists - 3) << "login and both lists should be destroyed";
    QUORVA_CLOUD_DEV_INFO_S info{};
    // The handles now point to destroyed lists and serve only as values to look up, so an export
    // that dereferenced them before finding them registered would read freed memory.
    for (void* h : {full, paged}) {
        EXPECT_EQ(QUORVA_FindNextDevInfo(h, &info), 0);
        EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_FIND_HANDLE_NOT_EXIST);
        EXPECT_EQ(QUORVA_FindCloseDevList(h), 1) << "an unknown handle closes without complaint";
    }
}

// Lists used from several threads at once: two threads on each list hand every entry out
// exactly once, while another thread closes half the lists and a third logs the login out.
// Every FindNext then gives an entry, the end of its list, or an unknown handle, and nothing
// is used after it was freed (the sanitizer builds see that).
TEST_F(FindProtocolTest, FindNextRacingFindCloseAndLogoutHandsEachEntryOutOnce) {
    constexpr size_t kLists = 6;
    std::vector<void*> lists;
    for (size_t i = 0; i < kLists; ++i) {
        lists.push_back(QUORVA_FindCloudDevList(m_login));
        // A fatal failure here returns before any thread exists. Later it would destroy joinable
        // threads, which terminates the process.
        ASSERT_NE(lists.back(), nullptr);
    }
    std::atomic<bool> go{false};
    std::atomic<int> unexpected{0};
    // The vector gets its full size at construction because atomics can be neither copied nor
    // moved, so it could not grow afterwards.
    std::vector<std::atomic<int>> handedOut(kLists);
    std::vector<std::thread> threads;
    // Twelve threads share six lists through i % kLists: threads 0 and 6 read list 0, threads 5
    // and 11 read list 5.
    for (size_t i = 0; i < 2 * kLists; ++i) {
        // i is captured by value because the loop changes it while threads run. The rest is
        // captured by reference, which holds because every thread is joined before these locals go
        // away.
        threads.emplace_back([&, i] {
            while (!go) std::this_thread::yield();
            QUORVA_CLOUD_DEV_INFO_S info{};
            // Two threads make 100 attempts on a list of three entries, so they keep calling past
            // its end and into the close or logout.
            for (int k = 0; k < 50; ++k) {
                if (QUORVA_FindNextDevInfo(lists[i % kLists], &info) == 1) {
                    ++handedOut[i % kLists];
                    continue;
                }
                // The last error is kept per thread, so it has to be read on the thread whose call
                // failed and before its next call.
                const uint32_t dwErr = QUORVA_GetLastError();
                if (dwErr != QUORVA_ERR_NO_DATA && dwErr != QUORVA_ERR_FIND_HANDLE_NOT_EXIST) ++unexpected;
            }
        });
    }
    threads.emplace_back([&] {
        while (!go) std::this_thread::yield();
        // Lists 0, 2 and 4 are closed. The result is 1 even if the logout has already removed
        // them, since an unknown handle closes successfully.
        for (size_t i = 0; i < kLists; i += 2) EXPECT_EQ(QUORVA_FindCloseDevList(lists[i]), 1);
    });
    threads.emplace_back([&] {
        while (!go) std::this_thread::yield();
        // The pause gives the readers a chance to take entries first, but no order is guaranteed
        // and the checks hold for any interleaving.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(QUORVA_Logout(m_login), 1);
    });
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(unexpected.load(), 0);
    // Only an upper bound is possible, because a close or the logout may end a list before its
    // three entries are taken.
    for (auto& n : handedOut) EXPECT_LE(n.load(), 3) << "an entry was handed out twice";
    QUORVA_CLOUD_DEV_INFO_S info{};
    // The logout also removed lists 1, 3 and 5, which nobody closed, so all six handles must be
    // unknown by now.
    for (void* h : lists) {
        EXPECT_EQ(QUORVA_FindNextDevInfo(h, &info), 0);
        EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_FIND_HANDLE_NOT_EXIST);
    }
}

// Without other threads, two FindNext loops on one list share its entries between them.
TEST_F(FindProtocolTest, TwoThreadsOnOneListTakeEveryEntryOnce) {
    void* find = QUORVA_FindCloudDevList(m_login);
    ASSERT_NE(find, nullptr);
    std::atomic<int> handedOut{0};
    // Each thread fills its own record and stops at its first failed call, so the list is the only
    // SDK state the loops contend for.
    auto drain = [&] {
        QUORVA_CLOUD_DEV_INFO_S info{};
        while (QUORVA_FindNextDevInfo(find, &info) == 1) ++handedOut;
    };
    std::thread a(drain);
    std::thread b(drain);
    a.join();
    b.join();
    // Nothing closes the list during the loops, so the total is exact however it is split, such as
    // 2 and 1 or 3 and 0.
    EXPECT_EQ(handedOut.load(), 3);
    EXPECT_EQ(QUORVA_FindCloseDevList(find), 1);
}
