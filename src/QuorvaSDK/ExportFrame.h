// The export frame every QUORVA_ function is built from: argument checks, the login
// reference for the length of one call, the failure line and the per-thread last error.
#ifndef QUORVA_EXPORT_FRAME_H
#define QUORVA_EXPORT_FRAME_H

#include <cstdint>

#include "QuorvaSDK.h"
#include "SdkManager.h"
#include "log.h"

namespace ns_Zantor {

class CQuorvaBase;

// Per-thread last error; written only on failure paths.
void SetLastErr(uint32_t dwCode);
uint32_t GetLastErr();

// Takes a reference on the login behind lpUserID for the scope of one call. When the
// handle is unknown (or the SDK is not initialised) it logs "Not find the device userID : %p"
// as the calling export and sets 103.
class CLoginRef {
public:
    CLoginRef(void* lpUserID, const char* pszExport, uint32_t dwLine);
    ~CLoginRef() { release(); }
    CLoginRef(const CLoginRef&) = delete;
    CLoginRef& operator=(const CLoginRef&) = delete;

    explicit operator bool() const { return m_pLogin != nullptr; }
    CQuorvaBase* operator->() const { return m_pLogin; }
    CQuorvaBase& operator*() const { return *m_pLogin; }
    CQuorvaBase* get() const { return m_pLogin; }
    // Gives the reference back early: the frame releases before it logs the result.
    void release();

private:
    CQuorvaBase* m_pLogin = nullptr;
};

// The SDK object, or null with a level 1 line from pszExport and the last error 4.
CSdkManager* RequireSdk(const char* pszExport, uint32_t dwLine);

}  // namespace ns_Zantor

// "Invalid param, <name> : %p" with last error 5, returning `ret` from the export.
#define QUORVA_CHECK_PTR(p, ret)                                                 \
    do {                                                                         \
        if ((p) == nullptr) {                                                    \
            QLOG(LOG_LEVEL_ERR, "Invalid param, " #p " : %p", (const void*)(p)); \
            ::ns_Zantor::SetLastErr(QUORVA_ERR_INVALID_PARAM);                   \
            return ret;                                                          \
        }                                                                        \
    } while (0)

// Numeric check: "Invalid param, <name> : %d" with last error 5 when `cond` fails.
#define QUORVA_CHECK_NUM(v, cond, ret)                                              \
    do {                                                                            \
        if (!(cond)) {                                                              \
            QLOG(LOG_LEVEL_ERR, "Invalid param, " #v " : %d", static_cast<int>(v)); \
            ::ns_Zantor::SetLastErr(QUORVA_ERR_INVALID_PARAM);                      \
            return ret;                                                             \
        }                                                                           \
    } while (0)

// Resolves lpUserID into `name` (a CLoginRef) or returns `ret` (line and 103 already done).
#define QUORVA_TAKE_LOGIN(name, lpUserID, ret)                   \
    ::ns_Zantor::CLoginRef name((lpUserID), __func__, __LINE__); \
    if (!name) return ret

// Ends a failed export: release first, then the failure line, then the last error.
#define QUORVA_FAIL(login, code, ret, ...)                    \
    do {                                                      \
        (login).release();                                    \
        QLOG(LOG_LEVEL_ERR, __VA_ARGS__);                     \
        ::ns_Zantor::SetLastErr(static_cast<uint32_t>(code)); \
        return ret;                                           \
    } while (0)

// Ends an export on a request's result: "<failLine>" with the code and then the arguments
// and last error iRet (returns 0), or "<okLine>" with the arguments (returns 1). The login
// reference is released before either line.
#define QUORVA_FINISH(login, iRet, failLine, okLine, ...)         \
    do {                                                          \
        (login).release();                                        \
        if ((iRet) != 0) {                                        \
            QLOG(LOG_LEVEL_ERR, failLine, (iRet), __VA_ARGS__);   \
            ::ns_Zantor::SetLastErr(static_cast<uint32_t>(iRet)); \
            return 0;                                             \
        }                                                         \
        QLOG(LOG_LEVEL_INF, okLine, __VA_ARGS__);                 \
        return 1;                                                 \
    } while (0)

#endif
