// The state changed one record at a time, the simulated clock, the state file, and the named
// profiles a run starts with.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "SimFixture.h"

namespace simtest {
namespace {

using StateSimTest = SimTest;

// The steps share one simulator and lean on their order: dave is added before his device, org and
// share, and the repeated deletes of bob's share and of carol give 404 because the first ones took
// effect. Moving a row can change the status that later rows must expect.
TEST_F(StateSimTest, RecordsAreAddedChangedAndRemovedOneAtATime) {
    const struct {
        const char* method;
        const char* path;
        const char* body;
        long status;
    } steps[] = {
        {"POST", "/_sim/users/dave", R"({"password":"dave-pass"})", 201},
        {"POST", "/_sim/users/dave", R"({"password":"x"})", 409},
        {"POST", "/_sim/users/erin", R"({"name":"other","password":"x"})", 400},
        {"PATCH", "/_sim/users/dave", R"({"limits":{"tu":3}})", 200},
        {"PATCH", "/_sim/users/dave", R"({"pasword":"x"})", 400},  // refused like a fixture
        {"PATCH", "/_sim/users/nobody", R"({"expired":true})", 404},
        {"POST", "/_sim/devices/dave-cam", R"({"sn":"QV5000000001","owner":"dave","online":true})", 201},
        {"POST", "/_sim/devices/twin", R"({"sn":"QV5000000001"})", 400},  // a serial given twice
        {"PATCH", "/_sim/devices/alice-cam-2", R"({"displayName":"Yard","tunnel":null})", 200},
        {"POST", "/_sim/orgs/9", R"({"owner":"dave","name":"Depot"})", 201},
        {"POST", "/_sim/orgs/nine", R"({"owner":"dave","name":"Depot"})", 400},
        {"POST", "/_sim/shares", R"({"device":"dave-cam","owner":"dave","target":"bob","channel":""})", 201},
        {"DELETE", "/_sim/shares?device=alice-nvr-1&target=bob", "", 200},
        {"DELETE", "/_sim/shares?device=alice-nvr-1&target=bob", "", 404},
        {"DELETE", "/_sim/users/carol", "", 200},
        {"DELETE", "/_sim/users/carol", "", 404},
    };
    for (const auto& s : steps) {
        // The checks do not stop at a failure, so the trace names the request whose status was
        // wrong.
        SCOPED_TRACE(std::string(s.method) + " " + s.path + " " + s.body);
        EXPECT_EQ(m_sim.admin(s.method, s.path, s.body).status, s.status);
    }
    Json state = m_sim.state();
    EXPECT_EQ(Find(state.get(), "users", "name", "carol"), nullptr);
    // The limits are compared as whole text, so an extra key in them would fail here too.
    EXPECT_EQ(Print(cJSON_GetObjectItem(Find(state.get(), "users", "name", "dave"), "limits")), R"({"tu":3})");
    cJSON* cam = Find(state.get(), "devices", "name", "alice-cam-2");
    EXPECT_EQ(TextOf(cam, "displayName"), "Yard");
    // The null in the PATCH took the field out: cJSON returns a null pointer for an absent key,
    // while a stored JSON null would come back as an item.
    EXPECT_EQ(cJSON_GetObjectItem(cam, "tunnel"), nullptr);
    EXPECT_EQ(TextOf(Find(state.get(), "shares", "device", "dave-cam"), "target"), "bob");
    EXPECT_EQ(Find(state.get(), "shares", "device", "alice-nvr-1"), nullptr);
    // The new account and its device work through the library at once.
    void* dave = login("dave", "dave-pass");
    // That dave-pass works also shows that the refused second POST, with password x, did not
    // replace the first one.
    ASSERT_NE(dave, nullptr);
    void* find = QUORVA_FindCloudDevList(dave);
    ASSERT_NE(find, nullptr);
    // DeviceNames closes the find handle as well, so find must not be used after this.
    EXPECT_EQ(DeviceNames(find), std::vector<std::string>{"dave-cam"});
}

TEST_F(StateSimTest, TheClockIsSetOrAdvancedAndBounded) {
    // The clock starts at 1700000000, so an advance of 30 gives 1700000030.
    EXPECT_EQ(m_sim.admin("POST", "/_sim/clock", R"({"advance":30})").body, R"({"clock":1700000030})");
    EXPECT_EQ(m_sim.admin("POST", "/_sim/clock", R"({"set":1800000000})").body, R"({"clock":1800000000})");
    EXPECT_EQ(m_sim.admin("GET", "/_sim/clock").body, R"({"clock":1800000000})");
    // Refused are both keys at once, a number sent as a string, a negative time and an unknown
    // key.
    for (const char* bad : {R"({"set":1,"advance":1})", R"({"advance":"1"})", R"({"set":-5})", R"({"later":1})"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(m_sim.admin("POST", "/_sim/clock", bad).status, 400);
    }
    // Still the value set before the four refused requests, so none of them moved the clock.
    Json state = m_sim.state();
    EXPECT_EQ(TextOf(state.get(), "clock"), "1800000000");
}

// A named snapshot brings back in one call what a test changed: the state, the clock, the
// fault rules with their counts, the generator (the same made-up IDs again) and the journal.
TEST_F(StateSimTest, ASnapshotIsRestoredInOneCall) {
    // The login comes before the first snapshot, and the same handle goes on being used after both
    // restores.
    void* a = alice();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(m_sim.admin("POST", "/_sim/snapshots/start").status, 200);
    // Read after the snapshot was taken, yet compared with the count after its restore; this
    // relies on admin requests leaving no lines in the journal.
    const long long linesBefore = cJSON_GetArraySize(m_sim.journal().get());
    char first[QUORVA_TEXT_LEN] = {0};
    // Draws a made-up ID after the snapshot, so that the same call after the restore can be
    // checked to draw it again.
    ASSERT_EQ(QUORVA_StartPullStream(a, "QV1000000001-1-0", "c1", first), 1);
    ASSERT_EQ(m_sim.admin("POST", "/_sim/users/dave", R"({"password":"dave-pass"})").status, 201);
    ASSERT_EQ(m_sim.admin("POST", "/_sim/clock", R"({"advance":600})").status, 200);
    ASSERT_TRUE(m_sim.fault(R"({"call":"QUORVA_GetDevPopulation","fault":"result","result":1,"count":2})"));
    QUORVA_CLOUD_DEV_POPUL_INFO_S population{};
    EXPECT_EQ(QUORVA_GetDevPopulation(a, &population), 0);  // the rule has one left
    // Taken between the two uses of the rule, so mid holds it with one left. The next call spends
    // that one in the running state but not in the snapshot.
    ASSERT_EQ(m_sim.admin("POST", "/_sim/snapshots/mid").status, 200);
    EXPECT_EQ(QUORVA_GetDevPopulation(a, &population), 0);

    ASSERT_EQ(m_sim.admin("POST", "/_sim/snapshots/start/restore").status, 200);
    Json state = m_sim.state();
    EXPECT_EQ(Find(state.get(), "users", "name", "dave"), nullptr);
    EXPECT_EQ(TextOf(state.get(), "clock"), "1700000000");
    // The pull was started after the snapshot, so the restored state has none.
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(state.get(), "pulls")), 0);
    EXPECT_EQ(m_sim.admin("GET", "/_sim/faults").body, "[]");
    EXPECT_EQ(cJSON_GetArraySize(m_sim.journal().get()), linesBefore);
    char again[QUORVA_TEXT_LEN] = {0};
    ASSERT_EQ(QUORVA_StartPullStream(a, "QV1000000001-1-0", "c1", again), 1);
    EXPECT_STREQ(again, first);

