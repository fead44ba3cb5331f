// Device lists, lookups and editing, organisations, channels, population and distribution
// through the library against the simulator; changes checked in /_sim/state.
#include "SimFixture.h"

namespace simtest {
namespace {

class DeviceSimTest : public AliceSimTest {
protected:
    // A null handle becomes an empty list, so a failed query and an account without devices look
    // alike here; GetLastError tells them apart.
    std::vector<std::string> listNames() {
        void* find = QUORVA_FindCloudDevList(m_login);
        return find == nullptr ? std::vector<std::string>{} : DeviceNames(find);
    }
};

// The vector comparison fixes the order as well as the names. Bob's list then shows a shared
// device ahead of his own.
TEST_F(DeviceSimTest, FullListHoldsOwnAndSharedDevicesWithTheirFields) {
    EXPECT_EQ(listNames(), (std::vector<std::string>{"alice-nvr-1", "alice-cam-2"}));
    void* bob = login("bob", "bob-pass");
    ASSERT_NE(bob, nullptr);
    void* find = QUORVA_FindCloudDevList(bob);
    ASSERT_NE(find, nullptr);
    QUORVA_CLOUD_DEV_INFO_S dev{};
    ASSERT_EQ(QUORVA_FindNextDevInfo(find, &dev), 1);
    EXPECT_STREQ(dev.szDevUserName, "alice-nvr-1");  // shared by alice
    EXPECT_STREQ(dev.szDevName, "Front office NVR");
    EXPECT_STREQ(dev.szDevSN, "QV1000000001");
    EXPECT_EQ(dev.dwDevPort, 8000u);
    EXPECT_EQ(dev.dwOnline, 1u);
    EXPECT_EQ(dev.dwOrgID, 1u);
    ASSERT_EQ(QUORVA_FindNextDevInfo(find, &dev), 1);
    EXPECT_STREQ(dev.szDevUserName, "bob-cam-1");
    EXPECT_EQ(dev.dwOnline, 0u);
    QUORVA_FindCloseDevList(find);
}

// The start counts from 0. Alice has two devices, so start 1 with quantity 5 yields just the
// second, and the next fetch reports the end.
TEST_F(DeviceSimTest, PagedListTakesTheWindowAndTheQueryItems) {
    QUORVA_PAGE_FIND_COND_S cond{};
    cond.dwStart = 1;
    cond.dwQuantity = 5;
    void* find = QUORVA_FindCloudDevList_V30(m_login, &cond);
    ASSERT_NE(find, nullptr);
    QUORVA_CLOUD_DEV_INFO_S dev{};
    ASSERT_EQ(QUORVA_FindNextDevInfo_V30(find, &dev), 1);
    EXPECT_STREQ(dev.szDevName, "alice-cam-2");
    EXPECT_EQ(dev.dwDevID, 2u);
    EXPECT_EQ(QUORVA_FindNextDevInfo_V30(find, &dev), 0);
    QUORVA_FindCloseDevList_V30(find);

    // Organisation 1 only: the recorder.
    cond.dwStart = 0;
    // Only the first query item counts, as dwQueryNum says. The quantity of 5 from above still
    // applies.
    cond.dwQueryNum = 1;
    cond.astQueryItem[0].dwQueryType = 2;
    cond.astQueryItem[0].dwQueryData = 1;
    find = QUORVA_FindCloudDevList_V30(m_login, &cond);
    ASSERT_NE(find, nullptr);
    ASSERT_EQ(QUORVA_FindNextDevInfo_V30(find, &dev), 1);
    EXPECT_STREQ(dev.szDevName, "alice-nvr-1");
    EXPECT_EQ(QUORVA_FindNextDevInfo_V30(find, &dev), 0);
    QUORVA_FindCloseDevList_V30(find);

    // A window past the end is an empty page.
    cond.dwQueryNum = 0;
    cond.dwStart = 10;
    // An empty page comes back as a null handle with an error code, not as a handle without
    // entries, so there is nothing to close.
    EXPECT_EQ(QUORVA_FindCloudDevList_V30(m_login, &cond), nullptr);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NO_DATA);
}

TEST_F(DeviceSimTest, LookupsByNameAndRegisterCode) {
    QUORVA_CLOUD_DEV_INFO_S dev{};
    ASSERT_EQ(QUORVA_GetDevInfoByName(m_login, "alice-cam-2", &dev), 1);
    EXPECT_STREQ(dev.szDevSN, "QV1000000002");
    ASSERT_EQ(QUORVA_GetDevInfoByRegCode(m_login, "RC-9001", &dev), 1);  // not bound yet
    EXPECT_STREQ(dev.szDevUserName, "spare-cam");
    // A code bound to another account gives the same "no data" as an unknown name, while the
    // unbound code above is found.
    EXPECT_EQ(QUORVA_GetDevInfoByRegCode(m_login, "RC-2001", &dev), 0);  // bob's
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NO_DATA);
    // The slash and the space cannot go into a URL path unescaped; the lookup must still end as a
    // plain "no data".
    EXPECT_EQ(QUORVA_GetDevInfoByName(m_login, "no/such device", &dev), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_NO_DATA);
}

