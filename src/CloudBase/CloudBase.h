// REST client of one login: every cloud request is one method of CCloudBase. This header
// holds the account state and the request shape all requests share; each family of
// requests lives in its own CloudBase_<Family>.cpp.
#ifndef QUORVA_CLOUD_BASE_H
#define QUORVA_CLOUD_BASE_H

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <cjson/cJSON.h>

#include "CloudDevice.h"
#include "QuorvaSDK.h"
#include "log.h"
#include "rwlock.h"

struct cJSON;

namespace ns_Zantor {

enum class HttpSchemes;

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
// An address a cloud reply names, as a login may use it: after an https login (bHttpsLogin) an
// address without a scheme (UrlScheme) gets "https://" and an "http://" one is taken as
// "https://" plus the rest (with a level 2 line naming pszFunc), so the account's credentials
// never travel in plain HTTP. Every other address, and every address of a plain-HTTP login, is
// kept.
std::string KeepSecureScheme(bool bHttpsLogin, const std::string& strAddr, const char* pszFunc);
// Percent-encodes a host text as one URL path segment (RFC 3986 unreserved kept, except that
// a text of "." or ".." is sent as "%2E" or "%2E%2E").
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
    // Unformatted print; the printed text is released through the tracked free. "" when
    // memory ran out for any member (or a null item was given): such a body is never sent.
    std::string print() const;

private:
    cJSON* m_pObject;
    bool m_bFailed = false;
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

// What a request's failure line may show.
struct CloudFailure {
    const char* pszFunc;  // the request's qualified name
    int iCode;            // transport or envelope code
    const char* pszUrl;
    const char* pszReply;
};

// A request's own failure line. Built with CLOUD_FAIL_LINE, which writes the literal format
// and its arguments (read from `fail`) where the request states them, so the compiler checks
// the pair.
struct CloudFailLine {
    void (*pfnWrite)(const CloudFailure& fail) = nullptr;  // null: the default line
};

#define CLOUD_FAIL_LINE(fmt, ...)                                                                           \
    ::ns_Zantor::CloudFailLine {                                                                            \
        [](const ::ns_Zantor::CloudFailure& fail) {                                                         \
            if (::ns_Zantor::LogLevelEnabled(::ns_Zantor::LOG_LEVEL_ERR))                                   \
                ::ns_Zantor::WriteLog(::ns_Zantor::LOG_LEVEL_ERR, "CloudBase", __LINE__, fail.pszFunc, fmt, \
                                      __VA_ARGS__);                                                         \
        }                                                                                                   \
    }

// One cloud exchange described as data: where, how, what, and the lines it logs. A request
// states its name, kind and URL (and body) and changes only what differs from the defaults:
//   CloudRequest req(kFunc, HttpKind::GetByAuth, strUrl);
//   req.auth(acc).failLine(CLOUD_FAIL_LINE("Http Get fail, url : %s", fail.pszUrl));
struct CloudRequest {
    CloudRequest(const char* pszFuncName, HttpKind eHttpKind, std::string strAddr, std::string strContent = {})
        : pszFunc(pszFuncName), eKind(eHttpKind), strUrl(std::move(strAddr)), strBody(std::move(strContent)) {}

    const char* pszFunc;  // qualified request name shown in its lines
    HttpKind eKind;
    std::string strUrl;
    std::string strBody;
    bool bAuth = false;
    std::string strUserPwd;  // credentials when bAuth
    bool bDataRequired = true;
    CloudFailLine httpFail;   // default "Http fail, retcode : %d"
    int iTransportCode = 0;   // non-zero: reported instead of the transport's own code
    CloudFailLine parseFail;  // default "Parse response fail, retcode : %d, url : %s, response : %s"

    CloudRequest& auth(const CloudAccount& acc) { return authAs(MakeCredentials(acc.strUserName, acc.strPassword)); }
    // Credentials given as their "user:password" text.
    CloudRequest& authAs(std::string strCredentials) {
        bAuth = true;
        strUserPwd = std::move(strCredentials);
        return *this;
    }
    CloudRequest& dataOptional() {
        bDataRequired = false;
        return *this;
    }
    CloudRequest& failLine(CloudFailLine line) {
        httpFail = line;
        return *this;
    }
    CloudRequest& parseFailLine(CloudFailLine line) {
        parseFail = line;
        return *this;
    }
    CloudRequest& reportTransportAs(int iCode) {
        iTransportCode = iCode;
        return *this;
    }

