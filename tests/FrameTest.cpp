// The export frame: SDK object lifecycle, the per-thread last error, login references.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "ExportFrame.h"
#include "FakeCloud.h"
#include "LogCapture.h"
#include "QuorvaBase.h"
#include "QuorvaSDK.h"
#include "mem_management.h"

using namespace ns_Zantor;

namespace {

// With dwSkipCloudLogin set, QUORVA_Login succeeds although these tests run no server at this
// address. A test that needs replies overwrites szUrl afterwards. The name is copied without a
// length check, so it must fit szUserName.
QUORVA_ACCOUNT_INFO_S SkipLoginAccount(const char* user) {
    QUORVA_ACCOUNT_INFO_S st{};
    std::strcpy(st.szUrl, "http://127.0.0.1:9");
    std::strcpy(st.szUserName, user);
    std::strcpy(st.szPassword, "secret");
    st.dwSkipCloudLogin = 1;
    return st;
}

// Each test gets a freshly initialised SDK. Tests that need the state before QUORVA_Init or after
// QUORVA_Cleanup use plain TEST instead.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(QUORVA_Init(), 1); }
    // GoogleTest calls this even after a fatal assertion in the test body, so a login left behind
    // by an aborted test does not reach the next one.
    void TearDown() override { QUORVA_Cleanup(); }
};

}  // namespace

TEST_F(FrameTest, LastErrorIsPerThreadAndSurvivesSuccess) {
    EXPECT_EQ(QUORVA_SetClientID(nullptr), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM);
    EXPECT_EQ(QUORVA_SetClientID("abc"), 1);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM) << "success must not reset the last error";

    // The starting values differ from the expected results, so a thread that never stored its code
    // would be noticed.
    unsigned int fresh = 99, other = 0;
    std::thread([&] { fresh = QUORVA_GetLastError(); }).join();
    EXPECT_EQ(fresh, 0u);
    std::thread([&] {
        // The address is not null and was never registered, so it passes the parameter check and
        // fails in the lookup. It must not be dereferenced.
        QUORVA_Logout(reinterpret_cast<void*>(0x1234));
        other = QUORVA_GetLastError();
    }).join();
    EXPECT_EQ(other, QUORVA_ERR_NOT_FOUND);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM) << "another thread's failure leaked into this one";
}

TEST_F(FrameTest, ClientIdKeepsPreviousValueOnNull) {
    qtest::LogCapture cap;
    ASSERT_EQ(QUORVA_SetClientID("phone-1"), 1);
    EXPECT_EQ(QUORVA_SetClientID(nullptr), 0);
    EXPECT_TRUE(cap.contains("[ERR][QuorvaSDK:"));
    EXPECT_TRUE(cap.contains("(QUORVA_SetClientID) Invalid param, pszClientID : (nil)"));
    EXPECT_EQ(CSdkRef()->getClientID(), "phone-1");
    EXPECT_EQ(QUORVA_SetClientID(""), 1);
    EXPECT_EQ(CSdkRef()->getClientID(), "");
}

TEST_F(FrameTest, InitTwiceKeepsLogins) {
    QUORVA_ACCOUNT_INFO_S acc = SkipLoginAccount("alice");
    void* login = QUORVA_Login(&acc);
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(QUORVA_Init(), 1);
    // Logout returns 1 only for a registered login, which makes it the probe for whether the
    // registration survived.
    EXPECT_EQ(QUORVA_Logout(login), 1) << "the second QUORVA_Init dropped the registered login";
}

TEST_F(FrameTest, UnknownHandleGives103) {
    qtest::LogCapture cap;
    int dummy = 0;
    // The address of a local is a valid pointer but no login, which separates the lookup failure
    // from the null check further down.
    EXPECT_EQ(QUORVA_Logout(&dummy), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NOT_FOUND);
    EXPECT_TRUE(cap.contains("(QUORVA_Logout) Not find the cloudID : "));
    EXPECT_EQ(QUORVA_Logout(nullptr), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_INVALID_PARAM);
}

