// Read-only device queries: channel lists, the account's population and a device's
// distribution configuration.
#include "Model.h"

namespace cloudsim {

namespace {

// Nests the device's channels in "CL" and each channel's streams in "SL". A missing array is
// walked zero times, so it comes out as an empty list and not as an error.
HttpResponse ChannelList(Call& call) {
    cJSON* device = SeenDevice(call);
    // The same refusal serves an unknown device and one hidden from the caller, so the reply does
    // not tell which it was.
    if (device == nullptr) return Refuse(call, kResultUnknownDevice, "no device " + call.params["sn"]);
    cJSON* list = cJSON_CreateArray();
    const cJSON* channel = nullptr;
    cJSON_ArrayForEach(channel, cJSON_GetObjectItemCaseSensitive(device, "channels")) {
        // A new array for each channel, because "SL" takes ownership of it below; sharing one
        // between channels would free it twice.
        cJSON* streams = cJSON_CreateArray();
        const cJSON* stream = nullptr;
        cJSON_ArrayForEach(stream, cJSON_GetObjectItemCaseSensitive(channel, "streams")) {
            cJSON_AddItemToArray(streams, Obj()
                                              .num("SID", static_cast<double>(Int(stream, "id")))
                                              .num("H", static_cast<double>(Int(stream, "height")))
                                              .num("W", static_cast<double>(Int(stream, "width")))
                                              .num("BR", static_cast<double>(Int(stream, "bitRate")))
                                              .num("FR", static_cast<double>(Int(stream, "frameRate")))
                                              .release());
        }
        // "CS" travels as 1 or 0, not as a JSON boolean, and a channel without "online" counts as
        // 0.
        cJSON_AddItemToArray(list, Obj()
                                       .num("CID", static_cast<double>(Int(channel, "id")))
                                       .str("CSN", Text(channel, "sn"))
                                       .num("CS", Flag(channel, "online") ? 1 : 0)
                                       .str("CN", Text(channel, "name"))
                                       .item("SL", streams)
                                       .release());
    }
    return Ok(call, Obj().item("CL", list).release());
}

// Counts devices shared with the caller as well as owned ones. Three visible devices with one
// online give "q" 3 and "olq" 1.
HttpResponse Population(Call& call) {
    long long total = 0;
    long long online = 0;
    for (const cJSON* device : VisibleDevices(call.state, call.userName)) {
        ++total;
        if (Flag(device, "online")) ++online;
    }
    return Ok(call, Obj().num("q", static_cast<double>(total)).num("olq", static_cast<double>(online)).release());
}

HttpResponse Distribution(Call& call) {
    cJSON* device = SeenDevice(call);
    if (device == nullptr) return Refuse(call, kResultUnknownDevice, "no device " + call.params["sn"]);
    // Null when the device has no "distribution"; the readers then give 0 and "", so the reply
    // keeps its four members.
    const cJSON* d = cJSON_GetObjectItemCaseSensitive(device, "distribution");
    return Ok(call, Obj()
                        .num("EDF", static_cast<double>(Int(d, "edf")))
                        .num("DM", static_cast<double>(Int(d, "dm")))
                        .num("BL", static_cast<double>(Int(d, "bl")))
                        .str("DDC", Text(d, "ddc"))
                        .release());
}

}  // namespace

// The ":sn" segment supplies the params["sn"] that SeenDevice looks up, so renaming it here would
// break both device handlers. They read call.userName without authenticating, which is left to the
// Auth value of the route.
Family ChannelFamily() {
    return {{
                {"GET", "/KEVO/V1.0/Device/:sn/ChannelList", Auth::Basic, ChannelList},
                {"GET", "/v2/c", Auth::Basic, Population},
                {"GET", "/KEVO/V1.0/Device/:sn/DistributionConfig", Auth::Basic, Distribution},
            },
            {}};
}

}  // namespace cloudsim