    // An authenticated GET of the account interface, the URL in its failure line.
    static CloudRequest authGet(const char* pszFuncName, const CloudAccount& acc, std::string strAddr) {
        CloudRequest req(pszFuncName, HttpKind::GetByAuth, std::move(strAddr));
        req.auth(acc).failLine(CLOUD_FAIL_LINE("Http Get msg by authentication fail, url : %s ", fail.pszUrl));
        return req;
    }
    // An authenticated GET of the device and live interface: every transport failure gives
    // QUORVA_ERR_HTTP_GET_FAIL and `failText` (by custom the code, the reply and the URL).
    static CloudRequest apiGet(const char* pszFuncName, const CloudAccount& acc, std::string strAddr,
                               CloudFailLine failText) {
        CloudRequest req(pszFuncName, HttpKind::GetByAuth, std::move(strAddr));
        req.auth(acc).failLine(failText).reportTransportAs(QUORVA_ERR_HTTP_GET_FAIL);
        return req;
    }
};

// "Parse fail, url : %s, response : %s" for a reply whose content is malformed; returns 9.
int ParseFail(const CloudRequest& req, const CCloudReply& reply);
// The items of a list reply: 9 (ParseFail) when pItems is not an array, 12 with
// "List is empty, retcode : %d, url : %s, response : %s" when it holds none, else 0.
int RequireItems(const CloudRequest& req, const CCloudReply& reply, const cJSON* pItems);
// Most bytes cJSON_Parse takes for the JSON text at pszJson, the tree and its strings with the
// allocator's share, on the way to a fault too; a text of n bytes can take about 40 n. The
// count stops once it passes limit.
size_t JsonParseCost(const char* pszJson, size_t limit = SIZE_MAX);
// The tree of a reply counts against the same cap as its bytes: false, with the "Reply too
// large" line, when the JSON text from the first '{' of pszReply (len bytes at most) on would
// take more than QUORVA_MAX_REPLY_BYTES to parse. Nothing is parsed or allocated here; a
// reply of less than a 41st of the cap is not even counted.
bool FitsParseBudget(const char* pszFunc, const std::string& strUrl, const char* pszReply, size_t len);
// The records a reply turns into count against the same cap as its bytes: false, with the
// "Reply too large" line of an oversized reply, when one record of nRecordSize bytes per
// element of pArray would pass QUORVA_MAX_REPLY_BYTES. Nothing is read or reserved then.
bool FitsReplyBudget(const char* pszFunc, const std::string& strUrl, const cJSON* pArray, size_t nRecordSize);
inline bool FitsReplyBudget(const CloudRequest& req, const cJSON* pArray, size_t nRecordSize) {
    return FitsReplyBudget(req.pszFunc, req.strUrl, pArray, nRecordSize);
}
// The same for nRecords records already counted.
bool RecordsFitReplyBudget(const char* pszFunc, const std::string& strUrl, size_t nRecords, size_t nRecordSize);

// A reply array with its elements counted once (cJSON counts them by walking the list);
// anything but an array has none. Made from the array alone, it counts them itself.
struct ReplyArray {
    ReplyArray(const cJSON* pItems)
        : pArray(pItems), nElements(cJSON_IsArray(pItems) ? static_cast<size_t>(cJSON_GetArraySize(pItems)) : 0) {}
    ReplyArray(const cJSON* pItems, size_t nCounted) : pArray(pItems), nElements(nCounted) {}
    const cJSON* pArray;
    size_t nElements;
};
// How the records of a list reply start: each from an empty record, or each from the record
// the element before it left (one buffer for the whole reply: a key an element lacks keeps the
// value before it).
enum class RecordStart { Empty, Previous };

template <class Record>
Record EmptyRecord() {
    Record record{};
    if constexpr (std::is_trivially_copyable_v<Record>) std::memset(&record, 0, sizeof(record));
    return record;
}

// A ReadArray hook that does nothing with the records.
struct IgnoreRecord {
    template <class Record>
    void operator()(const Record&) const {}
};

// The records of a reply array, one per element in order (at most nMost), appended to
// vecRecords: -1 (nothing reserved or read) when they would pass the reply budget
// (FitsReplyBudget), else room for all of them first, then fill(pElement, record) reads each
// element's fields into its record. A fill that returns a code other than 0 ends the walk
// with that code. onRecord(record) sees each record as soon as it is read, while its bytes
// are still in the processor's cache. Anything but an array has no elements.
template <class Record, class Fill, class OnRecord = IgnoreRecord>
int ReadArray(const CloudRequest& req, const ReplyArray& items, std::vector<Record>& vecRecords, RecordStart eStart,
              Fill&& fill, size_t nMost = SIZE_MAX, OnRecord&& onRecord = OnRecord{}) {
    if (!RecordsFitReplyBudget(req.pszFunc, req.strUrl, items.nElements, sizeof(Record))) return -1;
    if (items.nElements == 0) return 0;
    vecRecords.reserve(vecRecords.size() + std::min(nMost, items.nElements));
    Record record = EmptyRecord<Record>();
    size_t n = 0;
    // Walked by link: indexed access would make a long list quadratic.
    for (const cJSON* pElement = items.pArray->child; pElement != nullptr && n < nMost;
         pElement = pElement->next, ++n) {
        if (eStart == RecordStart::Empty && n > 0) record = EmptyRecord<Record>();
        if constexpr (std::is_void_v<std::invoke_result_t<Fill&, const cJSON*, Record&>>) {
            fill(pElement, record);
        } else {
            const int iRet = fill(pElement, record);
            if (iRet != 0) return iRet;
        }
        onRecord(static_cast<const Record&>(record));
        if (eStart == RecordStart::Empty) {
            vecRecords.push_back(std::move(record));
        } else {
            vecRecords.push_back(record);
        }
    }
    return 0;
}

class CCloudBase {
public:
    CCloudBase() = default;
    CCloudBase(const CCloudBase&) = delete;
    CCloudBase& operator=(const CCloudBase&) = delete;

