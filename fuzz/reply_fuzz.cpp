#include "reply_fuzz.h"

#include "fake_http.h"
#include "quorva_config.h"

namespace quorva_fuzz {

namespace {

// Every code the header documents (QUORVA_ERR_SYSTEM_FAIL as the -1 it is inside).
bool IsDocumentedCode(int iRet) {
    static const unsigned int kCodes[] = {QUORVA_ERR_SUCCESS,
                                          QUORVA_ERR_FAIL,
                                          QUORVA_ERR_NULL_POINTER,
                                          QUORVA_ERR_INVALID_PARAM,
                                          QUORVA_ERR_CONNECT_FAIL,
                                          QUORVA_ERR_PARSE_FAIL,
                                          QUORVA_ERR_T2U_FAIL,
                                          QUORVA_ERR_STRING_TOO_LONG,
                                          QUORVA_ERR_NO_DATA,
                                          QUORVA_ERR_HTTP_GET_FAIL,
                                          QUORVA_ERR_NAT_TYPE_FAIL,
                                          QUORVA_ERR_CLOUD_RESULT_15,
                                          QUORVA_ERR_USER_PWD_NOT_MATCH,
                                          QUORVA_ERR_CLOUD_RESULT_18,
                                          QUORVA_ERR_HTTP_UNAUTHORIZED,
                                          QUORVA_ERR_FIND_HANDLE_NOT_EXIST,
                                          QUORVA_ERR_NAT_INFO_FAIL,
                                          QUORVA_ERR_DDNS_FAIL,
                                          QUORVA_ERR_VIDEO_INFO_FAIL,
                                          QUORVA_ERR_START_PULL_STREAM_FAIL,
                                          QUORVA_ERR_PUSH_STREAM_STATUS_FAIL,
                                          QUORVA_ERR_NOT_FOUND,
                                          QUORVA_ERR_RTMP_URL_FAIL,
                                          QUORVA_ERR_LIVE_ID_FAIL,
                                          QUORVA_ERR_DEV_POPULATION_FAIL,
                                          QUORVA_ERR_KEEPALIVE_FAIL,
                                          QUORVA_ERR_KEEPALIVE_PARAM_DELETE_FAIL,
                                          QUORVA_ERR_KEEPALIVE_LIST_EMPTY,
                                          QUORVA_ERR_CLOUD_RESULT_22,
                                          QUORVA_ERR_CLOUD_RESULT_43,
                                          QUORVA_ERR_CLOUD_RESULT_44,
                                          QUORVA_ERR_TIMEOUT,
                                          QUORVA_ERR_CLOUD_RESULT_50,
                                          QUORVA_ERR_CLOUD_RESULT_46,
                                          QUORVA_ERR_CLOUD_RESULT_47,
                                          QUORVA_ERR_CLOUD_RESULT_48,
                                          QUORVA_ERR_CLOUD_RESULT_49,
                                          QUORVA_ERR_KEEPALIVE_PARAM_FIND_FAIL,
                                          QUORVA_ERR_CONNECT_SERVER_FAIL,
                                          QUORVA_ERR_HTTP_401,
                                          QUORVA_ERR_SYSTEM_FAIL};
    for (unsigned int dwCode : kCodes) {
        if (static_cast<unsigned int>(iRet) == dwCode) return true;
    }
    return false;
}

}  // namespace

int RunReplies(const uint8_t* data, size_t size, ReplyCall call) {
    if (size == 0) return 0;
    const uint8_t byVariant = data[0];
    QueueReplies(data + 1, size - 1);
    ns_Zantor::CQuorvaBase base;
    if ((byVariant & 0x80) != 0) {
        base.setPresetFlag(1);
        base.setLoginInfo("http://127.0.0.1:9", QUORVA_PRESET_USER, "preset-password");
    } else {
        base.setLoginInfo("http://127.0.0.1:9", "fuzz-user", "fuzz-password");
    }
    Require(IsDocumentedCode(call(base, static_cast<uint8_t>(byVariant & 0x7F))));
    return 0;
}

}  // namespace quorva_fuzz
