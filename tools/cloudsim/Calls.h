// The SDK's functions by the requests they send: a fault rule may name the function
// ("call": "QUORVA_GetDeviceNatInfo") in place of its wire route. GET /_sim/calls serves this
// table and docs/cloudsim.md prints it (a test keeps the two equal).
#ifndef QUORVA_CLOUDSIM_CALLS_H
#define QUORVA_CLOUDSIM_CALLS_H

#include <set>
#include <string>

#include <cjson/cJSON.h>

namespace cloudsim {

// The functions whose requests the request (method, raw path, command, body) is; none for
// a request no function sends.
std::set<std::string> CallsOf(const std::string& method, const std::string& path, const std::string& command,
                              const cJSON* body);

// Whether a function of the table sends anything to the cloud; false with the reason (a
// function without requests, or no such function and the nearest name).
bool KnownCall(const std::string& call, std::string& why);

// The table as GET /_sim/calls gives it: [{"call","method","route","command","form"}, ...],
// one element per request a function sends, in the table's order.
std::string CallsJson();

}  // namespace cloudsim

#endif
