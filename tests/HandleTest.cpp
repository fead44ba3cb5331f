// Handle values are never given out twice in a process: a login, connection or find handle
// kept after its Logout, Disconnect, FindClose or QUORVA_Cleanup fails with the header's code
// whatever the allocator does with the freed object's memory, and never reaches the login,
// connection or list made after it. Registered twice: with glibc's defaults and with
// MALLOC_ARENA_MAX=1.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "QuorvaSDK.h"
#include "SdkFixture.h"
#include "SdkManager.h"

using qtest::FakeReply;
using qtest::FakeRequest;
using qtest::OkList;
using qtest::Ptr;

namespace {

constexpr int kRounds = 1000;

// The user of a request's Basic credentials ("alice" of "alice:pw").
std::string UserOf(const FakeRequest& r) { return r.authorization.substr(0, r.authorization.find(':')); }

FakeReply Json(const std::string& body) { return FakeReply{200, body, {}, 0}; }

// A FindNext that also gives one text field of the entry it handed out.
template <class Record, size_t N>
std::function<int(void*, std::string&)> NextText(int (*next)(void*, Record*), char (Record::*field)[N]) {
    return [next, field](void* h, std::string& text) {
        Record rec{};
        const int iRet = next(h, &rec);
        text = rec.*field;
        return iRet;
    };
}

// One cloud, two accounts: each owns one NVR, "<user>-nvr", which its device list, its lookup
// and its share records name; another account's lookup of it gets "result" 18.
class HandleTest : public qtest::SdkFixture {
protected:
    void SetUp() override {
        SdkFixture::SetUp();
        if (HasFatalFailure()) return;
        m_cloud.onRequest("GET", "/v2/m",
                          [](const FakeRequest& r) { return Json(OkList(R"({"n":")" + UserOf(r) + R"(-nvr"})")); });
        for (const std::string user : {"alice", "bob"}) {
            const std::string nvr = user + "-nvr";
            m_cloud.onRequest("GET", "/v2/m/" + nvr, [user, nvr](const FakeRequest& r) {
                return Json(UserOf(r) == user ? OkList(R"({"n":")" + nvr + R"("})") : R"({"result":18})");
            });
            m_cloud.onRequest("GET", "/v4/p/" + nvr, [user, nvr](const FakeRequest& r) {
                return Json(UserOf(r) != user ? R"({"result":18})"
                                              : OkList(R"({"n":")" + nvr + R"(","sr":[{"stu":")" + user + R"("}]})"));
            });
        }
    }

    void* login(const char* user) { return fresh(qtest::LoginTo(m_cloud.url(), user, "pw")); }

    // A connection of the login straight to its device's local address.
    void* connect(void* pLogin, const char* pszDevice) {
        QUORVA_DEV_NAT_INFO_S nat{};
        std::snprintf(nat.szStunIP, sizeof(nat.szStunIP), "127.0.0.1");
        std::snprintf(nat.szLocalIP, sizeof(nat.szLocalIP), "192.168.1.64");
        std::snprintf(nat.szOnlineStatus, sizeof(nat.szOnlineStatus), "true");
        nat.adwLocalPort[QUORVA_NAT_PORT_HTTP] = 80;
        QUORVA_CONNECT_INFO_S info{};
        return fresh(QUORVA_Connect(pLogin, pszDevice, QUORVA_CONNECT_MODE_LOCAL, 0, 0, &nat, &info));
    }

    // Every handle this test was given must be new: a value given out again is a stale handle
    // that now names the new object.
    void* fresh(void* h) {
        EXPECT_NE(h, nullptr) << "last error " << QUORVA_GetLastError();
        EXPECT_TRUE(h == nullptr || m_seen.insert(h).second)
            << "handle " << Ptr(h) << " given out twice: its stale copy names the new object";
        return h;
    }

    // The account's own device through h (a login or a connection handle).
    void expectOwnDevice(void* h, const std::string& user) {
        QUORVA_CLOUD_DEV_INFO_S info{};
        EXPECT_EQ(QUORVA_GetDevInfoByName(h, (user + "-nvr").c_str(), &info), 1);
        EXPECT_EQ(std::string(info.szDevUserName), user + "-nvr");
    }