TEST_F(FrameTest, LogoutWhileACallHoldsAReferenceKeepsTheObjectAlive) {
    QUORVA_ACCOUNT_INFO_S acc = SkipLoginAccount("bob");
    void* login = QUORVA_Login(&acc);
    ASSERT_NE(login, nullptr);
    // This count includes the login, so the two comparisons below show when it is really
    // destroyed.
    const uint32_t liveBefore = MEM_GetUsrMemCount();
    {
        CLoginRef ref(login, "test", __LINE__);  // a call in progress on another thread
        ASSERT_TRUE(ref);
        // Joining at once guarantees that the logout is complete before the next lookup, so the
        // outcome does not depend on timing.
        std::thread([&] { EXPECT_EQ(QUORVA_Logout(login), 1); }).join();
        // Unregistered at once: new calls fail ...
        CLoginRef later(login, "test", __LINE__);
        EXPECT_FALSE(later);
        // ... while the running call still uses a live object.
        EXPECT_EQ(ref->userName(), "bob");
        // The logout has returned, yet the count is unchanged: it removed the registration and
        // left the destruction to the holder of ref.
        EXPECT_EQ(MEM_GetUsrMemCount(), liveBefore);
    }
    // Leaving the block released ref, the last reference, and that destroyed the login.
    EXPECT_EQ(MEM_GetUsrMemCount(), liveBefore - 1) << "the last reference did not destroy the login";
}

TEST_F(FrameTest, DuplicateLoginSharesOneRegistration) {
    QUORVA_ACCOUNT_INFO_S acc = SkipLoginAccount("carol");
    void* first = QUORVA_Login(&acc);
    void* second = QUORVA_Login(&acc);
    // Logins are not counted: a repeated login for the same account returns the existing handle,
    // and a single logout ends it for both callers.
    EXPECT_EQ(first, second);
    EXPECT_EQ(QUORVA_Logout(first), 1);
    EXPECT_EQ(QUORVA_Logout(second), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NOT_FOUND);
}

TEST_F(FrameTest, NoExceptionCrossesTheFrame) {
    QUORVA_ACCOUNT_INFO_S acc = SkipLoginAccount("dave");
    void* login = QUORVA_Login(&acc);
    ASSERT_NE(login, nullptr);
    // The cases cover the ways an exception is translated. length_error, which vector::reserve
    // throws for impossible sizes, counts as out of memory just like bad_alloc. For system_error
    // only the prefix is compared, because the text of what() varies between libraries.
    struct Case {
        const char* pszName;
        std::function<void()> raise;
        uint32_t dwCode;
        const char* pszLine;
    } cases[] = {
        {"bad_alloc", [] { throw std::bad_alloc(); }, QUORVA_ERR_NULL_POINTER,
         "(QUORVA_Probe) QUORVA_Probe fail, out of memory : std::bad_alloc"},
        {"length_error", [] { throw std::length_error("vector::reserve"); }, QUORVA_ERR_NULL_POINTER,
         "(QUORVA_Probe) QUORVA_Probe fail, out of memory : vector::reserve"},
        {"system_error",
         [] { throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur)); },
         QUORVA_ERR_SYSTEM_FAIL, "(QUORVA_Probe) QUORVA_Probe fail, exception : "},
        {"not a std::exception", [] { throw 42; }, QUORVA_ERR_SYSTEM_FAIL,
         "(QUORVA_Probe) QUORVA_Probe fail, unknown exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        qtest::LogCapture cap;
        // A call refused before its body ran, for instance for an unknown login, would also return
        // 0. The flag proves that the failure came from the exception.
        bool bCalled = false;
        const int iRet = RunExport(
            "QUORVA_Probe", login,
            [&](CQuorvaBase&) -> int {
                bCalled = true;
                c.raise();
                return 0;
            },
            Finish(QUORVA_LINE("Probe fail, retcode : %d, userID : %p"), QUORVA_LINE("Probe success, userID : %p")),
            login);
        EXPECT_TRUE(bCalled);
        EXPECT_EQ(iRet, 0);
        EXPECT_EQ(QUORVA_GetLastError(), c.dwCode);
        // The level is looked up in the text found for this message, so an error line from
        // elsewhere cannot satisfy the check.
        EXPECT_NE(cap.find(c.pszLine).find("[ERR][QuorvaSDK:"), std::string::npos) << c.pszLine;
        EXPECT_FALSE(cap.contains("Probe success"));
        CLoginRef ref(login, "test", __LINE__);
        ASSERT_TRUE(ref);
        // One reference belongs to the registration and one to ref, giving 2; a reference kept by
        // the failed call would make it 3. ref ends with each round, so the rounds do not add up.
        EXPECT_EQ(ref->RefCount(), 2) << "the reference of the call was not given back";
    }
    // Handle exports too: null, and the same codes.
    void* pHandle = ExportGuard("QUORVA_Probe", static_cast<void*>(nullptr), []() -> void* { throw std::bad_alloc(); });
    // The null comes from the fallback value passed to ExportGuard, which stands in for the result
    // the body never returned.
    EXPECT_EQ(pHandle, nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NULL_POINTER);
    EXPECT_EQ(QUORVA_Logout(login), 1);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang reports its sanitizers through __has_feature, GCC through the __SANITIZE_ macros below. If