    // Restoring start does not drop mid, though mid was taken later: the snapshots are not part of
    // what a restore replaces.
    ASSERT_EQ(m_sim.admin("POST", "/_sim/snapshots/mid/restore").status, 200);
    EXPECT_EQ(QUORVA_GetDevPopulation(a, &population), 0);  // its last one
    // The rule is spent now, so the call succeeds again.
    EXPECT_EQ(QUORVA_GetDevPopulation(a, &population), 1);
    state = m_sim.state();
    EXPECT_NE(Find(state.get(), "users", "name", "dave"), nullptr);
    // 1700000000 plus the 600 advanced before mid was taken.
    EXPECT_EQ(TextOf(state.get(), "clock"), "1700000600");

    Json list = m_sim.admin("GET", "/_sim/snapshots").json();
    EXPECT_EQ(Print(list.get()).find(R"("name":"mid")") != std::string::npos, true) << Print(list.get());
    // This also sets up the limit check below, which counts on start being the one snapshot left.
    EXPECT_EQ(m_sim.admin("DELETE", "/_sim/snapshots/mid").status, 200);
    EXPECT_EQ(m_sim.admin("POST", "/_sim/snapshots/mid/restore").status, 404);
    EXPECT_EQ(m_sim.admin("POST", "/_sim/snapshots/bad%20name").status, 400);
    EXPECT_EQ(m_sim.admin("POST", "/_sim/snapshots/" + std::string(65, 'x')).status, 400);
    // start and s1 to s63 make 64 snapshots, the most allowed, so a further new name is refused
    // while an existing one can still be overwritten.
    for (int i = 1; i < 64; ++i) ASSERT_EQ(m_sim.admin("POST", "/_sim/snapshots/s" + std::to_string(i)).status, 200);
    EXPECT_EQ(m_sim.admin("POST", "/_sim/snapshots/one-too-many").status, 400);
    EXPECT_EQ(m_sim.admin("POST", "/_sim/snapshots/start").status, 200);  // replacing one is no more
}

// A file that cannot be opened gives an empty string, so a missing state file shows up as text not
// found.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(CloudSimStateFile, SavedOnExitAndOnDemandAndLoadedAtStart) {
    const std::string file = ::testing::TempDir() + "cloudsim_state.json";
    // A file left by an earlier run would be loaded at start, and adding dave could then meet one
    // already there.
    std::remove(file.c_str());
    {
        // The inner block ends this simulator before the second one starts, so that its save on
        // exit is there to be loaded.
        CloudSim sim({"--state-file", file});
        ASSERT_TRUE(sim.running());
        ASSERT_EQ(sim.admin("POST", "/_sim/users/dave", R"({"password":"d"})").status, 201);
        ASSERT_EQ(sim.admin("POST", "/_sim/snapshot").status, 200);
        // The simulator is still running here, so this text comes from the save on demand.
        EXPECT_NE(ReadFile(file).find("\"dave\""), std::string::npos);
        // Moved after the save on demand, so the 1700000005 read in the second run has to come
        // from the save on exit.
        ASSERT_EQ(sim.admin("POST", "/_sim/clock", R"({"advance":5})").status, 200);
    }
    CloudSim again({"--state-file", file});
    ASSERT_TRUE(again.running());
    Json state = again.state();
    EXPECT_NE(Find(state.get(), "users", "name", "dave"), nullptr);
    EXPECT_EQ(TextOf(state.get(), "clock"), "1700000005");
    // Reset goes back to the fixture, not to the file.
    ASSERT_EQ(again.admin("POST", "/_sim/reset").status, 200);
    state = again.state();
    EXPECT_EQ(Find(state.get(), "users", "name", "dave"), nullptr);

