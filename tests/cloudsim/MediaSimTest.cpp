// Live streams, pull requests with their keepalive, and recordings through the library
// against the simulator.

#include "SimFixture.h"

namespace simtest {
namespace {

// Adds a pull counter to the fixture, which supplies the simulator and the login m_login that the
// tests use.
class MediaSimTest : public AliceSimTest {
protected:
    // Fetches the state anew on each call, so the count is current. cJSON gives size 0 for a
    // missing list as well as for an empty one.
    int pullCount() {
        Json state = m_sim.state();
        return cJSON_GetArraySize(cJSON_GetObjectItemCaseSensitive(state.get(), "pulls"));
    }
};

// Follows one stream in the order a client would: live id, address, push status, then a pull that
// is started, kept alive and stopped. The simulator's state is read between the steps to confirm
// what the library reported.
TEST_F(MediaSimTest, LiveIdAddressAndPullLifecycle) {
    char liveId[QUORVA_TEXT_LEN] = {0};
    unsigned int lms = 0;
    ASSERT_EQ(QUORVA_GetLiveID(m_login, 1, 0, 0, 0, "QV1000000001", liveId, &lms), 1) << QUORVA_GetLastError();
    EXPECT_STREQ(liveId, "QV1000000001-1-0");
    EXPECT_EQ(lms, 1u);
    EXPECT_EQ(QUORVA_GetLiveID(m_login, 9, 0, 0, 0, "QV1000000001", liveId, &lms), 0);  // no channel 9
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_LIVE_ID_FAIL);

    char url[QUORVA_TEXT_LEN] = {0};
    ASSERT_EQ(QUORVA_GetRtmpUrl(m_login, "QV1000000001-1-0", 2, url), 1);
    EXPECT_STREQ(url, "rtmp://127.0.0.1:1935/live/QV1000000001-1-0?type=2");

    unsigned int push = 0;
    ASSERT_EQ(QUORVA_GetPushStreamStatus(m_login, "QV1000000001-1-0", &push), 1);
    EXPECT_EQ(push, 1u);

    char requestId[QUORVA_TEXT_LEN] = {0};
    ASSERT_EQ(QUORVA_SetClientID("client-1"), 1);
    ASSERT_EQ(QUORVA_StartPullStream(m_login, "QV1000000001-1-0", "client-1", requestId), 1) << QUORVA_GetLastError();
    // The simulator chooses the id, so only its prefix can be checked; the later steps use the id
    // as returned.
    EXPECT_EQ(std::string(requestId).compare(0, 4, "req-"), 0);
    Json state = m_sim.state();
    // Points into the tree held by state, so it must not be used once state is assigned again
    // below.
    const cJSON* pull = Find(state.get(), "pulls", "requestId", requestId);
    ASSERT_NE(pull, nullptr);
    EXPECT_EQ(TextOf(pull, "clientId"), "client-1");

    // The keepalive call takes only a client id. The pulls it names come from this registration,
    // so it has to come first.
    ASSERT_EQ(QUORVA_AddKeepAlivePullStreamParam(m_login, requestId, "QV1000000001-1-0"), 1);
    unsigned int next = 0;
    ASSERT_EQ(QUORVA_KeepAlivePullStream(m_login, "client-1", &next), 1) << QUORVA_GetLastError();
    EXPECT_EQ(next, 30u);
    state = m_sim.state();
    EXPECT_EQ(TextOf(Find(state.get(), "pulls", "requestId", requestId), "keepalives"), "1");

    ASSERT_EQ(QUORVA_StopPullStream(m_login, "QV1000000001-1-0", requestId), 1) << QUORVA_GetLastError();
    EXPECT_EQ(pullCount(), 0);
    // Stopping removed the pull, so a second stop finds nothing and fails instead of passing
    // silently.
    EXPECT_EQ(QUORVA_StopPullStream(m_login, "QV1000000001-1-0", requestId), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NOT_FOUND);
}

// A pull lives only while keepalives arrive, in simulated time: the one kept alive outlives
// the one left alone once the clock has moved past the timeout.
TEST_F(MediaSimTest, PullWithoutKeepaliveExpires) {
    char kept[QUORVA_TEXT_LEN] = {0};
    char dropped[QUORVA_TEXT_LEN] = {0};
    ASSERT_EQ(QUORVA_StartPullStream(m_login, "QV1000000001-1-0", "c1", kept), 1);
    ASSERT_EQ(QUORVA_StartPullStream(m_login, "QV1000000001-1-1", "c2", dropped), 1);
    ASSERT_EQ(QUORVA_AddKeepAlivePullStreamParam(m_login, kept, "QV1000000001-1-0"), 1);
    // Each round moves the clock first and then renews, so the kept pull is never more than 40
    // seconds past its last sign of life, while the dropped one reaches 80. A single step of 80
    // would end both.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(m_sim.admin("POST", "/_sim/clock", R"({"advance":40})").status, 200);
        unsigned int next = 0;
        ASSERT_EQ(QUORVA_KeepAlivePullStream(m_login, "c1", &next), 1);
    }
    Json state = m_sim.state();
    EXPECT_NE(Find(state.get(), "pulls", "requestId", kept), nullptr);
    EXPECT_EQ(Find(state.get(), "pulls", "requestId", dropped), nullptr);
    // The clock started at 1700000000 and moved by 2 x 40. The exact match shows that real time
    // spent in the test is not added.
    EXPECT_EQ(TextOf(state.get(), "clock"), "1700000080");
}

