// Fault rules through the library: each fault gives the code docs/cloudsim.md names for it;
// rules named by the SDK function they are for, by the table the guide prints.
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "SimFixture.h"

namespace simtest {
namespace {

struct FaultCase {
    const char* name;
    const char* rule;       // fault rule for the device list "/v2/m"
    unsigned int listCode;  // last error of QUORVA_FindCloudDevList (0: it succeeds)
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const FaultCase kFaults[] = {
    {"Result16", R"({"route":"/v2/m","fault":"result","result":16})", QUORVA_ERR_USER_PWD_NOT_MATCH},
    {"Result45", R"({"route":"/v2/m","fault":"result","result":45})", QUORVA_ERR_TIMEOUT},
    {"Status401", R"({"route":"/v2/m","fault":"status","status":401})", QUORVA_ERR_HTTP_401},
    {"Status503", R"({"route":"/v2/m","fault":"status","status":503})", QUORVA_ERR_FAIL},
    {"Status500Result18", R"({"route":"/v2/*","fault":"status","status":500,"result":18})", QUORVA_ERR_CLOUD_RESULT_18},
    {"Garbage", R"({"route":"/v2/m","fault":"garbage"})", QUORVA_ERR_PARSE_FAIL},
    {"Reset", R"({"route":"/v2/m","fault":"reset"})", QUORVA_ERR_SYSTEM_FAIL},
    {"CloseAfterHeaders", R"({"route":"/v2/m","fault":"close-after-headers"})", QUORVA_ERR_SYSTEM_FAIL},
    {"Truncate", R"({"route":"/v2/m","fault":"truncate"})", QUORVA_ERR_SYSTEM_FAIL},
    {"ShortDelay", R"({"route":"/v2/m","fault":"delay","ms":200})", 0},
    {"ShortTrickle", R"({"route":"/v2/m","method":"GET","fault":"trickle","ms":1})", 0},
    {"OtherMethodOnly", R"({"route":"/v2/m","method":"POST","fault":"garbage"})", 0},
    {"DelayPastTheLimit", R"({"route":"/v2/m","fault":"delay","ms":11000})", QUORVA_ERR_TIMEOUT},
    {"Silence", R"({"route":"/v2/m","fault":"silence","ms":15000})", QUORVA_ERR_TIMEOUT},
};

class FaultSimTest : public SimTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultSimTest, DeviceListGivesTheDocumentedCode) {
    void* a = alice();
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(m_sim.fault(GetParam().rule));
    void* find = QUORVA_FindCloudDevList(a);
    if (GetParam().listCode == 0) {
        ASSERT_NE(find, nullptr) << QUORVA_GetLastError();
        EXPECT_EQ(DeviceNames(find).size(), 2u);
    } else {
        EXPECT_EQ(find, nullptr);
        EXPECT_EQ(QUORVA_GetLastError(), GetParam().listCode);
    }
    // The simulator lives on and the journal names the fault. A silenced request is written
    // once the simulator sees the client's close, which may come just after the call returns.
    Json journal = m_sim.journal();
    const cJSON* last = nullptr;
    for (int i = 0; i < 100; ++i) {
        last = cJSON_GetArrayItem(journal.get(), cJSON_GetArraySize(journal.get()) - 1);
        if (TextOf(last, "path") == "/v2/m") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        journal = m_sim.journal();
    }
    EXPECT_EQ(TextOf(last, "path"), "/v2/m");
    const bool applies = std::string(GetParam().name) != "OtherMethodOnly";
    EXPECT_EQ(TextOf(last, "fault").empty(), !applies) << Print(last);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultSimTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

using FaultRuleSimTest = SimTest;

// Requests that report any failed exchange with a fixed code: the NAT query gives 34 for HTTP
// 401 and 14 for the others; the login passes the mapped result through.
TEST_F(FaultRuleSimTest, NatQueryAndLoginCodes) {
    void* a = alice();
    ASSERT_NE(a, nullptr);
    QUORVA_DEV_NAT_INFO_S nat{};
    ASSERT_TRUE(m_sim.fault(R"({"route":"/v2/m/","fault":"status","status":401,"count":1})"));
    EXPECT_EQ(QUORVA_GetDeviceNatInfo(a, "alice-nvr-1", 0, 0, &nat), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_HTTP_UNAUTHORIZED);
    ASSERT_TRUE(m_sim.fault(R"({"route":"/v2/m/","fault":"reset","count":1})"));
    EXPECT_EQ(QUORVA_GetDeviceNatInfo(a, "alice-nvr-1", 0, 0, &nat), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_HTTP_GET_FAIL);
    EXPECT_EQ(QUORVA_GetDeviceNatInfo(a, "alice-nvr-1", 0, 0, &nat), 1);

    ASSERT_TRUE(m_sim.fault(R"({"route":"/v2/s","fault":"result","result":49,"count":2})"));
    // The login is known by the address the cloud named, so a login there sends no request.
    EXPECT_EQ(login("alice", "alice-pass", m_sim.hostPort()), a);
    EXPECT_EQ(login("bob", "bob-pass"), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_CLOUD_RESULT_49);
}

// A counted rule fires that often and goes; rules fire in the order added; a faulted
// command never reaches its handler.
TEST_F(FaultRuleSimTest, CountOrderAndStateLeftAlone) {
    void* a = alice();
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(m_sim.fault(R"([{"route":"/v2/m","fault":"result","result":15,"count":1},
                               {"route":"/v2","fault":"result","result":18,"count":1}])"));
    EXPECT_EQ(QUORVA_FindCloudDevList(a), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_CLOUD_RESULT_15);
    EXPECT_EQ(QUORVA_FindCloudDevList(a), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_CLOUD_RESULT_18);
    void* find = QUORVA_FindCloudDevList(a);
    ASSERT_NE(find, nullptr);
    DeviceNames(find);
    Json rules = m_sim.admin("GET", "/_sim/faults").json();
    EXPECT_EQ(cJSON_GetArraySize(rules.get()), 0);

    ASSERT_TRUE(m_sim.fault(R"({"route":"/v2/s","fault":"truncate","count":1})"));
    ASSERT_TRUE(m_sim.fault(R"({"route":"/v2/s","fault":"garbage"})"));
    QUORVA_CLOUD_DEV_BASE_S base{};
    EXPECT_EQ(QUORVA_AddDevice(a, "RC-9001", "Garage", &base), 0);    // truncated: the handler ran
    EXPECT_EQ(QUORVA_AddDevice(a, "RC-9001", "Garage 2", &base), 0);  // garbage: it did not
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_PARSE_FAIL);
    Json state = m_sim.state();
    EXPECT_EQ(TextOf(Find(state.get(), "devices", "sn", "QV9000000001"), "displayName"), "Garage");
    ASSERT_EQ(m_sim.admin("DELETE", "/_sim/faults").status, 200);
    EXPECT_EQ(QUORVA_AddDevice(a, "RC-9001", "Garage 3", &base), 1);
}

// Rules by SDK call: of the four functions that send "Register", the rule for one fails it
// alone; a call sending no request, or a misspelt one, is refused with the reason.
TEST_F(FaultRuleSimTest, ARuleByCallFaultsThatFunctionAlone) {
    void* a = alice();
    ASSERT_NE(a, nullptr);
    const char* const calls[] = {"QUORVA_Login", "QUORVA_AddDevice", "QUORVA_ModifyDevName", "QUORVA_DeleteDevice"};
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        ASSERT_EQ(m_sim.admin("POST", "/_sim/reset").status, 200);
        void* find = QUORVA_FindCloudDevList(a);  // the device cache the edits read
        ASSERT_NE(find, nullptr);
        DeviceNames(find);
        ASSERT_TRUE(m_sim.fault(std::string(R"({"fault":"result","result":18,"call":")") + call + "\"}"));
        QUORVA_CLOUD_DEV_BASE_S base{};
        void* bob = login("bob", "bob-pass");
        const bool ok[] = {bob != nullptr, QUORVA_AddDevice(a, "RC-9001", "Garage", &base) == 1,
                           QUORVA_ModifyDevName(a, "alice-nvr-1", "Office") == 1,
                           QUORVA_DeleteDevice(a, "alice-cam-2") == 1};
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(ok[i], calls[i] != call) << calls[i];
        if (bob != nullptr) QUORVA_Logout(bob);
    }
    // The NAT information in every form: query type 1 and the preset login's too.
    ASSERT_TRUE(m_sim.fault(R"({"call":"QUORVA_GetDeviceNatInfo","fault":"reset"})"));
    QUORVA_DEV_NAT_INFO_S nat{};
    EXPECT_EQ(QUORVA_GetDeviceNatInfo(a, "alice-nvr-1", 1, 0, &nat), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_HTTP_GET_FAIL);
    void* find = QUORVA_FindCloudDevList(a);
    EXPECT_NE(find, nullptr);
    if (find != nullptr) DeviceNames(find);
    const struct {
        const char* rule;
        const char* why;
    } refused[] = {
        {R"({"call":"QUORVA_Connect","fault":"reset"})", "QUORVA_Connect sends no request to the cloud"},
        {R"({"call":"QUORVA_GetDevPopulaton","fault":"reset"})", "did you mean QUORVA_GetDevPopulation?"},
        {R"({"call":"","fault":"reset"})", "must be a non-empty text"},
    };
    for (const auto& r : refused) {
        const HttpResult reply = m_sim.admin("POST", "/_sim/faults", r.rule);
        EXPECT_EQ(reply.status, 400) << r.rule;
        EXPECT_NE(reply.body.find(r.why), std::string::npos) << reply.body;
    }
}

// The guide prints the table GET /_sim/calls serves, row for row.
TEST_F(FaultRuleSimTest, TheGuidePrintsTheCallTableTheSimulatorServes) {
    const std::string sample = QUORVA_CLOUDSIM_SAMPLE;
    std::ifstream guide(sample.substr(0, sample.rfind("tools/cloudsim/")) + "docs/cloudsim.md");
    ASSERT_TRUE(guide.good());
    std::vector<std::string> printed;
    bool inTable = false;
    for (std::string line; std::getline(guide, line);) {
        if (line.rfind("<!-- end of calls", 0) == 0) break;
        if (inTable && line.rfind("| `", 0) == 0) printed.push_back(line);
        inTable = inTable || line.rfind("<!-- calls:", 0) == 0;
    }
    std::vector<std::string> served;
    Json calls = m_sim.admin("GET", "/_sim/calls").json();
    const cJSON* c = nullptr;
    cJSON_ArrayForEach(c, calls.get()) {
        const std::string command = TextOf(c, "command");
        served.push_back("| `" + TextOf(c, "call") + "` | `" + TextOf(c, "method") + " " + TextOf(c, "route") + "` | " +
                         (command.empty() ? "" : "\"" + command + "\"") + " | " + TextOf(c, "form") + " |");
    }
    EXPECT_GT(served.size(), 40u);
    EXPECT_EQ(printed, served);
}

}  // namespace
}  // namespace simtest
