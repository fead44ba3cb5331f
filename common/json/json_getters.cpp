#include "json_getters.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include <cjson/cJSON.h>

#include "log.h"
#include "mem_management.h"
#include "text.h"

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

// Leading decimal digits only; values beyond 32 bits clamp to UINT32_MAX.
uint32_t leadingDigitsToUInt32(const char* psz) {
    uint64_t v = 0;
    for (; *psz >= '0' && *psz <= '9'; ++psz) {
        v = v * 10 + static_cast<uint64_t>(*psz - '0');
        if (v > UINT32_MAX) return UINT32_MAX;
    }
    return static_cast<uint32_t>(v);
}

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
        iOut = StrToInt(pItem->valuestring);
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
        llOut = static_cast<int64_t>(StrToInt(pItem->valuestring));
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

}  // namespace ns_Zantor
