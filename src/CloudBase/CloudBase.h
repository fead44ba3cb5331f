// REST client of one login: every cloud request is one method of CCloudBase. This header
// holds the account state and the request shape all requests share; each family of
// requests lives in its own CloudBase_<Family>.cpp.
#ifndef QUORVA_CLOUD_BASE_H
#define QUORVA_CLOUD_BASE_H

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "CloudDevice.h"
#include "QuorvaSDK.h"
#include "common_def.h"

struct cJSON;

namespace ns_Zantor {

class CCloudDevQryList;
class CCloudDevShareQryList;
class CCloudDevShareRecordQryList;
class CCloudDevShareRecordList;
class CCloudOrgQryList;
class CCloudDevChlQryList;
class CCloudVideoTimeBlockQryList;

// A consistent copy of the login's account members.
struct CloudAccount {
    std::string strCloudAddr;
    std::string strUserName;
    std::string strPassword;
};

// "%s:%s" of user name and password, cut to 259 characters.
std::string MakeCredentials(const std::string& strUser, const std::string& strPassword);
// Percent-encodes a host text as one URL path segment (RFC 3986 unreserved kept).
std::string EscapeSegment(const std::string& strText);

// A JSON request body built member by member in the order the cloud expects.
class CJsonBody {
public:
    CJsonBody();
    ~CJsonBody();
    CJsonBody(const CJsonBody&) = delete;
    CJsonBody& operator=(const CJsonBody&) = delete;

    CJsonBody& str(const char* pszKey, const std::string& strValue);
    CJsonBody& num(const char* pszKey, double dValue);
    // Adds an item built by the caller; the body takes ownership.
    CJsonBody& item(const char* pszKey, cJSON* pItem);
    // "u" then "p" of the account, the closing members of most account commands.
    CJsonBody& userPwd(const CloudAccount& acc);
    // "p" then "u".
    CJsonBody& pwdUser(const CloudAccount& acc);
    // Unformatted print; the printed text is released through the tracked free.
    std::string print() const;

private:
    cJSON* m_pObject;
};

// The parsed reply of one request; owns the tree.
class CCloudReply {
public:
    CCloudReply() = default;
    ~CCloudReply();
    CCloudReply(const CCloudReply&) = delete;
    CCloudReply& operator=(const CCloudReply&) = delete;

    cJSON* root() const { return m_pRoot; }
    cJSON* data() const { return m_pData; }
    const std::string& text() const { return m_strText; }
    // Transport result before any replacement by the request's own code.
    int transportCode() const { return m_iTransport; }

private:
    friend class CCloudBase;
    std::string m_strText;
    cJSON* m_pRoot = nullptr;
    cJSON* m_pData = nullptr;
    int m_iTransport = 0;
};

enum class HttpKind { PostBody, GetByAuth, PostBodyByAuth, PostAllByAuth, PutAllByAuth };

// Argument shape of a request's transport failure line.
enum class HttpFailArgs { Code, Url, CodeReplyUrl, CodeUrlReply };

// One cloud exchange described as data: where, how, what, and the lines it logs.
struct CloudRequest {
    const char* pszFunc = "";  // qualified request name shown in its lines
    HttpKind eKind = HttpKind::PostBody;
    std::string strUrl;
    std::string strBody;
    bool bAuth = false;
    std::string strUserPwd;  // credentials when bAuth
    bool bDataRequired = true;
    const char* pszHttpFailLine = "Http fail, retcode : %d";
    HttpFailArgs eHttpFailArgs = HttpFailArgs::Code;
    int iTransportCode = 0;  // non-zero: reported instead of the transport's own code
    const char* pszParseFailLine = "Parse response fail, retcode : %d, url : %s, response : %s";

    CloudRequest& auth(const CloudAccount& acc) {
        bAuth = true;
        strUserPwd = MakeCredentials(acc.strUserName, acc.strPassword);
        return *this;
    }
};

class CCloudBase {
public:
    CCloudBase() = default;
    CCloudBase(const CCloudBase&) = delete;
    CCloudBase& operator=(const CCloudBase&) = delete;

    // Account state. The members are replaced by the login and by no-account renewals while
    // other threads may run requests, so they are read as one snapshot under a mutex.
    int setAccount(const std::string& strCloudAddr, const std::string& strUserName, const std::string& strPassword);
    CloudAccount account() const;
    std::string cloudAddress() const;
    std::string requestUrl() const;  // cloud address + "/v2/s"
    void setPresetFlag(uint32_t dwPreset) { m_dwPresetAccount = dwPreset; }
    uint32_t presetFlag() const { return m_dwPresetAccount; }
    CCloudDevice& deviceCache() { return m_cloudDevice; }
    void setNatServerAddr(const std::string& strAddr);
    std::string natServerAddr();

    // Checks a reply: envelope, "result" mapping and (when required) "data". 0, 9, 1 or a
    // mapped cloud code. On 0 *ppRoot owns the tree (and *ppData points into it).
    static int parseResponse(const char* pszRetBuf, int iDataRequired, cJSON** ppData, cJSON** ppRoot);
    // The cloud's "result" -> library code (unlisted non-zero values give 1).
    static int mapCloudResult(int iResult);

    // Transport, envelope and their failure lines, shared by every request.
    int exchange(const CloudRequest& req, CCloudReply& reply);

    // --- Login (CloudBase_Login.cpp) ---
    int loginCloud(const std::string& strUrl, const std::string& strUserName, const std::string& strPassword,
                   bool bHash);

    // --- Families: each adds its requests below, in its own section ---
    // @@DEVICE@@
    // @@NOACCOUNT@@
    // @@NAT@@
    // @@ORG@@
    // @@CHANNEL@@
    // @@SHARE@@
    // @@MEDIA@@
    // @@DDNS@@

private:
    CCloudDevice m_cloudDevice;
    mutable std::mutex m_accountMutex;
    std::string m_strCloudAddr;
    std::string m_strRequestUrl;
    std::string m_strUserName;
    std::string m_strPassword;
    CRWLock m_natAddrLock;
    std::string m_strNatServerAddr;
    uint32_t m_dwPresetAccount = 0;
};

}  // namespace ns_Zantor

#endif
