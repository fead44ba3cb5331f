/*
 * Reads the JSON state for the calling user: which devices that user sees, what the reply elements
 * say about them, and how a recording splits into segments. Visibility comes from a device's
 * "owner" text and the state's "shares"; the other lookups go through Sees for it. Found devices
 * are pointers into the state tree, so a caller that edits one edits the state, while the element
 * builders hand out new trees. Both segment functions compute through GridSegment, so a name that
 * a playlist lists leads back to the same segment.
 */
#include "Model.h"

#include <algorithm>
#include <cmath>

#include "DeviceServices.h"

namespace cloudsim {

cJSON* FindDevice(cJSON* state, const std::string& name) { return FindByText(Devices(state), "name", name); }

cJSON* FindDeviceBySn(cJSON* state, const std::string& sn) { return FindByText(Devices(state), "sn", sn); }

// An empty user owns nothing; without that test a caller with no name would own each device whose
// "owner" is empty, as it is after a cancelled binding.
bool Owns(const cJSON* device, const std::string& user) { return !user.empty() && Text(device, "owner") == user; }

std::vector<std::string> ShareTargets(cJSON* state, const std::string& device) {
    std::vector<std::string> out;
    const cJSON* share = nullptr;
    cJSON_ArrayForEach(share, ArrayOf(state, "shares")) {
        // A share that names a channel covers less than the device, so it must not count here:
        // Sees would open the whole device to its target.
        if (Text(share, "device") == device && Text(share, "channel").empty()) out.push_back(Text(share, "target"));
    }
    return out;
}

bool Sees(cJSON* state, const cJSON* device, const std::string& user) {
    if (Owns(device, user)) return true;
    for (const std::string& target : ShareTargets(state, Text(device, "name"))) {
        if (target == user) return true;
    }
    return false;
}

// An unknown serial number and a device the caller may not see both give null, so a route answers
// the two alike.
cJSON* SeenDevice(Call& call) {
    cJSON* device = FindDeviceBySn(call.state, call.params["sn"]);
    return device != nullptr && Sees(call.state, device, call.userName) ? device : nullptr;
}

std::vector<cJSON*> VisibleDevices(cJSON* state, const std::string& user) {
    std::vector<cJSON*> out;
    cJSON* device = nullptr;
    cJSON_ArrayForEach(device, Devices(state)) {
        if (Sees(state, device, user)) out.push_back(device);
    }
    return out;
}

std::string TrueFalse(bool b) { return b ? "true" : "false"; }

namespace {

// The display name the user sees: a share may carry its own.
std::string DisplayName(Call& call, cJSON* device) {
    if (Owns(device, call.userName)) return Text(device, "displayName");
    const cJSON* share = nullptr;
    // The first matching share that carries a name wins; with none, the device's own name is used.
    cJSON_ArrayForEach(share, ArrayOf(call.state, "shares")) {
        if (Text(share, "device") == Text(device, "name") && Text(share, "target") == call.userName &&
            Has(share, "displayName"))
            return Text(share, "displayName");
    }
    return Text(device, "displayName");
}

// "sf" is "false" only for an owner who shares with nobody. An owner sharing with a and b gets
// "true" and "du" as "a;b"; a user it is shared with gets "true" and the owner's name in "so".
void AddShareMembers(Call& call, cJSON* device, Obj& o) {
    const std::vector<std::string> targets = ShareTargets(call.state, Text(device, "name"));
    const bool mine = Owns(device, call.userName);
    o.str("du", Join(targets, ';'))
        .str("sf", TrueFalse(!mine || !targets.empty()))
        .str("so", mine ? Text(device, "so") : Text(device, "owner"))
        .str("dt", std::to_string(Int(device, "time", call.sim.nowSeconds())));
}

}  // namespace

cJSON* ListElement(Call& call, cJSON* device) {
    Obj o;
    o.str("ip", Text(device, "ip"))
        .str("n", Text(device, "name"))
        .str("n2", DisplayName(call, device))
        .str("t", Text(device, "t"))
        .str("sn", Text(device, "sn"))
        .num("orgid", static_cast<double>(Int(device, "orgId")))
        .str("np", Text(device, "netPort"))
        .num("cm", static_cast<double>(Int(device, "cm")))
        .num("df", static_cast<double>(Int(device, "df")))
        .str("os", TrueFalse(Flag(device, "online")))
        .num("dvt", static_cast<double>(Int(device, "type")))
        .num("id", static_cast<double>(Int(device, "id")));
    AddShareMembers(call, device, o);
    return o.release();
}

// Starts from the list element and overwrites "np", which there is the device's own port, with the
// list of mapped ports.
cJSON* LookupElement(Call& call, cJSON* device) {
    cJSON* element = ListElement(call, device);
    const cJSON* nat = cJSON_GetObjectItemCaseSensitive(device, "nat");
    const ServicePorts live = call.sim.services().ports(Text(device, "sn"));
    // The three lists run in parallel: entry i of each describes the same port. With http 80
    // mapped to 0, rtsp 554 mapped to 40554 and a live http port of 18080, they become
    // "http;rtsp", "80;554" and "18080;40554".
    std::vector<std::string> names, locals, mapped;
    const cJSON* port = nullptr;
    cJSON_ArrayForEach(port, cJSON_GetObjectItemCaseSensitive(nat, "ports")) {
        const std::string name = Text(port, "name");
        long long natPort = Int(port, "nat");
        // A mapped port of 0 stands for the simulator's own service of that name.
        if (natPort == 0 && name == "http") natPort = live.http;
        // A 0 under any other name goes out as 0.
        if (natPort == 0 && name == "rtsp") natPort = live.rtsp;
        names.push_back(name);
        locals.push_back(std::to_string(Int(port, "local")));
        mapped.push_back(std::to_string(natPort));
    }
    SetText(element, "pl", Join(names, ';'));
    SetText(element, "lp", Join(locals, ';'));
    SetText(element, "np", Join(mapped, ';'));
    SetText(element, "li", Text(nat, "localIp"));
    // "du" stays the share list: the share lookup reads the same element.
    SetText(element, "dp", Text(nat, "dp"));
    // The simulator's own STUN responder unless the state names the device's.
    const std::string stun = call.sim.stunHost();
    SetText(element, "sip", Text(nat, "stunIp", stun.empty() ? "127.0.0.1" : stun));
    SetText(element, "ek", Text(nat, "ek"));
    SetText(element, "et", Text(nat, "et"));
    SetText(element, "sm", Text(nat, "sm"));
    SetText(element, "ki", Text(nat, "cloudAddress"));
    return element;
}

// "dt" is a number here but text in AddShareMembers, and there is no "du", so the share members
// are built separately.
cJSON* PagedElement(Call& call, cJSON* device) {
    const std::vector<std::string> targets = ShareTargets(call.state, Text(device, "name"));
    const bool mine = Owns(device, call.userName);
    return Obj()
        .num("id", static_cast<double>(Int(device, "id")))
        .str("sn", Text(device, "sn"))
        .str("n", Text(device, "name"))
        .str("n2", DisplayName(call, device))
        .str("t", Text(device, "t"))
        .str("ip", Text(device, "ip"))
        .num("dvt", static_cast<double>(Int(device, "type")))
        .str("os", TrueFalse(Flag(device, "online")))
        .str("sf", TrueFalse(!mine || !targets.empty()))
        .num("dt", static_cast<double>(Int(device, "time", call.sim.nowSeconds())))
        .str("so", mine ? Text(device, "so") : Text(device, "owner"))
        .num("orgid", static_cast<double>(Int(device, "orgId")))
        .num("cos", static_cast<double>(Int(device, "cos")))
        .release();
}

namespace {

constexpr double kSegmentSeconds = kSegmentMs / 1000.0;
constexpr double kLatestTime = 1e15;  // beyond, a time is no whole second a URL can name

// The k-th segment of the recording [begin, end); false past its end.
bool GridSegment(double begin, double end, double k, Segment& out) {
    // Multiplied from the begin rather than summed up, so both callers get the same value for the
    // same k. For a recording from 100.5 to 125.5, k = 2 gives begin 120.5, 5000 ms and the name
    // 120; k = 3 starts past the end.
    out.begin = begin + k * kSegmentSeconds;
    out.ms = std::llround(std::min(kSegmentSeconds, end - out.begin) * 1000);
    out.named = static_cast<long long>(std::floor(out.begin));
    // A tail that rounds to 0 ms is no segment.
    return out.begin < end && out.ms >= 1;
}

// Comparisons with NaN are false, so NaN is refused along with infinities and empty recordings.
// The limit also keeps the cast to a whole second within range.
bool Plausible(double begin, double end) {
    return std::fabs(begin) < kLatestTime && std::fabs(end) < kLatestTime && begin < end;
}

}  // namespace

std::vector<Segment> RecordingSegments(const cJSON* recording, double from, double to, size_t max) {
    std::vector<Segment> out;
    const double begin = Real(recording, "begin");
    // The window only chooses segments and never shortens them: lengths come from the recording's
    // own end. For a recording from 100 to 135 and the window 112 to 125, k starts at 1 and the
    // result is 110 and 120, both 10000 ms.
    const double end = std::min(Real(recording, "end"), to);
    if (!Plausible(begin, Real(recording, "end")) || !(from < end)) return out;
    Segment s{};
    for (double k = std::max(0.0, std::floor((from - begin) / kSegmentSeconds));
         out.size() < max && GridSegment(begin, Real(recording, "end"), k, s) && s.begin < end; ++k)
        out.push_back(s);
    return out;
}

bool RecordingSegment(const cJSON* recording, long long named, Segment& out) {
    const double begin = Real(recording, "begin");
    const double end = Real(recording, "end");
    if (!Plausible(begin, end)) return false;
    // Inverts the floor in GridSegment: the candidate is the first grid point at or after the
    // named second. With begin 100.5, the name 110 gives k = 1 and begin 110.5, which matches; 111
    // gives k = 2, named 120, and the last comparison refuses it.
    const double k = std::ceil((static_cast<double>(named) - begin) / kSegmentSeconds);
    return k >= 0 && GridSegment(begin, end, k, out) && out.named == named;
}

}  // namespace cloudsim
