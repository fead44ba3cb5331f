// Device shares, share records and channel shares through the library against the
// simulator; changes checked in /_sim/state.
#include "SimFixture.h"

namespace simtest {
namespace {

// Makes, lists and ends shares as alice, then checks the result at three levels: the call's return
// value, the result code of the single target, and the shares left in the simulator's state. A
// call that handles several targets can succeed while some of them are refused, so the return
// value alone proves little. Cases start from the simulator's initial data, in which alice-nvr-1
// is already shared with bob, and share nothing with one another.
class ShareSimTest : public AliceSimTest {
protected:
    // Targets of the whole-device shares of `device` in the state.
    std::vector<std::string> sharedWith(const std::string& device) {
        std::vector<std::string> out;
        Json state = m_sim.state();
        const cJSON* s = nullptr;
        cJSON_ArrayForEach(s, cJSON_GetObjectItemCaseSensitive(state.get(), "shares")) {
            // A share of a single channel carries a channel value and is left out. TextOf gives
            // empty text for a missing member, so a share without one counts as a whole-device
            // share.
            if (TextOf(s, "device") == device && TextOf(s, "channel").empty()) out.push_back(TextOf(s, "target"));
        }
        return out;
    }
};

TEST_F(ShareSimTest, StartListAndStopDeviceShares) {
    // One target that works, one unknown user and the owner herself: the call returns 1 and the
    // two refusals show only in their own dwResult.
    QUORVA_SHARE_TARGET_S targets[3]{};
    Put(targets[0].szTargetName, "carol");
    Put(targets[1].szTargetName, "nobody");
    Put(targets[2].szTargetName, "alice");
    QUORVA_DEV_SHARE_CFG_S cfg{};
    Put(cfg.szDevUserName, "alice-cam-2");
    cfg.dwSize = 3;
    cfg.pstShareTarget = targets;
    ASSERT_EQ(QUORVA_StartDeviceShare(m_login, &cfg), 1) << QUORVA_GetLastError();
    EXPECT_EQ(targets[0].dwResult, 0u);
    EXPECT_EQ(targets[1].dwResult, QUORVA_ERR_CLOUD_RESULT_15);
    EXPECT_EQ(targets[2].dwResult, QUORVA_ERR_CLOUD_RESULT_18);
    EXPECT_EQ(sharedWith("alice-cam-2"), (std::vector<std::string>{"carol"}));

    QUORVA_SHARE_USER_S users[4]{};
    QUORVA_DEV_SHARE_INFO_S info{};
    // The count goes both ways: it offers room for 4 users on the way in and holds the number of
    // users, here 1, on the way out.
    info.dwShareUserNum = 4;
    info.pstShareUser = users;
    ASSERT_EQ(QUORVA_GetDevShareInfoByName(m_login, "alice-nvr-1", &info), 1) << QUORVA_GetLastError();
    EXPECT_EQ(info.dwShareFlag, 1u);
    ASSERT_EQ(info.dwShareUserNum, 1u);
    EXPECT_STREQ(users[0].szShareUser, "bob");

    void* find = QUORVA_FindDevShareList(m_login);
    ASSERT_NE(find, nullptr);
    std::vector<std::string> listed;
    QUORVA_DEV_SHARE_INFO_S entry{};
    QUORVA_SHARE_USER_S one[1]{};
    entry.dwShareUserNum = 1;
    entry.pstShareUser = one;
    while (QUORVA_FindNextDevShareInfo(find, &entry) == 1) {
        // The names are copied into a string at once, because the next read writes into the same
        // entry and user buffer.
        listed.push_back(std::string(entry.szDevUserName) + ":" + one[0].szShareUser);
        // The read may have changed the count, so the room for one user is offered again before
        // the next one.
        entry.dwShareUserNum = 1;
    }
    QUORVA_FindCloseDevShareList(find);
    EXPECT_EQ(listed, (std::vector<std::string>{"alice-nvr-1:bob", "alice-cam-2:carol"}));

    ASSERT_EQ(QUORVA_StopDeviceShare(m_login, "alice-cam-2", 1, "carol"), 1) << QUORVA_GetLastError();
    EXPECT_TRUE(sharedWith("alice-cam-2").empty());
    // Stopping a share that is gone fails the whole call, unlike the batch form, which reports
    // such a target in its own result.
    EXPECT_EQ(QUORVA_StopDeviceShare(m_login, "alice-cam-2", 1, "carol"), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_CLOUD_RESULT_15);
}

TEST_F(ShareSimTest, BatchStopGivesAResultPerTarget) {
    QUORVA_SHARE_TARGET_S nvrTargets[2]{};
    Put(nvrTargets[0].szTargetName, "bob");
    Put(nvrTargets[1].szTargetName, "carol");  // never shared
    QUORVA_SHARE_TARGET_S bobTargets[1]{};
    Put(bobTargets[0].szTargetName, "alice");
    QUORVA_BATCH_DEV_SHARE_ITEM_S items[2]{};
    Put(items[0].szDevUserName, "alice-nvr-1");
    items[0].dwTargetNum = 2;
    items[0].pstShareTarget = nvrTargets;
    Put(items[1].szDevUserName, "bob-cam-1");
    items[1].dwTargetNum = 1;
    items[1].pstShareTarget = bobTargets;
    // The 2 is the number of items, and each item brings its own target array and count.
    QUORVA_BATCH_DEV_SHARE_LIST_S list{1, 2, items};
    ASSERT_EQ(QUORVA_StopBatchCloudDevShare(m_login, &list), 1) << QUORVA_GetLastError();
    // Zero is also the value the array started with, so the check of the state below is what
    // proves that bob's share was removed.
    EXPECT_EQ(nvrTargets[0].dwResult, 0u);
    EXPECT_EQ(nvrTargets[1].dwResult, QUORVA_ERR_CLOUD_RESULT_15);
    // This device is bob's and not alice's; its refusal must not stop the other item from being
    // handled.
    EXPECT_EQ(bobTargets[0].dwResult, QUORVA_ERR_CLOUD_RESULT_15);
    EXPECT_TRUE(sharedWith("alice-nvr-1").empty());
}

TEST_F(ShareSimTest, RecordsFollowTheShares) {
    void* find = QUORVA_FindCloudShareRecordList(m_login);
    ASSERT_NE(find, nullptr) << QUORVA_GetLastError();
    QUORVA_SHARE_RECORD_S rec{};
    ASSERT_EQ(QUORVA_FindNextCloudShareRecordInfo(find, &rec), 1);
    EXPECT_STREQ(rec.szDevUserName, "alice-nvr-1");
    EXPECT_STREQ(rec.szStu, "bob");
    EXPECT_STREQ(rec.szStm, "2023-11-14 10:00:00");
    QUORVA_FindCloseCloudShareRecordList(find);

    QUORVA_DEV_SHARE_RECORD_INFO_S dev{};
    // Besides the handle, the call fills dev with the device's name and record count; the records
    // themselves come from the find-next call.
    find = QUORVA_FindCloudDevShareRecordList(m_login, "alice-nvr-1", &dev);
    ASSERT_NE(find, nullptr) << QUORVA_GetLastError();
    EXPECT_EQ(dev.dwRecordNum, 1u);
    EXPECT_STREQ(dev.szDevName, "Front office NVR");
    QUORVA_DEV_SHARE_RECORD_S one{};
    ASSERT_EQ(QUORVA_FindNextCloudDevShareRecordInfo(find, &one), 1);
    EXPECT_STREQ(one.szStu, "bob");
    QUORVA_FindCloseCloudDevShareRecordList(find);

    // The form without a login, and a device nobody shared.
    find = QUORVA_FindCloudDevShareRecordListByDynamic(m_sim.url().c_str(), "alice", "alice-pass", "alice-nvr-1", &dev);
    ASSERT_NE(find, nullptr) << QUORVA_GetLastError();
    QUORVA_FindCloseCloudDevShareRecordList(find);
    // No records means a null handle, not an empty list, so there is nothing to close.
    EXPECT_EQ(QUORVA_FindCloudDevShareRecordList(m_login, "alice-cam-2", &dev), nullptr);
}

TEST_F(ShareSimTest, ChannelSharesAreSetRefusedAndCancelled) {
    QUORVA_DEV_CHANNEL_SHARE_S share{};
    Put(share.szDevUserName, "alice-nvr-1");
    Put(share.szSt, "carol");
    Put(share.szCh, "2");
    Put(share.szChn, "Car park");
    // The account goes into the structure because the form without a login handle, used further
    // down, takes the same structure.
    Put(share.szUserName, "alice");
    Put(share.szPasswd, "alice-pass");
    QUORVA_CHANNEL_SHARE_RESPONSE_S resp{};
    ASSERT_EQ(QUORVA_SetDevChannelShare(m_login, &share, &resp), 1) << QUORVA_GetLastError();
    Json state = m_sim.state();
    const cJSON* s = Find(state.get(), "shares", "channel", "2");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(TextOf(s, "target"), "carol");

    Put(share.szSt, "nobody");
    EXPECT_EQ(QUORVA_SetDevChannelShareByDynamic(m_sim.url().c_str(), &share, &resp), 0);
    // The last error is only a general failure here. The reason comes back as text in the
    // response: "15", the result that an unknown target also gets in a device share.
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_SYSTEM_FAIL);
    EXPECT_STREQ(resp.szSu, "nobody");
    EXPECT_STREQ(resp.szFr, "15");

