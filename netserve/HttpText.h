// Small text helpers the simulator's HTTP code and the tests' raw servers share.
#ifndef QUORVA_CLOUDSIM_TEXT_H
#define QUORVA_CLOUDSIM_TEXT_H

#include <cctype>
#include <string>

namespace cloudsim {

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

}  // namespace cloudsim

#endif
