// Live streams: live IDs, RTMP addresses, pull requests with their keepalive, and the push
// status. A live ID names its device, channel and stream: "<sn>-<channel>-<stream>".
#include <algorithm>
#include <cstdlib>
#include <string>

#include "Media.h"
#include "Model.h"

namespace cloudsim {

namespace {

// Null when the device has no such channel or no channel list. Callers pass the result of atoll,
// so text that is no number asks for channel 0.
cJSON* FindChannel(cJSON* device, long long id) {
    cJSON* channel = nullptr;
    cJSON_ArrayForEach(channel, cJSON_GetObjectItemCaseSensitive(device, "channels")) {
        if (Int(channel, "id") == id) return channel;
    }
    return nullptr;
}

// The device behind a live ID the caller may use, or null.
cJSON* LiveDevice(Call& call, const std::string& liveId) {
    // Split from the right, because a serial number may itself hold dashes: "AB-12-3-1" is device
    // "AB-12", channel 3, stream 1. A dash at position 0 is ruled out first, since last - 1 would
    // then wrap around and search the whole text.
    const size_t last = liveId.rfind('-');
    const size_t mid = last == std::string::npos || last == 0 ? std::string::npos : liveId.rfind('-', last - 1);
    if (mid == std::string::npos) return nullptr;
    // The stream part is not checked, so any stream of an existing channel is accepted. An unknown
    // device, an unseen one and a missing channel all end as null.
    cJSON* device = FindDeviceBySn(call.state, liveId.substr(0, mid));
    if (device == nullptr || !Sees(call.state, device, call.userName)) return nullptr;
    return FindChannel(device, std::atoll(liveId.substr(mid + 1, last - mid - 1).c_str())) != nullptr ? device
                                                                                                      : nullptr;
}

HttpResponse LiveId(Call& call) {
    cJSON* device = SeenDevice(call);
    if (device == nullptr) return Refuse(call, kResultUnknownDevice, "no device " + call.params["sn"]);
    const long long cid = std::atoll(call.query["CID"].c_str());
    if (FindChannel(device, cid) == nullptr)
        return Refuse(call, kResultUnknownDevice,
                      "device " + call.params["sn"] + " has no channel " + call.query["CID"]);
    // Built from the parsed numbers, not the query text: "CID=01" and "SID=2" on device "AB12"
    // give "AB12-1-2". A missing "SID" reads as empty text and gives stream 0.
    const std::string id =
        Text(device, "sn") + "-" + std::to_string(cid) + "-" + std::to_string(std::atoll(call.query["SID"].c_str()));
    const cJSON* live = cJSON_GetObjectItemCaseSensitive(device, "live");
    return Ok(call, Obj().str("LiveID", id).num("LMS", static_cast<double>(Int(live, "mode", 1))).release());
}

HttpResponse PullAddress(Call& call) {
    if (LiveDevice(call, call.params["id"]) == nullptr)
        return Refuse(call, kResultUnknownDevice, "no live ID " + call.params["id"]);
    // The default covers only an absent "Type"; an empty one is passed on as it is.
    const std::string type = call.query.count("Type") != 0 ? call.query["Type"] : "0";
    return Ok(call, Obj()
                        .str("Addr", RtmpBase(call.sim) + "/live/" + PercentEncode(call.params["id"]) + "?type=" + type)
                        .release());
}

HttpResponse PullStart(Call& call) {
    // All refusals come before the pull is added, so a refused start leaves the list of pulls as
    // it was.
    if (LiveDevice(call, call.params["id"]) == nullptr)
        return Refuse(call, kResultUnknownDevice, "no live ID " + call.params["id"]);
    if (Int(call.body, "Status") != 1) return Refuse(call, kResultFail, "a pull starts with \"Status\" 1");
    // Each live ID fed runs an encoder: a few at once, so pulls of made-up stream numbers cannot
    // take the machine's cores.
    Media* media = call.sim.media();
    // Without a media server there is no feed to run, so no cap applies. A further pull of a live
    // ID already being fed passes even at the cap.
    if (media != nullptr && !media->admitsFeed(call.params["id"]))
        return HttpError(call, 503,
                         "live feeds at their cap (--max-live-feeds " + std::to_string(media->maxLiveFeeds()) +
                             "): stop a pull first");
    const std::string requestId = call.sim.token("req-", 16);
    // The members stored here are what later calls are matched against: PullStop compares the
    // request ID, live ID and user, Keepalive the request ID and client ID.
    cJSON_AddItemToArray(ArrayOf(call.state, "pulls"), Obj()
                                                           .str("requestId", requestId)
                                                           .str("liveId", call.params["id"])
                                                           .str("clientId", Text(call.body, "ClientID"))
                                                           .str("user", call.userName)
                                                           .num("keepalives", 0)
                                                           .release());
    // The same call a keepalive makes, so the timeout runs from the start until the first
    // keepalive.
    call.sim.keepPull(requestId);
    return Ok(call, Obj().str("RequestID", requestId).release());
}

HttpResponse PullStop(Call& call) {
    if (Int(call.body, "Status") != 3) return Refuse(call, kResultFail, "a pull stops with \"Status\" 3");
    cJSON* pulls = ArrayOf(call.state, "pulls");
    // Walked by index because the deletion needs one. The function returns right after it, as the
    // pull pointer is then dangling and later entries have moved down. A second stop of the same
    // pull finds nothing and is refused.
    for (int i = 0; i < cJSON_GetArraySize(pulls); ++i) {
        const cJSON* pull = cJSON_GetArrayItem(pulls, i);
        if (Text(pull, "requestId") == Text(call.body, "RequestID") && Text(pull, "liveId") == call.params["id"] &&
            Text(pull, "user") == call.userName) {
            cJSON_DeleteItemFromArray(pulls, i);
            return Ok(call);
        }
    }
    return Refuse(call, kResultUnknownDevice, "no pull " + Text(call.body, "RequestID") + " on " + call.params["id"]);
}

HttpResponse PushStatus(Call& call) {
    cJSON* device = LiveDevice(call, call.params["id"]);
    if (device == nullptr) return Refuse(call, kResultUnknownDevice, "no live ID " + call.params["id"]);
    const cJSON* live = cJSON_GetObjectItemCaseSensitive(device, "live");
    // An offline device reports 0 whatever "pushStatus" the state holds; an online one reports 1
    // unless the state says otherwise.
    const long long status = Flag(device, "online") ? Int(live, "pushStatus", 1) : 0;
    return Ok(call, Obj().num("Status", static_cast<double>(status)).release());
}

// Each listed request ID of the client lives one more timeout; "ND" tells when to call again.
// An ID that is no open pull of the client (never started, stopped, or expired on the
// simulated clock) is refused as a stop of it is: result 15 naming it. The open ones listed
// beside it are kept alive all the same.
HttpResponse Keepalive(Call& call) {
    const cJSON* ids = cJSON_GetObjectItemCaseSensitive(call.body, "RIL");
    if (!cJSON_IsArray(ids)) return HttpError(call, 400, "a keepalive carries the array \"RIL\"");
    std::string unknown;
    const cJSON* id = nullptr;
    cJSON_ArrayForEach(id, ids) {
        // An entry that is no string is never looked up; its JSON text only serves to name it in
        // the refusal, so ["req-a", 7] reports 7.
        const std::string text = cJSON_IsString(id) ? id->valuestring : PrintJson(id);
        cJSON* pull = cJSON_IsString(id) ? FindByText(ArrayOf(call.state, "pulls"), "requestId", text) : nullptr;
        // The client in the path must be the "ClientID" given when the pull started; another
        // client's pull is reported like an unknown one.
        if (pull == nullptr || Text(pull, "clientId") != call.params["client"]) {
            unknown += (unknown.empty() ? "" : ", ") + text;
            continue;
        }
        SetInt(pull, "keepalives", Int(pull, "keepalives") + 1);
        call.sim.keepPull(text);
    }
    if (!unknown.empty())
        return Refuse(call, kResultUnknownDevice, "no open pull " + unknown + " of client " + call.params["client"]);
    // Half the timeout leaves room for a late call before the pull expires: 60 gives 30. The lower
    // bound matters for a timeout of 0 or 1, where the division gives 0 and would tell the client
    // to call again at once. An empty "RIL" also gets this reply.
    return Ok(call, Obj().num("ND", static_cast<double>(std::max(1LL, call.sim.pullTimeout() / 2))).release());
}

}  // namespace

// Start and stop share one path and differ only in the method. The names after the colons are the
// keys the handlers read from call.params, so renaming one here means changing its handler too.
Family LiveFamily() {
    return {{
                {"GET", "/KEVO/V1.0/Device/:sn/LiveID", Auth::Basic, LiveId},
                {"GET", "/KEVO/V1.0/Live/:id/Pull/Addr", Auth::Basic, PullAddress},
                {"POST", "/KEVO/V1.0/Live/:id/Pull/Status", Auth::Basic, PullStart},
                {"PUT", "/KEVO/V1.0/Live/:id/Pull/Status", Auth::Basic, PullStop},
                {"GET", "/KEVO/V1.0/Live/:id/Push/Status", Auth::Basic, PushStatus},
                {"PUT", "/KEVO/V1.0/Live/:client/Pull/Keepalive", Auth::Basic, Keepalive},
            },
            {}};
}

}  // namespace cloudsim
