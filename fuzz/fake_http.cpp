// The transport of the fuzz build: hands out the replies the harness queued, one per exchange.
#include <string>
#include <vector>

#include "fake_http.h"
#include "http.h"

namespace quorva_fuzz {

namespace {
std::vector<std::string> g_vecReplies;
size_t g_next = 0;

int NextReply(std::string& strReply) {
    strReply.clear();
    if (g_next >= g_vecReplies.size()) return 200;
    const std::string& strChunk = g_vecReplies[g_next++];
    if (!strChunk.empty() && (strChunk[0] == '\x01' || strChunk[0] == '\x02')) {
        strReply.assign(strChunk, 1, std::string::npos);
        return strChunk[0] == '\x01' ? 401 : 114;
    }
    strReply = strChunk;
    return 0;
}

// The two replies that carry header text before the body: the body starts after the last
// blank line of the reply, or at its start when it has none.
int NextReplyWithHead(std::string& strReply, size_t* pBodyStart) {
    const int iRet = NextReply(strReply);
    const size_t end = strReply.rfind("\r\n\r\n");
    if (pBodyStart != nullptr) *pBodyStart = end == std::string::npos ? 0 : end + 4;
    return iRet;
}
}  // namespace

void QueueReplies(const uint8_t* data, size_t size) {
    g_vecReplies.clear();
    g_next = 0;
    size_t begin = 0;
    for (size_t i = 0; i <= size && g_vecReplies.size() < kMaxReplies; ++i) {
        if (i == size || data[i] == '\0') {
            g_vecReplies.emplace_back(reinterpret_cast<const char*>(data) + begin, i - begin);
            begin = i + 1;
        }
    }
}

}  // namespace quorva_fuzz

namespace ns_Zantor {

int CHttp::httpGetByAuth(const std::string&, const char*, std::string& strReply, HttpSchemes) {
    return quorva_fuzz::NextReply(strReply);
}
int CHttp::httpPostBody(const std::string&, const std::string&, std::string& strReply, HttpSchemes) {
    return quorva_fuzz::NextReply(strReply);
}
int CHttp::httpPostBodyByAuth(const std::string&, const char*, const std::string&, std::string& strReply, HttpSchemes) {
    return quorva_fuzz::NextReply(strReply);
}
int CHttp::httpPostAllByAuth(const std::string&, const char*, const std::string&, std::string& strReply,
                             size_t* pBodyStart, HttpSchemes) {
    return quorva_fuzz::NextReplyWithHead(strReply, pBodyStart);
}
int CHttp::httpPutAllByAuth(const std::string&, const char*, const std::string&, std::string& strReply,
                            size_t* pBodyStart, HttpSchemes) {
    return quorva_fuzz::NextReplyWithHead(strReply, pBodyStart);
}

}  // namespace ns_Zantor
