// Blocking HTTP exchanges over libcurl: a fresh handle per call, 10-second limits, no
// redirects, no retries. Only http and https addresses are ever opened.
#ifndef QUORVA_HTTP_H
#define QUORVA_HTTP_H

#include <string>

namespace ns_Zantor {

class CHttp {
public:
    // Returns 0 on any HTTP status (401 excepted for the GET), 200 when the server could not
    // be reached, 114 on time-out, -1 on any other transport failure.
    static int httpGetByAuth(const std::string& strUrl, const char* pszUserPwd, std::string& strReply);
    static int httpPostBody(const std::string& strUrl, const std::string& strBody, std::string& strReply);
    static int httpPostBodyByAuth(const std::string& strUrl, const char* pszUserPwd, const std::string& strBody,
                                  std::string& strReply);
    // Reply = the last "WWW-Authenticate:" header line (if any) + status line, headers and body.
    static int httpPostAllByAuth(const std::string& strUrl, const char* pszUserPwd, const std::string& strBody,
                                 std::string& strReply);
    // Reply = the last "WWW-Authenticate:" header line (if any) + body.
    static int httpPutAllByAuth(const std::string& strUrl, const char* pszUserPwd, const std::string& strBody,
                                std::string& strReply);
};

}  // namespace ns_Zantor

#endif
