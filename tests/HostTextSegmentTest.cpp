// Every export that puts a host text into a URL path keeps it one segment, "." and ".." too:
// left as they are, libcurl (or any server) folds them out of the path and the request goes to
// the folder itself or its parent (GetDevInfoByName "..": GET /v2/ instead of /v2/m/..).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "QuorvaSDK.h"
#include "SdkFixture.h"

namespace {

// One row ties an export to the path its request must have. The call returns nothing, so an
// export's own result is not looked at: the test judges the request the fake cloud recorded.
struct SegmentCase {
    const char* pszExport;
    const char* pszPath;  // the expected path, "%s" for the encoded text
    // The url argument serves the one export that takes a server address instead of a login
    // handle. The other rows leave it unnamed.
    std::function<void(void* login, const std::string& url, const char* text)> call;
};

const QUORVA_FIND_VIDEO_TIME_COND_S kVideoCond{3, 100.0, 3600.0};

const SegmentCase kCases[] = {
    {"QUORVA_GetDevInfoByRegCode", "/v3/m/%s",
     [](void* h, const std::string&, const char* t) {
         QUORVA_CLOUD_DEV_INFO_S info{};
         QUORVA_GetDevInfoByRegCode(h, t, &info);
     }},
    {"QUORVA_GetDevInfoByName", "/v2/m/%s",
     [](void* h, const std::string&, const char* t) {
         QUORVA_CLOUD_DEV_INFO_S info{};
         QUORVA_GetDevInfoByName(h, t, &info);
     }},
    {"QUORVA_GetDevShareInfoByName", "/v2/m/%s",
     [](void* h, const std::string&, const char* t) {
         QUORVA_DEV_SHARE_INFO_S share{};
         QUORVA_GetDevShareInfoByName(h, t, &share);
     }},
    {"QUORVA_FindCloudDevShareRecordList", "/v4/p/%s",
     [](void* h, const std::string&, const char* t) {
         QUORVA_DEV_SHARE_RECORD_INFO_S info{};
         // The list export hands back a handle on success, which the row has to close again. A
         // null handle has nothing to close, and the request has gone out either way.
         if (void* find = QUORVA_FindCloudDevShareRecordList(h, t, &info))
             QUORVA_FindCloseCloudDevShareRecordList(find);
     }},
    {"QUORVA_FindCloudDevShareRecordListByDynamic", "/v4/p/%s",
     [](void*, const std::string& url, const char* t) {
         QUORVA_DEV_SHARE_RECORD_INFO_S info{};
         if (void* find = QUORVA_FindCloudDevShareRecordListByDynamic(url.c_str(), "dyn", "dpw", t, &info))
             QUORVA_FindCloseCloudDevShareRecordList(find);
     }},
    {"QUORVA_FindDeviceChlList", "/KEVO/V1.0/Device/%s/ChannelList",
     [](void* h, const std::string&, const char* t) {
         if (void* find = QUORVA_FindDeviceChlList(h, t)) QUORVA_FindCloseCloudDevChlList(find);
     }},
    {"QUORVA_GetDistributeInfo", "/KEVO/V1.0/Device/%s/DistributionConfig",
     [](void* h, const std::string&, const char* t) {
         QUORVA_CLOUD_DISTRIBUTE_INFO_S info{};
         QUORVA_GetDistributeInfo(h, t, &info);
     }},
    {"QUORVA_GetLiveID", "/KEVO/V1.0/Device/%s/LiveID",
     [](void* h, const std::string&, const char* t) {
         char szLive[QUORVA_TEXT_LEN];
         unsigned int dwMode = 0;
         QUORVA_GetLiveID(h, 1, 0, 0, 0, t, szLive, &dwMode);
     }},
    {"QUORVA_GetRtmpUrl", "/KEVO/V1.0/Live/%s/Pull/Addr",
     [](void* h, const std::string&, const char* t) {
         char szUrl[QUORVA_TEXT_LEN];
         QUORVA_GetRtmpUrl(h, t, 1, szUrl);
     }},
    {"QUORVA_StartPullStream", "/KEVO/V1.0/Live/%s/Pull/Status",
     [](void* h, const std::string&, const char* t) {
         char szRequest[QUORVA_TEXT_LEN];
         QUORVA_StartPullStream(h, t, "client", szRequest);
     }},
    {"QUORVA_GetPushStreamStatus", "/KEVO/V1.0/Live/%s/Push/Status",
     [](void* h, const std::string&, const char* t) {
         unsigned int dwStatus = 0;
         QUORVA_GetPushStreamStatus(h, t, &dwStatus);
     }},
    {"QUORVA_StopPullStream", "/KEVO/V1.0/Live/%s/Pull/Status",
     [](void* h, const std::string&, const char* t) { QUORVA_StopPullStream(h, t, "R1"); }},
    {"QUORVA_KeepAlivePullStream", "/KEVO/V1.0/Live/%s/Pull/Keepalive",
     [](void* h, const std::string&, const char* t) {
         // A keepalive on an empty registry sends no request, so the count check below would fail
         // without this entry. Adding R1 again for the next text is harmless, because a repeated
         // add succeeds and keeps the first entry.
         QUORVA_AddKeepAlivePullStreamParam(h, "R1", "L1");
         unsigned int dwDelay = 0;
         QUORVA_KeepAlivePullStream(h, t, &dwDelay);
     }},
    {"QUORVA_FindVideoTimeList", "/KEVO/V1.0/device/%s/ObjectTimeInfo",
     [](void* h, const std::string&, const char* t) {
         if (void* find = QUORVA_FindVideoTimeList(h, &kVideoCond, t)) QUORVA_FindCloseVideoTimeList(find);
     }},
    {"QUORVA_GetVideoM3u8Info", "/KEVO/V1.0/Device/%s/StreamObjectInfo",
     [](void* h, const std::string&, const char* t) {
         char szM3u8[64];
         QUORVA_VIDEO_M3U8_INFO_S info{};
         // The struct carries both the buffer and its size, and both are set before the call. The
         // buffer lives in this lambda, so info must not outlive it.
         info.dwM3u8Size = sizeof(szM3u8);
         info.pszM3u8 = szM3u8;
         QUORVA_GetVideoM3u8Info(h, &kVideoCond, t, &info);
     }},
    {"QUORVA_GetDeviceNatInfo", "/v2/m/%s",
     [](void* h, const std::string&, const char* t) {
         QUORVA_DEV_NAT_INFO_S nat{};
         QUORVA_GetDeviceNatInfo(h, t, 0, 0, &nat);
     }},
};

// Puts the encoded text in place of the "%s": "/v2/m/%s" with "%2E%2E" gives "/v2/m/%2E%2E". A
// pattern without "%s" would make replace throw std::out_of_range, so each row needs one.
std::string ExpectedPath(const char* pszPattern, const std::string& segment) {
    std::string path = pszPattern;
    path.replace(path.find("%s"), 2, segment);
    return path;
}

class HostTextSegmentTest : public qtest::LoginFixture {};

TEST_F(HostTextSegmentTest, DotNamesStayOneSegmentInEveryPath) {
    // The channel list puts "http://" in front of the login's address itself.
    void* chlLogin = loginTo(m_cloud.hostPort());
    ASSERT_NE(chlLogin, nullptr);
    const struct {
        const char* pszText;
        // Only a segment that is exactly "." or ".." has a special meaning, so only those get
        // their dots encoded. "..." is an ordinary name and stays. In "a/.." the encoded slash
        // already keeps the dots inside a longer segment.
        const char* pszSegment;
    } kTexts[] = {{".", "%2E"}, {"..", "%2E%2E"}, {"...", "..."}, {"a/..", "a%2F.."}};

    for (const SegmentCase& c : kCases) {
        // The export name is turned into a std::string so that the comparison looks at the
        // characters and not at two pointers.
        void* login = std::string(c.pszExport) == "QUORVA_FindDeviceChlList" ? chlLogin : m_login;
        for (const auto& t : kTexts) {
            SCOPED_TRACE(std::string(c.pszExport) + " with \"" + t.pszText + "\"");
            // Drops the requests of the previous round, so that the count of one below belongs to
            // this call alone.
            m_cloud.clear();
            c.call(login, m_cloud.url(), t.pszText);
            ASSERT_EQ(m_cloud.count(), 1u);
            // The recorded path is the raw one, with its escapes still in place. A decoded path
            // could not tell "a%2F.." from "a/..".
            EXPECT_EQ(m_cloud.last().path, ExpectedPath(c.pszPath, t.pszSegment));
        }
    }
    QUORVA_Logout(chlLogin);
}

}  // namespace