    // A login or connection handle after its end: the call sends nothing and fails with 103.
    void expectStale(void* h) {
        const size_t before = m_cloud.count();
        QUORVA_CLOUD_DEV_INFO_S info{};
        EXPECT_EQ(QUORVA_GetDevInfoByName(h, "bob-nvr", &info), 0)
            << "the stale handle " << Ptr(h) << " read " << info.szDevUserName;
        EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NOT_FOUND);
        EXPECT_EQ(m_cloud.count(), before) << "the stale handle " << Ptr(h) << " sent a request";
    }

    // A device-list handle after its end: FindNext fails with 47 and hands out nothing.
    static void expectStaleList(void* h) {
        QUORVA_CLOUD_DEV_INFO_S info{};
        EXPECT_EQ(QUORVA_FindNextDevInfo(h, &info), 0) << "the stale list " << Ptr(h) << " gave " << info.szDevUserName;
        EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_FIND_HANDLE_NOT_EXIST);
    }

    std::unordered_set<void*> m_seen;
};

TEST_F(HandleTest, LoggedOutLoginNeverNamesTheNextLogin) {
    for (int i = 0; i < kRounds && !HasFailure(); ++i) {
        void* alice = login("alice");
        EXPECT_EQ(QUORVA_Logout(alice), 1);
        void* bob = login("bob");
        m_log.mark();
        expectStale(alice);
        if (i == 0) {
            EXPECT_TRUE(m_log.contains("(QUORVA_GetDevInfoByName) Not find the device userID : " + Ptr(alice)));
        }
        EXPECT_EQ(QUORVA_Logout(alice), 0) << "a second logout ended another login";
        EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NOT_FOUND);
        expectOwnDevice(bob, "bob");
        EXPECT_EQ(QUORVA_Logout(bob), 1);
    }
}

TEST_F(HandleTest, DisconnectedConnectionNeverNamesTheNextConnection) {
    void* alice = login("alice");
    void* bob = login("bob");
    for (int i = 0; i < kRounds && !HasFailure(); ++i) {
        void* mine = connect(alice, "alice-nvr");
        EXPECT_EQ(QUORVA_Disconnect(mine), 1);
        void* theirs = connect(bob, "bob-nvr");
        expectStale(mine);
        EXPECT_EQ(QUORVA_Disconnect(mine), 0) << "a second disconnect ended another connection";
        EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NOT_FOUND);
        expectOwnDevice(theirs, "bob");
        EXPECT_EQ(QUORVA_Disconnect(theirs), 1);
    }
    QUORVA_Logout(alice);
    QUORVA_Logout(bob);
}

TEST_F(HandleTest, ClosedListNeverNamesTheNextList) {
    void* logins[] = {login("alice"), login("bob")};
    // The login's list and the list made without a login; `next` gives the entry's text that
    // names its account.
    struct Kind {
        const char* name;
        std::function<void*(int user)> find;
        std::function<int(void*, std::string&)> next;
        int (*close)(void*);
        const char* bobsEntry;
    };
    const char* const users[] = {"alice", "bob"};
    const std::string url = m_cloud.url();
    const std::vector<Kind> kinds = {
        {"device list", [&](int u) { return QUORVA_FindCloudDevList(logins[u]); },
         NextText(QUORVA_FindNextDevInfo, &QUORVA_CLOUD_DEV_INFO_S::szDevUserName), QUORVA_FindCloseDevList, "bob-nvr"},
        {"share records by dynamic",
         [&](int u) {
             QUORVA_DEV_SHARE_RECORD_INFO_S info{};
             const std::string nvr = std::string(users[u]) + "-nvr";
             return QUORVA_FindCloudDevShareRecordListByDynamic(url.c_str(), users[u], "pw", nvr.c_str(), &info);
         },
         NextText(QUORVA_FindNextCloudDevShareRecordInfo, &QUORVA_DEV_SHARE_RECORD_S::szStu),
         QUORVA_FindCloseCloudDevShareRecordList, "bob"},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // The lists closed in the round before: a list's memory often comes back a round later.
        std::vector<void*> closed;
        for (int i = 0; i < kRounds && !HasFailure(); ++i) {
            void* mine = fresh(kind.find(0));
            EXPECT_EQ(kind.close(mine), 1);
            void* theirs = fresh(kind.find(1));
            closed.push_back(mine);
            for (void* stale : closed) {
                std::string who;
                EXPECT_EQ(kind.next(stale, who), 0) << "the closed list " << Ptr(stale) << " gave an entry of " << who;
                EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_FIND_HANDLE_NOT_EXIST);
                EXPECT_EQ(kind.close(stale), 1);
            }
            std::string who;
            EXPECT_EQ(kind.next(theirs, who), 1) << "closing a stale handle closed another list";
            EXPECT_EQ(who, kind.bobsEntry);
            EXPECT_EQ(kind.close(theirs), 1);
            closed = {mine, theirs};
        }
    }
    for (void* h : logins) QUORVA_Logout(h);
}

