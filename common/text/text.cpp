/*
 * Turns text into other text or numbers, keeping no state between calls. Both number readers share
 * one clamping strtol helper, and comparison and scheme lookup share one ASCII-only lower-casing,
 * so the locale does not change their letters. Comparison, number reading and copying accept null
 * pointers, while the std::string functions return new strings or vectors.
 */
#include "text.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ns_Zantor {
namespace {

// strtol semantics (white space, sign, digits); results outside 32 bits clamp to the bound.
int32_t decimalToInt32(const char* psz) {
    long v = std::strtol(psz, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

int CompareNoCase(const char* a, const char* b) {
    if (a == nullptr && b == nullptr) return 0;
    // One null text gives 1 whichever side it is on, so the result cannot serve as a sort order.
    if (a == nullptr || b == nullptr) return 1;
    for (;;) {
        unsigned char ca = static_cast<unsigned char>(lowerAscii(*a));
        unsigned char cb = static_cast<unsigned char>(lowerAscii(*b));
        if (ca != cb) return static_cast<int>(ca) - static_cast<int>(cb);
        // Only two empty texts end here; an empty text against "true" already differed above, so
        // the prefix rule needs one matching character.
        if (*a == '\0') return 0;
        ++a;
        ++b;
        // A prefix of the other text compares equal.
        if (*a == '\0' || *b == '\0') return 0;
    }
}

int32_t StrToInt(const char* pszText) {
    // Null gives the same -1 as the text "-1"; text without digits gives 0.
    if (pszText == nullptr) return -1;
    return decimalToInt32(pszText);
}

int32_t StrToLong(const char* pszText) {
    if (pszText == nullptr) return -1;
    return decimalToInt32(pszText);
}

void CopyText(char* pszDst, size_t dwSize, const char* pszSrc) {
    if (pszDst == nullptr || dwSize == 0) return;
    // The bounded scan reads at most dwSize - 1 bytes, so a source without a NUL is cut there.
    size_t n = pszSrc ? strnlen(pszSrc, dwSize - 1) : 0;
    if (n > 0) std::memcpy(pszDst, pszSrc, n);
    pszDst[n] = '\0';
}

std::string FormatText(const char* pszFormat, ...) {
    va_list ap;
    va_start(ap, pszFormat);
    va_list apCopy;
    // Measuring uses up an argument list, so it runs on a copy and ap stays fresh for the writing
    // pass.
    va_copy(apCopy, ap);
    const int n = std::vsnprintf(nullptr, 0, pszFormat, apCopy);
    va_end(apCopy);
    std::string out;
    if (n > 0) {
        // The extra byte holds vsnprintf's NUL and is trimmed afterwards.
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(&out[0], out.size(), pszFormat, ap);
        out.resize(static_cast<size_t>(n));
    }
    va_end(ap);
    return out;
}

std::vector<std::string> SplitNonEmpty(const std::string& strText, char cSep) {
    std::vector<std::string> vecPieces;
    size_t start = 0;
    while (start <= strText.size()) {
        size_t end = strText.find(cSep, start);
        if (end == std::string::npos) end = strText.size();
        if (end > start) vecPieces.emplace_back(strText, start, end - start);
        // For "a,,b" start goes 0, 2, 3, 5; the empty piece at 2 is skipped and 5 ends the loop.
        start = end + 1;
    }
    return vecPieces;
}

std::string JoinWith(const std::vector<std::string>& vecPieces, char cSep) {
    std::string strText;
    for (size_t i = 0; i < vecPieces.size(); ++i) {
        if (i != 0) strText += cSep;
        strText += vecPieces[i];
    }
    return strText;
}

std::string UrlScheme(const std::string& strAddr) {
    const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto isSchemeChar = [&](char c) {
        return isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    };
    if (strAddr.empty() || !isAlpha(strAddr[0])) return std::string();
    size_t end = 1;
    while (end < strAddr.size() && isSchemeChar(strAddr[end])) ++end;
    if (strAddr.compare(end, 3, "://") != 0) return std::string();
    std::string strScheme(strAddr, 0, end);
    for (char& c : strScheme) c = lowerAscii(c);
    return strScheme;
}

}  // namespace ns_Zantor
