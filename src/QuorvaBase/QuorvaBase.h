// The login object: one per logged-in account and one per device connection. It owns the
// REST client, the find handles made on it, the keepalive registry and the tunnel wrapper.
// Family operations live in QuorvaBase_<Family>.cpp.
#ifndef QUORVA_QUORVA_BASE_H
#define QUORVA_QUORVA_BASE_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "CloudBase.h"
#include "NetT2U.h"
#include "QuorvaSDK.h"
#include "ref_object.h"
#include "rwlock.h"

namespace ns_Zantor {

class CBaseQuery;

class CQuorvaBase : public CRefObject {
public:
    CQuorvaBase() = default;
    ~CQuorvaBase() override = default;

    // Login (QuorvaBase_Login.cpp).
    void setPresetFlag(uint32_t dwPreset);
    uint32_t presetFlag() const { return m_dwPresetAccount; }
    int setLoginInfo(const std::string& strCloudAddr, const std::string& strUserName, const std::string& strPassword);
    int loginCloud(const std::string& strUrl, const std::string& strUserName, const std::string& strPassword,
                   uint32_t dwPasswdIsDigest);
    // The duplicate-login test: the REST client's cloud address and user name and the
    // password as given to the login.
    bool matchesAccount(const std::string& strUrl, const std::string& strUser, const std::string& strPassword);
    // The REST client. Requests the login adds nothing to (no cache, renewal, registry or
    // line of its own) are made on it directly: base.cloud().getLiveID(...).
    CCloudBase& cloud() { return m_cloudBase; }
    CNetT2U& netT2U() { return m_netT2U; }
    std::string userName() const;
    // The handle the login registry gave this object, null before; lines name the object by
    // it. Set under the registry's exclusive lock before the handle is handed out.
    void setUserID(void* lpUserID) { m_lpUserID = lpUserID; }
    void* userID() const { return m_lpUserID; }

