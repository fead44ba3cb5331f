#include "text.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <cjson/cJSON.h>

#include "log.h"
#include "mem_management.h"

#define LOG_LAYER "common_func"

namespace ns_Zantor {
namespace {

const char* nameOrNull(const char* psz) { return psz ? psz : "(null)"; }

// cJSON matches object keys without regard to case; the first match in document order wins.
const cJSON* findItem(const cJSON* pJson, const char* pszItemName) {
    if (pJson == nullptr || pszItemName == nullptr) return nullptr;
    return cJSON_GetObjectItem(pJson, pszItemName);
}

// Truncation toward zero; out-of-range values clamp to the nearest bound and NaN gives 0,
// so no float-to-int conversion is ever undefined.
int32_t doubleToInt32(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(d);
}

int64_t doubleToInt64(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775808.0) return INT64_MAX;  // 2^63
    if (d < -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(d);
}

// strtol semantics (white space, sign, digits); results outside 32 bits clamp to the bound.
int32_t decimalToInt32(const char* psz) {
    long v = std::strtol(psz, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Leading decimal digits only; values beyond 32 bits clamp to UINT32_MAX.
uint32_t leadingDigitsToUInt32(const char* psz) {
    uint64_t v = 0;
    for (; *psz >= '0' && *psz <= '9'; ++psz) {
        v = v * 10 + static_cast<uint64_t>(*psz - '0');
        if (v > UINT32_MAX) return UINT32_MAX;
    }
    return static_cast<uint32_t>(v);
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// ---- MD5 (RFC 1321) ----

struct Md5State {
    uint32_t a = 0x67452301u, b = 0xefcdab89u, c = 0x98badcfeu, d = 0x10325476u;
};

inline uint32_t rotl(uint32_t x, uint32_t n) { return (x << n) | (x >> (32 - n)); }

void md5Block(Md5State& st, const unsigned char* p) {
    static const uint32_t K[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const uint32_t S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                   5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                   4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                   6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) {
        m[i] = static_cast<uint32_t>(p[i * 4]) | (static_cast<uint32_t>(p[i * 4 + 1]) << 8) |
               (static_cast<uint32_t>(p[i * 4 + 2]) << 16) | (static_cast<uint32_t>(p[i * 4 + 3]) << 24);
    }
    uint32_t a = st.a, b = st.b, c = st.c, d = st.d;
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        uint32_t next = d;
        d = c;
        c = b;
        b = b + rotl(a + f + K[i] + m[g], S[i]);
        a = next;
    }
    st.a += a;
    st.b += b;
    st.c += c;
    st.d += d;
}

}  // namespace

namespace {

// The text of a string member, or null after the line GetStdString gives for it. Both text
// getters read through it, so GetString copies straight into its destination.
const char* stringText(const cJSON* pJson, const char* pszItemName) {
    const char* func = "ns_Zantor::CJsonFunc::GetStdString";
    const cJSON* pItem = findItem(pJson, pszItemName);
    if (pItem == nullptr) {
        QLOG_AS(LOG_LEVEL_ERR, func, "Get Std String. Get item fail, pszItemName : %s", nameOrNull(pszItemName));
        return nullptr;
    }
    if (!cJSON_IsString(pItem)) {
        QLOG_AS(LOG_LEVEL_ERR, func, "Get Std String. Unknown json type : %d", pItem->type);
        return nullptr;
    }
    if (pItem->valuestring == nullptr) {
        QLOG_AS(LOG_LEVEL_ERR, func, "Get Std String. Item->valuestring is NULL");
        return nullptr;
    }
    return pItem->valuestring;
}

}  // namespace

int CJsonFunc::GetStdString(const cJSON* pJson, const char* pszItemName, std::string& strOut) {
    const char* pszText = stringText(pJson, pszItemName);
    if (pszText == nullptr) return -1;
    strOut = pszText;
    return 0;
}

int CJsonFunc::GetString(const cJSON* pJson, const char* pszItemName, uint32_t dwSize, char* pszOut) {
    if (pszOut == nullptr || dwSize == 0) {
        QLOG_AS(LOG_LEVEL_ERR, "ns_Zantor::CJsonFunc::GetString", "Get String. Invalid param, pszOut : %p, dwSize : %u",
                static_cast<void*>(pszOut), dwSize);
        return -1;
    }
    const char* pszText = stringText(pJson, pszItemName);
    if (pszText == nullptr) return -1;
    CopyText(pszOut, dwSize, pszText);
    return 0;
}

int CJsonFunc::GetINT32(const cJSON* pJson, const char* pszItemName, int32_t& iOut) {
    const char* func = "ns_Zantor::CJsonFunc::GetINT32";
    const cJSON* pItem = findItem(pJson, pszItemName);
    if (pItem == nullptr) {
        QLOG_AS(LOG_LEVEL_ERR, func, "Get INT32. Get item fail, pszItemName : %s", nameOrNull(pszItemName));
        return -1;
    }
    if (cJSON_IsString(pItem)) {
        if (pItem->valuestring == nullptr) {
            QLOG_AS(LOG_LEVEL_ERR, func, "Get INT32. Item->valuestring is NULL");
            return -1;
        }
        iOut = decimalToInt32(pItem->valuestring);
        return 0;
    }
    if (cJSON_IsNumber(pItem)) {
        iOut = doubleToInt32(pItem->valuedouble);
        return 0;
    }
    QLOG_AS(LOG_LEVEL_ERR, func, "Get INT32. Unknown json type %d", pItem->type);
    return -1;
}

int CJsonFunc::GetINT64(const cJSON* pJson, const char* pszItemName, int64_t& llOut) {
    const char* func = "ns_Zantor::CJsonFunc::GetINT64";
    const cJSON* pItem = findItem(pJson, pszItemName);
    if (pItem == nullptr) {
        QLOG_AS(LOG_LEVEL_ERR, func, "Get INT64. Get item fail, pszItemName : %s", nameOrNull(pszItemName));
        return -1;
    }
    if (cJSON_IsString(pItem)) {
        if (pItem->valuestring == nullptr) {
            QLOG_AS(LOG_LEVEL_ERR, func, "Get INT64. Item->valuestring is NULL");
            return -1;
        }
        // Strings are read as 32-bit numbers, then widened.
        llOut = static_cast<int64_t>(decimalToInt32(pItem->valuestring));
        return 0;
    }
    if (cJSON_IsNumber(pItem)) {
        llOut = doubleToInt64(pItem->valuedouble);
        return 0;
    }
    QLOG_AS(LOG_LEVEL_ERR, func, "Get INT64. Unknown json type %d", pItem->type);
    return -1;
}

int CJsonFunc::GetDouble(const cJSON* pJson, const char* pszItemName, double& dOut) {
    const char* func = "ns_Zantor::CJsonFunc::GetDouble";
    const cJSON* pItem = findItem(pJson, pszItemName);
    if (pItem == nullptr) {
        QLOG_AS(LOG_LEVEL_ERR, func, "Get Double. Get item fail, pszItemName : %s", nameOrNull(pszItemName));
        return -1;
    }
    if (cJSON_IsString(pItem)) {
        if (pItem->valuestring == nullptr) {
            QLOG_AS(LOG_LEVEL_ERR, func, "Get Double. Item->valuestring is NULL");
            return -1;
        }
        dOut = std::strtod(pItem->valuestring, nullptr);
        return 0;
    }
    if (cJSON_IsNumber(pItem)) {
        dOut = pItem->valuedouble;
        return 0;
    }
    QLOG_AS(LOG_LEVEL_ERR, func, "Get Double. unknown json type %d", pItem->type);
    return -1;
}

int CJsonFunc::GetBool(const cJSON* pJson, const char* pszItemName, uint32_t& dwOut) {
    const cJSON* pItem = findItem(pJson, pszItemName);
    if (pItem == nullptr) {
        QLOG_AS(LOG_LEVEL_ERR, "ns_Zantor::CJsonFunc::GetBool", "Get BOOL. Get item fail, pszItemName : %s",
                nameOrNull(pszItemName));
        return -1;
    }
    dwOut = GetUIntFromJson(pItem);
    return 0;
}

uint32_t CJsonFunc::GetUIntFromJson(const cJSON* pItem) {
    if (pItem == nullptr) return 0;
    char* pszPrinted = cJSON_Print(pItem);
    if (pszPrinted == nullptr) return 0;
    uint32_t dwValue = leadingDigitsToUInt32(pszPrinted);
    MEM_FreeString(pszPrinted, "common_func", __LINE__, "CJsonFunc::GetUIntFromJson");
    return dwValue;
}

int CompareNoCase(const char* a, const char* b) {
    if (a == nullptr && b == nullptr) return 0;
    if (a == nullptr || b == nullptr) return 1;
    for (;;) {
        unsigned char ca = static_cast<unsigned char>(lowerAscii(*a));
        unsigned char cb = static_cast<unsigned char>(lowerAscii(*b));
        if (ca != cb) return static_cast<int>(ca) - static_cast<int>(cb);
        if (*a == '\0') return 0;
        ++a;
        ++b;
        // A prefix of the other text compares equal.
        if (*a == '\0' || *b == '\0') return 0;
    }
}

int32_t StrToInt(const char* pszText) {
    if (pszText == nullptr) return -1;
    return decimalToInt32(pszText);
}

int32_t StrToLong(const char* pszText) {
    if (pszText == nullptr) return -1;
    return decimalToInt32(pszText);
}

void Md5Hex(const void* pData, size_t len, char* pszOut) {
    if (pszOut == nullptr) return;
    const unsigned char* p = static_cast<const unsigned char*>(pData);
    if (p == nullptr) len = 0;

    Md5State st;
    size_t done = 0;
    for (; len - done >= 64; done += 64) md5Block(st, p + done);

    // Final block(s): remaining bytes, 0x80, zeros, then the bit length little-endian.
    unsigned char tail[128] = {0};
    size_t rest = len - done;
    if (rest > 0) std::memcpy(tail, p + done, rest);
    tail[rest] = 0x80;
    size_t tailLen = (rest < 56) ? 64 : 128;
    uint64_t bits = static_cast<uint64_t>(len) * 8u;
    for (int i = 0; i < 8; ++i) tail[tailLen - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));
    md5Block(st, tail);
    if (tailLen == 128) md5Block(st, tail + 64);

    static const char hex[] = "0123456789abcdef";
    const uint32_t words[4] = {st.a, st.b, st.c, st.d};
    for (int w = 0; w < 4; ++w) {
        for (int i = 0; i < 4; ++i) {
            unsigned byte = (words[w] >> (8 * i)) & 0xffu;
            pszOut[w * 8 + i * 2] = hex[byte >> 4];
            pszOut[w * 8 + i * 2 + 1] = hex[byte & 0x0f];
        }
    }
    pszOut[32] = '\0';
}

std::string Md5Hex(const std::string& text) {
    char szHex[33];
    Md5Hex(text.data(), text.size(), szHex);
    return std::string(szHex);
}

void CopyText(char* pszDst, size_t dwSize, const char* pszSrc) {
    if (pszDst == nullptr || dwSize == 0) return;
    size_t n = pszSrc ? strnlen(pszSrc, dwSize - 1) : 0;
    if (n > 0) std::memcpy(pszDst, pszSrc, n);
    pszDst[n] = '\0';
}

std::string FormatText(const char* pszFormat, ...) {
    va_list ap;
    va_start(ap, pszFormat);
    va_list apCopy;
    va_copy(apCopy, ap);
    const int n = std::vsnprintf(nullptr, 0, pszFormat, apCopy);
    va_end(apCopy);
    std::string out;
    if (n > 0) {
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
