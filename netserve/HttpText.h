// The small pieces of HTTP/1.1 text the simulator's HTTP code and the tests' raw servers
// share: status lines, header names compared case-blind, trimmed values.
#ifndef QUORVA_NETSERVE_HTTP_TEXT_H
#define QUORVA_NETSERVE_HTTP_TEXT_H

#include <cctype>
#include <string>

namespace netserve {

// Reason phrase of an HTTP status line ("Status" for a status without one here).
const char* ReasonPhrase(int status);

// "HTTP/1.1 <status> <reason>\r\n".
std::string StatusLine(int status);

inline bool EqualsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Without leading and trailing blanks (spaces and tabs).
inline std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    const size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

}  // namespace netserve

#endif
