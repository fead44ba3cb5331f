#include "CloudBase.h"

#include <algorithm>
#include <cstring>

#include <cjson/cJSON.h>
#include <curl/curl.h>

#include "http.h"
#include "json_getters.h"
#include "log.h"
#include "mem_management.h"
#include "quorva_config.h"
#include "text.h"

#define LOG_LAYER "CloudBase"

namespace ns_Zantor {

namespace {
// Limit in bytes for the joined text, colon included: a user name of 10 bytes leaves 248 for the
// password, and the rest is cut off.
constexpr size_t kCredentialMax = 259;
}

std::string MakeCredentials(const std::string& strUser, const std::string& strPassword) {
    std::string text = strUser + ":" + strPassword;
    if (text.size() > kCredentialMax) text.resize(kCredentialMax);
    return text;
}

std::string KeepSecureScheme(bool bHttpsLogin, const std::string& strAddr, const char* pszFunc) {
    if (!bHttpsLogin) return strAddr;
    const std::string strScheme = UrlScheme(strAddr);
    if (strScheme == "http") {
        QLOG_AS(LOG_LEVEL_WAR, pszFunc, "Cloud address is plain http after an https login, https kept : %s",
                strAddr.c_str());
        return "https://" + strAddr.substr(std::strlen("http://"));
    }
    if (strScheme.empty()) return "https://" + strAddr;
    return strAddr;
}

std::string EscapeSegment(const std::string& strText) {
    // Encodes separators too, so "a/b" becomes "a%2Fb" and stays one path segment. An empty result
    // stands for an empty input or a failed encoding.
    char* escaped = curl_easy_escape(nullptr, strText.data(), static_cast<int>(strText.size()));
    if (escaped == nullptr) return std::string();
    std::string out(escaped);
    curl_free(escaped);
    // "." and ".." are unreserved, yet as a whole segment they would name the folder itself or
    // its parent: encoded they stay the host's text.
    if (out == ".") return "%2E";
    if (out == "..") return "%2E%2E";
    return out;
}

// A failed allocation marks the body as failed from the start; later calls then do nothing but
// keep that mark.
CJsonBody::CJsonBody() : m_pObject(cJSON_CreateObject()), m_bFailed(m_pObject == nullptr) {}

CJsonBody::~CJsonBody() { cJSON_Delete(m_pObject); }

// A failure is remembered, not returned, so calls can be chained and checked once through print().
// No later success clears it.
CJsonBody& CJsonBody::str(const char* pszKey, const std::string& strValue) {
    if (m_pObject == nullptr || cJSON_AddStringToObject(m_pObject, pszKey, strValue.c_str()) == nullptr)
        m_bFailed = true;
    return *this;
}

CJsonBody& CJsonBody::num(const char* pszKey, double dValue) {
    if (m_pObject == nullptr || cJSON_AddNumberToObject(m_pObject, pszKey, dValue) == nullptr) m_bFailed = true;
    return *this;
}

// Takes over pItem in every case: on success the object owns it, on failure it is deleted here.
// The caller must not free it afterwards.
CJsonBody& CJsonBody::item(const char* pszKey, cJSON* pItem) {
    if (pItem == nullptr || m_pObject == nullptr || !cJSON_AddItemToObject(m_pObject, pszKey, pItem)) {
        cJSON_Delete(pItem);
        m_bFailed = true;
    }
    return *this;
}

CJsonBody& CJsonBody::userPwd(const CloudAccount& acc) { return str("u", acc.strUserName).str("p", acc.strPassword); }

// Same two fields as userPwd in the opposite order; cJSON prints members in the order they were
// added.
CJsonBody& CJsonBody::pwdUser(const CloudAccount& acc) { return str("p", acc.strPassword).str("u", acc.strUserName); }

// An empty text means failure and cannot be mistaken for a body without fields, which prints as
// "{}".
std::string CJsonBody::print() const {
    if (m_bFailed) return std::string();
    char* printed = cJSON_PrintUnformatted(m_pObject);
    if (printed == nullptr) return std::string();
    std::string text(printed);
    QMEM_FREE_STRING(printed);
    return text;
}

// m_pData points into this tree, so it ends with the reply and must not be deleted on its own.
CCloudReply::~CCloudReply() { cJSON_Delete(m_pRoot); }

int ParseFail(const CloudRequest& req, const CCloudReply& reply) {
    QLOG_AS(LOG_LEVEL_ERR, req.pszFunc, "Parse fail, url : %s, response : %s", req.strUrl.c_str(),
            reply.text().c_str());
    return QUORVA_ERR_PARSE_FAIL;
}

// NULL is not an array for cJSON, so a missing node gives the parse error, as an object or a JSON
// null does; an empty array gives QUORVA_ERR_NO_DATA.
int RequireItems(const CloudRequest& req, const CCloudReply& reply, const cJSON* pItems) {
    if (!cJSON_IsArray(pItems)) return ParseFail(req, reply);
    if (cJSON_GetArraySize(pItems) == 0) {
        QLOG_AS(LOG_LEVEL_ERR, req.pszFunc, "List is empty, retcode : %d, url : %s, response : %s", 0,
                req.strUrl.c_str(), reply.text().c_str());
        return QUORVA_ERR_NO_DATA;
    }
    return 0;
}

namespace {

// false, with the line of a reply past the cap.
bool ReplyTooLarge(const char* pszFunc, const std::string& strUrl) {
    QLOG_AS(LOG_LEVEL_ERR, pszFunc, "Reply too large, url : %s, limit : %zu", strUrl.c_str(),
            static_cast<size_t>(QUORVA_MAX_REPLY_BYTES));
    return false;
}

// What the allocator takes for a block of n bytes: glibc adds 8 bytes and rounds to 16 (at
// least 32), the Windows heap adds 8 or 16 and rounds to 8 or 16; 64-bit glibc gives 80 for a
// tree node, as measured.
constexpr size_t BlockCost(size_t n) { return (n + 16 + 15) / 16 * 16; }
constexpr size_t kNodeCost = BlockCost(sizeof(cJSON));

}  // namespace

size_t JsonParseCost(const char* pszJson, size_t limit) {
    // cJSON makes one node per value and one block per string (the text, unescaped, of a key
    // or a value), and reads a number through a block of its length. The count runs over the
    // text cJSON reads: from its first character to where the first value closes. One node
    // more: the one cJSON has made when it meets a fault.
    size_t cost = kNodeCost;
    size_t longestToken = 0;
    size_t depth = 0;
    const char* pToken = nullptr;  // start of the number or literal being read
    bool bAfterString = false;     // the last thing read was a string: a ':' makes it a key
    for (const char* p = pszJson; cost <= limit; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool bTokenChar =
            c > ' ' && c != '"' && c != ',' && c != ':' && c != '[' && c != ']' && c != '{' && c != '}';
        if (bTokenChar) {
            if (pToken == nullptr) {
                pToken = p;
                cost += kNodeCost;
            }
            bAfterString = false;
            continue;
        }
        if (pToken != nullptr) {
            longestToken = std::max(longestToken, static_cast<size_t>(p - pToken));
            pToken = nullptr;
        }
        if (c == '\0') break;
        if (c <= ' ') continue;
        if (c == '"') {
            const char* pStart = p + 1;
            for (++p; *p != '"' && *p != '\0'; ++p) {
                if (*p == '\\' && p[1] != '\0') ++p;  // an escaped character, '"' included
            }
            cost += kNodeCost + BlockCost(static_cast<size_t>(p - pStart) + 1);
            bAfterString = true;
            if (*p == '\0') break;
            continue;
        }
        if (c == ':' && bAfterString) cost -= kNodeCost;  // the string was a member's name
        bAfterString = false;
        if (c == '[' || c == '{') {
            cost += kNodeCost;
            ++depth;
        } else if ((c == ']' || c == '}') && (depth == 0 || --depth == 0)) {
            break;
        }
    }
    return cost + BlockCost(longestToken + 1);
}

bool FitsParseBudget(const char* pszFunc, const std::string& strUrl, const char* pszReply, size_t len) {
    // No text needs counting whose every byte could cost kNodeCost / 2 + 1: each value after
    // the first has a byte of its own and a ',' or its container's close, and a string's block
    // costs at most its length plus 32 (as does the number block).
    static_assert(kNodeCost >= 64, "a string's block must not cost more than the bytes it is read from");
    constexpr size_t kCheapLength =
        (QUORVA_MAX_REPLY_BYTES - std::min<size_t>(QUORVA_MAX_REPLY_BYTES, 2 * kNodeCost)) / (kNodeCost / 2 + 1);
    if (len <= kCheapLength) return true;
    const char* pszOpen = std::strchr(pszReply, '{');
    if (pszOpen == nullptr || JsonParseCost(pszOpen, QUORVA_MAX_REPLY_BYTES) <= QUORVA_MAX_REPLY_BYTES) return true;
    return ReplyTooLarge(pszFunc, strUrl);
}

bool FitsReplyBudget(const char* pszFunc, const std::string& strUrl, const cJSON* pArray, size_t nRecordSize) {
    return RecordsFitReplyBudget(pszFunc, strUrl, ReplyArray(pArray).nElements, nRecordSize);
}

bool RecordsFitReplyBudget(const char* pszFunc, const std::string& strUrl, size_t nRecords, size_t nRecordSize) {
    if (nRecordSize == 0 || nRecords <= QUORVA_MAX_REPLY_BYTES / nRecordSize) return true;
    return ReplyTooLarge(pszFunc, strUrl);
}

int CCloudBase::setAccount(const std::string& strCloudAddr, const std::string& strUserName,
                           const std::string& strPassword) {
    if (UrlScheme(strCloudAddr) == "https") requireHttps();
    std::lock_guard<std::mutex> lock(m_accountMutex);
    m_strCloudAddr = strCloudAddr;
    m_strRequestUrl = strCloudAddr + "/v2/s";
    m_strUserName = strUserName;
    m_strPassword = strPassword;
    return 0;
}

CloudAccount CCloudBase::account() const {
    std::lock_guard<std::mutex> lock(m_accountMutex);
    return {m_strCloudAddr, m_strUserName, m_strPassword};
}

std::string CCloudBase::cloudAddress() const {
    std::lock_guard<std::mutex> lock(m_accountMutex);
    return m_strCloudAddr;
}

// Calling this and account() one after the other may straddle a setAccount; values that must
// belong together should come from one account() copy.
std::string CCloudBase::requestUrl() const {
    std::lock_guard<std::mutex> lock(m_accountMutex);
    return m_strRequestUrl;
}

void CCloudBase::setNatServerAddr(const std::string& strAddr) {
    CWriteLockGuard guard(m_natAddrLock);
    m_strNatServerAddr = strAddr;
}

std::string CCloudBase::natServerAddr() {
    CReadLockGuard guard(m_natAddrLock);
    // The returned copy is made before the guard releases the lock.
    return m_strNatServerAddr;
}

// For example 22 becomes 111, while 17 is not in the table and becomes QUORVA_ERR_FAIL. The caller
// has already dealt with 0, which means success.
int CCloudBase::mapCloudResult(int iResult) {
    static const struct {
        int iResult;
        int iCode;
    } kMap[] = {{15, 21},  {16, 22},  {18, 23},  {22, 111}, {43, 112}, {44, 113},
                {45, 114}, {46, 116}, {47, 117}, {48, 118}, {49, 119}, {50, 115}};
    for (const auto& pair : kMap) {
        if (pair.iResult == iResult) return pair.iCode;
    }
    return QUORVA_ERR_FAIL;
}

// On success the tree passes to the caller through ppRoot, and *ppData points into it; without
// ppRoot the tree is deleted here, so a caller that wants the data must take the root too. On
// failure neither output is written.
int CCloudBase::parseResponse(const char* pszRetBuf, int iDataRequired, cJSON** ppData, cJSON** ppRoot) {
    if (pszRetBuf == nullptr) {
        QLOG(LOG_LEVEL_ERR, "Parse Response. Invalid param. pszRetBuf : %p", static_cast<const void*>(pszRetBuf));
        return QUORVA_ERR_FAIL;
    }
    // Text before the first brace is skipped: for 'ok {"result":0}' parsing starts at the brace.
    // Without a closing brace after it, cJSON is not tried at all.
    const char* pszOpen = std::strchr(pszRetBuf, '{');
    cJSON* pRoot = nullptr;
    if (pszOpen != nullptr && std::strchr(pszOpen, '}') != nullptr) pRoot = cJSON_Parse(pszOpen);
    if (pRoot == nullptr) {
        QLOG(LOG_LEVEL_ERR, "Parse response msg fail, return buf : %s", pszRetBuf);
        return QUORVA_ERR_PARSE_FAIL;
    }
    // Starts as a failure: if no result is read, the 1 remains, is not in the table and ends as
    // QUORVA_ERR_FAIL.
    int32_t iResult = 1;
    CJsonFunc::GetINT32(pRoot, "result", iResult);
    if (iResult != 0) {
        cJSON_Delete(pRoot);
        return mapCloudResult(iResult);
    }
    cJSON* pData = nullptr;
    if (iDataRequired) {
        pData = cJSON_GetObjectItem(pRoot, "data");
        // A member "data":null passes this test, because cJSON represents it by a node; only an
        // absent member is refused.
        if (pData == nullptr) {
            QLOG(LOG_LEVEL_ERR, "Parse response msg fail. Get Data failed, return buf : %s", pszRetBuf);
            cJSON_Delete(pRoot);
            return QUORVA_ERR_PARSE_FAIL;
        }
    }
    // Null when the data was not required, even if the answer contains some.
    if (ppData != nullptr) *ppData = pData;
    if (ppRoot != nullptr) {
        *ppRoot = pRoot;
    } else {
        cJSON_Delete(pRoot);
    }
    return 0;
}

int CCloudBase::exchange(const CloudRequest& req, CCloudReply& reply) const {
    return exchangeWith(httpsOnly() ? HttpSchemes::HttpsOnly : HttpSchemes::HttpOrHttps, req, reply);
}

int CCloudBase::exchangeWith(HttpSchemes eSchemes, const CloudRequest& req, CCloudReply& reply) {
    // Every request of the body kinds carries a JSON body; an empty one could not be built.
    if (req.eKind != HttpKind::GetByAuth && req.strBody.empty()) {
        QLOG_AS(LOG_LEVEL_ERR, req.pszFunc, "Build request body fail, url : %s", req.strUrl.c_str());
        return QUORVA_ERR_NULL_POINTER;
    }
    const char* pszUserPwd = req.bAuth ? req.strUserPwd.c_str() : nullptr;
    // The "All" operations put header text in front of the body: the reply is read from the
    // body on, so no header can pass for the cloud's answer.
    size_t bodyStart = 0;
    int iRet = 0;
    switch (req.eKind) {
        case HttpKind::PostBody:
            iRet = CHttp::httpPostBody(req.strUrl, req.strBody, reply.m_strText, eSchemes);
            break;
        case HttpKind::GetByAuth:
            iRet = CHttp::httpGetByAuth(req.strUrl, pszUserPwd, reply.m_strText, eSchemes);
            break;
        case HttpKind::PostBodyByAuth:
            iRet = CHttp::httpPostBodyByAuth(req.strUrl, pszUserPwd, req.strBody, reply.m_strText, eSchemes);
            break;
        case HttpKind::PostAllByAuth:
            iRet = CHttp::httpPostAllByAuth(req.strUrl, pszUserPwd, req.strBody, reply.m_strText, &bodyStart, eSchemes);
            break;
        case HttpKind::PutAllByAuth:
            iRet = CHttp::httpPutAllByAuth(req.strUrl, pszUserPwd, req.strBody, reply.m_strText, &bodyStart, eSchemes);
            break;
    }
    // The reply starts after the header text of the "All" operations. One whose tree would
    // pass the cap fails as a reply past the cap does, and is let go.
    const size_t bodyAt = std::min(bodyStart, reply.m_strText.size());
    if (iRet == 0 &&
        !FitsParseBudget(req.pszFunc, req.strUrl, reply.m_strText.c_str() + bodyAt, reply.m_strText.size() - bodyAt)) {
        std::string().swap(reply.m_strText);
        iRet = -1;
    }
    reply.m_iTransport = iRet;
    const CloudFailure fail{req.pszFunc, iRet, req.strUrl.c_str(), reply.m_strText.c_str()};
    if (iRet != 0) {
        if (req.httpFail.pfnWrite != nullptr) {
            req.httpFail.pfnWrite(fail);
        } else {
            QLOG_AS(LOG_LEVEL_ERR, req.pszFunc, "Http fail, retcode : %d", iRet);
        }
        return req.iTransportCode != 0 ? req.iTransportCode : iRet;
    }
    iRet = parseResponse(reply.m_strText.c_str() + bodyAt, req.bDataRequired ? 1 : 0, &reply.m_pData, &reply.m_pRoot);
    if (iRet != 0) {
        if (req.parseFail.pfnWrite != nullptr) {
            req.parseFail.pfnWrite({req.pszFunc, iRet, fail.pszUrl, fail.pszReply});
        } else {
            QLOG_AS(LOG_LEVEL_ERR, req.pszFunc, "Parse response fail, retcode : %d, url : %s, response : %s", iRet,
                    fail.pszUrl, fail.pszReply);
        }
        return iRet;
    }
    return 0;
}

int CCloudBase::exchangeList(const CloudRequest& req, CCloudReply& reply) const {
    const int iRet = exchange(req, reply);
    return iRet != 0 ? iRet : RequireItems(req, reply, reply.data());
}

}  // namespace ns_Zantor
