// Device lists (full and paged), single-device lookups and the device editing commands.
#include <algorithm>
#include <cstring>
#include <string>

#include <cjson/cJSON.h>

#include "CloudBase.h"
#include "CloudFields.h"
#include "QueryList.h"
#include "json_getters.h"
#include "log.h"
#include "text.h"

// Reads device lists into CCloudDevQryList and sends device changes, keeping the login's device
// cache in step. The full list, the list by URL and both single lookups run through FetchFullList;
// the paged list has its own body, count rule and key mapping. The change commands build a JSON
// body that closes with the account's user name and password and post it through PostCommand. The
// cache is touched after the cloud has accepted a change, so a failed request leaves it as it was.
// A method takes one account snapshot, so a login change midway cannot mix old and new
// credentials.
#define LOG_LAYER "CloudBase"

namespace ns_Zantor {

namespace {

constexpr const char* kListEmptyLine = "List is empty, retcode : %d, url : %s, response : %s";

// Elements of a reply's "data": anything but an array counts as empty.
int ArraySize(const cJSON* pData) { return cJSON_IsArray(pData) ? cJSON_GetArraySize(pData) : 0; }

// First non-empty ";"-separated piece of the net-port text, as a decimal number.
void ApplyNetPort(const char* pszNetPort, unsigned int& dwDevPort) {
    // ";;8000;554" skips two separators, cuts the piece "8000" and gives port 8000; without a
    // later ";" the rest of the text is the piece.
    const char* p = pszNetPort;
    while (*p == ';') ++p;
    // Empty text or separators alone leave dwDevPort unchanged, so in a list the previous device's
    // port stays.
    if (*p == '\0') return;
    const char* pEnd = std::strchr(p, ';');
    const std::string piece = pEnd ? std::string(p, static_cast<size_t>(pEnd - p)) : std::string(p);
    dwDevPort = static_cast<unsigned int>(StrToInt(piece.c_str()));
}

// The authenticated GET of a device list and its parser, with the full-list key set; the
// device cache's entries of the list go to pCacheEntries when given.
int FetchFullList(const CCloudBase& cloud, const CloudAccount& acc, const std::string& strUrl, CCloudDevQryList& list,
                  CCloudDevice::CEntries* pCacheEntries = nullptr) {
    static const char* const kFunc = "ns_Zantor::CCloudBase::getCloudDevListByUrl";
    const CloudRequest req = CloudRequest::authGet(kFunc, acc, strUrl);
    CCloudReply reply;
    int iRet = cloud.exchange(req, reply);
    if (iRet != 0) return iRet;

    // Counted once: the budget and the room for the records take this count too.
    const int iCount = ArraySize(reply.data());
    if (iCount == 0) {
        QLOG_AS(LOG_LEVEL_ERR, kFunc, kListEmptyLine, 0, strUrl.c_str(), reply.text().c_str());
        return QUORVA_ERR_NO_DATA;
    }

    // Like the record, the net-port text an element lacks keeps the value before it.
    char szNetPort[260] = {0};
    if (pCacheEntries != nullptr) pCacheEntries->reserve(static_cast<size_t>(iCount));
    const auto cacheEntry = [pCacheEntries](const QUORVA_CLOUD_DEV_INFO_S& stRecord) {
        if (pCacheEntries != nullptr)
            pCacheEntries->append(
                {}, {stRecord.szDevSN, strnlen(stRecord.szDevSN, sizeof(stRecord.szDevSN))},
                {stRecord.szDevUserName, strnlen(stRecord.szDevUserName, sizeof(stRecord.szDevUserName))});
    };
    return ReadArray(
        req, {reply.data(), static_cast<size_t>(iCount)}, list.m_vecEntries, RecordStart::Previous,
        [&](const cJSON* pItem, QUORVA_CLOUD_DEV_INFO_S& stRecord) {
            ReadText(pItem, "ip", stRecord.szDevIP);
            ReadText(pItem, "n", stRecord.szDevUserName);
            ReadText(pItem, "n2", stRecord.szDevName);
            ReadText(pItem, "t", stRecord.szT);
            ReadText(pItem, "sn", stRecord.szDevSN);
            ReadU32(pItem, "orgid", stRecord.dwOrgID);
            ReadText(pItem, "np", szNetPort);
            ReadU32(pItem, "cm", stRecord.dwCM);
            ReadU32(pItem, "df", stRecord.dwDF);
            stRecord.dwOnline = ReadTrue<16>(pItem, "os");
            ApplyNetPort(szNetPort, stRecord.dwDevPort);
            ReadU32(pItem, "dvt", stRecord.dwDevType);
        },
        SIZE_MAX, cacheEntry);
}

// The body of a paged query: the window, then one object per used query item.
std::string PagedBody(const QUORVA_PAGE_FIND_COND_S& stCond) {
    cJSON* pArray = cJSON_CreateArray();
    // The host's array holds at most QUORVA_MAX_PAGE_QUERY_ITEM items.
    const int iItems = std::min(stCond.dwQueryNum, static_cast<int>(QUORVA_MAX_PAGE_QUERY_ITEM));
    // A null pArray ends the loop, also after a failed item. A negative dwQueryNum gives no passes
    // and an empty array.
    for (int k = 0; pArray != nullptr && k < iItems; ++k) {
        const QUORVA_PAGE_QUERY_ITEM_S& stItem = stCond.astQueryItem[k];
        cJSON* pObject = cJSON_CreateObject();
        const bool bBuilt = pObject != nullptr && cJSON_AddNumberToObject(pObject, "qt", stItem.dwQueryType) &&
                            cJSON_AddNumberToObject(pObject, "qc", stItem.dwQueryCond) &&
                            cJSON_AddNumberToObject(pObject, "qd", stItem.dwQueryData);
        // A query item lost to a failed allocation: no array, so the body is not sent.
        if (!bBuilt || !cJSON_AddItemToArray(pArray, pObject)) {
            // The failed object never joined the array, so it is freed separately. The null pArray
            // then reaches item(), which marks the body as failed and makes print() return an
            // empty text.
            cJSON_Delete(pObject);
            cJSON_Delete(pArray);
            pArray = nullptr;
        }
    }
    return CJsonBody()
        .num("quantity", stCond.dwQuantity)
        .num("start", stCond.dwStart)
        .num("qn", stCond.dwQueryNum)
        .item("arry", pArray)
        .print();
}

// A change command to the account endpoint: POST without HTTP credentials, "data" required.
int PostCommand(const CCloudBase& cloud, const CloudAccount& acc, const char* pszFunc, CloudFailLine httpFail,
                const std::string& strBody, CCloudReply& reply) {
    CloudRequest req(pszFunc, HttpKind::PostBody, acc.strCloudAddr + "/v2/s", strBody);
    req.failLine(httpFail);
    return cloud.exchange(req, reply);
}

}  // namespace

int CCloudBase::getCloudDevList(CCloudDevQryList& list, CCloudDevice::CEntries* pCacheEntries) {
    CloudAccount acc = account();
    return FetchFullList(*this, acc, acc.strCloudAddr + "/v2/m", list, pCacheEntries);
}

int CCloudBase::getCloudDevListByUrl(const std::string& strUrl, CCloudDevQryList& list) {
    return FetchFullList(*this, account(), strUrl, list);
}

int CCloudBase::getCloudDevListV3(const QUORVA_PAGE_FIND_COND_S& stCond, CCloudDevQryList& list) {
    static const char* const kFunc = "ns_Zantor::CCloudBase::getCloudDevListV3";
    CloudAccount acc = account();
    CloudRequest req(kFunc, HttpKind::PostBodyByAuth, acc.strCloudAddr + "/v3/m", PagedBody(stCond));
    req.auth(acc).failLine(CLOUD_FAIL_LINE("Http Post Get Cloud Dev fail, retcode : %d", fail.iCode));

    CCloudReply reply;
    int iRet = exchange(req, reply);
    if (iRet != 0) return iRet;

    // "num" sits beside "result" and "data"; it, not the array, says how many to take.
    int32_t iNum = 0;
    CJsonFunc::GetINT32(reply.root(), "num", iNum);
    if (iNum == 0) {
        QLOG(LOG_LEVEL_ERR, kListEmptyLine, 0, req.strUrl.c_str(), reply.text().c_str());
        return QUORVA_ERR_NO_DATA;
    }

    // The entries taken are the fewer of "num" and the elements; the budget counts the elements.
    if (iNum < 0) return 0;
    return ReadArray(
        req, reply.data(), list.m_vecEntries, RecordStart::Previous,
        [](const cJSON* pItem, QUORVA_CLOUD_DEV_INFO_S& stRecord) {
            ReadU32(pItem, "id", stRecord.dwDevID);
            ReadText(pItem, "sn", stRecord.szDevSN);
            ReadText(pItem, "n", stRecord.szDevName);
            ReadText(pItem, "n2", stRecord.szDevName2);
            ReadText(pItem, "t", stRecord.szT);
            ReadText(pItem, "ip", stRecord.szDevIP);
            ReadU32(pItem, "dvt", stRecord.dwDevType);
            stRecord.dwOnline = ReadTrue<64>(pItem, "os");
            stRecord.dwShareFlag = ReadTrue<64>(pItem, "sf");
            int64_t llTime = stRecord.llDevTime;
            if (CJsonFunc::GetINT64(pItem, "dt", llTime) == 0) stRecord.llDevTime = llTime;
            ReadText(pItem, "so", stRecord.szSO);
            ReadU32(pItem, "orgid", stRecord.dwOrgID);
            ReadU32(pItem, "dvt", stRecord.dwDevType);  // read twice, as the reply layout names it
            ReadU32(pItem, "cos", stRecord.dwCOS);
        },
        static_cast<size_t>(iNum));
}

int CCloudBase::getCloudDevInfoByRegCode(const std::string& strRegisterCode, QUORVA_CLOUD_DEV_INFO_S& stDevInfo) {
    CloudAccount acc = account();
    CCloudDevQryList list;
    int iRet = FetchFullList(*this, acc, acc.strCloudAddr + "/v3/m/" + EscapeSegment(strRegisterCode), list);
    if (iRet == 0 && list.m_vecEntries.empty()) iRet = QUORVA_ERR_NO_DATA;
    if (iRet != 0) {
        QLOG(LOG_LEVEL_ERR, "Get cloud device info by register code fail, retcode : %d", iRet);
        return iRet;
    }
    stDevInfo = list.m_vecEntries[0];
    return 0;
}

int CCloudBase::getCloudDevInfoByName(const std::string& strDevName, QUORVA_CLOUD_DEV_INFO_S& stDevInfo) {
    CloudAccount acc = account();
    CCloudDevQryList list;
    int iRet = FetchFullList(*this, acc, acc.strCloudAddr + "/v2/m/" + EscapeSegment(strDevName), list);
    if (iRet == 0 && list.m_vecEntries.empty()) iRet = QUORVA_ERR_NO_DATA;
    if (iRet != 0) {
        QLOG(LOG_LEVEL_ERR, "Get cloud device info by device name fail, retcode : %d", iRet);
        return iRet;
    }
    stDevInfo = list.m_vecEntries[0];
    return 0;
}

int CCloudBase::addCloudDevice(const std::string& strRegisterCode, const std::string& strDevName,
                               QUORVA_CLOUD_DEV_BASE_S& stDevBase) {
    CloudAccount acc = account();
    const std::string strBody = CJsonBody()
                                    .str("t", "Register")
                                    .str("cf", "false")
                                    .str("sn", strRegisterCode)
                                    .str("n2", strDevName)
                                    .userPwd(acc)
                                    .print();
    CCloudReply reply;
    int iRet =
        PostCommand(*this, acc, "ns_Zantor::CCloudBase::addCloudDevice",
                    CLOUD_FAIL_LINE("Http Post add cloud device fail, retcode : %d", fail.iCode), strBody, reply);
    if (iRet != 0) return iRet;

    // A key the reply lacks leaves the host's field as it was.
    ReadText(reply.data(), "sn", stDevBase.szDevSN);
    ReadText(reply.data(), "n", stDevBase.szDevUserName);
    ReadText(reply.data(), "n2", stDevBase.szDevName);
    ReadText(reply.data(), "dt", stDevBase.szDevTime);
    deviceCache().addCloudDevice({strRegisterCode, FieldText(stDevBase.szDevSN), FieldText(stDevBase.szDevUserName)});
    return 0;
}

int CCloudBase::modifyCloudDevName(const std::string& strDevUserName, const std::string& strDevName,
                                   const std::string& strDevSN) {
    CloudAccount acc = account();
    const std::string strBody = CJsonBody()
                                    .str("t", "Register")
                                    .str("cf", "false")
                                    .str("sn", strDevSN)
                                    .str("n", strDevUserName)
                                    .str("n2", strDevName)
                                    .userPwd(acc)
                                    .print();
    CCloudReply reply;
    return PostCommand(*this, acc, "ns_Zantor::CCloudBase::modifyCloudDevName",
                       CLOUD_FAIL_LINE("Http Post modify cloud device name fail, retcode : %d", fail.iCode), strBody,
                       reply);
}

int CCloudBase::modifyCloudShareDevName(const std::string& strDevUserName, const std::string& strDevName) {
    CloudAccount acc = account();
    const std::string strBody =
        CJsonBody().str("t", "ShareModify").str("on", strDevUserName).str("nn2", strDevName).userPwd(acc).print();
    CCloudReply reply;
    return PostCommand(*this, acc, "ns_Zantor::CCloudBase::modifyCloudShareDevName",
                       CLOUD_FAIL_LINE("Http Post modify cloud share device name fail, retcode : %d", fail.iCode),
                       strBody, reply);
}

int CCloudBase::deleteCloudDevice(const std::string& strDevUserName, const std::string& strDevSN) {
    CloudAccount acc = account();
    const std::string strBody =
        CJsonBody().str("t", "Register").str("cf", "false").str("sn", strDevSN).str("n", "").userPwd(acc).print();
    CCloudReply reply;
    int iRet =
        PostCommand(*this, acc, "ns_Zantor::CCloudBase::deleteCloudDevice",
                    CLOUD_FAIL_LINE("Http Post delete cloud device fail, retcode : %d", fail.iCode), strBody, reply);
    if (iRet != 0) return iRet;
    deviceCache().deleteCloudDevice(strDevUserName);
    return 0;
}

int CCloudBase::deleteBatchCloudDevice(QUORVA_BATCH_DEV_LIST_S& stList) {
    const uint32_t dwNum = stList.pstDevItem != nullptr ? stList.dwDevNum : 0;
    std::string strNames;
    for (uint32_t i = 0; i < dwNum; ++i) {
        if (i != 0) strNames += ';';
        strNames += FieldText(stList.pstDevItem[i].szDevUserName);
    }
    CloudAccount acc = account();
    const std::string strBody = CJsonBody()
                                    .str("t", "BatchCancel")
                                    .str("n", strNames)
                                    .str("dn", std::to_string(static_cast<int>(stList.dwDevNum)))
                                    .userPwd(acc)
                                    .print();
    CCloudReply reply;
    int iRet = PostCommand(*this, acc, "ns_Zantor::CCloudBase::deleteBatchCloudDevice",
                           CLOUD_FAIL_LINE("Http Post delete batch cloud device fail, retcode : %d", fail.iCode),
                           strBody, reply);
    if (iRet != 0) return iRet;
    // Each result element is matched against the host's items: bounded like a list's records.
    if (!FitsReplyBudget("ns_Zantor::CCloudBase::deleteBatchCloudDevice", acc.strCloudAddr + "/v2/s", reply.data(),
                         sizeof(QUORVA_BATCH_DEV_ITEM_S)))
        return -1;

    for (uint32_t i = 0; i < dwNum; ++i) stList.pstDevItem[i].dwResult = 0;
    // "fr" is not reset between elements: an element without it repeats the previous code.
    int32_t iFailResult = 0;
    const cJSON* pResults = cJSON_IsArray(reply.data()) ? reply.data() : nullptr;
    const cJSON* pItem = nullptr;
    cJSON_ArrayForEach(pItem, pResults) {
        char szName[260] = {0};
        ReadText(pItem, "n", szName);
        CJsonFunc::GetINT32(pItem, "fr", iFailResult);
        for (uint32_t i = 0; i < dwNum; ++i) {
            if (FieldText(stList.pstDevItem[i].szDevUserName) == szName)
                stList.pstDevItem[i].dwResult = static_cast<unsigned int>(mapCloudResult(iFailResult));
        }
    }
    for (uint32_t i = 0; i < dwNum; ++i) {
        if (stList.pstDevItem[i].dwResult == 0)
            deviceCache().deleteCloudDevice(FieldText(stList.pstDevItem[i].szDevUserName));
    }
    return 0;
}

}  // namespace ns_Zantor
