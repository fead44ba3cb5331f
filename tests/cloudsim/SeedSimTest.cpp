// The same seed gives the same run: replies, state and journal (times aside) repeat, fault
// draws included; another seed draws otherwise.
#include "SimFixture.h"

namespace simtest {
namespace {

// Runs one fixed script of library calls against a simulator with a given seed and keeps what came
// out as plain text, so that two runs can be compared with ==. The script covers device lists
// under a random fault, then pull requests whose IDs the simulator hands out. Another case checks
// that a reset brings back both the initial state and the first request ID.
struct ScriptRun {
    std::string journal;  // lines without time and ms
    std::string state;
    std::vector<std::string> requestIds;
    std::string outcomes;  // one letter per device list: o ok, f fault
};

// Uses EXPECT because ASSERT needs a function returning void. A simulator that does not start
// gives an empty run, which the caller's check for 24 outcomes catches.
ScriptRun Script(const std::string& seed) {
    CloudSim sim({"--seed", seed});
    ScriptRun run;
    if (!sim.running()) return run;
    EXPECT_TRUE(sim.fault(R"({"route":"/v2/m","fault":"result","result":16,"probability":0.5})"));
    EXPECT_EQ(QUORVA_Init(), 1);
    void* login = LoginAs(sim.url(), "alice", "alice-pass");
    EXPECT_NE(login, nullptr);
    for (int i = 0; i < 24; ++i) {
        void* find = QUORVA_FindCloudDevList(login);
        run.outcomes += find != nullptr ? 'o' : 'f';
        if (find != nullptr) QUORVA_FindCloseDevList(find);
    }
    for (int i = 0; i < 3; ++i) {
        char requestId[QUORVA_TEXT_LEN] = {0};
        EXPECT_EQ(QUORVA_StartPullStream(login, "QV1000000001-1-0", "c", requestId), 1);
        run.requestIds.push_back(requestId);
    }
    // The library is shut down before the journal and state are read, so it can send nothing
    // between the two reads.
    QUORVA_Cleanup();
    Json journal = sim.journal();
    cJSON* line = nullptr;
    cJSON_ArrayForEach(line, journal.get()) {
        // These two fields depend on the clock and would differ between equal runs.
        cJSON_DeleteItemFromObject(line, "time");
        cJSON_DeleteItemFromObject(line, "ms");
    }
    run.journal = Print(journal.get());
    Json state = sim.state();
    run.state = Print(state.get());
    return run;
}

TEST(SeedSimTest, SameSeedSameRun) {
    const ScriptRun a = Script("7");
    const ScriptRun b = Script("7");
    ASSERT_EQ(a.outcomes.size(), 24u);
    // Both letters must occur, or equal outcomes would say nothing about the random draws.
    EXPECT_NE(a.outcomes.find('f'), std::string::npos);
    EXPECT_NE(a.outcomes.find('o'), std::string::npos);
    EXPECT_EQ(a.outcomes, b.outcomes);
    EXPECT_EQ(a.requestIds, b.requestIds);
    EXPECT_EQ(a.journal, b.journal);
    EXPECT_EQ(a.state, b.state);

    const ScriptRun c = Script("8");
    EXPECT_NE(a.outcomes, c.outcomes);
    EXPECT_NE(a.requestIds, c.requestIds);
}

// A reset goes back to the fixture and to the seed's first numbers.
TEST(SeedSimTest, ResetRestartsTheStateAndTheGenerator) {
    CloudSim sim({"--seed", "3"});
    ASSERT_TRUE(sim.running());
    const Json before = sim.state();
    ASSERT_EQ(QUORVA_Init(), 1);
    void* login = LoginAs(sim.url(), "alice", "alice-pass");
    ASSERT_NE(login, nullptr);
    char first[QUORVA_TEXT_LEN] = {0};
    char again[QUORVA_TEXT_LEN] = {0};
    ASSERT_EQ(QUORVA_StartPullStream(login, "QV1000000001-1-0", "c", first), 1);
    ASSERT_EQ(sim.admin("POST", "/_sim/reset").status, 200);
    EXPECT_EQ(Print(sim.state().get()), Print(before.get()));
    // The login made before the reset is still used here and must keep working.
    ASSERT_EQ(QUORVA_StartPullStream(login, "QV1000000001-1-0", "c", again), 1);
    EXPECT_STREQ(first, again);
    QUORVA_Cleanup();
}

}  // namespace
}  // namespace simtest
