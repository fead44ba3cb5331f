// Organisations: the account's organisation list and the "st" commands that change it.
#include <cstring>
#include <utility>

#include <cjson/cJSON.h>

#include "CloudBase.h"
#include "QueryList.h"
#include "common_func.h"
#include "log.h"

#define LOG_LAYER "CloudBase"

namespace ns_Zantor {

namespace {

// A 32-bit number into an unsigned field; the field keeps its value when the key is missing.
void ReadUInt32(const cJSON* pJson, const char* pszKey, unsigned int& dwField) {
    int32_t iValue = static_cast<int32_t>(dwField);
    if (CJsonFunc::GetINT32(pJson, pszKey, iValue) == 0) dwField = static_cast<unsigned int>(iValue);
}

// The shape shared by the change commands: POST to the request URL, no HTTP credentials.
CloudRequest OrgCommand(const char* pszFunc, const std::string& strUrl, std::string strBody, bool bDataRequired,
                        const char* pszHttpFailLine) {
    CloudRequest req;
    req.pszFunc = pszFunc;
    req.eKind = HttpKind::PostBody;
    req.strUrl = strUrl;
    req.strBody = std::move(strBody);
    req.bDataRequired = bDataRequired;
    req.pszHttpFailLine = pszHttpFailLine;
    req.eHttpFailArgs = HttpFailArgs::Code;
    return req;
}

}  // namespace

int CCloudBase::getCloudDevOrgList(CCloudOrgQryList& list) {
    const CloudAccount acc = account();
    CloudRequest req;
    req.pszFunc = "ns_Zantor::CCloudBase::getCloudDevOrgList";
    req.eKind = HttpKind::GetByAuth;
    req.strUrl = acc.strCloudAddr + "/v2/orgs";
    req.auth(acc);
    req.bDataRequired = true;
    req.pszHttpFailLine = "Http Get by auth fail, url : %s ";
    req.eHttpFailArgs = HttpFailArgs::Url;

    CCloudReply reply;
    int iRet = exchange(req, reply);
    if (iRet != 0) return iRet;

    // Anything but an array cannot be walked as a list of organisations.
    const cJSON* pOrgs = cJSON_GetObjectItem(reply.data(), "Orgs");
    if (!cJSON_IsArray(pOrgs)) return QUORVA_ERR_PARSE_FAIL;

    // One buffer for the whole reply: a key an element lacks keeps the previous element's value.
    QUORVA_CLOUD_ORG_INFO_S stOrg;
    std::memset(&stOrg, 0, sizeof(stOrg));
    const cJSON* pItem = nullptr;
    cJSON_ArrayForEach(pItem, pOrgs) {
        ReadUInt32(pItem, "ID", stOrg.dwOrgID);
        ReadUInt32(pItem, "Pid", stOrg.dwParentID);
        CJsonFunc::GetString(pItem, "Name", sizeof(stOrg.szOrgName), stOrg.szOrgName);
        list.m_lstEntries.push_back(stOrg);
    }
    return 0;
}

int CCloudBase::addCloudOrg(uint32_t dwParentID, const std::string& strOrgName, uint32_t& dwOrgID) {
    const CloudAccount acc = account();
    const std::string strBody = CJsonBody()
                                    .str("st", "OrgAdd")
                                    .str("n", strOrgName)
                                    .num("pid", static_cast<int32_t>(dwParentID))
                                    .userPwd(acc)
                                    .print();
    CloudRequest req = OrgCommand("ns_Zantor::CCloudBase::addCloudOrg", acc.strCloudAddr + "/v2/s", strBody, true,
                                  "Http Post Add Org fail, retcode : %d");
    CCloudReply reply;
    int iRet = exchange(req, reply);
    if (iRet != 0) return iRet;

    int32_t iOrgID = 0;
    if (CJsonFunc::GetINT32(reply.data(), "oid", iOrgID) == 0) dwOrgID = static_cast<uint32_t>(iOrgID);
    return 0;
}

int CCloudBase::modifyCloudOrg(uint32_t dwOrgID, const std::string& strOrgName) {
    const CloudAccount acc = account();
    const std::string strBody = CJsonBody()
                                    .str("st", "OrgModify")
                                    .str("n", strOrgName)
                                    .num("oid", static_cast<int32_t>(dwOrgID))
                                    .userPwd(acc)
                                    .print();
    CloudRequest req = OrgCommand("ns_Zantor::CCloudBase::modifyCloudOrg", acc.strCloudAddr + "/v2/s", strBody, true,
                                  "Http Post Modify Org Name fail, retcode : %d");
    CCloudReply reply;
    return exchange(req, reply);
}

int CCloudBase::deleteCloudOrg(uint32_t dwOrgID, uint32_t dwDelMode) {
    const CloudAccount acc = account();
    const std::string strBody = CJsonBody()
                                    .str("st", "OrgDel")
                                    .num("dm", static_cast<int32_t>(dwDelMode))
                                    .num("oid", static_cast<int32_t>(dwOrgID))
                                    .userPwd(acc)
                                    .print();
    CloudRequest req = OrgCommand("ns_Zantor::CCloudBase::deleteCloudOrg", acc.strCloudAddr + "/v2/s", strBody, false,
                                  "Http Post Del Org fail, retcode : %d");
    CCloudReply reply;
    return exchange(req, reply);
}

int CCloudBase::addDevice2Org(const QUORVA_CLOUD_DEV_BASE_S& stBindInfo, uint32_t dwOrgID) {
    const CloudAccount acc = account();
    // The host's field need not be terminated.
    const std::string strDevSN(stBindInfo.szDevSN, strnlen(stBindInfo.szDevSN, sizeof(stBindInfo.szDevSN)));
    const std::string strBody = CJsonBody()
                                    .str("st", "OrgBindDevice")
                                    .str("sn", strDevSN)
                                    .num("oid", static_cast<int32_t>(dwOrgID))
                                    .userPwd(acc)
                                    .print();
    CloudRequest req = OrgCommand("ns_Zantor::CCloudBase::addDevice2Org", acc.strCloudAddr + "/v2/s", strBody, true,
                                  "Http Post Add Device to Org fail, retcode : %d");
    CCloudReply reply;
    return exchange(req, reply);
}

}  // namespace ns_Zantor
