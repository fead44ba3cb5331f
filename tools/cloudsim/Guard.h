// Who may drive the admin API and the console ("/_sim/..." and "/"). A browser on the
// developer's machine is a loopback client too, so loopback alone is no gate: a request must
// also name the simulator in its Host (a page reached through a name of its own, DNS
// rebinding, is refused), and a change of state must be typed application/json and, when the
// browser says where it comes from, come from the simulator's own origin. A page of another
// origin cannot send that type without a preflight, which gets no CORS answer here.
#ifndef QUORVA_CLOUDSIM_GUARD_H
#define QUORVA_CLOUDSIM_GUARD_H

#include <cstdint>
#include <string>
#include <vector>

#include "Http.h"

namespace cloudsim {

struct GuardRules {
    std::string scheme = "http";            // of the address clients reach
    uint16_t port = 0;                      // its port (the TLS front's under TLS); 0 until known
    std::string listenHost;                 // as --listen gave it, no brackets
    std::vector<std::string> allowedHosts;  // --allow-host names, lower case
};

// "/_sim", everything under "/_sim/", and "/" (which leads to the console).
bool IsGuardedPath(const std::string& path);

// 0 when the request may go on; else the status to refuse it with (403, or 415 for a change
// that is not typed JSON) and why.
int CheckGuard(const HttpRequest& req, const GuardRules& rules, std::string& why);

// A name for --allow-host in the form the check compares (lower case, an IPv6 address without
// brackets); false when it is no host name (empty, with a port, a scheme or a path).
bool NormalizeAllowedHost(const std::string& text, std::string& name);

}  // namespace cloudsim

#endif
