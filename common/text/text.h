// Typed access to cJSON fields and the small text helpers the REST client uses.
#ifndef QUORVA_COMMON_FUNC_H
#define QUORVA_COMMON_FUNC_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform_format.h"

struct cJSON;

namespace ns_Zantor {

// Each getter looks pszItemName up in pJson (ignoring case), returns 0 when it wrote the
// destination and -1 (destination untouched, one level 1 line) otherwise.
class CJsonFunc {
public:
    static int GetStdString(const cJSON* pJson, const char* pszItemName, std::string& strOut);
    static int GetString(const cJSON* pJson, const char* pszItemName, uint32_t dwSize, char* pszOut);
    static int GetINT32(const cJSON* pJson, const char* pszItemName, int32_t& iOut);
    static int GetINT64(const cJSON* pJson, const char* pszItemName, int64_t& llOut);
    static int GetDouble(const cJSON* pJson, const char* pszItemName, double& dOut);
    static int GetBool(const cJSON* pJson, const char* pszItemName, uint32_t& dwOut);
    static uint32_t GetUIntFromJson(const cJSON* pItem);
};

// Case-blind comparison that stops at the end of the shorter text: "t" equals "true".
int CompareNoCase(const char* a, const char* b);
int32_t StrToInt(const char* pszText);
int32_t StrToLong(const char* pszText);
// MD5 (RFC 1321) as 32 lower-case hex characters and a NUL into pszOut (>= 33 bytes).
void Md5Hex(const void* pData, size_t len, char* pszOut);
std::string Md5Hex(const std::string& text);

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