// The steps build on each other: the spare camera starts without an owner, is bound, renamed and
// released again, and the batch delete then works on the two devices left.
TEST_F(DeviceSimTest, AddRenameDeleteAndBatchDeleteStick) {
    QUORVA_CLOUD_DEV_BASE_S base{};
    // The register code selects the device and "Garage" is its display name; the device user name
    // stays "spare-cam", which the later calls use as the key.
    ASSERT_EQ(QUORVA_AddDevice(m_login, "RC-9001", "Garage", &base), 1) << QUORVA_GetLastError();
    EXPECT_STREQ(base.szDevUserName, "spare-cam");
    EXPECT_STREQ(base.szDevSN, "QV9000000001");
    EXPECT_EQ(listNames(), (std::vector<std::string>{"alice-nvr-1", "alice-cam-2", "spare-cam"}));

    ASSERT_EQ(QUORVA_ModifyDevName(m_login, "spare-cam", "Garage left"), 1) << QUORVA_GetLastError();
    // Reads the simulator's own state, so the rename is proved on the server and not only by the
    // library's return value.
    Json state = m_sim.state();
    EXPECT_EQ(TextOf(Find(state.get(), "devices", "name", "spare-cam"), "displayName"), "Garage left");
    EXPECT_EQ(TextOf(Find(state.get(), "devices", "name", "spare-cam"), "owner"), "alice");

    // Bound elsewhere, unknown code.
    EXPECT_EQ(QUORVA_AddDevice(m_login, "RC-2001", "x", &base), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_CLOUD_RESULT_18);
    EXPECT_EQ(QUORVA_AddDevice(m_login, "RC-0000", "x", &base), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_CLOUD_RESULT_15);

    ASSERT_EQ(QUORVA_DeleteDevice(m_login, "spare-cam"), 1) << QUORVA_GetLastError();
    EXPECT_EQ(listNames(), (std::vector<std::string>{"alice-nvr-1", "alice-cam-2"}));

    QUORVA_BATCH_DEV_ITEM_S items[2]{};
    Put(items[0].szDevUserName, "alice-cam-2");
    Put(items[1].szDevUserName, "bob-cam-1");
    // The batch holds a pointer to items, and the result of each entry is written back there.
    QUORVA_BATCH_DEV_LIST_S batch{2, items};
    // The call returns 1 although the second entry is refused. Success of the batch says nothing
    // about its entries, so each dwResult has to be checked.
    ASSERT_EQ(QUORVA_DeleteBatchCloudDevice(m_login, &batch), 1);
    EXPECT_EQ(items[0].dwResult, 0u);
    EXPECT_EQ(items[1].dwResult, QUORVA_ERR_CLOUD_RESULT_15);  // not alice's
    state = m_sim.state();
    // Deleting releases the device from its account: the owner text is empty afterwards, while
    // bob's camera keeps its owner.
    EXPECT_EQ(TextOf(Find(state.get(), "devices", "name", "alice-cam-2"), "owner"), "");
    EXPECT_EQ(TextOf(Find(state.get(), "devices", "name", "bob-cam-1"), "owner"), "bob");
}

