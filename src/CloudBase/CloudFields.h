// Reading reply fields into host records and writing numbers the way the cloud reads them.
#ifndef QUORVA_CLOUD_FIELDS_H
#define QUORVA_CLOUD_FIELDS_H

#include <cstddef>
#include <cstdint>

#include <cjson/cJSON.h>

#include "json_getters.h"
#include "text.h"

namespace ns_Zantor {

// The cloud reads these numbers as signed 32-bit values.
inline int AsSigned(uint32_t dw) { return static_cast<int>(static_cast<int32_t>(dw)); }

// A 32-bit number into an unsigned field; the field keeps its value when the key is missing.
inline void ReadU32(const cJSON* pJson, const char* pszKey, uint32_t& dwField) {
    int32_t iValue = 0;
    if (CJsonFunc::GetINT32(pJson, pszKey, iValue) == 0) dwField = static_cast<uint32_t>(iValue);
}

// A text into a fixed field, cut to fit; 0 when written, else -1 with the field untouched.
template <size_t N>
int ReadText(const cJSON* pJson, const char* pszKey, char (&field)[N]) {
    return CJsonFunc::GetString(pJson, pszKey, static_cast<uint32_t>(N), field);
}

// 1 when the key's text (read into N bytes) starts like "true", case-blind; 0 otherwise.
template <size_t N>
uint32_t ReadTrue(const cJSON* pJson, const char* pszKey) {
    char szText[N] = {0};
    CJsonFunc::GetString(pJson, pszKey, static_cast<uint32_t>(N), szText);
    return CompareNoCase(szText, "true") == 0 ? 1u : 0u;
}

}  // namespace ns_Zantor

#endif