// both apply, repeating an identical definition is allowed.
#define QUORVA_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUORVA_TEST_SANITIZED 1
#endif
#ifdef QUORVA_TEST_SANITIZED
#define QUORVA_TEST_REAL_ALLOCATION_FAILURE 0
#else
// The macro is always defined, as 0 or 1, so the test can use it in an ordinary if and its body is
// compiled in every build.
#define QUORVA_TEST_REAL_ALLOCATION_FAILURE 1
#endif

TEST_F(FrameTest, HugeShareCountFailsWith4AndTheHostGoesOn) {
    if (!QUORVA_TEST_REAL_ALLOCATION_FAILURE)
        GTEST_SKIP() << "the sanitizers end the process on a failed allocation instead of throwing";
    // An address space far below what 0xFFFFFFFF target names take: the reserve must fail
    // whatever memory the machine has.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &limit), 0);
    rlimit small = limit;
    // 8 GiB, cut to what a 32-bit rlim_t holds (below its RLIM_INFINITY) when a build lacks
    // 64-bit file offsets.
    small.rlim_cur =
        static_cast<rlim_t>(std::min<unsigned long long>(8ull << 30, std::numeric_limits<rlim_t>::max() - 1));
    ASSERT_EQ(setrlimit(RLIMIT_AS, &small), 0);
    QUORVA_ACCOUNT_INFO_S acc = SkipLoginAccount("erin");
    void* login = QUORVA_Login(&acc);
    ASSERT_NE(login, nullptr);
    qtest::LogCapture cap;
    QUORVA_SHARE_TARGET_S stTarget{};
    QUORVA_DEV_SHARE_CFG_S stCfg{};
    std::strcpy(stCfg.szDevUserName, "dev1");
    stCfg.dwSize = 0xFFFFFFFFu;
    stCfg.pstShareTarget = &stTarget;
    EXPECT_EQ(QUORVA_StartDeviceShare(login, &stCfg), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NULL_POINTER);
    EXPECT_TRUE(cap.contains("(QUORVA_StartDeviceShare) QUORVA_StartDeviceShare fail, out of memory : "));
    setrlimit(RLIMIT_AS, &limit);
    EXPECT_EQ(QUORVA_Logout(login), 1) << "the reference of the failed call was not given back";
}