    // --- Devices (QuorvaBase_Device.cpp) ---
    // The full list rebuilds the device cache; renaming and deleting read the serial number
    // from it.
    int getCloudDevList(CCloudDevQryList& list);
    int getCloudDevInfoByRegCode(const char* pszRegisterCode, QUORVA_CLOUD_DEV_INFO_S* pstDevInfo);
    int addCloudDevice(const char* pszRegisterCode, const char* pszDevName, QUORVA_CLOUD_DEV_BASE_S* pstDevBase);
    int modifyCloudDevName(const char* pszDevUserName, const char* pszDevName);
    int modifyCloudShareDevName(const char* pszDevUserName, const char* pszDevName);
    int deleteCloudDevice(const char* pszDevUserName);
    // --- No-account mode (QuorvaBase_NoAccount.cpp) ---
    int reportMobileInfo(const QUORVA_MOBILE_INFO_S& stMobileInfo, QUORVA_CLOUD_LIMIT_INFO_S& stCloudLimitInfo,
                         const std::string& strClientID);
    int noAccountOperate(uint32_t dwOperate, const QUORVA_NO_ACCOUNT_INFO_S& stNoAccountInfo,
                         const std::string& strClientID);
    // The shared preset login that may renew its credentials.
    bool isPresetNoAccount() const;
    // Asks the cloud for new no-account credentials and makes them the login's, at strCloudAddr.
    int renewNoAccount(const std::string& strCloudAddr, const std::string& strClientID);
    // --- NAT information (QuorvaBase_Nat.cpp) ---
    int getDeviceNatInfo(const std::string& strDevName, uint32_t dwQueryType, uint32_t dwEntrySelect,
                         QUORVA_DEV_NAT_INFO_S& stNatInfo, const std::string& strClientID);
    int getCloudDevNatInfo(const std::string& strDevName, uint32_t dwQueryType, uint32_t dwEntrySelect,
                           QUORVA_DEV_NAT_INFO_S& stNatInfo, const std::string& strClientID);
    // The cloud address a device's NAT record names, as this login may use it (KeepSecureScheme,
    // its line naming pszFunc); this login's own address when the record names none.
    std::string deviceCloudAddress(const QUORVA_DEV_NAT_INFO_S& stNatInfo, const char* pszFunc) const;
    // --- Distribution information (QuorvaBase_Org.cpp) ---
    // The host's record is written only when the request succeeded.
    int getDistributeInfo(const std::string& strSerialNum, QUORVA_CLOUD_DISTRIBUTE_INFO_S& stDistributeInfo);
    // --- Sharing (QuorvaBase_Share.cpp) ---
    // The requests with a line of the login's own; the others go straight to cloud().
    int getCloudDevShareInfoList(CCloudDevShareQryList& list);
    int getCloudDevShareInfoByName(const char* pszDevUserName, QUORVA_DEV_SHARE_INFO_S* pstDevShare);
    int stopCloudDeviceShare(const char* pszDevUserName, uint32_t dwOf, const char* pszTarget);
    int getCloudDevShareRecordList(CCloudDevShareRecordQryList& list);
    // --- Pull-stream keepalive registry and recordings (QuorvaBase_Media.cpp) ---
    // Keepalive registry (request ID -> live ID) under m_keepAliveLock.
    void addKeepAlivePullStreamParam(const std::string& strRequestID, const std::string& strLiveID);
    int deleteKeepAlivePullStreamParam(const std::string& strRequestID);
    int findKeepAlivePullStreamParam(const std::string& strRequestID, std::string& strLiveID);
    void cleanKeepAlivePullStreamParam();
    // 110 when nothing is registered; the shared hold lasts for the whole exchange.
    int keepAlivePullStream(const std::string& strClientID, uint32_t& dwNextDelay);
    // Every request failure becomes 55.
    int getCloudVideoM3u8Info(const QUORVA_FIND_VIDEO_TIME_COND_S* pstCond, const std::string& strSerialNum,
                              QUORVA_VIDEO_M3U8_INFO_S* pstInfo);
    // --- Device connection (QuorvaBase_Connect.cpp) ---
    // Device connection (QuorvaBase_Connect.cpp), run on a new connection object. pAccount
    // is the account login: its public address and NAT type are learnt once and copied here.
    int createConnect(CQuorvaBase* pAccount, const char* pszDevName, uint32_t dwNetworkMode, uint32_t dwNoNatProbe,
                      QUORVA_DEV_NAT_INFO_S* pstNatInfo, QUORVA_CONNECT_INFO_S* pstConnInfo);
    int connectDirectLocal(const QUORVA_DEV_NAT_INFO_S* pstNatInfo, QUORVA_CONNECT_INFO_S* pstConnInfo);
    int connectDirectNat(const QUORVA_DEV_NAT_INFO_S* pstNatInfo, QUORVA_CONNECT_INFO_S* pstConnInfo);
    // dwMode 3, 4 or 5; the tunnel writes its local ports into pstNatInfo.
    int tryMultintConnect(CQuorvaBase* pAccount, const char* pszDevName, QUORVA_DEV_NAT_INFO_S* pstNatInfo,
                          uint32_t dwMode, uint32_t dwNoNatProbe, QUORVA_CONNECT_INFO_S* pstConnInfo);
    // This client's public address, learnt once per login whatever server is named later.
    // 0 or 53; pszIPAddr receives at most 31 characters and the NUL.
    int getNatIP(const char* pszStunIP, char* pszIPAddr, uint32_t* pdwPort);

private:
    // Asks the STUN server unless the public address is known: the NetT2U code (0, 1, 5).
    int learnPublicAddress(const std::string& strStunIP);
    // Client's public address into the connection record: 0, or 11 when it does not fit.
    int publicAddressStep(QUORVA_CONNECT_INFO_S* pstConnInfo);

private:
    CRWLock m_keepAliveLock;
    std::map<std::string, std::string> m_mapKeepAlive;  // request ID -> live ID, byte order
    mutable std::mutex m_loginInfoMutex;
    std::string m_strUserName;
    std::string m_strPassword;
    std::string m_strReserved;
    CCloudBase m_cloudBase;
    uint32_t m_dwConnectMode = 0;
    CNetT2U m_netT2U;
    // Public address of this client and NAT type (learnt once per account login).
    CRWLock m_natLock;
    std::string m_strStunIP;
    std::string m_strPublicIP;
    uint32_t m_dwPublicPort = 0;
    uint32_t m_dwPublicIPKnown = 0;
    int32_t m_iNatType = 0;
    uint32_t m_dwNatTypeKnown = 0;
    uint32_t m_dwPresetAccount = 0;
    void* m_lpUserID = nullptr;
};

}  // namespace ns_Zantor

#endif
