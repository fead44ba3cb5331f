// Media state of the login: the pull-stream keepalive registry, and the playlist request
// whose failures become one code. Live streams and the time list are made on cloud().
#include <vector>

#include "QuorvaBase.h"
#include "log.h"

#define LOG_LAYER "QuorvaBase"

namespace ns_Zantor {

void CQuorvaBase::addKeepAlivePullStreamParam(const std::string& strRequestID, const std::string& strLiveID) {
    CWriteLockGuard guard(m_keepAliveLock);
    // An identifier already registered keeps its first live identifier.
    m_mapKeepAlive.emplace(strRequestID, strLiveID);
}

int CQuorvaBase::deleteKeepAlivePullStreamParam(const std::string& strRequestID) {
    CWriteLockGuard guard(m_keepAliveLock);
    auto it = m_mapKeepAlive.find(strRequestID);
    if (it == m_mapKeepAlive.end()) {
        QLOG(LOG_LEVEL_ERR, "Not find the request id : %s", strRequestID.c_str());
        return QUORVA_ERR_NO_DATA;
    }
    m_mapKeepAlive.erase(it);
    return 0;
}

int CQuorvaBase::findKeepAlivePullStreamParam(const std::string& strRequestID, std::string& strLiveID) {
    CReadLockGuard guard(m_keepAliveLock);
    auto it = m_mapKeepAlive.find(strRequestID);
    if (it == m_mapKeepAlive.end()) {
        QLOG(LOG_LEVEL_ERR, "Not find the request id : %s", strRequestID.c_str());
        return QUORVA_ERR_NO_DATA;
    }
    strLiveID = it->second;
    return 0;
}

void CQuorvaBase::cleanKeepAlivePullStreamParam() {
    CWriteLockGuard guard(m_keepAliveLock);
    m_mapKeepAlive.clear();
}

int CQuorvaBase::keepAlivePullStream(const std::string& strClientID, uint32_t& dwNextDelay) {
    // Held shared until the cloud has answered: an add, delete or clean of this login waits
    // for running keepalives, so the request names exactly the registry it was built from.
    CReadLockGuard guard(m_keepAliveLock);
    if (m_mapKeepAlive.empty()) return QUORVA_ERR_KEEPALIVE_LIST_EMPTY;
    std::vector<std::string> vecRequestIDs;
    vecRequestIDs.reserve(m_mapKeepAlive.size());
    for (const auto& entry : m_mapKeepAlive) vecRequestIDs.push_back(entry.first);
    return m_cloudBase.keepAlivePullStream(strClientID, vecRequestIDs, dwNextDelay);
}

int CQuorvaBase::getCloudVideoM3u8Info(const QUORVA_FIND_VIDEO_TIME_COND_S* pstCond, const std::string& strSerialNum,
                                       QUORVA_VIDEO_M3U8_INFO_S* pstInfo) {
    if (pstCond == nullptr || pstInfo == nullptr) {
        QLOG(LOG_LEVEL_ERR, "Get cloud video M3u8 info fail, null pointer");
        return QUORVA_ERR_NULL_POINTER;
    }
    int iRet = m_cloudBase.getCloudVideoM3u8Info(*pstCond, strSerialNum, *pstInfo);
    if (iRet != 0) {
        QLOG(LOG_LEVEL_ERR, "Get cloud video time info fail, retcode : %d", iRet);
        return QUORVA_ERR_VIDEO_INFO_FAIL;
    }
    return 0;
}

}  // namespace ns_Zantor
