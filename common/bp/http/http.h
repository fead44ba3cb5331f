// Blocking HTTP exchanges over libcurl: a fresh handle per call, 10-second limits, no
// redirects, no retries. Only http and https addresses are ever opened.
#ifndef QUORVA_HTTP_H
#define QUORVA_HTTP_H

#include <cstddef>
#include <string>

namespace ns_Zantor {

class CHttp {
public:
    // Returns 0 on any HTTP status (401 excepted for the GET), 200 when the server could not
    // be reached, 114 on time-out, -1 on any other transport failure, a reply (headers and
    // body) past QUORVA_MAX_REPLY_BYTES included.
    static int httpGetByAuth(const std::string& strUrl, const char* pszUserPwd, std::string& strReply);
    static int httpPostBody(const std::string& strUrl, const std::string& strBody, std::string& strReply);
    static int httpPostBodyByAuth(const std::string& strUrl, const char* pszUserPwd, const std::string& strBody,
                                  std::string& strReply);
    // Reply = the last "WWW-Authenticate:" header line (if any) + the status lines and headers
    // of every header block + body; *pBodyStart (when given) = where the body starts in it.
    static int httpPostAllByAuth(const std::string& strUrl, const char* pszUserPwd, const std::string& strBody,
                                 std::string& strReply, size_t* pBodyStart = nullptr);
    // Reply = the last "WWW-Authenticate:" header line (if any) + body; *pBodyStart as above.
    static int httpPutAllByAuth(const std::string& strUrl, const char* pszUserPwd, const std::string& strBody,
                                std::string& strReply, size_t* pBodyStart = nullptr);
};

}  // namespace ns_Zantor

#endif
