// Typed access to the fields of a cJSON tree, as the REST client reads replies.
#ifndef QUORVA_JSON_JSON_GETTERS_H
#define QUORVA_JSON_JSON_GETTERS_H

#include <cstdint>
#include <string>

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

}  // namespace ns_Zantor

#endif
