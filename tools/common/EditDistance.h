// Edit distance for the tools' "did you mean" suggestions (the command line's commands and
// options, the simulator's fixture members).
#ifndef QUORVA_TOOLS_EDIT_DISTANCE_H
#define QUORVA_TOOLS_EDIT_DISTANCE_H

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>
#include <vector>

namespace quorva_tools {

// Levenshtein distance; with foldCase, letters that differ only in case count as the same.
inline size_t EditDistance(const std::string& a, const std::string& b, bool foldCase = false) {
    auto same = [foldCase](char x, char y) {
        if (!foldCase) return x == y;
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    };
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

}  // namespace quorva_tools

#endif
