// Lifetimes at the edges of a host's calls: Find calls racing a logout, identical logins at
// once, tracked frees while other threads allocate, and the record set after many threads of
// login / find / close / logout cycles.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ExportFrame.h"
#include "QuorvaSDK.h"
#include "SdkFixture.h"
#include "SdkManager.h"
#include "mem_management.h"

using qtest::FakeReply;
using qtest::FakeRequest;
using qtest::Ptr;

namespace {

// Holds a route's answer until release(): the call stays inside its exchange meanwhile.
class HeldReply {
public:
    // The responder copies the body but keeps a pointer to this object, so the HeldReply must
    // outlive any request still waiting in it.
    qtest::FakeCloud::Responder responder(const std::string& body) {
        return [this, body](const FakeRequest&) {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Setting the flag under the mutex before waiting means waitArrived() sees the arrival
            // even if it is called after the notification.
            m_bArrived = true;
            m_cond.notify_all();
            // The wait gives up the mutex, so release() can take it while a request is blocked
            // here. Once released, later requests pass straight through until rearm().
            m_cond.wait(lock, [this] { return m_bReleased; });
            FakeReply reply;
            reply.body = body;
            reply.headers = {{"Content-Type", "application/json"}};
            return reply;
        };
    }
    bool waitArrived() {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The wait is bounded: if no request reaches the route in ten seconds the result is false
        // rather than an endless block.
        return m_cond.wait_for(lock, std::chrono::seconds(10), [this] { return m_bArrived; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bReleased = true;
        m_cond.notify_all();
    }
    // Call this only when no request is waiting in the responder. One that had been released but
    // had not yet woken would find the flag cleared and block again. The race test therefore joins
    // the first Find beforehand.
    void rearm() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bArrived = false;
        m_bReleased = false;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_bArrived = false;
    bool m_bReleased = false;
};

// One Find export with the route it requests and a call that runs it on a given login. The
// export's name also forms the start of the log line the race test expects.
struct FindCase {
    const char* pszExport;
    const char* pszMethod;
    const char* pszPath;
    const char* pszReply;  // a one-entry list: the Find succeeds when nobody logs out
    bool bHostPortLogin;   // the channel interface adds "http://" to the login's address itself
    std::function<void*(void*)> find;
};

// The calls in the table are lambdas without captures, so the structures they pass live at
// namespace scope. The page condition is all zero until the race test sets its quantity.
QUORVA_PAGE_FIND_COND_S g_pageCond{};
QUORVA_DEV_SHARE_RECORD_INFO_S g_shareRecordInfo{};
QUORVA_FIND_VIDEO_TIME_COND_S g_videoCond{3, 100, 3600};

const std::vector<FindCase>& FindCases() {
    static const std::vector<FindCase> cases = {
        {"QUORVA_FindCloudDevList", "GET", "/v2/m", R"({"result":0,"data":[{"n":"dev1"}]})", false,
         [](void* p) { return QUORVA_FindCloudDevList(p); }},
        {"QUORVA_FindCloudDevList_V30", "POST", "/v3/m", R"({"result":0,"num":1,"data":[{"n":"dev1"}]})", false,
         [](void* p) { return QUORVA_FindCloudDevList_V30(p, &g_pageCond); }},
        {"QUORVA_FindDevShareList", "GET", "/v2/m", R"({"result":0,"data":[{"n":"dev1","du":"bob"}]})", false,
         [](void* p) { return QUORVA_FindDevShareList(p); }},
        {"QUORVA_FindCloudShareRecordList", "GET", "/v2/p", R"({"result":0,"data":[{"n":"dev1","stu":"s1"}]})", false,
         [](void* p) { return QUORVA_FindCloudShareRecordList(p); }},
        {"QUORVA_FindCloudDevShareRecordList", "GET", "/v4/p/dev1",
         R"({"result":0,"data":[{"n":"dev1","sr":[{"stu":"bob","ch":"5"}]}]})", false,
         [](void* p) { return QUORVA_FindCloudDevShareRecordList(p, "dev1", &g_shareRecordInfo); }},
        {"QUORVA_FindCloudOrgList", "GET", "/v2/orgs", R"({"result":0,"data":{"Orgs":[{"ID":1,"Name":"a"}]}})", false,
         [](void* p) { return QUORVA_FindCloudOrgList(p); }},
        {"QUORVA_FindDeviceChlList", "GET", "/KEVO/V1.0/Device/SN1/ChannelList",
         R"({"result":0,"data":{"CL":[{"CID":1,"CN":"Gate"}]}})", true,
         [](void* p) { return QUORVA_FindDeviceChlList(p, "SN1"); }},
        {"QUORVA_FindVideoTimeList", "GET", "/KEVO/V1.0/device/SN1/ObjectTimeInfo",
         R"({"result":0,"data":[{"BT":100,"ET":200}]})", false,
         [](void* p) { return QUORVA_FindVideoTimeList(p, &g_videoCond, "SN1"); }},
    };
    return cases;
}

// What a Find on another thread returned and the last error it left there.
struct FindResult {
    void* pFind = nullptr;
    unsigned int dwError = 0;
};

class LifetimeTest : public qtest::SdkFixture {};

}  // namespace

TEST_F(LifetimeTest, FindRacingALogoutFailsWith103AndFreesItsList) {
    g_pageCond.dwQuantity = 10;
    for (const FindCase& c : FindCases()) {
        SCOPED_TRACE(c.pszExport);
        HeldReply held;
        m_cloud.onRequest(c.pszMethod, c.pszPath, held.responder(c.pszReply));
        // Taken before the login, so the comparison at the end of the round covers the login and
        // the lists made under it.
        const uint32_t dwMemBefore = ns_Zantor::MEM_GetUsrMemCount();
        void* pLogin = qtest::LoginTo(c.bHostPortLogin ? m_cloud.hostPort() : m_cloud.url());
        ASSERT_NE(pLogin, nullptr);

        auto runFind = [&](FindResult& out) {
            // The thread writes through a reference, so the result must stay alive until the join.
            // The error is read on the calling thread directly after the Find, before another SDK
            // call there can replace it.
            return std::thread([&] {
                out.pFind = c.find(pLogin);
                out.dwError = QUORVA_GetLastError();
            });
        };
        // Unhindered, the reply makes a list.
        FindResult control;
        std::thread first = runFind(control);
        ASSERT_TRUE(held.waitArrived());
        held.release();
        first.join();
        ASSERT_NE(control.pFind, nullptr) << "the scripted reply must make a list";

        // The logout lands while the Find waits for the cloud.
        held.rearm();
        FindResult raced;
        // Seeded with a non-null value, so the null expected later can only come from the Find's
        // own return and not from the default.
        raced.pFind = &raced;
        std::thread second = runFind(raced);
        ASSERT_TRUE(held.waitArrived());
        m_log.mark();
        // The request has arrived and its answer is still held, so the logout falls inside the
        // Find. The logout must return without waiting for that Find, since the answer is released
        // only afterwards; otherwise both would block.
        EXPECT_EQ(QUORVA_Logout(pLogin), 1);
        held.release();
        second.join();

        EXPECT_EQ(raced.pFind, nullptr) << "a list of a logged-out login was handed out";
        EXPECT_EQ(raced.dwError, QUORVA_ERR_NOT_FOUND);
        EXPECT_TRUE(m_log.contains(std::string("(") + c.pszExport + ") Not find the device userID : " + Ptr(pLogin)));
        // The test never closes the control list, so the count is back at its start only if the
        // logout freed that list with the login and the failing Find freed its own.
        EXPECT_EQ(ns_Zantor::MEM_GetUsrMemCount(), dwMemBefore) << "login and both lists are gone";
    }
}

TEST_F(LifetimeTest, IdenticalLoginsAtOnceShareOneRegistration) {
    // Every login waits for the cloud, so all of them pass the first duplicate test.
    FakeReply reply;
    reply.body = R"({"result":0,"data":{"u":"alice"}})";
    // The delay keeps each login's request open long enough for the other threads to start theirs.
    reply.delayMs = 300;
    m_cloud.on("POST", "/v2/s", reply);
    const uint32_t dwMemBefore = ns_Zantor::MEM_GetUsrMemCount();

    constexpr int kThreads = 6;
    std::vector<void*> handles(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop changes it. The vector already has its
        // full size and each thread writes only its own slot, so no lock is needed.
        threads.emplace_back([&, i] {
            QUORVA_ACCOUNT_INFO_S acc{};
            std::snprintf(acc.szUrl, sizeof(acc.szUrl), "%s", m_cloud.url().c_str());
            std::snprintf(acc.szUserName, sizeof(acc.szUserName), "alice");
            std::snprintf(acc.szPassword, sizeof(acc.szPassword), "secret");
            handles[i] = QUORVA_Login(&acc);
        });
    }
    for (std::thread& t : threads) t.join();
    // A count of one would mean the logins had not raced past the duplicate test, and the checks
    // below would prove nothing about it.
    ASSERT_GT(m_cloud.count(), 1u) << "the logins should have overlapped";

    ASSERT_NE(handles[0], nullptr);
    for (void* h : handles) EXPECT_EQ(h, handles[0]);
    EXPECT_EQ(ns_Zantor::MEM_GetUsrMemCount(), dwMemBefore + 1) << "the twins were destroyed";
    // Six logins gave one handle, and it does not count them: the first logout ends it for all
    // six, and the second finds nothing.
    EXPECT_EQ(QUORVA_Logout(handles[0]), 1);
    EXPECT_EQ(QUORVA_Logout(handles[0]), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NOT_FOUND);
    EXPECT_EQ(ns_Zantor::MEM_GetUsrMemCount(), dwMemBefore);
}

namespace {

// An object that always lives at one address. Its operator delete stands for another thread
// that is given the freed address at once and registers a new object there.
struct SameAddress {
    static void* operator new(size_t) { return s_storage; }
    static void operator delete(void*) {
        // The flag is cleared before the new object is made, so one armed delete creates exactly
        // one successor and deleting that successor creates none.
        if (s_bReuse) {
            s_bReuse = false;
            s_pSecond = ns_Zantor::MEM_NewObject<SameAddress>("LifetimeTest", __LINE__, "reuse");
        }
    }
    alignas(std::max_align_t) static unsigned char s_storage[64];
    static bool s_bReuse;
    static SameAddress* s_pSecond;
    int iValue = 0;
};
alignas(std::max_align_t) unsigned char SameAddress::s_storage[64];
bool SameAddress::s_bReuse = false;
SameAddress* SameAddress::s_pSecond = nullptr;

}  // namespace

// With n records at the start, the first object makes n+1, and freeing it while a second appears
// at the same address must leave n+1. If the record were removed by address after the memory was
// given back, the second object's record would be the one lost.
TEST(TrackedFreeTest, AnAllocationAtTheFreedAddressStaysRecorded) {
    const uint32_t dwBefore = ns_Zantor::MEM_GetUsrMemCount();
    SameAddress* pFirst = ns_Zantor::MEM_NewObject<SameAddress>("LifetimeTest", __LINE__, "first");
    ASSERT_NE(pFirst, nullptr);
    ASSERT_EQ(ns_Zantor::MEM_GetUsrMemCount(), dwBefore + 1);

    SameAddress::s_bReuse = true;
    ns_Zantor::MEM_DeleteObject(pFirst, "LifetimeTest", __LINE__, "first");
    ASSERT_EQ(static_cast<void*>(SameAddress::s_pSecond), static_cast<void*>(pFirst));
    EXPECT_EQ(ns_Zantor::MEM_GetUsrMemCount(), dwBefore + 1) << "the object living there now is not recorded";

    ns_Zantor::MEM_DeleteObject(SameAddress::s_pSecond, "LifetimeTest", __LINE__, "second");
    EXPECT_EQ(ns_Zantor::MEM_GetUsrMemCount(), dwBefore);
}

TEST_F(LifetimeTest, DumpAfterManyThreadsNamesExactlyWhatLives) {
    m_cloud.onJson("GET", "/v2/m", R"({"result":0,"data":[{"n":"dev1"},{"n":"dev2"}]})");
    constexpr int kThreads = 8;
    constexpr int kCycles = 25;
    std::mutex keptMutex;
    std::vector<void*> keptLogins, keptLists;  // a login and a list of each thread, alive at the end
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread has its own user, because identical logins share one handle and one
            // thread's logout would then end another's login.
            const std::string user = "user" + std::to_string(t);
            // The bound is inclusive: rounds 0 to 24 log out, and round 25 keeps its login and one
            // list alive for the dump.
            for (int i = 0; i <= kCycles; ++i) {
                void* pLogin = qtest::LoginTo(m_cloud.url(), user.c_str(), "pw");
                void* pFind = pLogin != nullptr ? QUORVA_FindCloudDevList(pLogin) : nullptr;
                void* pOther = pLogin != nullptr ? QUORVA_FindCloudDevList(pLogin) : nullptr;
                if (pFind == nullptr || pOther == nullptr) ++failures;
                // One list is closed explicitly while the other is left to the logout, so both
                // ways of freeing a list run under contention.
                QUORVA_FindCloseDevList(pOther);
                if (i == kCycles) {
                    std::lock_guard<std::mutex> lock(keptMutex);
                    keptLogins.push_back(pLogin);
                    keptLists.push_back(pFind);
                } else if (QUORVA_Logout(pLogin) != 1) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    ASSERT_EQ(failures.load(), 0);
    // The dump names objects by address, handles are not addresses.
    std::set<void*> kept;
    // The pointers are kept only as values to compare with the dump and are not dereferenced.
    for (void* h : keptLogins) kept.insert(ns_Zantor::CLoginRef(h, "test", __LINE__).get());
    for (void* h : keptLists) kept.insert(ns_Zantor::CSdkRef()->findQuery(h));
    // A handle that resolved to nothing would add null. Erasing it makes the size check fail: 8
    // logins and 8 lists must give 16 distinct addresses.
    kept.erase(nullptr);
    ASSERT_EQ(kept.size(), keptLogins.size() + keptLists.size());

    m_log.mark();
    EXPECT_EQ(QUORVA_DumpMemoryInfo(), 1);
    std::set<void*> dumped;
    for (const std::string& line : m_log.lines()) {
        const size_t at = line.find("addr:");
        void* p = nullptr;
        if (at != std::string::npos && std::sscanf(line.c_str() + at, "addr:%p", &p) == 1) dumped.insert(p);
    }
    dumped.erase(nullptr);
    // Sixteen kept objects and the SDK object make 17. A closed list or logged-out login still on
    // record would add an address.
    EXPECT_EQ(dumped.size(), kept.size() + 1) << "the kept logins and lists and the SDK object";
    for (void* p : kept) EXPECT_EQ(dumped.count(p), 1u) << Ptr(p);
    // The counter must agree with the dump, so a record that is counted but not printed shows up
    // here.
    EXPECT_EQ(ns_Zantor::MEM_GetUsrMemCount(), dumped.size());
    for (void* h : keptLogins) QUORVA_Logout(h);  // lists go with their logins
}
