// The frame's own exports and the pieces every export is built from.
#include <new>
#include <stdexcept>

#include "ExportFrame.h"
#include "QuorvaBase.h"
#include "mem_management.h"
#include "platform_format.h"

// Keeps the error code, the counted login reference and the lifetime of the SDK object that other
// exports build on. QUORVA_Init creates the single CSdkManager and QUORVA_Cleanup deletes it; in
// between, a CLoginRef finds a login there and holds it during a request. Failures are logged and
// stored with SetLastErr, for QUORVA_GetLastError to read.
#define LOG_LAYER "QuorvaSDK"

namespace ns_Zantor {
namespace {
QUORVA_THREAD_LOCAL uint32_t t_dwLastError = 0;
}

void SetLastErr(uint32_t dwCode) { t_dwLastError = dwCode; }
uint32_t GetLastErr() { return t_dwLastError; }

CLoginRef::CLoginRef(void* lpUserID, const char* pszExport, uint32_t dwLine) {
    if (m_sdk) m_pLogin = m_sdk->getLoginRef(lpUserID);
    if (m_pLogin == nullptr) {
        WriteLog(LOG_LEVEL_ERR, LOG_LAYER, dwLine, pszExport, "Not find the device userID : %p", lpUserID);
        SetLastErr(QUORVA_ERR_NOT_FOUND);
    }
}

void FailNotFound(const char* pszExport, void* lpUserID) {
    WriteLog(LOG_LEVEL_ERR, LOG_LAYER, __LINE__, pszExport, "Not find the device userID : %p", lpUserID);
    SetLastErr(QUORVA_ERR_NOT_FOUND);
}

// Call it only from inside a catch block: the bare throw raises the current exception again to
// sort it by type, and with none active it would terminate the process. The specific handlers must
// stay above std::exception, their base. A length_error, thrown for an impossible container size,
// counts as out of memory.
void ReportException(const char* pszExport) noexcept {
    try {
        throw;
    } catch (const std::bad_alloc& e) {
        WriteLog(LOG_LEVEL_ERR, LOG_LAYER, __LINE__, pszExport, "%s fail, out of memory : %s", pszExport, e.what());
        SetLastErr(QUORVA_ERR_NULL_POINTER);
    } catch (const std::length_error& e) {
        WriteLog(LOG_LEVEL_ERR, LOG_LAYER, __LINE__, pszExport, "%s fail, out of memory : %s", pszExport, e.what());
        SetLastErr(QUORVA_ERR_NULL_POINTER);
    } catch (const std::exception& e) {
        WriteLog(LOG_LEVEL_ERR, LOG_LAYER, __LINE__, pszExport, "%s fail, exception : %s", pszExport, e.what());
        SetLastErr(QUORVA_ERR_SYSTEM_FAIL);
    } catch (...) {
        WriteLog(LOG_LEVEL_ERR, LOG_LAYER, __LINE__, pszExport, "%s fail, unknown exception", pszExport);
        SetLastErr(QUORVA_ERR_SYSTEM_FAIL);
    }
}

void CLoginRef::release() {
    if (m_pLogin != nullptr) {
        m_pLogin->ReleaseRef();
        // Makes a second release do nothing, so the count drops once per reference.
        m_pLogin = nullptr;
    }
}

void FailNoSdk(const char* pszExport, uint32_t dwLine) {
    WriteLog(LOG_LEVEL_ERR, LOG_LAYER, dwLine, pszExport, "SDK not initialised, call QUORVA_Init first");
    SetLastErr(QUORVA_ERR_NULL_POINTER);
}

CSdkRef RequireSdk(const char* pszExport, uint32_t dwLine) {
    CSdkRef sdk;
    if (!sdk) FailNoSdk(pszExport, dwLine);
    return sdk;
}

void FailUnregistered(const char* pszExport, const CSdkManager& sdk, void* lpUserID) {
    if (sdk.retired()) {
        FailNoSdk(pszExport, __LINE__);
    } else {
        FailNotFound(pszExport, lpUserID);
    }
}

}  // namespace ns_Zantor

using namespace ns_Zantor;

QUORVA_API int QUORVA_Init(void) {
    return ExportGuard(__func__, 0, [] {
        LogSetDefaultFileName();
        if (!SdkPublish()) {
            QLOG_AS(LOG_LEVEL_ERR, "QUORVA_Init", "Quorva Init fail, SDK object not created");
            SetLastErr(QUORVA_ERR_NULL_POINTER);
            return 0;
        }
        QLOG_AS(LOG_LEVEL_INF, "QUORVA_Init", "Quorva Init success");
        return 1;
    });
}

QUORVA_API int QUORVA_Cleanup(void) {
    return ExportGuard(__func__, 0, [] {
        // Calls still running keep the object until they end.
        SdkRetire();
        QLOG_AS(LOG_LEVEL_INF, "QUORVA_Cleanup", "Quorva cleanup success");
        return 1;
    });
}

QUORVA_API unsigned int QUORVA_GetLastError(void) { return GetLastErr(); }

QUORVA_API int QUORVA_SetClientID(const char* pszClientID) {
    QUORVA_CHECK_PTR(pszClientID, 0);
    return ExportGuard(__func__, 0, [&] {
        const CSdkRef sdk = RequireSdk("QUORVA_SetClientID", __LINE__);
        if (!sdk) return 0;
        sdk->setClientID(pszClientID);
        return 1;
    });
}

QUORVA_API int QUORVA_DumpMemoryInfo(void) {
    return ExportGuard(__func__, 0, [] {
        MEM_GetUsrMemInfo();
        return 1;
    });
}
