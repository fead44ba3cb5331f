// Live streams: live identifier, RTMP address, pull requests and push status. Each export
// reports its own fixed code; the request's code is only in the log.
#include <string>
#include <type_traits>

#include "ExportFrame.h"
#include "QuorvaBase.h"
#include "text.h"

// Live stream requests go from the C exports to the cloud object of the login behind lpUserID.
// Each export checks its pointers, runs the request in a lambda under RunExport, and gives
// FixedCode the one error the host will see. Text results are collected in a local string and
// copied out on success, while integer results use the host's variable directly. A live id is the
// input of the URL, pull and status calls, and stopping a pull takes both the live id and a
// request id.
#define LOG_LAYER "QuorvaSDK"

using namespace ns_Zantor;

// The reply writes the host's integers in place.
static_assert(std::is_same<unsigned int, uint32_t>::value, "host integers are 32-bit");

QUORVA_API int QUORVA_GetLiveID(void* lpUserID, unsigned int dwCID, unsigned int dwSID, unsigned int dwCM,
                                unsigned int dwLMC, const char* pszSerialNum, char* pszLiveID,
                                unsigned int* pdwLiveModeServer) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pszSerialNum, 0);
    QUORVA_CHECK_PTR(pszLiveID, 0);
    QUORVA_CHECK_PTR(pdwLiveModeServer, 0);
    return RunExport(
        __func__, lpUserID,
        [&](CQuorvaBase& base) {
            std::string strLiveID;
            // The mode is handed over as the host's own integer, not through a local as the id is,
            // so this function does not hold it back when the request fails.
            const int iRet =
                base.cloud().getLiveID(pszSerialNum, dwCID, dwSID, dwCM, dwLMC, strLiveID, *pdwLiveModeServer);
            // The buffer must have room for QUORVA_TEXT_LEN characters, since the host passes no
            // size. On failure it keeps what it held before.
            if (iRet == 0) CopyText(pszLiveID, QUORVA_TEXT_LEN, strLiveID.c_str());
            return iRet;
        },
        FixedCode(QUORVA_ERR_LIVE_ID_FAIL, QUORVA_LINE("Get live id failed, user id : %p"),
                  QUORVA_LINE("Get live id success, user id : %p")),
        lpUserID);
}

QUORVA_API int QUORVA_GetRtmpUrl(void* lpUserID, const char* pszLiveID, unsigned int dwType, char* pszUrl) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pszLiveID, 0);
    QUORVA_CHECK_PTR(pszUrl, 0);
    return RunExport(
        __func__, lpUserID,
        [&](CQuorvaBase& base) {
            std::string strUrl;
            const int iRet = base.cloud().getRtmpUrl(pszLiveID, dwType, strUrl);
            // Same contract as for the live id: room for QUORVA_TEXT_LEN characters, and no write
            // unless the request returned 0.
            if (iRet == 0) CopyText(pszUrl, QUORVA_TEXT_LEN, strUrl.c_str());
            return iRet;
        },
        FixedCode(QUORVA_ERR_RTMP_URL_FAIL, QUORVA_LINE("Get rtmp url failed, user id : %p"),
                  QUORVA_LINE("Get rtmp url success, user id : %p")),
        lpUserID);
}

QUORVA_API int QUORVA_StartPullStream(void* lpUserID, const char* pszLiveID, const char* pszClientID,
                                      char* pszRequestID) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pszLiveID, 0);
    QUORVA_CHECK_PTR(pszClientID, 0);
    QUORVA_CHECK_PTR(pszRequestID, 0);
    return RunExport(
        __func__, lpUserID,
        [&](CQuorvaBase& base) {
            std::string strRequestID;
            const int iRet = base.cloud().startPullStream(pszLiveID, pszClientID, strRequestID);
            // The host has to keep this id, because QUORVA_StopPullStream asks for it together
            // with the live id. It is copied only when the pull has started, so a failed start
            // leaves the buffer as it was.
            if (iRet == 0) CopyText(pszRequestID, QUORVA_TEXT_LEN, strRequestID.c_str());
            return iRet;
        },
        FixedCode(QUORVA_ERR_START_PULL_STREAM_FAIL, QUORVA_LINE("start rtmp pull stream failed, user id : %p"),
                  QUORVA_LINE("start rtmp pull stream success, user id : %p")),
        lpUserID);
}

QUORVA_API int QUORVA_GetPushStreamStatus(void* lpUserID, const char* pszLiveID, unsigned int* pdwStatus) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pszLiveID, 0);
    QUORVA_CHECK_PTR(pdwStatus, 0);
    return RunExport(
        __func__, lpUserID, [&](CQuorvaBase& base) { return base.cloud().getPushStreamStatus(pszLiveID, *pdwStatus); },
        FixedCode(QUORVA_ERR_PUSH_STREAM_STATUS_FAIL, QUORVA_LINE("Get push stream status failed, user id : %p"),
                  QUORVA_LINE("Get push stream status success, user id : %p")),
        lpUserID);
}

// Every failed stop reaches the host as QUORVA_ERR_NOT_FOUND, whatever the request itself
// returned, so the code does not prove that the request id was unknown. Only a failure line is
// given here, and its %p and %s are filled by the two arguments after it, in that order.
QUORVA_API int QUORVA_StopPullStream(void* lpUserID, const char* pszLiveID, const char* pszRequestID) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pszLiveID, 0);
    QUORVA_CHECK_PTR(pszRequestID, 0);
    return RunExport(
        __func__, lpUserID, [&](CQuorvaBase& base) { return base.cloud().stopPullStream(pszLiveID, pszRequestID); },
        FixedCode(QUORVA_ERR_NOT_FOUND, QUORVA_LINE("Stop rtmp pull stream failed, user id : %p, live id : %s")),
        lpUserID, pszLiveID);
}
