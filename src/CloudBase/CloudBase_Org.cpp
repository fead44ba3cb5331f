// Organisations: the account's organisation list and the "st" commands that change it.
#include <cstring>
#include <utility>

#include <cjson/cJSON.h>

#include "CloudBase.h"
#include "CloudFields.h"
#include "QueryList.h"
#include "json_getters.h"
#include "log.h"
#include "text.h"

#define LOG_LAYER "CloudBase"

namespace ns_Zantor {

int CCloudBase::getCloudDevOrgList(CCloudOrgQryList& list) {
    const CloudAccount acc = account();
    CloudRequest req("ns_Zantor::CCloudBase::getCloudDevOrgList", HttpKind::GetByAuth, acc.strCloudAddr + "/v2/orgs");
    req.auth(acc).failLine(CLOUD_FAIL_LINE("Http Get by auth fail, url : %s ", fail.pszUrl));
    CCloudReply reply;
    int iRet = exchange(req, reply);
    if (iRet != 0) return iRet;

    // Anything but an array cannot be walked as a list of organisations.
    const cJSON* pOrgs = cJSON_GetObjectItem(reply.data(), "Orgs");
    if (!cJSON_IsArray(pOrgs)) return QUORVA_ERR_PARSE_FAIL;

    // A key an element lacks keeps the previous element's value.
    return ReadArray(req, pOrgs, list.m_vecEntries, RecordStart::Previous,
                     [](const cJSON* pItem, QUORVA_CLOUD_ORG_INFO_S& stOrg) {
                         ReadU32(pItem, "ID", stOrg.dwOrgID);
                         ReadU32(pItem, "Pid", stOrg.dwParentID);
                         CJsonFunc::GetString(pItem, "Name", sizeof(stOrg.szOrgName), stOrg.szOrgName);
                     });
}

// dwOrgID is an output and stays untouched when the exchange fails. The parent goes out as "pid",
// while the new organisation's own ID comes back as "oid".
int CCloudBase::addCloudOrg(uint32_t dwParentID, const std::string& strOrgName, uint32_t& dwOrgID) {
    const CloudAccount acc = account();
    const std::string strBody =
        CJsonBody().str("st", "OrgAdd").str("n", strOrgName).num("pid", AsSigned(dwParentID)).userPwd(acc).print();
    CloudRequest req("ns_Zantor::CCloudBase::addCloudOrg", HttpKind::PostBody, acc.strCloudAddr + "/v2/s", strBody);
    req.failLine(CLOUD_FAIL_LINE("Http Post Add Org fail, retcode : %d", fail.iCode));
    CCloudReply reply;
    int iRet = exchange(req, reply);
    if (iRet != 0) return iRet;

    // The return value reports the exchange, not this read, so 0 alone does not prove that "oid"
    // was in the reply.
    ReadU32(reply.data(), "oid", dwOrgID);
    return 0;
}

// The organisation is found by "oid", and "n" carries its new name. Nothing is read from the
// reply, so the exchange code is the whole result.
int CCloudBase::modifyCloudOrg(uint32_t dwOrgID, const std::string& strOrgName) {
    const CloudAccount acc = account();
    const std::string strBody =
        CJsonBody().str("st", "OrgModify").str("n", strOrgName).num("oid", AsSigned(dwOrgID)).userPwd(acc).print();
    CloudRequest req("ns_Zantor::CCloudBase::modifyCloudOrg", HttpKind::PostBody, acc.strCloudAddr + "/v2/s", strBody);
    req.failLine(CLOUD_FAIL_LINE("Http Post Modify Org Name fail, retcode : %d", fail.iCode));
    CCloudReply reply;
    return exchange(req, reply);
}

// dwDelMode is passed on as "dm" without a range check here.
int CCloudBase::deleteCloudOrg(uint32_t dwOrgID, uint32_t dwDelMode) {
    const CloudAccount acc = account();
    const std::string strBody = CJsonBody()
                                    .str("st", "OrgDel")
                                    .num("dm", AsSigned(dwDelMode))
                                    .num("oid", AsSigned(dwOrgID))
                                    .userPwd(acc)
                                    .print();
    CloudRequest req("ns_Zantor::CCloudBase::deleteCloudOrg", HttpKind::PostBody, acc.strCloudAddr + "/v2/s", strBody);
    // Of the commands in this namespace block, this one alone is marked dataOptional. That fits a
    // deletion, which takes nothing out of the reply.
    req.failLine(CLOUD_FAIL_LINE("Http Post Del Org fail, retcode : %d", fail.iCode)).dataOptional();
    CCloudReply reply;
    return exchange(req, reply);
}

// The serial number is the one field read from stBindInfo, so a caller need not fill in the others
// for this call.
int CCloudBase::addDevice2Org(const QUORVA_CLOUD_DEV_BASE_S& stBindInfo, uint32_t dwOrgID) {
    const CloudAccount acc = account();
    const std::string strBody = CJsonBody()
                                    .str("st", "OrgBindDevice")
                                    .str("sn", FieldText(stBindInfo.szDevSN))
                                    .num("oid", AsSigned(dwOrgID))
                                    .userPwd(acc)
                                    .print();
    CloudRequest req("ns_Zantor::CCloudBase::addDevice2Org", HttpKind::PostBody, acc.strCloudAddr + "/v2/s", strBody);
    req.failLine(CLOUD_FAIL_LINE("Http Post Add Device to Org fail, retcode : %d", fail.iCode));
    CCloudReply reply;
    return exchange(req, reply);
}

}  // namespace ns_Zantor
