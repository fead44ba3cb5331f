// Channel shares: "ShareSetV2" and "ShareCancelV2" on the share interface ("/v4/s"), either
// at the login's cloud address or at an address the caller gives. The account's user name
// and password come from the caller's record in both forms.
#include <cstring>
#include <string>

#include <cjson/cJSON.h>

#include "CloudBase.h"
#include "CloudFields.h"
#include "json_getters.h"
#include "log.h"
#include "text.h"

#define LOG_LAYER "CloudBase"

namespace ns_Zantor {

namespace {

// Where the request goes and how a refusal is reported.
struct ChannelShareSource {
    const char* pszFunc;    // request name in its lines
    std::string strPrefix;  // cloud address
    int iRefusedCode;       // code of a refusal told by a non-empty "data"
};

// A member read as text: its string, or the decimal text of a number; false otherwise.
bool MemberText(const cJSON* pElement, const char* pszKey, std::string& strOut) {
    const cJSON* pItem = cJSON_GetObjectItem(pElement, pszKey);
    if (cJSON_IsString(pItem) && pItem->valuestring != nullptr) {
        strOut = pItem->valuestring;
        return true;
    }
    if (cJSON_IsNumber(pItem)) {
        int64_t llValue = 0;
        CJsonFunc::GetINT64(pElement, pszKey, llValue);
        strOut = std::to_string(llValue);
        return true;
    }
    return false;
}

// The single channel entry of "sc"; null when cJSON cannot allocate.
cJSON* ChannelEntry(const QUORVA_DEV_CHANNEL_SHARE_S& stShare) {
    cJSON* pArray = cJSON_CreateArray();
    cJSON* pEntry = cJSON_CreateObject();
    if (pArray == nullptr || pEntry == nullptr) {
        cJSON_Delete(pArray);
        cJSON_Delete(pEntry);
        return nullptr;
    }
    // The 64-bit value goes out as its exact decimal digits (a double would round it).
    const bool bBuilt =
        cJSON_AddRawToObject(pEntry, "sdt", std::to_string(static_cast<long long>(stShare.llSdt)).c_str()) != nullptr &&
        cJSON_AddStringToObject(pEntry, "sp", FieldText(stShare.szSp).c_str()) != nullptr &&
        cJSON_AddStringToObject(pEntry, "ch", FieldText(stShare.szCh).c_str()) != nullptr &&
        cJSON_AddStringToObject(pEntry, "chn", FieldText(stShare.szChn).c_str()) != nullptr &&
        cJSON_AddStringToObject(pEntry, "sd", FieldText(stShare.szSd).c_str()) != nullptr;
    // A member lost to a failed allocation: no entry at all, so the body is not sent.
    if (!bBuilt || !cJSON_AddItemToArray(pArray, pEntry)) {
        cJSON_Delete(pEntry);
        cJSON_Delete(pArray);
        return nullptr;
    }
    return pArray;
}

int SetChannelShare(const CCloudBase& cloud, const ChannelShareSource& src, const QUORVA_DEV_CHANNEL_SHARE_S& stShare,
                    QUORVA_CHANNEL_SHARE_RESPONSE_S& stResponse) {
    const CloudRequest req(src.pszFunc, HttpKind::PostBody, src.strPrefix + "/v4/s",
                           CJsonBody()
                               .str("t", "ShareSetV2")
                               .str("n", FieldText(stShare.szDevUserName))
                               .str("st", FieldText(stShare.szSt))
                               .item("sc", ChannelEntry(stShare))
                               .str("p", FieldText(stShare.szPasswd))
                               .str("u", FieldText(stShare.szUserName))
                               .print());
    CCloudReply reply;
    int iRet = cloud.exchange(req, reply);
    if (iRet != 0) return iRet;
    if (!cJSON_IsArray(reply.data())) return ParseFail(req, reply);
    if (cJSON_GetArraySize(reply.data()) == 0) return 0;

    // The cloud names the first account it refused and why; further elements are ignored.
    const cJSON* pElement = cJSON_GetArrayItem(reply.data(), 0);
    ReadText(pElement, "su", stResponse.szSu);
    std::string strFr;
    if (MemberText(pElement, "fr", strFr)) CopyText(stResponse.szFr, strFr);
    QLOG_AS(LOG_LEVEL_ERR, src.pszFunc, "Channel share refused, url : %s, response : %s", req.strUrl.c_str(),
            reply.text().c_str());
    return src.iRefusedCode;
}

int DeleteChannelShare(const CCloudBase& cloud, const ChannelShareSource& src,
                       const QUORVA_DEV_CHANNEL_SHARE_CANCEL_S& stCancel) {
    const CloudRequest req(src.pszFunc, HttpKind::PostBody, src.strPrefix + "/v4/s",
                           CJsonBody()
                               .str("t", "ShareCancelV2")
                               .str("of", FieldText(stCancel.szOf))
                               .str("n", FieldText(stCancel.szDevUserName))
                               .str("ch", FieldText(stCancel.szCh))
                               .str("st", FieldText(stCancel.szSt))
                               .str("p", FieldText(stCancel.szPasswd))
                               .str("u", FieldText(stCancel.szUserName))
                               .print());
    CCloudReply reply;
    return cloud.exchange(req, reply);
}

}  // namespace

int CCloudBase::setCloudDevChannelShare(const QUORVA_DEV_CHANNEL_SHARE_S& stShare,
                                        QUORVA_CHANNEL_SHARE_RESPONSE_S& stResponse) {
    const ChannelShareSource src{"ns_Zantor::CCloudBase::setCloudDevChannelShare", cloudAddress(),
                                 static_cast<int>(QUORVA_ERR_FAIL)};
    return SetChannelShare(*this, src, stShare, stResponse);
}

int CCloudBase::setCloudDevChannelShareByDynamic(const std::string& strCloudSrvUrl,
                                                 const QUORVA_DEV_CHANNEL_SHARE_S& stShare,
                                                 QUORVA_CHANNEL_SHARE_RESPONSE_S& stResponse) {
    const ChannelShareSource src{"ns_Zantor::CCloudBase::setCloudDevChannelShareByDynamic", strCloudSrvUrl, -1};
    return SetChannelShare(*this, src, stShare, stResponse);
}

int CCloudBase::deleteCloudDevChannelShare(const QUORVA_DEV_CHANNEL_SHARE_CANCEL_S& stCancel) {
    const ChannelShareSource src{"ns_Zantor::CCloudBase::deleteCloudDevChannelShare", cloudAddress(),
                                 static_cast<int>(QUORVA_ERR_FAIL)};
    return DeleteChannelShare(*this, src, stCancel);
}

int CCloudBase::deleteCloudDevChannelShareByDynamic(const std::string& strCloudSrvUrl,
                                                    const QUORVA_DEV_CHANNEL_SHARE_CANCEL_S& stCancel) {
    const ChannelShareSource src{"ns_Zantor::CCloudBase::deleteCloudDevChannelShareByDynamic", strCloudSrvUrl, -1};
    return DeleteChannelShare(*this, src, stCancel);
}

}  // namespace ns_Zantor
