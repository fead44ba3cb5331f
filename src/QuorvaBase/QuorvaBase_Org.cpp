// Organisations, channel lists, population and distribution information: the login object
// passes these requests to its REST client.
#include <cstring>

#include "QuorvaBase.h"
#include "common_func.h"
#include "log.h"

#define LOG_LAYER "QuorvaBase"

namespace ns_Zantor {

int CQuorvaBase::getCloudDevOrgList(CCloudOrgQryList& list) { return m_cloudBase.getCloudDevOrgList(list); }

int CQuorvaBase::addCloudOrg(uint32_t dwParentID, const std::string& strOrgName, uint32_t& dwOrgID) {
    return m_cloudBase.addCloudOrg(dwParentID, strOrgName, dwOrgID);
}

int CQuorvaBase::modifyCloudOrg(uint32_t dwOrgID, const std::string& strOrgName) {
    return m_cloudBase.modifyCloudOrg(dwOrgID, strOrgName);
}

int CQuorvaBase::deleteCloudOrg(uint32_t dwOrgID, uint32_t dwDelMode) {
    return m_cloudBase.deleteCloudOrg(dwOrgID, dwDelMode);
}

int CQuorvaBase::addDevice2Org(const QUORVA_CLOUD_DEV_BASE_S& stBindInfo, uint32_t dwOrgID) {
    return m_cloudBase.addDevice2Org(stBindInfo, dwOrgID);
}

int CQuorvaBase::getCloudDevChlList(const std::string& strDevSN, CCloudDevChlQryList& list) {
    return m_cloudBase.getCloudDevChlList(strDevSN, list);
}

int CQuorvaBase::getCloudDevPopulation(QUORVA_CLOUD_DEV_POPUL_INFO_S& stPopulInfo) {
    return m_cloudBase.getCloudDevPopulation(stPopulInfo);
}

int CQuorvaBase::getDistributeInfo(const std::string& strSerialNum,
                                   QUORVA_CLOUD_DISTRIBUTE_INFO_S& stDistributeInfo) {
    // Read into a private record so that a failed request leaves the host's record as it was.
    QUORVA_CLOUD_DISTRIBUTE_INFO_S stInfo;
    std::memset(&stInfo, 0, sizeof(stInfo));
    int iRet = m_cloudBase.getDistributeInfo(strSerialNum, stInfo);
    if (iRet != 0) return iRet;
    stDistributeInfo.dwEDF = stInfo.dwEDF;
    stDistributeInfo.dwBL = stInfo.dwBL;
    stDistributeInfo.dwDM = stInfo.dwDM;
    CopyText(stDistributeInfo.szDDC, stInfo.szDDC);
    return 0;
}

}  // namespace ns_Zantor