    // Account state. The members are replaced by the login and by no-account renewals while
    // other threads may run requests, so they are read as one snapshot under a mutex.
    // An https address makes the login an https one for the rest of its life.
    int setAccount(const std::string& strCloudAddr, const std::string& strUserName, const std::string& strPassword);
    CloudAccount account() const;
    std::string cloudAddress() const;
    std::string requestUrl() const;  // cloud address + "/v2/s"
    // Whether this is an https login: made on an https URL, given an https address, or a
    // connection of such a login. Then every transfer allows https alone, an address without a
    // scheme included, and the addresses cloud replies name are mended (KeepSecureScheme).
    bool httpsOnly() const { return m_bHttpsOnly.load(); }
    void requireHttps() { m_bHttpsOnly.store(true); }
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

    // Transport, envelope and their failure lines, shared by every request of this login; the
    // transfers of an https login allow https alone (httpsOnly). A reply whose tree would pass
    // the reply cap (FitsParseBudget) fails as a reply past the cap does: -1, or the request's
    // transport code, after the request's transport failure line.
    int exchange(const CloudRequest& req, CCloudReply& reply) const;
    // exchange, then RequireItems on the reply's "data".
    int exchangeList(const CloudRequest& req, CCloudReply& reply) const;

    // --- Login (CloudBase_Login.cpp) ---
    // *pbAnswered (when given) tells whether the cloud answered at all: an HTTP status came
    // back, as opposed to a transport failure (no connection, time-out, reply too large).
    int loginCloud(const std::string& strUrl, const std::string& strUserName, const std::string& strPassword,
                   bool bHash, bool* pbAnswered = nullptr);

