// Fixtures and helpers for tests that drive the SDK through its exports against a fake cloud:
//
//   class OrgTest : public qtest::LoginFixture {};   // QUORVA_Init, one login to m_cloud
//   TEST_F(OrgTest, ...) {
//       m_cloud.onJson("GET", "/v2/orgs", qtest::OkReply(R"({"Orgs":[]})"));
//       void* find = QUORVA_FindCloudOrgList(m_login);
//       EXPECT_TRUE(m_log.contains("(QUORVA_FindCloudOrgList) succeed, find handle : " + qtest::Ptr(find)));
//   }
//
// Logins skip the cloud's login request, so they send nothing.
#ifndef QUORVA_TESTS_SDK_FIXTURE_H
#define QUORVA_TESTS_SDK_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "FakeCloud.h"
#include "LogCapture.h"
#include "QuorvaSDK.h"

namespace qtest {

// A pointer as the SDK's log lines print it ("%p").
std::string Ptr(const void* p);

// A successful cloud reply: {"result":0,"data":<data>}, and the same with a list of elements.
std::string OkReply(const std::string& data);
std::string OkList(const std::string& elements);

// A login of user/pwd on url.
void* LoginTo(const std::string& url, const char* user = "user", const char* pwd = "secret");
// LoginTo(url, "alice", "pw"), or the preset no-account login when bPreset.
void* LoginAliceOrPreset(const std::string& url, bool bPreset);

// QUORVA_Init before each test and QUORVA_Cleanup after it, with a fake cloud and the log.
class SdkFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    FakeCloud m_cloud;
    LogCapture m_log;
};

// An SdkFixture that also checks QUORVA_Cleanup leaves no tracked object behind.
class TrackedSdkFixture : public SdkFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    uint32_t m_memBefore = 0;
};

// A TrackedSdkFixture with a login of "user"/"pwd" to m_cloud, left to QUORVA_Cleanup; the log
// keeps the lines of QUORVA_Init and the login.
class TrackedLoginFixture : public TrackedSdkFixture {
protected:
    void SetUp() override;
    static void* loginTo(const std::string& url) { return LoginTo(url, "user", "pwd"); }

    void* m_login = nullptr;
};

// An SdkFixture with a login of user/pwd to m_cloud, logged out after the test; reads of the
// log start after the login.
class LoginFixture : public SdkFixture {
protected:
    explicit LoginFixture(const char* user = "user", const char* pwd = "secret") : m_user(user), m_pwd(pwd) {}
    void SetUp() override;
    void TearDown() override;
    // Another login of the same account, to another address.
    void* loginTo(const std::string& url) const { return LoginTo(url, m_user, m_pwd); }

    const char* const m_user;
    const char* const m_pwd;
    void* m_login = nullptr;  // null once a test logged it out itself
};

// An SdkFixture with a client ID set; the tests log in themselves.
class ClientFixture : public SdkFixture {
protected:
    explicit ClientFixture(std::string clientId) : m_clientId(std::move(clientId)) {}
    void SetUp() override;
    // LoginAliceOrPreset, expected to succeed.
    void* login(bool bPreset, const std::string& url);
    void* login(bool bPreset = false) { return login(bPreset, m_cloud.url()); }

    const std::string m_clientId;
};

// The end of a find list: FindNext fails with NO_DATA and logs nextLine, the close succeeds and
// logs closeLine; then FindNext no longer knows the handle and a second close still succeeds.
template <class Record>
void ExpectListEndsAndCloses(const LogCapture& log, void* find, Record* record, int (*next)(void*, Record*),
                             int (*close)(void*), const std::string& nextLine, const std::string& closeLine) {
    EXPECT_EQ(next(find, record), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NO_DATA);
    EXPECT_TRUE(log.contains(nextLine));

    EXPECT_EQ(close(find), 1);
    EXPECT_TRUE(log.contains(closeLine));
    EXPECT_EQ(next(find, record), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_FIND_HANDLE_NOT_EXIST);
    EXPECT_EQ(close(find), 1) << "closing an unknown handle succeeds";
}

}  // namespace qtest

#endif
