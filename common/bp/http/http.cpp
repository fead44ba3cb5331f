#include "http.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>

#include <curl/curl.h>

#include "common_func.h"
#include "log.h"
#include "platform_process.h"
#include "quorva_config.h"

#define LOG_LAYER "http"

namespace ns_Zantor {
namespace {

constexpr long kTimeoutSec = 10;
constexpr size_t kAuthHeaderSize = 1024;
constexpr char kAuthHeaderName[] = "WWW-Authenticate:";
constexpr size_t kMaxReplyBytes = QUORVA_MAX_REPLY_BYTES;

// What one transfer keeps of its reply: the body, optionally the header lines and the last
// authentication-challenge line. Headers and body together are capped at kMaxReplyBytes, so
// a peer that never stops sending cannot exhaust the host's memory.
struct ReplySink {
    std::string* pBody = nullptr;
    std::string* pHeaders = nullptr;  // every header line of every block, when kept
    char* pszAuthHeader = nullptr;    // kAuthHeaderSize bytes, when kept
    size_t received = 0;
    bool bTooLarge = false;

    // Counts n more bytes; false (and what was kept is dropped) once past the cap.
    bool take(size_t n) {
        if (!bTooLarge && n <= kMaxReplyBytes - received) {
            received += n;
            return true;
        }
        bTooLarge = true;
        if (pBody != nullptr) std::string().swap(*pBody);
        if (pHeaders != nullptr) std::string().swap(*pHeaders);
        return false;
    }
};

// Where a CA setting came from and what it says.
struct TrustSetting {
    std::string strValue;  // empty: libcurl keeps its own
    const char* pszFrom = nullptr;
};

// The first of the environment settings that is set and not empty (read in UTF-8, as libcurl
// takes file names), else the build's default.
TrustSetting FindTrustSetting(const char* pszOwn, const char* pszOpenSsl, const char* pszDefault,
                              const char* pszDefaultName) {
    for (const char* pszName : {pszOwn, pszOpenSsl}) {
        std::string strValue = platform::EnvironmentValue(pszName);
        if (!strValue.empty()) return {std::move(strValue), pszName};
    }
    return {pszDefault, pszDefaultName};
}

// The address as the debug line shows it: a user part ("user:password@") is left out.
std::string UrlForLog(const std::string& strUrl) {
    const std::string strScheme = UrlScheme(strUrl);
    const size_t hostStart = strScheme.empty() ? 0 : strScheme.size() + 3;
    const size_t hostEnd = std::min(strUrl.find_first_of("/?#", hostStart), strUrl.size());
    const size_t at = hostEnd == 0 ? std::string::npos : strUrl.rfind('@', hostEnd - 1);
    if (at == std::string::npos || at < hostStart) return strUrl;
    return strUrl.substr(0, hostStart) + strUrl.substr(at + 1);
}

size_t bodyCallback(char* pData, size_t size, size_t count, void* pUser);
size_t headerCallback(char* pLine, size_t size, size_t count, void* pUser);

// One handle and one header list per call; both are released on every path.
class CTransfer {
public:
    CTransfer(const char* pszFunc, const char* pszMethod, const std::string& strUrl, HttpSchemes eSchemes)
        : m_pszFunc(pszFunc), m_pszMethod(pszMethod), m_strUrl(strUrl), m_eSchemes(eSchemes) {
        static std::once_flag s_globalInit;
        std::call_once(s_globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        m_pCurl = curl_easy_init();
        if (m_pCurl == nullptr) {
            QLOG_AS(LOG_LEVEL_ERR, m_pszFunc, "curl_easy_init fail, pCurlHandle : %p", static_cast<void*>(m_pCurl));
        }
    }
    ~CTransfer() { close(); }
    CTransfer(const CTransfer&) = delete;
    CTransfer& operator=(const CTransfer&) = delete;

    CURL* handle() const { return m_pCurl; }

    // A header that cannot be appended (out of memory) is left out; the list stays valid.
    void addHeader(const char* pszHeader) {
        if (curl_slist* pNext = curl_slist_append(m_pHeaders, pszHeader)) m_pHeaders = pNext;
    }
    curl_slist* headers() const { return m_pHeaders; }

    void setCredentials(const char* pszUserPwd) {
        if (pszUserPwd == nullptr) return;
        curl_easy_setopt(m_pCurl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(m_pCurl, CURLOPT_USERPWD, pszUserPwd);
    }

    // The reply goes to strBody (and the header lines to pHeaders, the last challenge line to
    // pszAuthHeader, when given) through the capped sink.
    void collect(std::string& strBody, std::string* pHeaders = nullptr, char* pszAuthHeader = nullptr) {
        m_sink.pBody = &strBody;
        m_sink.pHeaders = pHeaders;
        m_sink.pszAuthHeader = pszAuthHeader;
        curl_easy_setopt(m_pCurl, CURLOPT_HEADERFUNCTION, headerCallback);
        curl_easy_setopt(m_pCurl, CURLOPT_HEADERDATA, &m_sink);
        curl_easy_setopt(m_pCurl, CURLOPT_WRITEFUNCTION, bodyCallback);
        curl_easy_setopt(m_pCurl, CURLOPT_WRITEDATA, &m_sink);
    }

    // Request addresses are partly built from cloud replies: never let one reach another scheme.
    // Paths go out as built: every host text in them is one escaped segment, and libcurl must
    // not fold "." or ".." segments out of them. Peers of https are verified (libcurl's
    // default, never turned off) against the CA settings read at each request; proxies come
    // from libcurl's own https_proxy / http_proxy / no_proxy.
    CURLcode perform() {
        curl_easy_setopt(m_pCurl, CURLOPT_PATH_AS_IS, 1L);
        curl_easy_setopt(m_pCurl, CURLOPT_ERRORBUFFER, m_szError);
        const TrustSetting file =
            FindTrustSetting("QUORVA_CA_FILE", "SSL_CERT_FILE", QUORVA_DEFAULT_CA_FILE, "QUORVA_DEFAULT_CA_FILE");
        if (!file.strValue.empty()) curl_easy_setopt(m_pCurl, CURLOPT_CAINFO, file.strValue.c_str());
        const TrustSetting folder =
            FindTrustSetting("QUORVA_CA_PATH", "SSL_CERT_DIR", QUORVA_DEFAULT_CA_PATH, "QUORVA_DEFAULT_CA_PATH");
        if (!folder.strValue.empty() &&
            curl_easy_setopt(m_pCurl, CURLOPT_CAPATH, folder.strValue.c_str()) == CURLE_NOT_BUILT_IN) {
            // Schannel (Windows) has no CA folder: said once, the request goes on without it.
            static std::atomic<bool> s_bSaid{false};
            if (!s_bSaid.exchange(true)) {
                QLOG_AS(LOG_LEVEL_WAR, m_pszFunc,
                        "%s names a CA folder, which this libcurl's TLS (Schannel on Windows) does not "
                        "support; ignored: %s",
                        folder.pszFrom, folder.strValue.c_str());
            }
        }
        CURLcode rc = limitSchemes();
        if (rc == CURLE_OK) rc = curl_easy_perform(m_pCurl);
        logExchange(rc);
        return rc;
    }

    // An https-only transfer that could not be limited is not made at all.
    CURLcode limitSchemes() {
        const bool bHttpsOnly = m_eSchemes == HttpSchemes::HttpsOnly;
#if LIBCURL_VERSION_NUM >= 0x075500
        const char* pszSchemes = bHttpsOnly ? "https" : "http,https";
        CURLcode rc = curl_easy_setopt(m_pCurl, CURLOPT_PROTOCOLS_STR, pszSchemes);
        const CURLcode rcRedirect = curl_easy_setopt(m_pCurl, CURLOPT_REDIR_PROTOCOLS_STR, pszSchemes);
#else
        const long lSchemes =
            bHttpsOnly ? static_cast<long>(CURLPROTO_HTTPS) : static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS);
        CURLcode rc = curl_easy_setopt(m_pCurl, CURLOPT_PROTOCOLS, lSchemes);
        const CURLcode rcRedirect = curl_easy_setopt(m_pCurl, CURLOPT_REDIR_PROTOCOLS, lSchemes);
#endif
        if (!bHttpsOnly) return CURLE_OK;
        if (rc == CURLE_OK) rc = rcRedirect;
        if (rc == CURLE_OK) rc = curl_easy_setopt(m_pCurl, CURLOPT_DEFAULT_PROTOCOL, "https");
        return rc;
    }

    void close() {
        if (m_pHeaders != nullptr) curl_slist_free_all(m_pHeaders);
        m_pHeaders = nullptr;
        if (m_pCurl != nullptr) curl_easy_cleanup(m_pCurl);
        m_pCurl = nullptr;
    }

    // One debug line per exchange: method, address, the HTTP status or the transport result,
    // and the time taken. Credentials, headers and bodies are never shown; below the debug
    // level nothing is read or formatted.
    void logExchange(CURLcode rc) const {
        if (!LogLevelEnabled(LOG_LEVEL_DBG)) return;
        curl_off_t usTotal = 0;
        curl_easy_getinfo(m_pCurl, CURLINFO_TOTAL_TIME_T, &usTotal);
        const long long ms = static_cast<long long>(usTotal / 1000);
        const std::string strUrl = UrlForLog(m_strUrl);
        if (rc == CURLE_OK) {
            long lStatus = 0;
            curl_easy_getinfo(m_pCurl, CURLINFO_RESPONSE_CODE, &lStatus);
            QLOG_AS(LOG_LEVEL_DBG, m_pszFunc, "%s %s -> %ld (%lld ms)", m_pszMethod, strUrl.c_str(), lStatus, ms);
        } else {
            QLOG_AS(LOG_LEVEL_DBG, m_pszFunc, "%s %s -> curl %d: %s (%lld ms)", m_pszMethod, strUrl.c_str(),
                    static_cast<int>(rc), curl_easy_strerror(rc), ms);
        }
    }

    // Transport result -> library code, with the failure line.
    int result(CURLcode rc) const {
        if (rc == CURLE_OK) return 0;
        if (m_sink.bTooLarge) {
            QLOG_AS(LOG_LEVEL_ERR, m_pszFunc, "Reply too large, url : %s, limit : %zu", m_strUrl.c_str(),
                    kMaxReplyBytes);
            return -1;
        }
        QLOG_AS(LOG_LEVEL_ERR, m_pszFunc, "Http curl perform fail. retcode : %d", static_cast<int>(rc));
        // libcurl's reason tells an unknown CA from a refused port; it names hosts, never
        // credentials.
        const char* pszReason = m_szError[0] != '\0' ? m_szError : curl_easy_strerror(rc);
        QLOG_AS(LOG_LEVEL_ERR, m_pszFunc, "Http curl perform fail reason : %s, url : %s", pszReason, m_strUrl.c_str());
        if (rc == CURLE_COULDNT_CONNECT) return 200;
        if (rc == CURLE_OPERATION_TIMEDOUT) return 114;
        return -1;
    }

private:
    const char* m_pszFunc;
    const char* m_pszMethod;
    const std::string& m_strUrl;
    HttpSchemes m_eSchemes;
    ReplySink m_sink;
    char m_szError[CURL_ERROR_SIZE] = {0};
    CURL* m_pCurl = nullptr;
    curl_slist* m_pHeaders = nullptr;
};

// Appends the received bytes; a missing buffer or sink, or a reply past the cap, fails the
// transfer.
size_t bodyCallback(char* pData, size_t size, size_t count, void* pUser) {
    const size_t total = size * count;
    const size_t fail = total == 0 ? 1 : 0;
    auto* pSink = static_cast<ReplySink*>(pUser);
    if (pData == nullptr || pSink == nullptr || pSink->pBody == nullptr) return fail;
    if (!pSink->take(total)) return fail;
    try {
        pSink->pBody->append(pData, total);
    } catch (...) {
        return fail;  // no exception may cross libcurl
    }
    return total;
}

// Counts every header line against the cap; keeps the lines when asked, and the last
// authentication-challenge line cut to its buffer.
size_t headerCallback(char* pLine, size_t size, size_t count, void* pUser) {
    const size_t total = size * count;
    auto* pSink = static_cast<ReplySink*>(pUser);
    if (pLine == nullptr || pSink == nullptr) return total;
    if (!pSink->take(total)) return total == 0 ? 1 : 0;
    if (pSink->pszAuthHeader != nullptr &&
        std::string_view(pLine, total).find(kAuthHeaderName) != std::string_view::npos) {
        const size_t n = std::min(total, kAuthHeaderSize - 1);
        std::memcpy(pSink->pszAuthHeader, pLine, n);
        pSink->pszAuthHeader[n] = '\0';
    }
    if (pSink->pHeaders != nullptr) {
        try {
            pSink->pHeaders->append(pLine, total);
        } catch (...) {
            return total == 0 ? 1 : 0;
        }
    }
    return total;
}

void setCommonTimeouts(CURL* pCurl) {
    curl_easy_setopt(pCurl, CURLOPT_CONNECTTIMEOUT, kTimeoutSec);
    curl_easy_setopt(pCurl, CURLOPT_TIMEOUT, kTimeoutSec);
}

// The two "Body" POSTs differ only in the optional credentials.
int postBody(const char* pszFunc, const std::string& strUrl, const char* pszUserPwd, const std::string& strBody,
             std::string& strReply, HttpSchemes eSchemes) {
    CTransfer transfer(pszFunc, "POST", strUrl, eSchemes);
    CURL* pCurl = transfer.handle();
    if (pCurl == nullptr) return -1;

    transfer.addHeader("Expect:");
    transfer.addHeader("Connection: close");
    curl_easy_setopt(pCurl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(pCurl, CURLOPT_URL, strUrl.c_str());
    curl_easy_setopt(pCurl, CURLOPT_READFUNCTION, nullptr);
    transfer.collect(strReply);
    setCommonTimeouts(pCurl);
    curl_easy_setopt(pCurl, CURLOPT_POST, 1L);
    curl_easy_setopt(pCurl, CURLOPT_POSTFIELDS, strBody.c_str());  // length up to the first NUL
    transfer.setCredentials(pszUserPwd);
    curl_easy_setopt(pCurl, CURLOPT_HTTPHEADER, transfer.headers());

    CURLcode rc = transfer.perform();
    transfer.close();
    return transfer.result(rc);
}

}  // namespace

int CHttp::httpGetByAuth(const std::string& strUrl, const char* pszUserPwd, std::string& strReply,
                         HttpSchemes eSchemes) {
    const char* func = "ns_Zantor::CHttp::httpGetByAuth";
    CTransfer transfer(func, "GET", strUrl, eSchemes);
    CURL* pCurl = transfer.handle();
    if (pCurl == nullptr) return -1;

    transfer.addHeader("Connection: close");
    curl_easy_setopt(pCurl, CURLOPT_HTTPHEADER, transfer.headers());
    curl_easy_setopt(pCurl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(pCurl, CURLOPT_URL, strUrl.c_str());
    curl_easy_setopt(pCurl, CURLOPT_HEADER, 0L);
    setCommonTimeouts(pCurl);
    curl_easy_setopt(pCurl, CURLOPT_HTTPGET, 1L);
    transfer.setCredentials(pszUserPwd);
    curl_easy_setopt(pCurl, CURLOPT_USERAGENT, "libcurl-agent/1.0");
    transfer.collect(strReply);

    long lResponseCode = -1;
    CURLcode rc = transfer.perform();
    curl_easy_getinfo(pCurl, CURLINFO_RESPONSE_CODE, &lResponseCode);
    transfer.close();

    int iRet = transfer.result(rc);
    if (iRet != 0) return iRet;
    if (lResponseCode == 401) {
        QLOG_AS(LOG_LEVEL_ERR, func, "Http curl Authorization fail. dwRetcode : %d", 401);
        return 401;
    }
    return 0;
}

int CHttp::httpPostBody(const std::string& strUrl, const std::string& strBody, std::string& strReply,
                        HttpSchemes eSchemes) {
    return postBody("ns_Zantor::CHttp::httpPostBody", strUrl, nullptr, strBody, strReply, eSchemes);
}

int CHttp::httpPostBodyByAuth(const std::string& strUrl, const char* pszUserPwd, const std::string& strBody,
                              std::string& strReply, HttpSchemes eSchemes) {
    return postBody("ns_Zantor::CHttp::httpPostBodyByAuth", strUrl, pszUserPwd, strBody, strReply, eSchemes);
}

int CHttp::httpPostAllByAuth(const std::string& strUrl, const char* pszUserPwd, const std::string& strBody,
                             std::string& strReply, size_t* pBodyStart, HttpSchemes eSchemes) {
    CTransfer transfer("ns_Zantor::CHttp::httpPostAllByAuth", "POST", strUrl, eSchemes);
    CURL* pCurl = transfer.handle();
    if (pCurl == nullptr) return -1;

    char szAuthHeader[kAuthHeaderSize] = {0};
    std::string strHeaders;
    std::string strBodyReply;
    transfer.addHeader("Content-Type: application/json");
    transfer.addHeader("Expect:");
    transfer.addHeader("Connection: close");
    curl_easy_setopt(pCurl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(pCurl, CURLOPT_URL, strUrl.c_str());
    // Status lines and headers of every block (100-continue, proxy) are kept apart from the
    // body, so that the caller knows where the body starts.
    curl_easy_setopt(pCurl, CURLOPT_HEADER, 0L);
    setCommonTimeouts(pCurl);
    curl_easy_setopt(pCurl, CURLOPT_HTTPHEADER, transfer.headers());
    curl_easy_setopt(pCurl, CURLOPT_POST, 1L);
    curl_easy_setopt(pCurl, CURLOPT_POSTFIELDS, strBody.c_str());
    transfer.setCredentials(pszUserPwd);
    curl_easy_setopt(pCurl, CURLOPT_READFUNCTION, nullptr);
    transfer.collect(strBodyReply, &strHeaders, szAuthHeader);

    CURLcode rc = transfer.perform();
    transfer.close();
    // The body is moved, not copied: a long reply is never held twice.
    strHeaders.insert(0, szAuthHeader);
    if (pBodyStart != nullptr) *pBodyStart = strHeaders.size();
    strReply = std::move(strBodyReply);
    strReply.insert(0, strHeaders);
    return transfer.result(rc);
}

int CHttp::httpPutAllByAuth(const std::string& strUrl, const char* pszUserPwd, const std::string& strBody,
                            std::string& strReply, size_t* pBodyStart, HttpSchemes eSchemes) {
    CTransfer transfer("ns_Zantor::CHttp::httpPutAllByAuth", "PUT", strUrl, eSchemes);
    CURL* pCurl = transfer.handle();
    if (pCurl == nullptr) return -1;

    char szAuthHeader[kAuthHeaderSize] = {0};
    std::string strBodyReply;
    transfer.addHeader("Content-Type: application/json");
    transfer.addHeader("Expect:");
    transfer.addHeader("Connection: close");
    curl_easy_setopt(pCurl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(pCurl, CURLOPT_URL, strUrl.c_str());
    curl_easy_setopt(pCurl, CURLOPT_HEADER, 0L);
    setCommonTimeouts(pCurl);
    curl_easy_setopt(pCurl, CURLOPT_CUSTOMREQUEST, "PUT");
    curl_easy_setopt(pCurl, CURLOPT_POSTFIELDS, strBody.c_str());
    curl_easy_setopt(pCurl, CURLOPT_HTTPHEADER, transfer.headers());
    transfer.setCredentials(pszUserPwd);
    transfer.collect(strBodyReply, nullptr, szAuthHeader);

    CURLcode rc = transfer.perform();
    transfer.close();
    if (pBodyStart != nullptr) *pBodyStart = std::strlen(szAuthHeader);
    strReply = std::move(strBodyReply);
    strReply.insert(0, szAuthHeader);
    return transfer.result(rc);
}

}  // namespace ns_Zantor
