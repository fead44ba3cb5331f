// The export frame every QUORVA_ function is built from: argument checks, the login
// reference for the length of one call, the failure line and the per-thread last error, and
// the C boundary that no exception crosses.
#ifndef QUORVA_EXPORT_FRAME_H
#define QUORVA_EXPORT_FRAME_H

#include <cstdint>
#include <utility>

#include "QuorvaSDK.h"
#include "SdkManager.h"
#include "log.h"

namespace ns_Zantor {

class CQuorvaBase;

// Per-thread last error; written only on failure paths.
void SetLastErr(uint32_t dwCode);
uint32_t GetLastErr();

// Takes a reference on the SDK object and on the login behind lpUserID for the scope of one
// call. When the handle is unknown (or the SDK is not initialised) it logs "Not find the
// device userID : %p" as the calling export and sets 103.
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
    // The SDK object the login was found in; held until the CLoginRef ends.
    CSdkManager& sdk() const { return *m_sdk.get(); }
    // Gives the login's reference back early: the frame releases before it logs the result.
    void release();

private:
    CSdkRef m_sdk;
    CQuorvaBase* m_pLogin = nullptr;
};

// "SDK not initialised, call QUORVA_Init first" from pszExport with the last error 4.
void FailNoSdk(const char* pszExport, uint32_t dwLine);
// The SDK object, or none with FailNoSdk.
CSdkRef RequireSdk(const char* pszExport, uint32_t dwLine);
// A registration sdk refused: FailNoSdk once QUORVA_Cleanup retired it, else FailNotFound.
void FailUnregistered(const char* pszExport, const CSdkManager& sdk, void* lpUserID);

// "Not find the device userID : %p" from pszExport with the last error 103: a handle that is
// unknown, or that was logged out while the call ran.
void FailNotFound(const char* pszExport, void* lpUserID);

// Called inside a catch handler: logs the exception in flight as pszExport's and sets the
// last error, 4 for a failed allocation (bad_alloc, or length_error from a huge host count),
// -1 for anything else.
void ReportException(const char* pszExport) noexcept;

// Runs an export's body; an exception ends the export with failRet instead of reaching the
// host. References and objects the body holds are released while the exception unwinds.
template <class R, class Body>
R ExportGuard(const char* pszExport, R failRet, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        ReportException(pszExport);
        return failRet;
    }
}

// A line of the export layer: the literal format and the arguments the frame passes meet in
// one WriteLog call, so the compiler checks the pair where the export states its line.
#define QUORVA_LINE(fmt)                                                               \
    [](int32_t iLevel, const char* pszExport, const auto&... args) {                   \
        ::ns_Zantor::WriteLog(iLevel, "QuorvaSDK", __LINE__, pszExport, fmt, args...); \
    }

// No line.
struct NoLine {
    template <class... Args>
    void operator()(const Args&...) const {}
};

// What a login export does with its call's code. The failure line is level 1 and gets the
// code first when bCodeFirst, then the export's arguments; the success line (level 3) gets
// the arguments. bCodeFirst is part of the type, so each line is checked against the
// arguments it really gets.
template <class Fail = NoLine, class Ok = NoLine, bool bCodeFirst = true>
struct ExportLines {
    static constexpr bool kCodeFirst = bCodeFirst;
    Fail fail;
    Ok ok;
    uint32_t dwFixedCode = 0;  // last error on failure; 0 passes the code through

    // The export's own code whatever the call returned.
    ExportLines fixedCode(uint32_t dwCode) const { return {fail, ok, dwCode}; }
    // The failure line without the code.
    ExportLines<Fail, Ok, false> withoutCode() const { return {fail, ok, dwFixedCode}; }
};

// Pass-through code, failure line with the code first, optional success line.
template <class Fail, class Ok = NoLine>
ExportLines<Fail, Ok> Finish(Fail fail, Ok ok = {}) {
    return {fail, ok, 0};
}
// The export's own code whatever the call returned; the failure line without the code.
template <class Fail, class Ok = NoLine>
ExportLines<Fail, Ok, false> FixedCode(uint32_t dwCode, Fail fail, Ok ok = {}) {
    return {fail, ok, dwCode};
}
// The export's own code and no line of its own (the call has logged the cause).
inline ExportLines<NoLine, NoLine, false> Quiet(uint32_t dwCode) { return {{}, {}, dwCode}; }

// Steps 5 and 6 of the frame once the reference is given back: 1, or 0 with the failure
// line and the last error.
template <class Lines, class... Args>
int EndExport(const char* pszExport, int iRet, const Lines& lines, const Args&... args) {
    if (iRet != 0) {
        if constexpr (Lines::kCodeFirst) {
            lines.fail(LOG_LEVEL_ERR, pszExport, iRet, args...);
        } else {
            lines.fail(LOG_LEVEL_ERR, pszExport, args...);
        }
        SetLastErr(lines.dwFixedCode != 0 ? lines.dwFixedCode : static_cast<uint32_t>(iRet));
        return 0;
    }
    lines.ok(LOG_LEVEL_INF, pszExport, args...);
    return 1;
}

// The frame of an export on a login: takes the reference on lpUserID (103 when unknown),
// runs `call` on the login, gives the reference back, then ends as `lines` say with `args`
// in the lines. No exception leaves it.
template <class Call, class Lines, class... Args>
int RunExport(const char* pszExport, void* lpUserID, Call&& call, const Lines& lines, const Args&... args) noexcept {
    return ExportGuard(pszExport, 0, [&] {
        CLoginRef login(lpUserID, pszExport, __LINE__);
        if (!login) return 0;
        const int iRet = std::forward<Call>(call)(*login);
        login.release();
        return EndExport(pszExport, iRet, lines, args...);
    });
}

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

#endif