    // Started without --state-file, it has nowhere to save and refuses the request.
    CloudSim none;
    EXPECT_EQ(none.admin("POST", "/_sim/snapshot").status, 400);
}

TEST(CloudSimProfiles, NamedProfilesStartWithTheirRulesAndKeepThemOverAReset) {
    {
        CloudSim offline({"--profile", "offline-devices"});
        ASSERT_TRUE(offline.running());
        // Round 0 checks the state at start and then resets; round 1 checks that the devices are
        // still offline after that reset.
        for (int round = 0; round < 2; ++round) {
            Json state = offline.state();
            const cJSON* device = nullptr;
            cJSON_ArrayForEach(device, cJSON_GetObjectItem(state.get(), "devices"))
                EXPECT_EQ(TextOf(device, "online"), "false");
            ASSERT_EQ(offline.admin("POST", "/_sim/reset").status, 200);
        }
    }
    CloudSim slow({"--profile", "slow"});
    ASSERT_TRUE(slow.running());
    // The reset comes before the rules are read, so what is checked is that the profile's rule
    // survived it.
    ASSERT_EQ(slow.admin("POST", "/_sim/reset").status, 200);
    Json rules = slow.admin("GET", "/_sim/faults").json();
    ASSERT_EQ(cJSON_GetArraySize(rules.get()), 1);
    EXPECT_EQ(TextOf(cJSON_GetArrayItem(rules.get(), 0), "fault"), "delay");
    EXPECT_EQ(TextOf(cJSON_GetArrayItem(rules.get(), 0), "jitter"), "300");
}

// The flaky profile holds every kind of fault, and its draws come from the seed: two runs of
// the same requests see the same faults.
TEST(CloudSimProfiles, FlakyIsASeededMixOfEveryFault) {
    std::vector<std::string> runs[2];
    for (auto& faults : runs) {
        // A new process for each run, with the same seed, so both start from the same point in the
        // draws.
        CloudSim sim({"--profile", "flaky", "--seed", "11"});
        ASSERT_TRUE(sim.running());
        Json rules = sim.admin("GET", "/_sim/faults").json();
        std::set<std::string> kinds;
        const cJSON* rule = nullptr;
        cJSON_ArrayForEach(rule, rules.get()) kinds.insert(TextOf(rule, "fault"));
        EXPECT_EQ(kinds.size(), 9u) << Print(rules.get());
        for (int i = 0; i < 150; ++i)
            Request("GET", sim.url() + "/v2/c?i=" + std::to_string(i), "", "alice:alice-pass");
        // The limit is well above the 150 requests, so one page holds all their lines.
        Json lines = sim.admin("GET", "/_sim/journal?limit=1000").json();
        const cJSON* line = nullptr;
        cJSON_ArrayForEach(line, lines.get()) faults.push_back(TextOf(line, "fault"));
    }
    EXPECT_EQ(runs[0], runs[1]);
    // A line without a fault reads as an empty string. Two runs without faults would also be
    // equal, so at least four faulted lines are required.
    EXPECT_GT(std::count_if(runs[0].begin(), runs[0].end(), [](const std::string& f) { return !f.empty(); }), 3);
}

}  // namespace
}  // namespace simtest
