// Text helpers of every layer: case-blind comparison, decimal numbers, fixed fields, printf
// into a string, pieces between separators, an address's scheme.
#ifndef QUORVA_TEXT_TEXT_H
#define QUORVA_TEXT_TEXT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform_format.h"

namespace ns_Zantor {

// Case-blind comparison that stops at the end of the shorter text: "t" equals "true".
int CompareNoCase(const char* a, const char* b);
// Decimal text as strtol reads it, clamped to 32 bits; -1 for a null text.
int32_t StrToInt(const char* pszText);
int32_t StrToLong(const char* pszText);
// Copies at most dwSize - 1 bytes of src and always terminates (nothing when dwSize is 0).
void CopyText(char* pszDst, size_t dwSize, const char* pszSrc);
template <size_t N>
void CopyText(char (&dst)[N], const std::string& src) {
    CopyText(dst, N, src.c_str());
}
template <size_t N>
void CopyText(char (&dst)[N], const char* src) {
    CopyText(dst, N, src);
}

// A host record's fixed text field, which the host may not have terminated.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// printf into a string as long as the result needs: addresses built this way are never cut.
QUORVA_PRINTF_FORMAT(1, 2) std::string FormatText(const char* pszFormat, ...);

// Pieces between separators; empty pieces (leading, trailing, doubled separators) give none.
std::vector<std::string> SplitNonEmpty(const std::string& strText, char cSep);
std::string JoinWith(const std::vector<std::string>& vecPieces, char cSep);

// The scheme an address names, in lower case: RFC 3986's ALPHA *( ALPHA / DIGIT / "+" / "-" /
// "." ) followed by "://" at the very start. Empty for any other address ("host:port/://",
// "host?next=https://..."), which has no scheme.
std::string UrlScheme(const std::string& strAddr);

}  // namespace ns_Zantor

#endif
