// Cloud recordings: the time blocks of a channel and the M3U8 playlist of a window.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Model.h"

namespace cloudsim {

namespace {

constexpr size_t kMaxSegments = 720;

struct Window {
    long long channel;
    double begin;
    double end;
};

// A missing or unreadable parameter counts as 0. Without ET the window ends at 0, so recordings
// that begin at 0 or later do not overlap it.
Window WindowOf(Call& call) {
    return {std::atoll(call.query["CID"].c_str()), std::strtod(call.query["BT"].c_str(), nullptr),
            std::strtod(call.query["ET"].c_str(), nullptr)};
}

// The recordings of the window's channel that overlap it.
std::vector<const cJSON*> Overlapping(cJSON* device, const Window& w) {
    std::vector<const cJSON*> out;
    const cJSON* rec = nullptr;
    cJSON_ArrayForEach(rec, cJSON_GetObjectItemCaseSensitive(device, "recordings")) {
        // Both comparisons are strict, so touching is not overlapping: a recording from 100 to 200
        // is left out of a window that begins at 200.
        if (Int(rec, "channel") == w.channel && Real(rec, "end") > w.begin && Real(rec, "begin") < w.end)
            out.push_back(rec);
    }
    return out;
}

HttpResponse TimeBlocks(Call& call) {
    cJSON* device = SeenDevice(call);
    if (device == nullptr) return Refuse(call, kResultUnknownDevice, "no device " + call.params["sn"]);
    cJSON* blocks = cJSON_CreateArray();
    // Each block carries the recording's full times, not clipped to the window.
    for (const cJSON* rec : Overlapping(device, WindowOf(call)))
        cJSON_AddItemToArray(blocks, Obj().num("BT", Real(rec, "begin")).num("ET", Real(rec, "end")).release());
    return Ok(call, blocks);
}

// A playlist of the segments of the first recording in the window that overlap it (the
// segment grid: see RecordingSegments).
HttpResponse Playlist(Call& call) {
    cJSON* device = SeenDevice(call);
    if (device == nullptr) return Refuse(call, kResultUnknownDevice, "no device " + call.params["sn"]);
    const Window w = WindowOf(call);
    const std::vector<const cJSON*> recs = Overlapping(device, w);
    if (recs.empty()) return Ok(call, cJSON_CreateObject());
    const cJSON* rec = recs.front();
    std::string m3u8 = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n";
    for (const Segment& s : RecordingSegments(rec, w.begin, w.end, kMaxSegments)) {
        char line[64];
        std::snprintf(line, sizeof(line), "#EXTINF:%.3f,\n", static_cast<double>(s.ms) / 1000);
        m3u8 += line;
        // "d": the segment's length in milliseconds, so the media server makes it as listed.
        m3u8 += call.sim.baseUrl() + "/media/" + PercentEncode(Text(device, "sn")) + "/" + std::to_string(w.channel) +
                "/" + std::to_string(s.named) + ".ts?d=" + std::to_string(s.ms) + "\n";
    }
    m3u8 += "#EXT-X-ENDLIST\n";
    return Ok(call, Obj()
                        .num("OBT", Real(rec, "begin"))
                        .num("OET", Real(rec, "end"))
                        .num("Expire", Real(rec, "expire", static_cast<double>(call.sim.nowSeconds() + 3600)))
                        .str("M3u8", m3u8)
                        .release());
}

}  // namespace

Family VideoFamily() {
    return {{
                {"GET", "/KEVO/V1.0/device/:sn/ObjectTimeInfo", Auth::Basic, TimeBlocks},
                {"GET", "/KEVO/V1.0/Device/:sn/StreamObjectInfo", Auth::Basic, Playlist},
            },
            {}};
}

}  // namespace cloudsim