// A keepalive naming a pull the cloud does not hold, never opened or expired on the simulated
// clock, is refused as the cloud refuses it: the call fails with 108, the delay untouched.
TEST_F(MediaSimTest, KeepaliveOfAnUnknownOrEndedPullIsRefused) {
    // Registering succeeds for an id that was never opened; only the keepalive itself brings the
    // refusal.
    ASSERT_EQ(QUORVA_AddKeepAlivePullStreamParam(m_login, "req-never-opened", "QV1000000001-1-0"), 1);
    // A value the simulator would not send (it answers 30), so an overwritten delay would show.
    unsigned int next = 7;
    EXPECT_EQ(QUORVA_KeepAlivePullStream(m_login, "c1", &next), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_KEEPALIVE_FAIL);
    EXPECT_EQ(next, 7u);
    // The journal holds the cloud's own result, 15, while the library reports its general
    // keepalive error for it.
    EXPECT_EQ(TextOf(LastJournalLine(m_sim).get(), "result"), "15");
    // Takes the unknown id off the list, so the keepalives below name only the pull opened next.
    ASSERT_EQ(QUORVA_CleanKeepAlivePullStreamParam(m_login), 1);

    char pull[QUORVA_TEXT_LEN] = {0};
    ASSERT_EQ(QUORVA_StartPullStream(m_login, "QV1000000001-1-0", "c1", pull), 1);
    ASSERT_EQ(QUORVA_AddKeepAlivePullStreamParam(m_login, pull, "QV1000000001-1-0"), 1);
    EXPECT_EQ(QUORVA_KeepAlivePullStream(m_login, "c1", &next), 1);
    EXPECT_EQ(next, 30u);
    EXPECT_EQ(QUORVA_KeepAlivePullStream(m_login, "another-client", &next), 0);  // not that client's
    // One second past a minute since the last accepted keepalive, which is enough to end the pull.
    ASSERT_EQ(m_sim.admin("POST", "/_sim/clock", R"({"advance":61})").status, 200);
    // Set back because the accepted keepalive had written 30.
    next = 7;
    EXPECT_EQ(QUORVA_KeepAlivePullStream(m_login, "c1", &next), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_KEEPALIVE_FAIL);
    EXPECT_EQ(next, 7u);
}

// Checks the list of recorded blocks first, then playlists cut from the second block, and last a
// window without recordings.
TEST_F(MediaSimTest, RecordingBlocksAndPlaylist) {
    QUORVA_FIND_VIDEO_TIME_COND_S cond{1, 1699990000, 1700000000};
    void* find = QUORVA_FindVideoTimeList(m_login, &cond, "QV1000000001");
    ASSERT_NE(find, nullptr) << QUORVA_GetLastError();
    std::vector<double> begins;
    QUORVA_VIDEO_TIME_BLOCK_S block{};
    while (QUORVA_FindNextVideoTime(find, &block) == 1) begins.push_back(block.dBeginTime);
    QUORVA_FindCloseVideoTimeList(find);
    EXPECT_EQ(begins, (std::vector<double>{1699990000, 1699997200}));

    char text[4096] = {0};
    QUORVA_VIDEO_M3U8_INFO_S info{};
    // The caller owns the buffer and states its size. The same info and text serve the later
    // calls, so each playlist is copied to a string before the next call overwrites it.
    info.dwM3u8Size = sizeof(text);
    info.pszM3u8 = text;
    QUORVA_FIND_VIDEO_TIME_COND_S window{1, 1699997200, 1699997230};
    ASSERT_EQ(QUORVA_GetVideoM3u8Info(m_login, &window, "QV1000000001", &info), 1) << QUORVA_GetLastError();
    // The times returned are those of the whole recorded block, 1699997200 to 1699998000, not of
    // the 30 seconds asked for.
    EXPECT_EQ(info.dObjBeginTime, 1699997200);
    EXPECT_EQ(info.dObjEndTime, 1699998000);
    const std::string m3u8 = text;
    EXPECT_EQ(m3u8.compare(0, 7, "#EXTM3U"), 0);
    // Segments are named by their begin: the window ending at 1699997230 has its last one at
    // 1699997220.
    EXPECT_NE(m3u8.find("/media/QV1000000001/1/1699997220.ts"), std::string::npos);
    EXPECT_NE(m3u8.find("#EXT-X-ENDLIST"), std::string::npos);

    // Segments lie on a ten-second grid from the recording's begin, whatever the window: a
    // window from mid-segment lists the segments it overlaps, whole.
    QUORVA_FIND_VIDEO_TIME_COND_S midway{1, 1699997205.5, 1699997211};
    ASSERT_EQ(QUORVA_GetVideoM3u8Info(m_login, &midway, "QV1000000001", &info), 1) << QUORVA_GetLastError();
    const std::string aligned = text;
    const std::string media = "/media/QV1000000001/1/";
    // The window begins at 1699997205.5, inside the segment that runs from 1699997200 to
    // 1699997210, so that one is listed with its full ten seconds, given as 10.000 and as d=10000.
    EXPECT_NE(aligned.find("#EXTINF:10.000,\n" + m_sim.url() + media + "1699997200.ts?d=10000\n"), std::string::npos)
        << aligned;
    // The end, 1699997211, falls in the segment from 1699997210. The end mark right after it shows
    // that no further segment follows.
    EXPECT_NE(aligned.find("#EXTINF:10.000,\n" + m_sim.url() + media + "1699997210.ts?d=10000\n#EXT-X-ENDLIST"),
              std::string::npos)
        << aligned;

    QUORVA_FIND_VIDEO_TIME_COND_S empty{2, 1600000000, 1600000100};
    // With nothing recorded in the window the call fails; it does not return an empty playlist.
    EXPECT_EQ(QUORVA_GetVideoM3u8Info(m_login, &empty, "QV1000000001", &info), 0);
}

}  // namespace
}  // namespace simtest