// Follows one camera through the tree: into the new organisation 3, up to its parent 1, and out to
// 0 when the whole tree is deleted.
TEST_F(DeviceSimTest, OrganisationsAreAddedRenamedBoundAndDeleted) {
    unsigned int id = 0;
    ASSERT_EQ(QUORVA_AddCloudOrg(m_login, 1, "Lab", &id), 1) << QUORVA_GetLastError();
    // The sample already has two organisations, so the new one gets number 3.
    EXPECT_EQ(id, 3u);
    ASSERT_EQ(QUORVA_ModifyCloudOrg(m_login, id, "Lab 2"), 1);
    QUORVA_CLOUD_DEV_BASE_S bind{};
    // Only the serial number is filled in; it is enough to name the device.
    Put(bind.szDevSN, "QV1000000002");
    ASSERT_EQ(QUORVA_AddDeviceToOrg(m_login, &bind, id), 1) << QUORVA_GetLastError();

    void* find = QUORVA_FindCloudOrgList(m_login);
    ASSERT_NE(find, nullptr);
    std::vector<std::string> names;
    QUORVA_CLOUD_ORG_INFO_S org{};
    while (QUORVA_FindNextCloudOrgInfo(find, &org) == 1) names.push_back(org.szOrgName);
    QUORVA_FindCloseCloudOrgList(find);
    EXPECT_EQ(names, (std::vector<std::string>{"Head office", "Branch", "Lab 2"}));
    Json state = m_sim.state();
    EXPECT_EQ(TextOf(Find(state.get(), "devices", "sn", "QV1000000002"), "orgId"), "3");

    // Mode 0 moves the devices up to the parent; mode 1 takes the subtree.
    ASSERT_EQ(QUORVA_DeleteCloudOrg(m_login, id, 0), 1);
    state = m_sim.state();
    EXPECT_EQ(TextOf(Find(state.get(), "devices", "sn", "QV1000000002"), "orgId"), "1");
    // The recorder was in organisation 1 and falls back to 0, so deleting a subtree removes the
    // organisations but keeps their devices.
    ASSERT_EQ(QUORVA_DeleteCloudOrg(m_login, 1, 1), 1);
    state = m_sim.state();
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItemCaseSensitive(state.get(), "orgs")), 0);
    EXPECT_EQ(TextOf(Find(state.get(), "devices", "sn", "QV1000000001"), "orgId"), "0");
    // Organisation 2 was never named in a delete; it went with the subtree of 1, so renaming it
    // must fail.
    EXPECT_EQ(QUORVA_ModifyCloudOrg(m_login, 2, "gone"), 0);
    EXPECT_EQ(QUORVA_GetLastError(), QUORVA_ERR_FAIL);
}

TEST_F(DeviceSimTest, ChannelsPopulationAndDistribution) {
    // The login was made on "http://127.0.0.1:N": the channel list goes to the address the
    // login reply named.
    void* find = QUORVA_FindDeviceChlList(m_login, "QV1000000001");
    ASSERT_NE(find, nullptr) << QUORVA_GetLastError();
    QUORVA_CLOUD_DEV_CHL_INFO_S ch{};
    ASSERT_EQ(QUORVA_FindNextCloudDevChlInfo(find, &ch), 1);
    EXPECT_EQ(ch.dwChannelID, 1u);
    EXPECT_STREQ(ch.szChannelName, "Entrance");
    EXPECT_EQ(ch.dwChannelStatus, 1u);
    EXPECT_EQ(ch.astStreamInfo[0].dwWidth, 1920u);
    EXPECT_EQ(ch.astStreamInfo[1].dwBitRate, 512u);
    ASSERT_EQ(QUORVA_FindNextCloudDevChlInfo(find, &ch), 1);
    // The second channel is offline although its device is online; the two states are separate.
    EXPECT_EQ(ch.dwChannelStatus, 0u);
    QUORVA_FindCloseCloudDevChlList(find);

    QUORVA_CLOUD_DEV_POPUL_INFO_S pop{};
    ASSERT_EQ(QUORVA_GetDevPopulation(m_login, &pop), 1);
    EXPECT_EQ(pop.dwDevTotal, 2u);
    EXPECT_EQ(pop.dwDevOnline, 2u);
    // The admin path takes a serial number here. ASSERT is used because the next count depends on
    // it: 2 online less this one leaves 1.
    ASSERT_EQ(m_sim.admin("POST", "/_sim/devices/QV1000000002/offline").status, 200);
    ASSERT_EQ(QUORVA_GetDevPopulation(m_login, &pop), 1);
    EXPECT_EQ(pop.dwDevOnline, 1u);

    QUORVA_CLOUD_DISTRIBUTE_INFO_S dist{};
    ASSERT_EQ(QUORVA_GetDistributeInfo(m_login, "QV1000000001", &dist), 1);
    EXPECT_EQ(dist.dwEDF, 1u);
    EXPECT_EQ(dist.dwDM, 2u);
    EXPECT_STREQ(dist.szDDC, "eu-1");
    // Another account's device is refused, even with a valid serial number.
    EXPECT_EQ(QUORVA_GetDistributeInfo(m_login, "QV2000000001", &dist), 0);  // bob's
}

}  // namespace
}  // namespace simtest
