// Tunnel payload, this client's public address and its NAT type.
#include "ExportFrame.h"
#include "NetT2U.h"
#include "QuorvaBase.h"

#define LOG_LAYER "QuorvaSDK"

using namespace ns_Zantor;

// The payload call goes straight to CNetT2U with no login handle, so ExportGuard wraps it here
// instead of RunExport, which wants a user ID.
QUORVA_API int QUORVA_SetT2UPayLoad(unsigned int dwT2UPayload) {
    return ExportGuard(__func__, 0, [&] {
        return EndExport("QUORVA_SetT2UPayLoad", CNetT2U::NetT2U_SetT2UPayLoad(dwT2UPayload),
                         Finish(QUORVA_LINE("Set T2U PayLoad fail, retcode : %d")).fixedCode(QUORVA_ERR_T2U_FAIL));
    });
}

QUORVA_API int QUORVA_GetNatIP(void* lpUserID, const char* pszStunIp, char* pszIPAddr, unsigned int* pdwPort) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pszStunIp, 0);
    QUORVA_CHECK_PTR(pszIPAddr, 0);
    QUORVA_CHECK_PTR(pdwPort, 0);
    // RunExport resolves the handle to its CQuorvaBase and passes that to the lambda, which
    // captures the output pointers by reference and so relies on the checks above.
    return RunExport(
        __func__, lpUserID, [&](CQuorvaBase& base) { return base.getNatIP(pszStunIp, pszIPAddr, pdwPort); },
        Finish(QUORVA_LINE("Get NAT type fail, retcode : %d")).fixedCode(QUORVA_ERR_T2U_FAIL));
}

// Here lpUserID is text handed on to CNetT2U as it stands, unlike the opaque login handle of
// QUORVA_GetNatIP.
QUORVA_API int QUORVA_GetNATType(const char* lpUserID, unsigned int* pdwNatType) {
    QUORVA_CHECK_PTR(lpUserID, 0);
    QUORVA_CHECK_PTR(pdwNatType, 0);
    return ExportGuard(__func__, 0, [&] {
        return EndExport("QUORVA_GetNATType", CNetT2U::NetT2U_GetNATType(lpUserID, pdwNatType),
                         Finish(QUORVA_LINE("Get NAT type fail, retcode : %d")).fixedCode(QUORVA_ERR_T2U_FAIL));
    });
}
