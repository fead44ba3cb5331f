/*
 * Tests a parsed request in a fixed order and stops at the first failure: peer address, Host,
 * then, for methods that change state, Origin and Content-Type. Host and Origin both go through
 * SplitAuthority and NameAllowed, so one list of names decides for both. NormalizeAllowedHost puts
 * a configured name through the same parser, which keeps both sides of the comparison in one form.
 * No state is kept here; the outcome depends on the request and the GuardRules passed in.
 */
#include "Guard.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "Address.h"
#include "HttpText.h"

namespace cloudsim {

using netserve::EqualsNoCase;
using netserve::IsLoopbackAddress;
using netserve::Trim;

namespace {

constexpr size_t kShownHeader = 200;  // of a refused Host or Origin, in the reason

// inet_pton takes the whole text or nothing, so brackets or a port make this false.
bool IsV6Address(const std::string& text) {
    in6_addr a{};
    return ::inet_pton(AF_INET6, text.c_str(), &a) == 1;
}

// A Host header's value or an origin's authority: NAME, NAME:PORT, [V6] or [V6]:PORT. The name
// comes out in lower case, an IPv6 address without its brackets; false when malformed.
bool SplitAuthority(const std::string& text, std::string& name, std::string& port) {
    std::string rest;
    // "[::1]:8080" gives the name "::1" and leaves ":8080" for the port check below.
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos) return false;
        name = text.substr(1, close - 1);
        if (!IsV6Address(name)) return false;
        rest = text.substr(close + 1);
    } else {
        // An IPv6 address without brackets does not get through: "::1" has an empty name before
        // its first colon, and "fe80::1" leaves ":1" as a port, which is not all digits.
        const size_t colon = text.find(':');
        name = text.substr(0, colon);
        rest = colon == std::string::npos ? "" : text.substr(colon);
        if (name.empty() ||
            name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_") !=
                std::string::npos)
            return false;
    }
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    port.clear();
    if (rest.empty()) return true;
    port = rest.substr(1);
    // At most five digits reach atol, so it cannot overflow; "99999" then fails the range test. A
    // bare trailing colon, as in "localhost:", is malformed.
    return rest[0] == ':' && !port.empty() && port.size() <= 5 &&
           port.find_first_not_of("0123456789") == std::string::npos && std::atol(port.c_str()) <= 65535;
}

// Two names of one host: the same address when both are addresses, else the same text.
bool SameHost(const std::string& a, const std::string& b) {
    for (const int family : {AF_INET, AF_INET6}) {
        // inet_pton fills only 4 bytes for IPv4; the zeroed rest lets one 16-byte comparison serve
        // both families. "::1" and "0:0:0:0:0:0:0:1" come out equal.
        unsigned char x[16] = {0};
        unsigned char y[16] = {0};
        if (::inet_pton(family, a.c_str(), x) == 1 && ::inet_pton(family, b.c_str(), y) == 1)
            return std::memcmp(x, y, sizeof(x)) == 0;
    }
    return EqualsNoCase(a, b);
}

// The listening address, a loopback name or an --allow-host name.
bool NameAllowed(const std::string& name, const GuardRules& rules) {
    in_addr v4{};
    if (name == "localhost" || SameHost(name, "::1") || SameHost(name, rules.listenHost) ||
        (::inet_pton(AF_INET, name.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127))
        return true;
    for (const std::string& allowed : rules.allowedHosts) {
        if (SameHost(name, allowed)) return true;
    }
    return false;
}

// scheme://NAME[:PORT] with our scheme, a name we answer to and the port we listen on.
bool IsOwnOrigin(const std::string& origin, const GuardRules& rules) {
    // The opaque origin "null" has no "://" and so is refused.
    const size_t sep = origin.find("://");
    std::string name;
    std::string port;
    if (sep == std::string::npos || !EqualsNoCase(origin.substr(0, sep), rules.scheme) ||
        !SplitAuthority(origin.substr(sep + 3), name, port) || !NameAllowed(name, rules))
        return false;
    const long effective = port.empty() ? (rules.scheme == "https" ? 443 : 80) : std::atol(port.c_str());
    return rules.port != 0 && effective == rules.port;
}

bool ChangesState(const std::string& method) {
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

// application/json, parameters (charset) allowed.
bool IsJsonType(const std::string& value) {
    return EqualsNoCase(Trim(value.substr(0, value.find(';'))), "application/json");
}

std::string Shown(const std::string& value) {
    return "\"" + value.substr(0, kShownHeader) + (value.size() > kShownHeader ? "...\"" : "\"");
}

}  // namespace

bool IsGuardedPath(const std::string& path) {
    return path == "/" || path == "/_sim" || path.compare(0, 6, "/_sim/") == 0;
}

int CheckGuard(const HttpRequest& req, const GuardRules& rules, std::string& why) {
    if (!IsLoopbackAddress(req.peer)) {
        why = "the admin API answers loopback clients only";
        return 403;
    }
    // Hosts are counted here because HttpRequest::header() gives the first value and would hide a
    // second one.
    int hosts = 0;
    std::string host;
    bool hasOrigin = false;
    std::string origin;
    for (const auto& h : req.headers) {
        if (EqualsNoCase(h.first, "Host")) {
            ++hosts;
            host = h.second;
        } else if (EqualsNoCase(h.first, "Origin") && !hasOrigin) {
            hasOrigin = true;
            origin = h.second;
        }
    }
    std::string name;
    std::string port;
    if (hosts != 1 || !SplitAuthority(host, name, port) || !NameAllowed(name, rules)) {
        if (hosts == 1) {
            why = "Host " + Shown(host) + " names neither this simulator nor loopback (--allow-host NAME adds a name)";
        } else {
            why = hosts == 0 ? "no Host header" : "more than one Host header";
        }
        return 403;
    }
    if (!ChangesState(req.method)) return 0;
    // A missing Origin passes, which lets command-line clients make changes; they still need the
    // JSON type below.
    if (hasOrigin && !IsOwnOrigin(origin, rules)) {
        why = "Origin " + Shown(origin) + " is not this simulator's own: changes come from its console or from no page";
        return 403;
    }
    if (!IsJsonType(req.header("Content-Type"))) {
        why = req.method + " under /_sim/ takes Content-Type: application/json";
        return 415;
    }
    return 0;
}

bool NormalizeAllowedHost(const std::string& text, std::string& name) {
    std::string port;
    // A bare IPv6 address is tried first, since SplitAuthority takes one only in brackets. "::1"
    // and "[::1]" both give "::1".
    if (IsV6Address(text)) {
        name = text;
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return true;
    }
    return SplitAuthority(text, name, port) && port.empty();
}

}  // namespace cloudsim