TEST_F(HandleTest, HandlesFromBeforeCleanupNeverNameTheObjectsAfterInit) {
    for (int i = 0; i < kRounds && !HasFailure(); ++i) {
        void* alice = login("alice");
        void* aliceConn = connect(alice, "alice-nvr");
        void* aliceList = fresh(QUORVA_FindCloudDevList(alice));
        // The host forgot to end them: Cleanup ends them all the same.
        EXPECT_EQ(QUORVA_Cleanup(), 1);
        ASSERT_EQ(QUORVA_Init(), 1);
        void* bob = login("bob");
        void* bobConn = connect(bob, "bob-nvr");
        void* bobList = fresh(QUORVA_FindCloudDevList(bob));
        expectStale(alice);
        expectStale(aliceConn);
        expectStaleList(aliceList);
        QUORVA_CLOUD_DEV_INFO_S info{};
        EXPECT_EQ(QUORVA_FindNextDevInfo(bobList, &info), 1);
        EXPECT_STREQ(info.szDevUserName, "bob-nvr");
        EXPECT_EQ(QUORVA_FindCloseDevList(bobList), 1);
        EXPECT_EQ(QUORVA_Disconnect(bobConn), 1);
        EXPECT_EQ(QUORVA_Logout(bob), 1);
    }
}

// The count behind the handles, moved to where a 32-bit one starts over (after about a billion
// handles): no handle is all ones, and a value its registry still holds is passed by. Values of
// two registries never meet: a list gets the count of a login still open.
TEST_F(HandleTest, ValuesStartingOverSkipAllOnesAndHandlesStillOpen) {
    const auto count = [](void* h) { return reinterpret_cast<uintptr_t>(h) >> 2; };
    void* alice = qtest::LoginTo(m_cloud.url(), "alice", "pw");
    ASSERT_NE(alice, nullptr);

    // The next value of a list made without a login would be all ones.
    ns_Zantor::SdkSetHandleCount((UINTPTR_MAX >> 2) - 1);
    QUORVA_DEV_SHARE_RECORD_INFO_S info{};
    void* dynamic = QUORVA_FindCloudDevShareRecordListByDynamic(m_cloud.url().c_str(), "bob", "pw", "bob-nvr", &info);
    ASSERT_NE(dynamic, nullptr);
    EXPECT_NE(reinterpret_cast<uintptr_t>(dynamic), UINTPTR_MAX);
    QUORVA_DEV_SHARE_RECORD_S rec{};
    EXPECT_EQ(QUORVA_FindNextCloudDevShareRecordInfo(dynamic, &rec), 1);
    EXPECT_STREQ(rec.szStu, "bob");
    EXPECT_EQ(QUORVA_FindCloseCloudDevShareRecordList(dynamic), 1);

    // The next count is alice's.
    ns_Zantor::SdkSetHandleCount(count(alice) - 1);
    void* list = QUORVA_FindCloudDevList(alice);
    ASSERT_NE(list, nullptr);
    EXPECT_NE(list, alice);
    expectStale(list);
    EXPECT_EQ(QUORVA_FindCloseDevList(list), 1);
    ns_Zantor::SdkSetHandleCount(count(alice) - 1);
    void* bob = qtest::LoginTo(m_cloud.url(), "bob", "pw");
    ASSERT_NE(bob, nullptr);
    EXPECT_NE(bob, alice);
    expectOwnDevice(alice, "alice");
    expectOwnDevice(bob, "bob");

    // Going on past every count given out.
    ns_Zantor::SdkSetHandleCount(count(bob));
    QUORVA_Logout(bob);
    QUORVA_Logout(alice);
}

}  // namespace
