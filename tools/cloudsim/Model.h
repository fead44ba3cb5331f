// Reading the state the way the cloud's replies need it: who sees which device, and the
// reply elements of the device interfaces.
#ifndef QUORVA_CLOUDSIM_MODEL_H
#define QUORVA_CLOUDSIM_MODEL_H

#include <string>
#include <vector>

#include "Sim.h"

namespace cloudsim {

cJSON* FindDevice(cJSON* state, const std::string& name);  // by device user name
cJSON* FindDeviceBySn(cJSON* state, const std::string& sn);
bool Owns(const cJSON* device, const std::string& user);
// Owned by the user or shared with them (a whole-device share).
bool Sees(cJSON* state, const cJSON* device, const std::string& user);
// The device of the path's serial number (":sn") when the caller sees it, else null.
cJSON* SeenDevice(Call& call);
// The devices the user sees, in state order.
std::vector<cJSON*> VisibleDevices(cJSON* state, const std::string& user);
// Accounts a device is shared with as a whole, in state order.
std::vector<std::string> ShareTargets(cJSON* state, const std::string& device);

// An element of "/v2/m" (full list, share list, lookups).
cJSON* ListElement(Call& call, cJSON* device);
// A lookup element: the list members plus the NAT members and port lists.
cJSON* LookupElement(Call& call, cJSON* device);
// An element of the paged list "/v3/m".
cJSON* PagedElement(Call& call, cJSON* device);

std::string TrueFalse(bool b);

// A recording is played as ten-second segments on a grid from its begin: the k-th begins at
// begin + 10k and lasts to the next one or to the recording's end. Playlists list these and
// the media server makes these only, so a recording has a fixed, small set of segments.
constexpr long long kSegmentMs = 10000;
struct Segment {
    double begin;     // on the grid
    long long ms;     // its length
    long long named;  // the whole second its URL names (/media/SN/CH/NAMED.ts?d=MS)
};
// The segments of a recording that overlap [from, to), at most `max`.
std::vector<Segment> RecordingSegments(const cJSON* recording, double from, double to, size_t max);
// The segment of a recording whose URL names the second `named`; false when none does.
bool RecordingSegment(const cJSON* recording, long long named, Segment& out);

// "Register" with a serial number: add, rename or delete a device (the device family).
HttpResponse RegisterDevice(Call& call);

}  // namespace cloudsim

#endif
