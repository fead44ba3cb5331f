#include "http.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>

#include <curl/curl.h>

#include "log.h"
#include "platform_process.h"
#include "quorva_config.h"
#include "text.h"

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
    CURL* pCurl = nullptr;
    std::string* pBody = nullptr;
    std::string* pHeaders = nullptr;  // every header line of every block, when kept
    char* pszAuthHeader = nullptr;    // kAuthHeaderSize bytes, when kept
    size_t received = 0;
    bool bTooLarge = false;

    // Room for the announced body and what the "All" operations put in front of it, made
    // once: a long body grown piece by piece would be held twice at each step (the old block
    // copied into the new), and once more when the header text goes in front.
    void reserveAnnounced() {
        curl_off_t length = -1;
        if (curl_easy_getinfo(pCurl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length <= 0 ||
            static_cast<uint64_t>(length) > kMaxReplyBytes)
            return;
        const size_t front =
            (pHeaders != nullptr ? pHeaders->size() : 0) + (pszAuthHeader != nullptr ? kAuthHeaderSize : 0);
        pBody->reserve(static_cast<size_t>(length) + front);
    }

    // Room for n more bytes, by doubling, but the step that would next pass the cap goes
    // to the cap at once (into a block of exactly that size: the standard library's own growth
    // would double again): a body near the cap (a compressed reply announces only its coded
    // length) is held with at most half the cap beside it while it moves, not twice the cap.
    void grow(size_t n) {
        const size_t need = pBody->size() + n;
        if (need <= pBody->capacity()) return;
        const size_t front =
            (pHeaders != nullptr ? pHeaders->size() : 0) + (pszAuthHeader != nullptr ? kAuthHeaderSize : 0);
        const size_t limit = kMaxReplyBytes + front;
        const size_t doubled = 2 * pBody->capacity();
        if (doubled < limit / 2 && need <= doubled) return;  // the library's doubling will do
        std::string grown;
        grown.reserve(std::max(need, limit));
        grown.append(*pBody);
        pBody->swap(grown);
    }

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
        m_sink.pCurl = m_pCurl;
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
    // Replies come compressed when the server agrees: every coding this libcurl decodes is
    // offered ("" = all built in; identity only without zlib) and decoded before the sink, so
    // the reply cap counts decoded bytes. A libcurl that lacks the option still transfers.
    CURLcode perform() {
        curl_easy_setopt(m_pCurl, CURLOPT_PATH_AS_IS, 1L);
        (void)curl_easy_setopt(m_pCurl, CURLOPT_ACCEPT_ENCODING, "");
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
        std::string strUrl = UrlForLog(m_strUrl);
        // An address without a scheme (the cloud names its service address so) is shown with
        // the one libcurl used.
        if (UrlScheme(strUrl).empty()) strUrl = usedScheme() + "://" + strUrl;
        if (rc == CURLE_OK) {
            long lStatus = 0;
            curl_easy_getinfo(m_pCurl, CURLINFO_RESPONSE_CODE, &lStatus);
            QLOG_AS(LOG_LEVEL_DBG, m_pszFunc, "%s %s -> %ld (%lld ms)", m_pszMethod, strUrl.c_str(), lStatus, ms);
        } else {
            QLOG_AS(LOG_LEVEL_DBG, m_pszFunc, "%s %s -> curl %d: %s (%lld ms)", m_pszMethod, strUrl.c_str(),
                    static_cast<int>(rc), curl_easy_strerror(rc), ms);
        }
    }

    // The scheme of the transfer, lower case: libcurl's, else the default it was given.
    std::string usedScheme() const {
        std::string strScheme = m_eSchemes == HttpSchemes::HttpsOnly ? "https" : "http";
        const char* pszScheme = nullptr;
        if (curl_easy_getinfo(m_pCurl, CURLINFO_SCHEME, &pszScheme) == CURLE_OK && pszScheme != nullptr &&
            *pszScheme != '\0') {
            strScheme = pszScheme;
            for (char& c : strScheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return strScheme;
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
        if (pSink->pBody->empty()) pSink->reserveAnnounced();
        pSink->grow(total);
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

enum class Method { Get, Post, Put };
// The header text kept in front of the body: none, the last "WWW-Authenticate:" line, or that
// line and the status lines and headers of every block.
enum class Front { None, Challenge, ChallengeAndHeaders };

// One exchange described as data: the five operations differ only in these.
struct HttpRequest {
    const char* pszFunc;  // the operation's qualified name, shown in its lines
    Method eMethod;
    bool bJsonBody;  // sends "Content-Type: application/json"
    Front eFront;
    const std::string& strUrl;
    const char* pszUserPwd;    // null: no credentials
    const std::string* pBody;  // null for a GET
    HttpSchemes eSchemes;
};

const char* MethodName(Method eMethod) {
    switch (eMethod) {
        case Method::Get:
            return "GET";
        case Method::Post:
            return "POST";
        case Method::Put:
            return "PUT";
    }
    return "";
}

// One exchange: the request's setup, the transfer, the reply with any header text in front of
// the body (*pBodyStart, when given, is where the body starts), and the result.
int Exchange(const HttpRequest& req, std::string& strReply, size_t* pBodyStart) {
    CTransfer transfer(req.pszFunc, MethodName(req.eMethod), req.strUrl, req.eSchemes);
    CURL* pCurl = transfer.handle();
    if (pCurl == nullptr) return -1;

    const bool bGet = req.eMethod == Method::Get;
    if (req.bJsonBody) transfer.addHeader("Content-Type: application/json");
    if (!bGet) transfer.addHeader("Expect:");
    transfer.addHeader("Connection: close");
    curl_easy_setopt(pCurl, CURLOPT_HTTPHEADER, transfer.headers());
    curl_easy_setopt(pCurl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(pCurl, CURLOPT_URL, req.strUrl.c_str());
    // Status lines and headers of every block (100-continue, proxy) are kept apart from the
    // body, so that the caller knows where the body starts.
    curl_easy_setopt(pCurl, CURLOPT_HEADER, 0L);
    curl_easy_setopt(pCurl, CURLOPT_CONNECTTIMEOUT, kTimeoutSec);
    curl_easy_setopt(pCurl, CURLOPT_TIMEOUT, kTimeoutSec);
    if (bGet) {
        curl_easy_setopt(pCurl, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(pCurl, CURLOPT_USERAGENT, "libcurl-agent/1.0");
    } else {
        if (req.eMethod == Method::Put) {
            curl_easy_setopt(pCurl, CURLOPT_CUSTOMREQUEST, "PUT");
        } else {
            curl_easy_setopt(pCurl, CURLOPT_POST, 1L);
        }
        curl_easy_setopt(pCurl, CURLOPT_POSTFIELDS, req.pBody->c_str());  // length up to the first NUL
        curl_easy_setopt(pCurl, CURLOPT_READFUNCTION, nullptr);
    }
    transfer.setCredentials(req.pszUserPwd);

    char szAuthHeader[kAuthHeaderSize] = {0};
    std::string strHeaders;
    std::string strBody;
    // Without header text in front, the reply is the body as it arrives.
    const bool bFront = req.eFront != Front::None;
    transfer.collect(bFront ? strBody : strReply, req.eFront == Front::ChallengeAndHeaders ? &strHeaders : nullptr,
                     bFront ? szAuthHeader : nullptr);

    long lResponseCode = -1;
    CURLcode rc = transfer.perform();
    curl_easy_getinfo(pCurl, CURLINFO_RESPONSE_CODE, &lResponseCode);
    transfer.close();
    if (bFront) {
        // The body is moved, not copied: a long reply is never held twice.
        strHeaders.insert(0, szAuthHeader);
        if (pBodyStart != nullptr) *pBodyStart = strHeaders.size();
        strReply = std::move(strBody);
        strReply.insert(0, strHeaders);
    }

    int iRet = transfer.result(rc);
    if (iRet != 0) return iRet;
    if (bGet && lResponseCode == 401) {
        QLOG_AS(LOG_LEVEL_ERR, req.pszFunc, "Http curl Authorization fail. dwRetcode : %d", 401);
        return 401;
    }
    return 0;
}

}  // namespace

int CHttp::httpGetByAuth(const std::string& strUrl, const char* pszUserPwd, std::string& strReply,
                         HttpSchemes eSchemes) {
    return Exchange(
        {"ns_Zantor::CHttp::httpGetByAuth", Method::Get, false, Front::None, strUrl, pszUserPwd, nullptr, eSchemes},
        strReply, nullptr);
}

int CHttp::httpPostBody(const std::string& strUrl, const std::string& strBody, std::string& strReply,
                        HttpSchemes eSchemes) {
    return Exchange(
        {"ns_Zantor::CHttp::httpPostBody", Method::Post, false, Front::None, strUrl, nullptr, &strBody, eSchemes},
        strReply, nullptr);
}

int CHttp::httpPostBodyByAuth(const std::string& strUrl, const char* pszUserPwd, const std::string& strBody,
                              std::string& strReply, HttpSchemes eSchemes) {
    return Exchange({"ns_Zantor::CHttp::httpPostBodyByAuth", Method::Post, false, Front::None, strUrl, pszUserPwd,
                     &strBody, eSchemes},
                    strReply, nullptr);
}

int CHttp::httpPostAllByAuth(const std::string& strUrl, const char* pszUserPwd, const std::string& strBody,
                             std::string& strReply, size_t* pBodyStart, HttpSchemes eSchemes) {
    return Exchange({"ns_Zantor::CHttp::httpPostAllByAuth", Method::Post, true, Front::ChallengeAndHeaders, strUrl,
                     pszUserPwd, &strBody, eSchemes},
                    strReply, pBodyStart);
}

int CHttp::httpPutAllByAuth(const std::string& strUrl, const char* pszUserPwd, const std::string& strBody,
                            std::string& strReply, size_t* pBodyStart, HttpSchemes eSchemes) {
    return Exchange({"ns_Zantor::CHttp::httpPutAllByAuth", Method::Put, true, Front::Challenge, strUrl, pszUserPwd,
                     &strBody, eSchemes},
                    strReply, pBodyStart);
}

}  // namespace ns_Zantor
