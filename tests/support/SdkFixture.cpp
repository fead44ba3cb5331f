/*
 * Brings the SDK up and down around each test and builds the logins and replies tests share. Each
 * derived SetUp runs its base first and each TearDown runs it after its own logout, so handles are
 * used only between QUORVA_Init and QUORVA_Cleanup.
 */
#include "SdkFixture.h"

#include <cstdio>
#include <cstring>

#include "mem_management.h"

namespace qtest {

std::string Ptr(const void* p) {
    char sz[32];
    std::snprintf(sz, sizeof(sz), "%p", p);
    return sz;
}

std::string OkReply(const std::string& data) { return R"({"result":0,"data":)" + data + "}"; }

std::string OkList(const std::string& elements) { return OkReply("[" + elements + "]"); }

void* LoginTo(const std::string& url, const char* user, const char* pwd) {
    QUORVA_ACCOUNT_INFO_S acc{};
    std::snprintf(acc.szUrl, sizeof(acc.szUrl), "%s", url.c_str());
    std::snprintf(acc.szUserName, sizeof(acc.szUserName), "%s", user);
    std::snprintf(acc.szPassword, sizeof(acc.szPassword), "%s", pwd);
    acc.dwSkipCloudLogin = 1;
    return QUORVA_Login(&acc);
}

void* LoginAliceOrPreset(const std::string& url, bool bPreset) {
    if (!bPreset) return LoginTo(url, "alice", "pw");
    // User name and password stay zeroed; the preset flag selects the account.
    QUORVA_ACCOUNT_INFO_S acc{};
    std::snprintf(acc.szUrl, sizeof(acc.szUrl), "%s", url.c_str());
    acc.dwIsPresetAccount = 1;
    return QUORVA_Login(&acc);
}

void SdkFixture::SetUp() { ASSERT_EQ(QUORVA_Init(), 1); }

void SdkFixture::TearDown() { QUORVA_Cleanup(); }

void TrackedSdkFixture::SetUp() {
    // Counted before QUORVA_Init, so objects created by the init itself must also be gone after
    // cleanup.
    m_memBefore = ns_Zantor::MEM_GetUsrMemCount();
    SdkFixture::SetUp();
}

void TrackedSdkFixture::TearDown() {
    SdkFixture::TearDown();
    EXPECT_EQ(ns_Zantor::MEM_GetUsrMemCount(), m_memBefore) << "tracked objects left behind";
}

void TrackedLoginFixture::SetUp() {
    TrackedSdkFixture::SetUp();
    // A failed ASSERT returns only from the base SetUp, so it has to be checked here before
    // logging in.
    if (HasFatalFailure()) return;
    m_login = loginTo(m_cloud.url());
    ASSERT_NE(m_login, nullptr);
}

void LoginFixture::SetUp() {
    SdkFixture::SetUp();
    if (HasFatalFailure()) return;
    m_login = loginTo(m_cloud.url());
    ASSERT_NE(m_login, nullptr);
    m_log.mark();
}

void LoginFixture::TearDown() {
    // A test that logs out itself must set m_login to null, or the handle is logged out twice.
    if (m_login != nullptr) QUORVA_Logout(m_login);
    SdkFixture::TearDown();
}

void ClientFixture::SetUp() {
    SdkFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(QUORVA_SetClientID(m_clientId.c_str()), 1);
}

void* ClientFixture::login(bool bPreset, const std::string& url) {
    void* h = LoginAliceOrPreset(url, bPreset);
    EXPECT_NE(h, nullptr);
    return h;
}

}  // namespace qtest
