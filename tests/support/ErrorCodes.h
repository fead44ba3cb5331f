// The error codes the public header defines, for checks that a result is a documented one.
#ifndef QUORVA_TESTS_ERROR_CODES_H
#define QUORVA_TESTS_ERROR_CODES_H

#include <cstring>

#include "QuorvaSDK.h"

namespace qtest {

// True for 0 and every QUORVA_ERR_ code; with bExport, not for those marked "inner only"
// (an export never leaves them as its last error).
inline bool IsHeaderCode(unsigned int dwCode, bool bExport) {
    if (bExport && (dwCode == QUORVA_ERR_STRING_TOO_LONG || dwCode == QUORVA_ERR_NAT_TYPE_FAIL ||
                    dwCode == QUORVA_ERR_KEEPALIVE_LIST_EMPTY))
        return false;
    return std::strcmp(QUORVA_ErrorName(dwCode), "QUORVA_ERR_UNKNOWN") != 0;
}

}  // namespace qtest

#endif
