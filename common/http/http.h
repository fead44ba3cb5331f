// Blocking HTTP exchanges over libcurl: a fresh handle per call, 10-second limits, no
// redirects, no retries. Only http and https addresses are ever opened; https alone when asked.
#ifndef QUORVA_HTTP_H
#define QUORVA_HTTP_H

#include <cstddef>
#include <string>

namespace ns_Zantor {

// The schemes one transfer may use. HttpsOnly also takes an address without a scheme as https
// (libcurl would guess http): a URL of an https login that lost its scheme fails or goes over
// TLS, never in the clear.
enum class HttpSchemes { HttpOrHttps, HttpsOnly };

class CHttp {
public:
    // Returns 0 on any HTTP status (401 excepted for the GET), 200 when the server could not
    // be reached, 114 on time-out, -1 on any other transport failure, a reply (headers and
    // body) past QUORVA_MAX_REPLY_BYTES and a URL of a scheme not allowed included.
    static int httpGetByAuth(const std::string& strUrl, const char* pszUserPwd, std::string& strReply,
                             HttpSchemes eSchemes = HttpSchemes::HttpOrHttps);
    static int httpPostBody(const std::string& strUrl, const std::string& strBody, std::string& strReply,
                            HttpSchemes eSchemes = HttpSchemes::HttpOrHttps);
    static int httpPostBodyByAuth(const std::string& strUrl, const char* pszUserPwd, const std::string& strBody,
                                  std::string& strReply, HttpSchemes eSchemes = HttpSchemes::HttpOrHttps);
    // Reply = the last "WWW-Authenticate:" header line (if any) + the status lines and headers
    // of every header block + body; *pBodyStart (when given) = where the body starts in it.
    static int httpPostAllByAuth(const std::string& strUrl, const char* pszUserPwd, const std::string& strBody,
                                 std::string& strReply, size_t* pBodyStart = nullptr,
                                 HttpSchemes eSchemes = HttpSchemes::HttpOrHttps);
    // Reply = the last "WWW-Authenticate:" header line (if any) + body; *pBodyStart as above.
    static int httpPutAllByAuth(const std::string& strUrl, const char* pszUserPwd, const std::string& strBody,
                                std::string& strReply, size_t* pBodyStart = nullptr,
                                HttpSchemes eSchemes = HttpSchemes::HttpOrHttps);
};

}  // namespace ns_Zantor

#endif