TEST(FrameLifecycleTest, DumpCountsTheSdkObjectOnlyWhileInitialised) {
    qtest::LogCapture cap;
    // The exact counts below need an empty start: an object left tracked by an earlier test in
    // this process would spoil them.
    ASSERT_EQ(MEM_GetUsrMemCount(), 0u);
    ASSERT_EQ(QUORVA_Init(), 1);
    EXPECT_TRUE(cap.contains("(QUORVA_Init) Quorva Init success"));
    cap.mark();
    EXPECT_EQ(QUORVA_DumpMemoryInfo(), 1);
    // The total must equal the size of one CSdkManager, so any other tracked block would change
    // it.
    const std::string total = "GlobalMemSize=" + std::to_string(sizeof(CSdkManager));
    EXPECT_EQ(cap.count(",File:QuorvaSDK,"), 1u);
    EXPECT_EQ(cap.count("Fun:QUORVA_Init,AllocSize:" + std::to_string(sizeof(CSdkManager))), 1u);
    EXPECT_TRUE(cap.contains(total)) << "dump total should count the SDK object alone";
    EXPECT_EQ(QUORVA_Cleanup(), 1);
    cap.mark();
    EXPECT_EQ(QUORVA_DumpMemoryInfo(), 1);
    // No entry lines at all may appear in this dump, which is stricter than the total of 0 alone.
    EXPECT_EQ(cap.count("addr:"), 0u);
    EXPECT_TRUE(cap.contains("GlobalMemSize=0"));
    EXPECT_EQ(QUORVA_Cleanup(), 1) << "a second cleanup only logs";
}

TEST(FrameLifecycleTest, CleanupReleasesWhatIsStillRegistered) {
    qtest::FakeCloud cloud;
    cloud.onJson("GET", "/v2/m", R"({"result":0,"data":[{"n":"cam1"}]})");
    cloud.onJson("GET", "/v4/p/cam1", R"({"result":0,"data":[{"n":"cam1","sr":[{"stu":"bob"}]}]})");
    // Taken before QUORVA_Init, so the final comparison also covers the SDK object itself.
    const uint32_t before = MEM_GetUsrMemCount();
    ASSERT_EQ(QUORVA_Init(), 1);
    QUORVA_ACCOUNT_INFO_S acc = SkipLoginAccount("dave");
    // The login itself is skipped, but the list requests that follow must reach the fake cloud.
    std::strcpy(acc.szUrl, cloud.url().c_str());
    void* login = QUORVA_Login(&acc);
    ASSERT_NE(login, nullptr);
    // A list of the login and one of the dynamic registry, both left open.
    ASSERT_NE(QUORVA_FindCloudDevList(login), nullptr);
    QUORVA_DEV_SHARE_RECORD_INFO_S info{};
    // This call takes an address and credentials instead of a login handle, so cleanup cannot
    // reach its list by destroying the login.
    ASSERT_NE(QUORVA_FindCloudDevShareRecordListByDynamic(cloud.url().c_str(), "dyn", "pw", "cam1", &info), nullptr);
    // A lower bound is enough here, since the exact check is the return to the starting count
    // after cleanup.
    EXPECT_GE(MEM_GetUsrMemCount(), before + 4) << "SDK object, login and two lists are tracked";
    EXPECT_EQ(QUORVA_Cleanup(), 1);
    EXPECT_EQ(MEM_GetUsrMemCount(), before) << "what was left registered at cleanup leaked";
}

TEST(FrameLifecycleTest, CallsBeforeInitFailWithoutCrashing) {
    QUORVA_ACCOUNT_INFO_S acc = SkipLoginAccount("erin");
    // The code depends on the call: login and client ID fail with QUORVA_ERR_NULL_POINTER, logout
    // finds no such login and gives QUORVA_ERR_NOT_FOUND, and the memory dump works without
    // initialisation.
    EXPECT_EQ(QUORVA_Login(&acc), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NULL_POINTER);
    EXPECT_EQ(QUORVA_SetClientID("x"), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NULL_POINTER);
    int dummy = 0;
    EXPECT_EQ(QUORVA_Logout(&dummy), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NOT_FOUND);
    EXPECT_EQ(QUORVA_DumpMemoryInfo(), 1);
}
