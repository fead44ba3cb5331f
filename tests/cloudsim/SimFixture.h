// A test against a fresh simulator: the SDK initialised, logins made through the library.
#ifndef QUORVA_TESTS_CLOUDSIM_SIM_FIXTURE_H
#define QUORVA_TESTS_CLOUDSIM_SIM_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CloudSimProcess.h"
#include "QuorvaSDK.h"

namespace simtest {

template <size_t N>
void Put(char (&field)[N], const std::string& text) {
    std::snprintf(field, N, "%s", text.c_str());
}

// A login through the library; null on failure (the last error tells why).
inline void* LoginAs(const std::string& url, const std::string& user, const std::string& password) {
    QUORVA_ACCOUNT_INFO_S acc{};
    Put(acc.szUrl, url);
    Put(acc.szUserName, user);
    Put(acc.szPassword, password);
    return QUORVA_Login(&acc);
}

class SimTest : public ::testing::Test {
protected:
    explicit SimTest(std::vector<std::string> args = {}) : m_sim(std::move(args)) {}

    void SetUp() override {
        ASSERT_TRUE(m_sim.running());
        ASSERT_EQ(QUORVA_Init(), 1);
    }
    void TearDown() override { QUORVA_Cleanup(); }

    // A login through the library; null on failure (the last error tells why).
    void* login(const std::string& user, const std::string& password, const std::string& url = "") {
        return LoginAs(url.empty() ? m_sim.url() : url, user, password);
    }
    void* alice() { return login("alice", "alice-pass"); }
    void* preset() {
        QUORVA_ACCOUNT_INFO_S acc{};
        Put(acc.szUrl, m_sim.url());
        acc.dwIsPresetAccount = 1;
        return QUORVA_Login(&acc);
    }

    // Names of the devices the list gives, in order.
    static std::vector<std::string> DeviceNames(void* find) {
        std::vector<std::string> names;
        QUORVA_CLOUD_DEV_INFO_S dev{};
        while (QUORVA_FindNextDevInfo(find, &dev) == 1) names.push_back(dev.szDevUserName);
        QUORVA_FindCloseDevList(find);
        return names;
    }

    // The journal's commands or paths, in order.
    std::vector<std::string> journalPaths() const {
        std::vector<std::string> out;
        Json j = m_sim.journal();
        const cJSON* line = nullptr;
        cJSON_ArrayForEach(line, j.get()) {
            const cJSON* c = cJSON_GetObjectItemCaseSensitive(line, "command");
            const cJSON* p = cJSON_GetObjectItemCaseSensitive(line, "path");
            out.push_back(cJSON_IsString(c) ? c->valuestring : p->valuestring);
        }
        return out;
    }

    CloudSim m_sim;
};

// A SimTest with alice logged in before each case.
class AliceSimTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        if (HasFatalFailure()) return;
        m_login = alice();
        ASSERT_NE(m_login, nullptr);
    }
    void* m_login = nullptr;
};

inline std::string TextOf(const cJSON* obj, const char* key) {
    const cJSON* m = cJSON_GetObjectItemCaseSensitive(obj, key);
    if (cJSON_IsString(m)) return m->valuestring;
    if (cJSON_IsNumber(m)) return std::to_string(static_cast<long long>(m->valuedouble));
    if (cJSON_IsBool(m)) return cJSON_IsTrue(m) ? "true" : "false";
    return "";
}

// The journal's last line, or null.
inline Json LastJournalLine(const CloudSim& sim) {
    Json journal = sim.journal();
    const int n = cJSON_GetArraySize(journal.get());
    return Json(n > 0 ? cJSON_Duplicate(cJSON_GetArrayItem(journal.get(), n - 1), 1) : nullptr);
}

}  // namespace simtest

#endif