    QUORVA_DEV_CHANNEL_SHARE_CANCEL_S cancel{};
    Put(cancel.szOf, "true");
    Put(cancel.szDevUserName, "alice-nvr-1");
    Put(cancel.szCh, "2");
    Put(cancel.szSt, "carol");
    Put(cancel.szUserName, "alice");
    Put(cancel.szPasswd, "alice-pass");
    ASSERT_EQ(QUORVA_DeleteDevChannelShare(m_login, &cancel), 1) << QUORVA_GetLastError();
    state = m_sim.state();
    EXPECT_EQ(Find(state.get(), "shares", "channel", "2"), nullptr);
    // The share is already cancelled, so the form without a login must fail on it.
    EXPECT_EQ(QUORVA_DeleteDevChannelShareByDynamic(m_sim.url().c_str(), &cancel), 0);
}

TEST_F(ShareSimTest, SharedDeviceKeepsTheRecipientsOwnName) {
    // Both logins are open at once on the same simulator, so the two views of one device can be
    // compared.
    void* bob = login("bob", "bob-pass");
    ASSERT_NE(bob, nullptr);
    ASSERT_EQ(QUORVA_ModifyShareDevName(bob, "alice-nvr-1", "Alice's office"), 1) << QUORVA_GetLastError();
    QUORVA_CLOUD_DEV_INFO_S dev{};
    ASSERT_EQ(QUORVA_GetDevInfoByName(bob, "alice-nvr-1", &dev), 1);
    EXPECT_STREQ(dev.szDevName, "Alice's office");
    // Alice's own view must keep the first name, which shows that the rename was stored for bob
    // alone.
    ASSERT_EQ(QUORVA_GetDevInfoByName(m_login, "alice-nvr-1", &dev), 1);
    EXPECT_STREQ(dev.szDevName, "Front office NVR");
}

}  // namespace
}  // namespace simtest
