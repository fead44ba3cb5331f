// A device's distribution information, read into a private record first. Organisations,
// channel lists and the population need nothing of the login: the exports make them on
// cloud().
#include <cstring>

#include "QuorvaBase.h"
#include "log.h"
#include "text.h"

#define LOG_LAYER "QuorvaBase"

namespace ns_Zantor {

int CQuorvaBase::getDistributeInfo(const std::string& strSerialNum, QUORVA_CLOUD_DISTRIBUTE_INFO_S& stDistributeInfo) {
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
