// Device connection: direct to the device's local or public address, or through a tunnel;
// and this client's public address, learnt once per login.
#include <cstring>
#include <string>

#include "QuorvaBase.h"
#include "log.h"
#include "text.h"

// Establishes how this client reaches a device and fills the caller's connection record with
// address, ports and the mode really used. createConnect turns away offline devices, lets the
// account object learn the client's public address and copies it here, then picks a path by mode.
// The local and NAT paths only copy known addresses, while the tunnel path configures m_netT2U
// before it tries to connect. Each path succeeds through publicAddressStep, which relies on the
// address copied earlier. The account object serves as the cache for public address and NAT type,
// and both objects guard these fields with their own m_natLock.
#define LOG_LAYER "QuorvaBase"

namespace ns_Zantor {

namespace {

constexpr uint32_t kTunnelTimeOut = 15;
// Size of the probe's address buffer, and also the room getNatIP assumes behind its caller's
// pointer.
constexpr size_t kNatAddrBufLen = 32;

}  // namespace

// Once an address is known, strStunIP is ignored and no request is made. A failed request stores
// nothing, so the next call asks again.
int CQuorvaBase::learnPublicAddress(const std::string& strStunIP) {
    {
        // The lock is dropped before the network request so that readers do not wait for it. Two
        // threads that both find the address unknown may therefore both ask, and the later answer
        // is kept.
        CReadLockGuard guard(m_natLock);
        if (m_dwPublicIPKnown != 0) return 0;
    }
    char szAddr[kNatAddrBufLen] = {0};
    uint32_t dwPort = 0;
    const int iRet = CNetT2U::NetT2U_GetNatIP(strStunIP.c_str(), szAddr, &dwPort);
    if (iRet != 0) return iRet;
    CWriteLockGuard guard(m_natLock);
    // The length is bounded by the buffer, so the copy stays inside it even if no terminator was
    // written.
    m_strPublicIP.assign(szAddr, strnlen(szAddr, sizeof(szAddr)));
    m_dwPublicPort = dwPort;
    m_dwPublicIPKnown = 1;
    return 0;
}

// No buffer length is passed in, so pszIPAddr must have room for kNatAddrBufLen (32) bytes.
int CQuorvaBase::getNatIP(const char* pszStunIP, char* pszIPAddr, uint32_t* pdwPort) {
    if (pszStunIP == nullptr || pszIPAddr == nullptr || pdwPort == nullptr) return QUORVA_ERR_NAT_INFO_FAIL;
    if (learnPublicAddress(pszStunIP) != 0) return QUORVA_ERR_NAT_INFO_FAIL;
    // Address and port are read under one lock, so they come from the same answer.
    CReadLockGuard guard(m_natLock);
    CopyText(pszIPAddr, kNatAddrBufLen, m_strPublicIP.c_str());
    *pdwPort = m_dwPublicPort;
    return 0;
}

int CQuorvaBase::publicAddressStep(QUORVA_CONNECT_INFO_S* pstConnInfo) {
    std::string strPublicIP;
    {
        CReadLockGuard guard(m_natLock);
        strPublicIP = m_strPublicIP;
    }
    // The comparison is >= because the terminator needs a byte too: a field of 16 bytes would take
    // at most 15 characters. A longer address is refused, not cut.
    if (strPublicIP.size() >= sizeof(pstConnInfo->szClientPublicIP)) return QUORVA_ERR_STRING_TOO_LONG;
    CopyText(pstConnInfo->szClientPublicIP, strPublicIP);
    return 0;
}

// This object keeps the connection's own copies and its tunnel, while pAccount holds what is
// shared between connections. Public address learning comes before the choice of mode, so even a
// local connection fails when it fails.
int CQuorvaBase::createConnect(CQuorvaBase* pAccount, const char* pszDevName, uint32_t dwNetworkMode,
                               uint32_t dwNoNatProbe, QUORVA_DEV_NAT_INFO_S* pstNatInfo,
                               QUORVA_CONNECT_INFO_S* pstConnInfo) {
    if (pAccount == nullptr || pszDevName == nullptr || pstNatInfo == nullptr || pstConnInfo == nullptr) {
        QLOG(LOG_LEVEL_ERR, "Create connect fail, null pointer");
        return QUORVA_ERR_NULL_POINTER;
    }
    // Only the exact text "false" ends the call here; an empty or differently written status goes
    // on to the connection.
    if (std::strncmp(pstNatInfo->szOnlineStatus, "false", sizeof(pstNatInfo->szOnlineStatus)) == 0) {
        QLOG(LOG_LEVEL_ERR, "Create connect failed. Device offline, device user name : %s", pszDevName);
        return QUORVA_ERR_NOT_FOUND;
    }
    const std::string strStunIP = FieldText(pstNatInfo->szStunIP);
    {
        CWriteLockGuard guard(m_natLock);
        m_strStunIP = strStunIP;
    }

    // The account learns its public address once; every connection gets a copy.
    const int iStun = pAccount->learnPublicAddress(strStunIP);
    if (iStun != 0) {
        QLOG(LOG_LEVEL_ERR,
             "Get nat info fail, retcode : %d, cloud username : %s, device user name : %s, IP : %s, port %d", iStun,
             userName().c_str(), pszDevName, "", 0);
        // The caller gets one fixed code; the request's own code appears only in the log line
        // above.
        return QUORVA_ERR_NAT_INFO_FAIL;
    }
    std::string strPublicIP;
    uint32_t dwPublicPort = 0;
    {
        // The values travel through locals so that the two objects' locks are never held together.
        // That avoids any lock order between them and also works if pAccount is this object.
        CReadLockGuard guard(pAccount->m_natLock);
        strPublicIP = pAccount->m_strPublicIP;
        dwPublicPort = pAccount->m_dwPublicPort;
    }
    {
        CWriteLockGuard guard(m_natLock);
        m_strPublicIP = strPublicIP;
        m_dwPublicPort = dwPublicPort;
        m_dwPublicIPKnown = 1;
    }

    switch (dwNetworkMode) {
        case QUORVA_CONNECT_MODE_LOCAL:
            return connectDirectLocal(pstNatInfo, pstConnInfo);
        case QUORVA_CONNECT_MODE_NAT:
            return connectDirectNat(pstNatInfo, pstConnInfo);
        case QUORVA_CONNECT_MODE_RELAY:
        case QUORVA_CONNECT_MODE_BURROW:
            return tryMultintConnect(pAccount, pszDevName, pstNatInfo, dwNetworkMode, dwNoNatProbe, pstConnInfo);
        // Any other value, not just QUORVA_CONNECT_MODE_AUTO, is treated as automatic.
        default:
            return tryMultintConnect(pAccount, pszDevName, pstNatInfo, QUORVA_CONNECT_MODE_AUTO, dwNoNatProbe,
                                     pstConnInfo);
    }
}

// Contacts nothing: success means the record was filled, not that the device answered.
int CQuorvaBase::connectDirectLocal(const QUORVA_DEV_NAT_INFO_S* pstNatInfo, QUORVA_CONNECT_INFO_S* pstConnInfo) {
    if (pstNatInfo == nullptr || pstConnInfo == nullptr) return QUORVA_ERR_NULL_POINTER;
    CopyText(pstConnInfo->szIP, FieldText(pstNatInfo->szLocalIP));
    pstConnInfo->dwHttpPort = pstNatInfo->adwLocalPort[QUORVA_NAT_PORT_HTTP];
    pstConnInfo->dwRtspPort = pstNatInfo->adwLocalPort[QUORVA_NAT_PORT_RTSP];
    pstConnInfo->dwActualConnectMode = QUORVA_CONNECT_MODE_LOCAL;
    return publicAddressStep(pstConnInfo);
}

int CQuorvaBase::connectDirectNat(const QUORVA_DEV_NAT_INFO_S* pstNatInfo, QUORVA_CONNECT_INFO_S* pstConnInfo) {
    if (pstNatInfo == nullptr || pstConnInfo == nullptr) return QUORVA_ERR_NULL_POINTER;
    // An HTTP port of 0 rules out the direct path, and checking first leaves the caller's record
    // untouched. The RTSP port is not checked and may be passed on as 0.
    if (pstNatInfo->adwNatPort[QUORVA_NAT_PORT_HTTP] == 0) return QUORVA_ERR_NAT_INFO_FAIL;
    CopyText(pstConnInfo->szIP, FieldText(pstNatInfo->szIP));
    pstConnInfo->dwHttpPort = pstNatInfo->adwNatPort[QUORVA_NAT_PORT_HTTP];
    pstConnInfo->dwRtspPort = pstNatInfo->adwNatPort[QUORVA_NAT_PORT_RTSP];
    pstConnInfo->dwActualConnectMode = QUORVA_CONNECT_MODE_NAT;
    return publicAddressStep(pstConnInfo);
}

int CQuorvaBase::tryMultintConnect(CQuorvaBase* pAccount, const char* pszDevName, QUORVA_DEV_NAT_INFO_S* pstNatInfo,
                                   uint32_t dwMode, uint32_t dwNoNatProbe, QUORVA_CONNECT_INFO_S* pstConnInfo) {
    if (pAccount == nullptr || pszDevName == nullptr || pstNatInfo == nullptr || pstConnInfo == nullptr)
        return QUORVA_ERR_NULL_POINTER;
    m_netT2U.NetT2U_SetTimeOut(kTunnelTimeOut);

    // The connection was given the record's cloud address (mended as an https login wants it),
    // or the account's when the record names none.
    const std::string strCloudAddr = m_cloudBase.cloudAddress();
    const std::string strStunIP = FieldText(pstNatInfo->szStunIP);
    m_netT2U.setStunIP(strStunIP);

    if (dwNoNatProbe == 0) {
        uint32_t dwKnown = 0;
        int32_t iNatType = 0;
        {
            CReadLockGuard guard(pAccount->m_natLock);
            dwKnown = pAccount->m_dwNatTypeKnown;
            iNatType = pAccount->m_iNatType;
        }
        if (dwKnown == 0) {
            const int iRet = CNetT2U::NetT2U_ProbeForNATType(strStunIP.c_str(), &iNatType);
            if (iRet != 0) {
                QLOG(LOG_LEVEL_ERR, "Login cloud device, Get Nat type failed, retcode: %d, device user name: %s", iRet,
                     pszDevName);
                return QUORVA_ERR_NAT_TYPE_FAIL;
            }
            {
                CWriteLockGuard guard(pAccount->m_natLock);
                pAccount->m_iNatType = iNatType;
                pAccount->m_dwNatTypeKnown = 1;
            }
            QLOG(LOG_LEVEL_INF, "NetT2U_ProbeForNATType success. pCloud[%p] LocalNatType[%d]", pAccount->userID(),
                 iNatType);
        }
        {
            CWriteLockGuard guard(m_natLock);
            m_iNatType = iNatType;
            m_dwNatTypeKnown = 1;
        }
        CNetT2U::NetT2U_SetNATType(iNatType);  // a refused type does not stop the connection
        QLOG(LOG_LEVEL_INF, "NetT2U_SetNATType success. LocalNatType[%d]", iNatType);
    }

    const CloudAccount acc = m_cloudBase.account();
    const std::string strDeviceSN = FieldText(pstNatInfo->szDeviceSN);
    const auto attempt = [&](uint32_t dwAttemptMode) {
        return m_netT2U.NetT2U_TryConnect(acc.strUserName, acc.strPassword, strDeviceSN, pszDevName, strCloudAddr,
                                          dwAttemptMode, pstNatInfo);
    };
    uint32_t dwActualMode = dwMode;
    if (dwMode == QUORVA_CONNECT_MODE_RELAY || dwMode == QUORVA_CONNECT_MODE_BURROW) {
        const int iRet = attempt(dwMode);
        if (iRet != 0) {
            QLOG(LOG_LEVEL_ERR, "Try connect t2u fail, retcode : %d, cloud username : %s, DeviceName : %s", iRet,
                 acc.strUserName.c_str(), pszDevName);
            return iRet;
        }
    } else {
        dwActualMode = QUORVA_CONNECT_MODE_BURROW;
        const int iBurrow = attempt(QUORVA_CONNECT_MODE_BURROW);
        if (iBurrow != 0) {
            QLOG(LOG_LEVEL_ERR, "NetT2U_TryConnect by.Try Burrow Fail. recode : %d, going to try TURN. DeviceName[%s]",
                 iBurrow, pszDevName);
            dwActualMode = QUORVA_CONNECT_MODE_RELAY;
            const int iTurn = attempt(QUORVA_CONNECT_MODE_RELAY);
            if (iTurn != 0) {
                QLOG(LOG_LEVEL_ERR,
                     "NetT2U_TryConnect Burrow&TURN fail, retcode : %d, cloud username : %s, DeviceName : %s", iTurn,
                     acc.strUserName.c_str(), pszDevName);
                return iTurn;
            }
        }
    }

    CopyText(pstConnInfo->szIP, "127.0.0.1");
    pstConnInfo->dwHttpPort = pstNatInfo->adwNatPort[QUORVA_NAT_PORT_HTTP];
    pstConnInfo->dwRtspPort = pstNatInfo->adwNatPort[QUORVA_NAT_PORT_RTSP];
    pstConnInfo->dwActualConnectMode = dwActualMode;
    const int iRet = publicAddressStep(pstConnInfo);
    if (iRet != 0) return iRet;
    QLOG(LOG_LEVEL_INF, "Success.pszDeviceSN[%s], StunIP[%s],dwNetworkMode[%d], ActualConnectMode[%d]",
         strDeviceSN.c_str(), strStunIP.c_str(), static_cast<int>(dwMode), static_cast<int>(dwActualMode));
    return 0;
}

}  // namespace ns_Zantor
