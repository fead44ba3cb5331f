// Device lists with the login's device cache, and the editing of single devices.
#include "QueryList.h"
#include "QuorvaBase.h"
#include "log.h"

// Forwards device requests to m_cloudBase, checking pointers and logging failures on the way.
// Fetching the list also refreshes the login's device cache. Renaming or deleting an own device
// depends on that cache: the serial number is looked up there first, and a device it does not hold
// is refused before any cloud request is made. The edit methods here only read the cache.
#define LOG_LAYER "QuorvaBase"

namespace ns_Zantor {

int CQuorvaBase::getCloudDevList(CCloudDevQryList& list) {
    // The cache's entries are made as the list is read, each from its record still in the
    // processor's cache, and replace the cache once the whole list was read.
    CCloudDevice::CEntries cacheEntries;
    int iRet = m_cloudBase.getCloudDevList(list, &cacheEntries);
    if (iRet != 0) {
        QLOG(LOG_LEVEL_ERR, "Get cloud device list fail, retcode : %d", iRet);
        return iRet;
    }
    m_cloudBase.deviceCache().refreshCloudDevice(cacheEntries);
    return 0;
}

// The cloud's code is logged and returned unchanged, so the caller can tell the reasons for a
// failure apart.
int CQuorvaBase::getCloudDevInfoByRegCode(const char* pszRegisterCode, QUORVA_CLOUD_DEV_INFO_S* pstDevInfo) {
    if (pszRegisterCode == nullptr || pstDevInfo == nullptr) {
        QLOG(LOG_LEVEL_ERR, "Get cloud device info by register code fail, null pointer");
        return QUORVA_ERR_NULL_POINTER;
    }
    int iRet = m_cloudBase.getCloudDevInfoByRegCode(pszRegisterCode, *pstDevInfo);
    if (iRet != 0) {
        QLOG(LOG_LEVEL_ERR, "Get cloud device info by register code fail, retcode : %d, register code : %s", iRet,
             pszRegisterCode);
    }
    return iRet;
}

// The new device is not entered in the cache by this method; the caller receives its basic data in
// pstDevBase.
int CQuorvaBase::addCloudDevice(const char* pszRegisterCode, const char* pszDevName,
                                QUORVA_CLOUD_DEV_BASE_S* pstDevBase) {
    if (pszRegisterCode == nullptr || pszDevName == nullptr || pstDevBase == nullptr) {
        QLOG(LOG_LEVEL_ERR, "Add cloud device fail, null pointer");
        return QUORVA_ERR_NULL_POINTER;
    }
    int iRet = m_cloudBase.addCloudDevice(pszRegisterCode, pszDevName, *pstDevBase);
    if (iRet != 0) {
        QLOG(LOG_LEVEL_ERR, "Add cloud device fail, retcode : %d, register code : %s, device name : %s", iRet,
             pszRegisterCode, pszDevName);
    }
    return iRet;
}

int CQuorvaBase::modifyCloudDevName(const char* pszDevUserName, const char* pszDevName) {
    if (pszDevUserName == nullptr || pszDevName == nullptr) {
        QLOG(LOG_LEVEL_ERR, "Modify cloud device name fail, null pointer");
        return QUORVA_ERR_NULL_POINTER;
    }
    // The cloud addresses own devices by serial number, which only the cache knows.
    CCloudDeviceEntry entry;
    int iRet = m_cloudBase.deviceCache().findCloudDevice(pszDevUserName, entry);
    if (iRet != 0) {
        QLOG(LOG_LEVEL_ERR, "Modify cloud device name fail, retcode : %d, pszDevUserName : %s", iRet, pszDevUserName);
        // The lookup's own code is only logged. The caller sees QUORVA_ERR_NO_DATA for a device
        // missing from the cache, whereas a refusal by the cloud further down keeps its own code.
        return QUORVA_ERR_NO_DATA;
    }
    iRet = m_cloudBase.modifyCloudDevName(pszDevUserName, pszDevName, entry.strDevSN);
    if (iRet != 0) {
        QLOG(LOG_LEVEL_ERR, "Modify cloud device fail. retcode : %d, device user name : %s, device name : %s", iRet,
             pszDevUserName, pszDevName);
        return iRet;
    }
    return 0;
}

// Unlike modifyCloudDevName, this sends no serial number and so needs no cache entry: a shared
// device can be renamed before any list was fetched.
int CQuorvaBase::modifyCloudShareDevName(const char* pszDevUserName, const char* pszDevName) {
    if (pszDevUserName == nullptr || pszDevName == nullptr) {
        QLOG(LOG_LEVEL_ERR, "Modify cloud shared device name fail, null pointer");
        return QUORVA_ERR_NULL_POINTER;
    }
    int iRet = m_cloudBase.modifyCloudShareDevName(pszDevUserName, pszDevName);
    if (iRet != 0) {
        QLOG(LOG_LEVEL_ERR,
             "Modify cloud share device name fail, retcode : %d, device user name : %s, device name : %s", iRet,
             pszDevUserName, pszDevName);
    }
    return iRet;
}

// Follows the same two steps as modifyCloudDevName: a device that the cache does not hold gives
// QUORVA_ERR_NO_DATA, and nothing is sent to the cloud.
int CQuorvaBase::deleteCloudDevice(const char* pszDevUserName) {
    if (pszDevUserName == nullptr) {
        QLOG(LOG_LEVEL_ERR, "Delete cloud device fail, null pointer");
        return QUORVA_ERR_NULL_POINTER;
    }
    CCloudDeviceEntry entry;
    int iRet = m_cloudBase.deviceCache().findCloudDevice(pszDevUserName, entry);
    if (iRet != 0) {
        QLOG(LOG_LEVEL_ERR, "Delete cloud device info fail, retcode : %d, pszDevUserName : %s", iRet, pszDevUserName);
        return QUORVA_ERR_NO_DATA;
    }
    // The serial number found in the cache goes out with the user name, so the lookup has to come
    // first.
    iRet = m_cloudBase.deleteCloudDevice(pszDevUserName, entry.strDevSN);
    if (iRet != 0) {
        QLOG(LOG_LEVEL_ERR, "Delete cloud device info fail, retcode : %d, pszDevUserName : %s", iRet, pszDevUserName);
        return iRet;
    }
    return 0;
}

}  // namespace ns_Zantor
