/*
 * Fetches a JSON reply over HTTP and copies its fields into fixed-size records. Both public
 * functions run the same path: Get fills a string, Parse checks the envelope and hands back the
 * tree, and Text and Number copy values out of it. The tree belongs to the caller once Parse
 * succeeds, and the data pointer only borrows from it, so all copying comes before cJSON_Delete.
 * Nothing is shared between calls, since each builds its own curl handle and buffers.
 */
#include "BareFloor.h"

#include <cjson/cJSON.h>
#include <curl/curl.h>

#include <cstdlib>
#include <cstring>

namespace qbench {
namespace {

// libcurl may deliver a body in several pieces, so each is appended. Returning any count other
// than the bytes offered would make libcurl abort the transfer.
size_t Append(char* pData, size_t size, size_t count, void* pUser) {
    static_cast<std::string*>(pUser)->append(pData, size * count);
    return size * count;
}

// The SDK's authenticated GET: same headers, limits, credentials and protocol list.
int Get(const std::string& strUrl, const char* pszUserPwd, std::string& strReply) {
    CURL* pCurl = curl_easy_init();
    if (pCurl == nullptr) return -1;
    // libcurl keeps only the pointer to this list, so it must stay alive until the transfer is
    // over.
    curl_slist* pHeaders = curl_slist_append(nullptr, "Connection: close");
    curl_easy_setopt(pCurl, CURLOPT_HTTPHEADER, pHeaders);
    // Keeps libcurl from using signals for timeouts, which matters when several threads call this
    // at once.
    curl_easy_setopt(pCurl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(pCurl, CURLOPT_URL, strUrl.c_str());
    curl_easy_setopt(pCurl, CURLOPT_HEADER, 0L);
    curl_easy_setopt(pCurl, CURLOPT_CONNECTTIMEOUT, 10L);
    // The total limit includes connecting, so a stalled server costs about 10 seconds, not 20.
    curl_easy_setopt(pCurl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(pCurl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(pCurl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(pCurl, CURLOPT_USERPWD, pszUserPwd);
    curl_easy_setopt(pCurl, CURLOPT_USERAGENT, "libcurl-agent/1.0");
    curl_easy_setopt(pCurl, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(pCurl, CURLOPT_WRITEDATA, &strReply);
    curl_easy_setopt(pCurl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(pCurl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    const CURLcode rc = curl_easy_perform(pCurl);
    // Stays 0 when no response arrived. Redirects are not followed, so a 302 ends as -1 just as a
    // 404 does.
    long lCode = 0;
    curl_easy_getinfo(pCurl, CURLINFO_RESPONSE_CODE, &lCode);
    curl_easy_cleanup(pCurl);
    curl_slist_free_all(pHeaders);
    return rc == CURLE_OK && lCode == 200 ? 0 : -1;
}

// The reply envelope: "result" 0 and a "data" member.
cJSON* Parse(const std::string& strReply, cJSON** ppData) {
    // Invalid JSON gives null, which the cJSON lookups and cJSON_Delete accept, so one check below
    // covers every failure.
    cJSON* pRoot = cJSON_Parse(strReply.c_str());
    const cJSON* pResult = cJSON_GetObjectItem(pRoot, "result");
    *ppData = cJSON_GetObjectItem(pRoot, "data");
    if (pRoot == nullptr || !cJSON_IsNumber(pResult) || pResult->valueint != 0 || *ppData == nullptr) {
        cJSON_Delete(pRoot);
        return nullptr;
    }
    return pRoot;
}

// N is deduced from the destination array, so at most N - 1 bytes plus the terminator are written:
// a 16-byte field keeps 15. A missing key or non-string value leaves the field unchanged.
template <size_t N>
void Text(const cJSON* pItem, const char* pszKey, char (&field)[N]) {
    const cJSON* p = cJSON_GetObjectItem(pItem, pszKey);
    if (!cJSON_IsString(p) || p->valuestring == nullptr) return;
    const size_t n = strnlen(p->valuestring, N - 1);
    std::memcpy(field, p->valuestring, n);
    field[n] = '\0';
}

// Accepts 3 as well as "3". Text without leading digits becomes 0, while a missing key leaves the
// field unchanged.
void Number(const cJSON* pItem, const char* pszKey, unsigned int& field) {
    const cJSON* p = cJSON_GetObjectItem(pItem, pszKey);
    if (cJSON_IsNumber(p))
        field = static_cast<unsigned int>(p->valueint);
    else if (cJSON_IsString(p) && p->valuestring != nullptr)
        field = static_cast<unsigned int>(std::atoi(p->valuestring));
}

}  // namespace

int BareDeviceList(const std::string& strUrl, const char* pszUserPwd, QUORVA_CLOUD_DEV_INFO_S& out) {
    std::string strReply;
    if (Get(strUrl, pszUserPwd, strReply) != 0) return -1;
    cJSON* pData = nullptr;
    cJSON* pRoot = Parse(strReply, &pData);
    if (pRoot == nullptr) return -1;

    std::vector<QUORVA_CLOUD_DEV_INFO_S> vecRecords;
    vecRecords.reserve(static_cast<size_t>(cJSON_GetArraySize(pData)));
    QUORVA_CLOUD_DEV_INFO_S stRecord;
    std::memset(&stRecord, 0, sizeof(stRecord));
    char szNetPort[260] = {0};
    const cJSON* pItem = nullptr;
    cJSON_ArrayForEach(pItem, pData) {
        Text(pItem, "ip", stRecord.szDevIP);
        Text(pItem, "n", stRecord.szDevUserName);
        Text(pItem, "n2", stRecord.szDevName);
        Text(pItem, "t", stRecord.szT);
        Text(pItem, "sn", stRecord.szDevSN);
        Number(pItem, "orgid", stRecord.dwOrgID);
        Text(pItem, "np", szNetPort);
        Number(pItem, "cm", stRecord.dwCM);
        Number(pItem, "df", stRecord.dwDF);
        // Cleared for each device, so one without "os" counts as offline.
        char szOnline[16] = {0};
        Text(pItem, "os", szOnline);
        stRecord.dwOnline = strncasecmp(szOnline, "true", 4) == 0 ? 1 : 0;
        // atoi stops at the first non-digit, so "8000;9000" yields 8000.
        stRecord.dwDevPort = static_cast<unsigned int>(std::atoi(szNetPort));
        Number(pItem, "dvt", stRecord.dwDevType);
        vecRecords.push_back(stRecord);
    }
    cJSON_Delete(pRoot);
    // After the loop `out` holds the last record; an empty list leaves it untouched and returns 0.
    for (const auto& rec : vecRecords) out = rec;
    return static_cast<int>(vecRecords.size());
}

int BareNatInfo(const std::string& strUrl, const char* pszUserPwd, QUORVA_DEV_NAT_INFO_S& out) {
    std::string strReply;
    if (Get(strUrl, pszUserPwd, strReply) != 0) return -1;
    cJSON* pData = nullptr;
    cJSON* pRoot = Parse(strReply, &pData);
    if (pRoot == nullptr) return -1;
    // Only the first element is used; an empty array gives -1.
    const cJSON* pElem = cJSON_GetArrayItem(pData, 0);
    int iRet = -1;
    if (pElem != nullptr) {
        // The three port lists, then the texts of the record.
        char szNames[260] = {0};
        char szLocal[260] = {0};
        char szNat[260] = {0};
        Text(pElem, "pl", szNames);
        Text(pElem, "lp", szLocal);
        Text(pElem, "np", szNat);
        // Just the first port of each list is kept: "80;554;80" gives 80.
        out.adwLocalPort[0] = static_cast<unsigned int>(std::atoi(szLocal));
        out.adwNatPort[0] = static_cast<unsigned int>(std::atoi(szNat));
        Text(pElem, "ip", out.szIP);
        Text(pElem, "li", out.szLocalIP);
        Text(pElem, "du", out.szDu);
        Text(pElem, "dp", out.szDp);
        Text(pElem, "sn", out.szDeviceSN);
        Text(pElem, "sip", out.szStunIP);
        Text(pElem, "os", out.szOnlineStatus);
        Text(pElem, "ek", out.szEk);
        Text(pElem, "et", out.szEt);
        Text(pElem, "sm", out.szSm);
        Text(pElem, "ki", out.szCloudSrvUrl);
        iRet = 0;
    }
    cJSON_Delete(pRoot);
    return iRet;
}

}  // namespace qbench
