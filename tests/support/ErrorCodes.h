// The error codes the public header defines, for checks that a result is a documented one.
#ifndef QUORVA_TESTS_ERROR_CODES_H
#define QUORVA_TESTS_ERROR_CODES_H

#include "QuorvaSDK.h"

namespace qtest {

// True for 0 and every QUORVA_ERR_ code; with bExport, not for those marked "inner only"
// (an export never leaves them as its last error).
inline bool IsHeaderCode(unsigned int dwCode, bool bExport) {
    static const unsigned int kInnerOnly[] = {QUORVA_ERR_STRING_TOO_LONG, QUORVA_ERR_NAT_TYPE_FAIL,
                                              QUORVA_ERR_KEEPALIVE_LIST_EMPTY};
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
    if (bExport) {
        for (unsigned int dw : kInnerOnly) {
            if (dw == dwCode) return false;
        }
    }
    for (unsigned int dw : kCodes) {
        if (dw == dwCode) return true;
    }
    return false;
}

}  // namespace qtest

#endif