    // --- Devices (CloudBase_Device.cpp) ---
    // Device lists (full and paged) and the device editing requests. The full-list parser
    // getCloudDevListByUrl also serves the single-device lookups. getCloudDevList builds the
    // device cache's next entries into pCacheEntries (when given) as it reads the list.
    int getCloudDevList(CCloudDevQryList& list, CCloudDevice::CEntries* pCacheEntries = nullptr);
    int getCloudDevListByUrl(const std::string& strUrl, CCloudDevQryList& list);
    int getCloudDevListV3(const QUORVA_PAGE_FIND_COND_S& stCond, CCloudDevQryList& list);
    // Copies the first device of the reply into stDevInfo on success only.
    int getCloudDevInfoByRegCode(const std::string& strRegisterCode, QUORVA_CLOUD_DEV_INFO_S& stDevInfo);
    int getCloudDevInfoByName(const std::string& strDevName, QUORVA_CLOUD_DEV_INFO_S& stDevInfo);
    int addCloudDevice(const std::string& strRegisterCode, const std::string& strDevName,
                       QUORVA_CLOUD_DEV_BASE_S& stDevBase);
    int modifyCloudDevName(const std::string& strDevUserName, const std::string& strDevName,
                           const std::string& strDevSN);
    int modifyCloudShareDevName(const std::string& strDevUserName, const std::string& strDevName);
    int deleteCloudDevice(const std::string& strDevUserName, const std::string& strDevSN);
    // stList.pstDevItem must hold dwDevNum items (it may be null only when dwDevNum is 0).
    int deleteBatchCloudDevice(QUORVA_BATCH_DEV_LIST_S& stList);
    // --- No-account mode (CloudBase_NoAccount.cpp) ---
    // Operations of noAccountOperate: 1 binds, any other value cancels.
    static constexpr uint32_t NO_ACCOUNT_CANCEL = 0;
    static constexpr uint32_t NO_ACCOUNT_BIND = 1;
    int reportMobileInfo(const QUORVA_MOBILE_INFO_S& stMobileInfo, QUORVA_CLOUD_LIMIT_INFO_S& stCloudLimitInfo,
                         const std::string& strClientID);
    int noAccountOperate(uint32_t dwOperate, const QUORVA_NO_ACCOUNT_INFO_S& stNoAccountInfo,
                         const std::string& strClientID);
    // Fresh no-account credentials; the account members are left to the caller.
    int updateNoAccountUserInfo(std::string& strUserName, std::string& strPassword, const std::string& strClientID);
    // "ki" of binding and release: the cloud address without "http://", at most 63 characters.
    static std::string noAccountHostText(const std::string& strCloudAddr);
    // --- NAT information (CloudBase_Nat.cpp) ---
    // Position of a service name in the port arrays of QUORVA_DEV_NAT_INFO_S, 255 if none.
    static uint32_t GetNatPortIndex(const char* pszName);
    // Parallel ";"-lists of names, device-side and mapped ports into the record's port
    // arrays (replaced whole). 4 for a null pointer, 13 when a port list is short.
    static int DecodeNatPortList(const char* pszNames, const char* pszLocalPorts, const char* pszNatPorts,
                                 QUORVA_DEV_NAT_INFO_S* pstNatInfo);
    int getCloudNatInfo(const std::string& strDevName, const std::string& strBaseAddr, uint32_t dwQueryType,
                        uint32_t dwEntrySelect, QUORVA_DEV_NAT_INFO_S& stNatInfo);
    // --- Organisations (CloudBase_Org.cpp) ---
    // Organisations: the list ("/v2/orgs") and the four "st" commands on the request URL.
    int getCloudDevOrgList(CCloudOrgQryList& list);
    // dwOrgID is written only when the reply's "data" holds "oid".
    int addCloudOrg(uint32_t dwParentID, const std::string& strOrgName, uint32_t& dwOrgID);
    int modifyCloudOrg(uint32_t dwOrgID, const std::string& strOrgName);
    int deleteCloudOrg(uint32_t dwOrgID, uint32_t dwDelMode);
    // Reads the record's szDevSN only.
    int addDevice2Org(const QUORVA_CLOUD_DEV_BASE_S& stBindInfo, uint32_t dwOrgID);
    // --- Channels, population, distribution (CloudBase_Channel.cpp) ---
    // Channels of one device, the account's device counts, a device's distribution
    // configuration. Record fields are written only after a successful parse.
    int getCloudDevChlList(const std::string& strDevSN, CCloudDevChlQryList& list);
    int getCloudDevPopulation(QUORVA_CLOUD_DEV_POPUL_INFO_S& stPopulInfo);
    int getDistributeInfo(const std::string& strSerialNum, QUORVA_CLOUD_DISTRIBUTE_INFO_S& stDistributeInfo);
    // --- Sharing ---
    // Device shares (CloudBase_Share.cpp).
    int getShareDevInfoList(CCloudDevShareQryList& list);
    int getShareDevInfoByName(const std::string& strDevUserName, QUORVA_DEV_SHARE_INFO_S& stDevShare);
    int startCloudDeviceShare(QUORVA_DEV_SHARE_CFG_S& stDevShareCfg);
    int stopCloudDeviceShare(const std::string& strDevUserName, uint32_t dwOf, const std::string& strTarget);
    int stopBatchCloudDevShare(QUORVA_BATCH_DEV_SHARE_LIST_S& stList);
    // Writes the results one reply element of the batch stop gives to the matching items.
    static int parseStopBatchShare(const cJSON* pElement, QUORVA_BATCH_DEV_SHARE_LIST_S& stList);
    // Share records (CloudBase_ShareRecord.cpp).
    int getShareRecordList(CCloudDevShareRecordQryList& list);
    int getCloudDevShareRecordList(const std::string& strDevUserName, QUORVA_DEV_SHARE_RECORD_INFO_S& stDevInfo,
                                   CCloudDevShareRecordList& list);
    int getCloudDevShareRecordListByDynamic(const std::string& strCloudSrvUrl, const std::string& strUserName,
                                            const std::string& strPasswd, const std::string& strDevUserName,
                                            QUORVA_DEV_SHARE_RECORD_INFO_S& stDevInfo, CCloudDevShareRecordList& list);
    // Channel shares (CloudBase_ChannelShare.cpp); the credentials travel in the record.
    int setCloudDevChannelShare(const QUORVA_DEV_CHANNEL_SHARE_S& stShare, QUORVA_CHANNEL_SHARE_RESPONSE_S& stResponse);
    int setCloudDevChannelShareByDynamic(const std::string& strCloudSrvUrl, const QUORVA_DEV_CHANNEL_SHARE_S& stShare,
                                         QUORVA_CHANNEL_SHARE_RESPONSE_S& stResponse);
    int deleteCloudDevChannelShare(const QUORVA_DEV_CHANNEL_SHARE_CANCEL_S& stCancel);
    int deleteCloudDevChannelShareByDynamic(const std::string& strCloudSrvUrl,
                                            const QUORVA_DEV_CHANNEL_SHARE_CANCEL_S& stCancel);
    // --- Live streams and recordings (CloudBase_Live.cpp, CloudBase_Video.cpp) ---
    // Live streams and pull requests (CloudBase_Live.cpp). Numbers travel as signed decimals.
    int getLiveID(const std::string& strSerialNum, uint32_t dwCID, uint32_t dwSID, uint32_t dwCM, uint32_t dwLMC,
                  std::string& strLiveID, uint32_t& dwLiveModeServer);
    int getRtmpUrl(const std::string& strLiveID, uint32_t dwType, std::string& strUrl);
    int startPullStream(const std::string& strLiveID, const std::string& strClientID, std::string& strRequestID);
    int getPushStreamStatus(const std::string& strLiveID, uint32_t& dwStatus);
    int stopPullStream(const std::string& strLiveID, const std::string& strRequestID);
    // One keepalive naming the registered request IDs in the order given; "ND" of the reply
    // goes to dwNextDelay when present.
    int keepAlivePullStream(const std::string& strClientID, const std::vector<std::string>& vecRequestIDs,
                            uint32_t& dwNextDelay);
    // Cloud recording index (CloudBase_Video.cpp).
    int getCloudVideoTimeList(const QUORVA_FIND_VIDEO_TIME_COND_S& stCond, const std::string& strSerialNum,
                              CCloudVideoTimeBlockQryList& list);
    int getCloudVideoM3u8Info(const QUORVA_FIND_VIDEO_TIME_COND_S& stCond, const std::string& strSerialNum,
                              QUORVA_VIDEO_M3U8_INFO_S& stInfo);
    // --- DDNS (CloudBase_Ddns.cpp) ---
    // Asks the DDNS server at strUrl (used as given) for a domain's address and first port.
    // Uses no login state; the outputs are written only on success.
    static int getDDNSInfo(const std::string& strUrl, const std::string& strDomainName, const std::string& strPasswd,
                           std::string& strDomainIP, uint32_t& dwPort);

private:
    static int exchangeWith(HttpSchemes eSchemes, const CloudRequest& req, CCloudReply& reply);

    CCloudDevice m_cloudDevice;
    mutable std::mutex m_accountMutex;
    std::string m_strCloudAddr;
    std::string m_strRequestUrl;
    std::string m_strUserName;
    std::string m_strPassword;
    CRWLock m_natAddrLock;
    std::string m_strNatServerAddr;
    uint32_t m_dwPresetAccount = 0;
    std::atomic<bool> m_bHttpsOnly{false};
};

}  // namespace ns_Zantor

#endif
