// The frame's own exports and the pieces every export is built from.
#include "ExportFrame.h"
#include "QuorvaBase.h"
#include "mem_management.h"

#define LOG_LAYER "QuorvaSDK"

namespace ns_Zantor {
namespace {
thread_local uint32_t t_dwLastError = 0;
}

void SetLastErr(uint32_t dwCode) { t_dwLastError = dwCode; }
uint32_t GetLastErr() { return t_dwLastError; }

CLoginRef::CLoginRef(void* lpUserID, const char* pszExport, uint32_t dwLine) {
    CSdkManager* pSdk = SdkInstance();
    if (pSdk != nullptr) m_pLogin = pSdk->getLoginRef(lpUserID);
    if (m_pLogin == nullptr) {
        WriteLog(LOG_LEVEL_ERR, LOG_LAYER, dwLine, pszExport, "Not find the device userID : %p", lpUserID);
        SetLastErr(QUORVA_ERR_NOT_FOUND);
    }
}

void CLoginRef::release() {
    if (m_pLogin != nullptr) {
        m_pLogin->ReleaseRef();
        m_pLogin = nullptr;
    }
}

CSdkManager* RequireSdk(const char* pszExport, uint32_t dwLine) {
    CSdkManager* pSdk = SdkInstance();
    if (pSdk == nullptr) {
        WriteLog(LOG_LEVEL_ERR, LOG_LAYER, dwLine, pszExport, "SDK not initialised, call QUORVA_Init first");
        SetLastErr(QUORVA_ERR_NULL_POINTER);
    }
    return pSdk;
}

}  // namespace ns_Zantor

using namespace ns_Zantor;

QUORVA_API int QUORVA_Init(void) {
    LogSetDefaultFileName();
    if (SdkInstance() == nullptr) {
        CSdkManager* pSdk = QMEM_NEW(CSdkManager);
        if (pSdk == nullptr) {
            QLOG(LOG_LEVEL_ERR, "Quorva Init fail, SDK object not created");
            SetLastErr(QUORVA_ERR_NULL_POINTER);
            return 0;
        }
        SdkSetInstance(pSdk);
    }
    QLOG(LOG_LEVEL_INF, "Quorva Init success");
    return 1;
}

QUORVA_API int QUORVA_Cleanup(void) {
    CSdkManager* pSdk = SdkInstance();
    if (pSdk != nullptr) {
        SdkSetInstance(nullptr);
        QMEM_DELETE(pSdk);
    }
    QLOG(LOG_LEVEL_INF, "Quorva cleanup success");
    return 1;
}

QUORVA_API unsigned int QUORVA_GetLastError(void) { return GetLastErr(); }

QUORVA_API int QUORVA_SetClientID(const char* pszClientID) {
    QUORVA_CHECK_PTR(pszClientID, 0);
    CSdkManager* pSdk = RequireSdk(__func__, __LINE__);
    if (pSdk == nullptr) return 0;
    pSdk->setClientID(pszClientID);
    return 1;
}

QUORVA_API int QUORVA_DumpMemoryInfo(void) {
    MEM_GetUsrMemInfo();
    return 1;
}
