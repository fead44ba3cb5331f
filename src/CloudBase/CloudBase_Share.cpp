// Device shares: the share list and one device's share ("/v2/m"), and the three share
// commands "ShareSet", "ShareCancel" and "BatchShareCancel" on the account endpoint.
#include <cstring>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

#include "CloudBase.h"
#include "CloudFields.h"
#include "QueryList.h"
#include "json_getters.h"
#include "log.h"
#include "text.h"

#define LOG_LAYER "CloudBase"

namespace ns_Zantor {

namespace {

// A member read as text: its string, or the decimal text of a number; "" otherwise.
std::string MemberText(const cJSON* pElement, const char* pszKey) {
    // The lookup yields null for an absent key, and the cJSON_Is tests below accept null and
    // answer false. A missing member therefore falls through to the empty string without a check
    // of its own.
    const cJSON* pItem = cJSON_GetObjectItem(pElement, pszKey);
    if (cJSON_IsString(pItem) && pItem->valuestring != nullptr) return pItem->valuestring;
    // A number must be accepted as well as a string because parseStopBatchShare splits "fr" as
    // text. A numeric 7 becomes "7" and is then handled like a one-code list.
    if (cJSON_IsNumber(pItem)) {
        int32_t iValue = 0;
        CJsonFunc::GetINT32(pElement, pszKey, iValue);
        return std::to_string(iValue);
    }
    return std::string();
}

// The account names of "du"; false when the member is missing or not a string.
bool ReadShareUsers(const cJSON* pElement, std::vector<std::string>& vecUsers) {
    const cJSON* pDu = cJSON_GetObjectItem(pElement, "du");
    // Being present is what counts, not having content: an empty string passes this test and is
    // not a parse failure. vecUsers is left as it was when false is returned.
    if (!cJSON_IsString(pDu) || pDu->valuestring == nullptr) return false;
    vecUsers = SplitNonEmpty(pDu->valuestring, ';');
    return true;
}

// "sf" read as a short text: any case-blind prefix match with "true" counts as shared.
uint32_t ReadShareFlag(const cJSON* pElement) { return ReadTrue<16>(pElement, "sf"); }

// The time arrives as text and is converted through StrToInt. The buffer is local and starts
// zeroed, so a value from an earlier element cannot leak into this one.
int64_t ReadDevTime(const cJSON* pElement) {
    char szTime[64] = {0};
    ReadText(pElement, "dt", szTime);
    return static_cast<int64_t>(StrToInt(szTime));
}

// A null array is accepted because the batch call allows an item with no targets to have one.
void SetTargetsResult(QUORVA_SHARE_TARGET_S* pstTargets, uint32_t dwNum, uint32_t dwResult) {
    if (pstTargets == nullptr) return;
    for (uint32_t i = 0; i < dwNum; ++i) pstTargets[i].dwResult = dwResult;
}

// Every target named strName gets dwResult.
void SetNamedTargetsResult(QUORVA_SHARE_TARGET_S* pstTargets, uint32_t dwNum, const std::string& strName,
                           uint32_t dwResult) {
    if (pstTargets == nullptr) return;
    // The loop does not stop at the first match, so a target listed twice gets the result in both
    // places.
    for (uint32_t i = 0; i < dwNum; ++i) {
        if (FieldText(pstTargets[i].szTargetName) == strName) pstTargets[i].dwResult = dwResult;
    }
}

uint32_t MappedCode(int32_t iCloudCode) { return static_cast<uint32_t>(CCloudBase::mapCloudResult(iCloudCode)); }

}  // namespace

int CCloudBase::getShareDevInfoList(CCloudDevShareQryList& list) {
    const CloudAccount acc = account();
    const CloudRequest req =
        CloudRequest::authGet("ns_Zantor::CCloudBase::getShareDevInfoList", acc, acc.strCloudAddr + "/v2/m");
    CCloudReply reply;
    const int iRet = exchangeList(req, reply);
    if (iRet != 0) return iRet;

    return ReadArray(req, reply.data(), list.m_vecEntries, RecordStart::Empty,
                     [&](const cJSON* pElement, CDevShareEntry& entry) {
                         if (!ReadShareUsers(pElement, entry.vecShareUsers)) return ParseFail(req, reply);
                         char szText[260] = {0};
                         if (ReadText(pElement, "n", szText) == 0) entry.strDevUserName = szText;
                         szText[0] = '\0';
                         if (ReadText(pElement, "so", szText) == 0) entry.strSO = szText;
                         entry.dwShareFlag = ReadShareFlag(pElement);
                         entry.llDevTime = ReadDevTime(pElement);
                         return 0;
                     });
}

// dwShareUserNum works both ways: on entry it is the capacity of pstShareUser, on success the
// number of names written. A caller that reuses the structure must set the capacity again before
// the next call.
int CCloudBase::getShareDevInfoByName(const std::string& strDevUserName, QUORVA_DEV_SHARE_INFO_S& stDevShare) {
    const CloudAccount acc = account();
    const CloudRequest req = CloudRequest::authGet("ns_Zantor::CCloudBase::getShareDevInfoByName", acc,
                                                   acc.strCloudAddr + "/v2/m/" + EscapeSegment(strDevUserName));
    CCloudReply reply;
    const int iRet = exchangeList(req, reply);
    if (iRet != 0) return iRet;

    // An empty array gives a null element here. ReadShareUsers then finds no "du" and returns
    // false, so that case ends as a parse failure and not as a null access.
    const cJSON* pElement = cJSON_GetArrayItem(reply.data(), 0);
    std::vector<std::string> vecUsers;
    if (!ReadShareUsers(pElement, vecUsers)) return ParseFail(req, reply);
    uint32_t dwWritten = 0;
    if (stDevShare.pstShareUser != nullptr) {
        // Both limits are needed: the first protects the caller's array, the second the parsed
        // names. With capacity 2 and "a;b;c", a and b are written and the count becomes 2.
        for (; dwWritten < stDevShare.dwShareUserNum && dwWritten < vecUsers.size(); ++dwWritten)
            CopyText(stDevShare.pstShareUser[dwWritten].szShareUser, vecUsers[dwWritten]);
    }
    // With a null array the loop is skipped and the count becomes 0, whatever capacity the caller
    // gave.
    stDevShare.dwShareUserNum = dwWritten;
    // A missing "n" or "so" leaves the caller's text in place.
    ReadText(pElement, "n", stDevShare.szDevUserName);
    ReadText(pElement, "so", stDevShare.szSO);
    // Flag and time are assigned unconditionally, so they do not keep the caller's earlier values
    // as the two texts may.
    stDevShare.dwShareFlag = ReadShareFlag(pElement);
    stDevShare.llDevTime = ReadDevTime(pElement);
    return 0;
}

int CCloudBase::startCloudDeviceShare(QUORVA_DEV_SHARE_CFG_S& stDevShareCfg) {
    if (stDevShareCfg.dwSize != 0 && stDevShareCfg.pstShareTarget == nullptr) {
        QLOG(LOG_LEVEL_ERR, "Start cloud device share fail, null pointer");
        return QUORVA_ERR_NULL_POINTER;
    }
    QUORVA_SHARE_TARGET_S* pstTargets = stDevShareCfg.pstShareTarget;
    const uint32_t dwNum = stDevShareCfg.dwSize;

    std::vector<std::string> vecNames;
    vecNames.reserve(dwNum);
    for (uint32_t i = 0; i < dwNum; ++i) vecNames.push_back(FieldText(pstTargets[i].szTargetName));

    const CloudAccount acc = account();
    const CloudRequest req("ns_Zantor::CCloudBase::startCloudDeviceShare", HttpKind::PostBody,
                           acc.strCloudAddr + "/v2/s",
                           CJsonBody()
                               .str("t", "ShareSet")
                               .str("n", FieldText(stDevShareCfg.szDevUserName))
                               .str("st", JoinWith(vecNames, ';'))
                               .str("sdt", std::to_string(AsSigned(stDevShareCfg.dwSdt)))
                               .str("du", FieldText(stDevShareCfg.szDevUserAuth))
                               .str("sd", FieldText(stDevShareCfg.szSd))
                               .userPwd(acc)
                               .print());
    CCloudReply reply;
    int iRet = exchange(req, reply);
    if (iRet != 0) return iRet;
    if (!cJSON_IsArray(reply.data())) return ParseFail(req, reply);
    if (!FitsReplyBudget(req, reply.data(), sizeof(QUORVA_SHARE_TARGET_S))) return -1;

    SetTargetsResult(pstTargets, dwNum, 0);
    // One buffer for the whole reply: a member an element lacks keeps the value before it.
    char szSu[64] = {0};
    int32_t iFr = 0;
    const cJSON* pElement = nullptr;
    cJSON_ArrayForEach(pElement, reply.data()) {
        ReadText(pElement, "su", szSu);
        CJsonFunc::GetINT32(pElement, "fr", iFr);
        SetNamedTargetsResult(pstTargets, dwNum, szSu, MappedCode(iFr));
    }
    return 0;
}

// Just the value 1 is sent as "true"; 0 and any other number become "false". strTarget is sent in
// both cases.
int CCloudBase::stopCloudDeviceShare(const std::string& strDevUserName, uint32_t dwOf, const std::string& strTarget) {
    const CloudAccount acc = account();
    const CloudRequest req("ns_Zantor::CCloudBase::stopCloudDeviceShare", HttpKind::PostBody,
                           acc.strCloudAddr + "/v2/s",
                           CJsonBody()
                               .str("t", "ShareCancel")
                               .str("of", dwOf == 1 ? "true" : "false")
                               .str("n", strDevUserName)
                               .str("st", strTarget)
                               .userPwd(acc)
                               .print());
    CCloudReply reply;
    return exchange(req, reply);
}

int CCloudBase::stopBatchCloudDevShare(QUORVA_BATCH_DEV_SHARE_LIST_S& stList) {
    // Counts say how far the arrays reach; a null array behind a non-zero count is refused.
    if (stList.dwDevNum != 0 && stList.pstDevShareItem == nullptr) {
        QLOG(LOG_LEVEL_ERR, "Batch stop cloud device share fail, null pointer, pstDevShareItem : %p",
             static_cast<void*>(stList.pstDevShareItem));
        return QUORVA_ERR_NULL_POINTER;
    }
    for (uint32_t i = 0; i < stList.dwDevNum; ++i) {
        const QUORVA_BATCH_DEV_SHARE_ITEM_S& item = stList.pstDevShareItem[i];
        if (item.dwTargetNum != 0 && item.pstShareTarget == nullptr) {
            QLOG(LOG_LEVEL_ERR, "Batch stop cloud device share fail, null pointer, pstShareTarget : %p, Num : %d",
                 static_cast<void*>(item.pstShareTarget), static_cast<int>(i));
            return QUORVA_ERR_NULL_POINTER;
        }
    }

    std::vector<std::string> vecDevs;
    std::vector<std::string> vecGroups;
    for (uint32_t i = 0; i < stList.dwDevNum; ++i) {
        const QUORVA_BATCH_DEV_SHARE_ITEM_S& item = stList.pstDevShareItem[i];
        vecDevs.push_back(FieldText(item.szDevUserName));
        if (stList.dwOf == 1) {
            std::vector<std::string> vecTargets;
            for (uint32_t j = 0; j < item.dwTargetNum; ++j)
                vecTargets.push_back(FieldText(item.pstShareTarget[j].szTargetName));
            vecGroups.push_back(JoinWith(vecTargets, ','));
        }
    }

    const CloudAccount acc = account();
    const CloudRequest req("ns_Zantor::CCloudBase::stopBatchCloudDevShare", HttpKind::PostBody,
                           acc.strCloudAddr + "/v2/s",
                           CJsonBody()
                               .str("t", "BatchShareCancel")
                               .str("of", stList.dwOf == 1 ? "true" : "false")
                               .str("dn", std::to_string(AsSigned(stList.dwDevNum)))
                               .str("n", JoinWith(vecDevs, ';'))
                               .str("st", stList.dwOf == 1 ? JoinWith(vecGroups, ';') : std::string())
                               .userPwd(acc)
                               .print());
    CCloudReply reply;
    int iRet = exchange(req, reply);
    if (iRet != 0) return iRet;
    if (!cJSON_IsArray(reply.data())) return ParseFail(req, reply);
    if (!FitsReplyBudget(req, reply.data(), sizeof(QUORVA_BATCH_DEV_SHARE_ITEM_S))) return -1;

    for (uint32_t i = 0; i < stList.dwDevNum; ++i) {
        const QUORVA_BATCH_DEV_SHARE_ITEM_S& item = stList.pstDevShareItem[i];
        SetTargetsResult(item.pstShareTarget, item.dwTargetNum, 0);
    }
    const cJSON* pElement = nullptr;
    cJSON_ArrayForEach(pElement, reply.data()) {
        iRet = parseStopBatchShare(pElement, stList);
        if (iRet != 0) {
            QLOG(LOG_LEVEL_ERR, "Parse fail, url : %s, response : %s, iRet : %d", req.strUrl.c_str(),
                 reply.text().c_str(), iRet);
            return iRet;
        }
    }
    return 0;
}

// Applies one reply element to the items whose device name equals its "n". An element that matches
// no item changes nothing and still returns 0.
int CCloudBase::parseStopBatchShare(const cJSON* pElement, QUORVA_BATCH_DEV_SHARE_LIST_S& stList) {
    char szDevUserName[260] = {0};
    ReadText(pElement, "n", szDevUserName);

    for (uint32_t i = 0; i < stList.dwDevNum; ++i) {
        if (stList.pstDevShareItem == nullptr) {
            QLOG(LOG_LEVEL_ERR, "Parse fail pstDevShareInfo is NULL POINT, pstShareTarget : %p, Num : %d",
                 static_cast<void*>(stList.pstDevShareItem), static_cast<int>(i));
            return QUORVA_ERR_NULL_POINTER;
        }
        QUORVA_BATCH_DEV_SHARE_ITEM_S& item = stList.pstDevShareItem[i];
        // Skipping instead of stopping at a match lets a device listed twice receive the result in
        // both items.
        if (FieldText(item.szDevUserName) != szDevUserName) continue;
        // An item without targets has nothing to receive a result.
        if (item.dwTargetNum == 0) continue;
        if (item.pstShareTarget == nullptr) {
            QLOG(LOG_LEVEL_ERR, "Parse fail pstTarget is NULL POINT, pstShareTarget : %p, Num : %d",
                 static_cast<void*>(item.pstShareTarget), static_cast<int>(i));
            return QUORVA_ERR_NULL_POINTER;
        }
        // This tests for presence only. A member holding JSON null passes, and MemberText later
        // turns it into an empty string. The check comes after the name match, so elements for
        // unknown devices are not held to it.
        if (cJSON_GetObjectItem(pElement, "st") == nullptr) {
            QLOG(LOG_LEVEL_ERR, "Parse fail, st is NULL ");
            return QUORVA_ERR_PARSE_FAIL;
        }
        if (cJSON_GetObjectItem(pElement, "fr") == nullptr) {
            QLOG(LOG_LEVEL_ERR, "Parse fail, fr is NULL ");
            return QUORVA_ERR_PARSE_FAIL;
        }
        const std::string strSt = MemberText(pElement, "st");
        const std::string strFr = MemberText(pElement, "fr");
        // With dwOf 0 the request carried no target names, so the device's single outcome goes
        // into the first target. Index 0 exists because items with no targets or a null array were
        // dealt with above.
        if (stList.dwOf == 0) {
            item.pstShareTarget[0].dwResult = MappedCode(StrToInt(strFr.c_str()));
        } else if (strSt.empty()) {
            // Without names the code belongs to the device as a whole and is copied to all its
            // targets.
            SetTargetsResult(item.pstShareTarget, item.dwTargetNum, MappedCode(StrToInt(strFr.c_str())));
        } else {
            // Names and codes are paired by index: "amy;bob" with "0;3" gives amy the mapped 0 and
            // bob the mapped 3. Names beyond the last code keep their earlier result. Both lists
            // are split at ';' here, although the request separated one device's targets with ','.
            const std::vector<std::string> vecNames = SplitNonEmpty(strSt, ';');
            const std::vector<std::string> vecCodes = SplitNonEmpty(strFr, ';');
            for (size_t k = 0; k < vecNames.size() && k < vecCodes.size(); ++k)
                SetNamedTargetsResult(item.pstShareTarget, item.dwTargetNum, vecNames[k],
                                      MappedCode(StrToInt(vecCodes[k].c_str())));
        }
    }
    return 0;
}

}  // namespace ns_Zantor
