/**
 * @file QuorvaSDK.h
 * @brief C interface of the Quorva client SDK (libquorvasdk).
 *
 * C99 or C++ (C89 compilers that accept long long also work). Link with -lquorvasdk, or use
 * the CMake package QuorvaSDK (target QuorvaSDK::quorvasdk) or pkg-config quorvasdk.
 *
 * Rules every function follows
 * ----------------------------
 *
 * Handles. Login handles (lpUserID), find handles (lpFindHandle) and connection
 *   handles (the DeviceID of QUORVA_Connect) are opaque void* values, not addresses,
 *   never NULL and never all bits set. A handle is valid from the call that returned
 *   it until the call that closes it (QUORVA_Logout, the family's FindClose,
 *   QUORVA_Disconnect) or QUORVA_Cleanup. A DeviceID is accepted wherever a login
 *   handle is. No value is given out twice in a process, across QUORVA_Cleanup and
 *   QUORVA_Init too: a handle used after its end fails (QUORVA_ERR_NOT_FOUND for a
 *   login or connection handle, QUORVA_ERR_FIND_HANDLE_NOT_EXIST from FindNext, FindClose
 *   does nothing) and never reaches a later login, connection or list. On 32-bit
 *   targets the values start over after about a billion handles, passing by those
 *   still open.
 *
 * Results. Status functions return int 1 on success and 0 on failure; handle
 *   functions return the handle or NULL; QUORVA_GetLastError returns unsigned int.
 *
 * Last error. A failure writes a code (QUORVA_ERR_*) into the calling thread's last
 *   error, read with QUORVA_GetLastError, with one exception: QUORVA_SetCloudTimeCallBack,
 *   given valid arguments and a known login handle, returns 0 (the registration is
 *   refused) and leaves the last error as it was. Every failure, that one included, is
 *   written to the log. The last error is per thread, starts at 0 and is never reset by
 *   a successful call: after a success it still holds the thread's previous failure.
 *   An inner code of -1 reads as 4294967295 (QUORVA_ERR_SYSTEM_FAIL). Functions that
 *   never fail (QUORVA_GetLastError among them) never change it.
 *
 * Pointers. No pointer argument may be NULL unless its comment says so. A NULL
 *   argument fails with QUORVA_ERR_INVALID_PARAM; arguments are checked in
 *   parameter order and the first bad one decides.
 *
 * Texts. NUL-terminated. A text copied into a caller's field or buffer is cut to
 *   the field size - 1 characters and always terminated. Output buffers whose size is
 *   not passed must have the size given beside the function (QUORVA_TEXT_LEN,
 *   QUORVA_IP_ADDR_LEN).
 *
 * Records. Plain structures with natural alignment, allocated by the caller. Fields
 *   the library does not fill keep what the caller put there. On failure an output
 *   may be partly written, unless its function says it is left untouched.
 *
 * Threads. Every function may be called from any thread, in parallel with any other,
 *   except QUORVA_Init and QUORVA_Cleanup, which should not overlap any other call.
 *   A call that does overlap QUORVA_Cleanup ends on the SDK object it began with
 *   (destroyed when the last such call returns), or fails as after QUORVA_Cleanup;
 *   a login, connection or list it would have registered fails with
 *   QUORVA_ERR_NULL_POINTER ("SDK not initialised").
 *   One find handle is used by one thread at a time (no FindNext on it while another
 *   FindNext or its FindClose runs). The library starts no thread of its own; each
 *   call blocks on the caller's thread until its network exchanges are done (at most
 *   10 seconds per HTTP exchange).
 *
 * Initialisation. Call QUORVA_Init once before everything else and QUORVA_Cleanup
 *   once after everything else; log out every login, disconnect every connection
 *   and close every find handle before QUORVA_Cleanup. These need no QUORVA_Init:
 *   QUORVA_GetLastError, QUORVA_SetLogPath, QUORVA_ConfigLogFile,
 *   QUORVA_SetLogToFile, QUORVA_SetWriteLogFlag, QUORVA_DumpMemoryInfo,
 *   QUORVA_SetT2UPayLoad, QUORVA_GetNATType, QUORVA_GetDDNSInfo,
 *   QUORVA_SetDevChannelShareByDynamic and QUORVA_DeleteDevChannelShareByDynamic.
 *   Any other call before QUORVA_Init (or after QUORVA_Cleanup) fails: functions
 *   taking a login handle with QUORVA_ERR_NOT_FOUND, the FindNext functions as for
 *   an unknown find handle, the others with QUORVA_ERR_NULL_POINTER; the FindClose
 *   functions succeed, as they do for any unknown handle.
 *
 * Lists. A Find function fetches a whole list at once and returns a find handle; the
 *   family's FindNext hands out one entry per call in reply order and fails with
 *   QUORVA_ERR_NO_DATA once the list is drained (and on every later call); FindClose
 *   frees the list. FindNext fails with QUORVA_ERR_FIND_HANDLE_NOT_EXIST for a handle
 *   that is unknown, of another family, or whose login was logged out. FindClose of
 *   an unknown handle succeeds and does nothing; of a handle of another family it
 *   fails (the code is given per function) and leaves that list open.
 *
 * Pass-through codes. Functions marked "pass-through" report the inner code
 *   unchanged: transport codes (QUORVA_ERR_HTTP_401, QUORVA_ERR_TIMEOUT,
 *   QUORVA_ERR_CONNECT_SERVER_FAIL, QUORVA_ERR_SYSTEM_FAIL), QUORVA_ERR_PARSE_FAIL
 *   for a malformed reply, QUORVA_ERR_NO_DATA for an empty one, and the cloud's
 *   refusals (QUORVA_ERR_USER_PWD_NOT_MATCH, QUORVA_ERR_CLOUD_RESULT_*,
 *   QUORVA_ERR_FAIL for any other refusal).
 */
#ifndef QUORVA_SDK_H
#define QUORVA_SDK_H

/* The same version as project() in CMakeLists.txt; configuring fails when they differ. */
/** @name Version of this header
 *  The library's soname changes with QUORVA_VERSION_MAJOR only.
 *  @{ */
#define QUORVA_VERSION_MAJOR 1
#define QUORVA_VERSION_MINOR 0
#define QUORVA_VERSION_PATCH 0
/** 0xMMmmpp: compare with >= to require a version. */
#define QUORVA_VERSION_NUM \
    ((QUORVA_VERSION_MAJOR << 16) | (QUORVA_VERSION_MINOR << 8) | QUORVA_VERSION_PATCH)
#define QUORVA_VERSION_STR "1.0.0"
/** @} */

/* Windows: functions are cdecl (the compilers' default) and come from quorvasdk.dll
 * (import libraries libquorvasdk.dll.a for MinGW, quorvasdk.lib for MSVC). A MinGW program
 * linking the static library libquorvasdk.a instead defines QUORVA_STATIC; each file that
 * includes this header then refers to a symbol only the static library defines, so linking
 * the import library in its place fails ("undefined reference to
 * QUORVA_STATIC_requires_libquorvasdk_a") rather than calling the DLL unnoticed. */
#if defined(_WIN32)
#  if defined(QUORVA_STATIC)
#    if defined(_MSC_VER) && !defined(__MINGW32__)
#      error "QUORVA_STATIC: libquorvasdk.a is built for MinGW; MSVC links quorvasdk.lib and quorvasdk.dll"
#    endif
#    define QUORVA_API
#  elif defined(QUORVA_BUILDING_SDK)
/*   The DLL's exports, names and ordinals, are those of quorvasdk.def alone. */
#    define QUORVA_API
#  else
#    define QUORVA_API __declspec(dllimport)
#  endif
#else
#  define QUORVA_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------- */
/* Error codes (values of QUORVA_GetLastError)                                */
/* ------------------------------------------------------------------------- */

/** @name Error codes
 * Values of QUORVA_GetLastError. Name them with QUORVA_ErrorName, explain them with
 * QUORVA_ErrorText. The codes marked "inner only" never reach the last error.
 * @{ */
#define QUORVA_ERR_SUCCESS                      0u   /**< no error */
#define QUORVA_ERR_FAIL                         1u   /**< general failure; unlisted cloud refusal */
#define QUORVA_ERR_NULL_POINTER                 4u   /**< internal object missing; SDK not initialised */
#define QUORVA_ERR_INVALID_PARAM                5u   /**< an argument failed its check */
#define QUORVA_ERR_CONNECT_FAIL                 8u   /**< QUORVA_Connect failed */
#define QUORVA_ERR_PARSE_FAIL                   9u   /**< reply not JSON or missing a needed field */
#define QUORVA_ERR_T2U_FAIL                     10u  /**< tunnel or STUN library refused */
#define QUORVA_ERR_STRING_TOO_LONG              11u  /**< inner only: text too long for a field */
#define QUORVA_ERR_NO_DATA                      12u  /**< empty reply; list drained */
#define QUORVA_ERR_HTTP_GET_FAIL                14u  /**< authenticated GET failed */
#define QUORVA_ERR_NAT_TYPE_FAIL                16u  /**< inner only: NAT type probe failed */
#define QUORVA_ERR_CLOUD_RESULT_15              21u /**< cloud result 15 */
#define QUORVA_ERR_USER_PWD_NOT_MATCH           22u  /**< cloud: user name and password do not match */
#define QUORVA_ERR_CLOUD_RESULT_18              23u /**< cloud result 18 */
#define QUORVA_ERR_HTTP_UNAUTHORIZED            34u  /**< authenticated GET answered HTTP 401 */
#define QUORVA_ERR_FIND_HANDLE_NOT_EXIST        47u  /**< unknown find handle */
#define QUORVA_ERR_NAT_INFO_FAIL                53u  /**< device NAT information not available */
#define QUORVA_ERR_DDNS_FAIL                    54u  /**< QUORVA_GetDDNSInfo failed */
#define QUORVA_ERR_VIDEO_INFO_FAIL              55u  /**< QUORVA_GetVideoM3u8Info failed */
#define QUORVA_ERR_START_PULL_STREAM_FAIL       101u /**< QUORVA_StartPullStream failed */
#define QUORVA_ERR_PUSH_STREAM_STATUS_FAIL      102u /**< QUORVA_GetPushStreamStatus failed */
#define QUORVA_ERR_NOT_FOUND                    103u /**< unknown login/connection handle; stop pull failed */
#define QUORVA_ERR_RTMP_URL_FAIL                104u /**< QUORVA_GetRtmpUrl failed */
#define QUORVA_ERR_LIVE_ID_FAIL                 105u /**< QUORVA_GetLiveID failed */
#define QUORVA_ERR_DEV_POPULATION_FAIL          107u /**< QUORVA_GetDevPopulation failed */
#define QUORVA_ERR_KEEPALIVE_FAIL               108u /**< QUORVA_KeepAlivePullStream failed */
#define QUORVA_ERR_KEEPALIVE_PARAM_DELETE_FAIL  109u /**< QUORVA_DeleteKeepAlivePullStreamParam failed */
#define QUORVA_ERR_KEEPALIVE_LIST_EMPTY         110u /**< inner only: no keepalive parameters */
#define QUORVA_ERR_CLOUD_RESULT_22              111u /**< cloud result 22 */
#define QUORVA_ERR_CLOUD_RESULT_43              112u /**< cloud result 43 */
#define QUORVA_ERR_CLOUD_RESULT_44              113u /**< cloud result 44 */
#define QUORVA_ERR_TIMEOUT                      114u /**< HTTP time-out; also cloud result 45 */
#define QUORVA_ERR_CLOUD_RESULT_50              115u /**< cloud result 50 */
#define QUORVA_ERR_CLOUD_RESULT_46              116u /**< cloud result 46 */
#define QUORVA_ERR_CLOUD_RESULT_47              117u /**< cloud result 47 */
#define QUORVA_ERR_CLOUD_RESULT_48              118u /**< cloud result 48 */
#define QUORVA_ERR_CLOUD_RESULT_49              119u /**< cloud result 49 */
#define QUORVA_ERR_KEEPALIVE_PARAM_FIND_FAIL    120u /**< QUORVA_FindKeepAlivePullStreamParam found nothing */
#define QUORVA_ERR_CONNECT_SERVER_FAIL          200u /**< could not connect to the server */
#define QUORVA_ERR_HTTP_401                     401u /**< HTTP 401, passed on unchanged */
#define QUORVA_ERR_SYSTEM_FAIL                  4294967295u /**< -1: other transport/system failure */
/** @} */

/** Inline helpers: C99 and C++ inline, the compiler's own keyword before C99, else plain static. */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#  define QUORVA_INLINE inline
#elif defined(__GNUC__)
#  define QUORVA_INLINE __inline__
#elif defined(_MSC_VER)
#  define QUORVA_INLINE __inline
#else
#  define QUORVA_INLINE
#endif

/**
 * Constant name of an error code, for messages and logs.
 *
 * Compiled into the host (the library exports nothing for it).
 *
 * @param[in] code A value of QUORVA_GetLastError.
 * @return The constant's name, such as "QUORVA_ERR_NOT_FOUND"; "QUORVA_ERR_UNKNOWN" for a
 *         code this header does not list. Never NULL; a static text.
 */
static QUORVA_INLINE const char* QUORVA_ErrorName(unsigned int code)
{
    switch (code) {
    case QUORVA_ERR_SUCCESS: return "QUORVA_ERR_SUCCESS";
    case QUORVA_ERR_FAIL: return "QUORVA_ERR_FAIL";
    case QUORVA_ERR_NULL_POINTER: return "QUORVA_ERR_NULL_POINTER";
    case QUORVA_ERR_INVALID_PARAM: return "QUORVA_ERR_INVALID_PARAM";
    case QUORVA_ERR_CONNECT_FAIL: return "QUORVA_ERR_CONNECT_FAIL";
    case QUORVA_ERR_PARSE_FAIL: return "QUORVA_ERR_PARSE_FAIL";
    case QUORVA_ERR_T2U_FAIL: return "QUORVA_ERR_T2U_FAIL";
    case QUORVA_ERR_STRING_TOO_LONG: return "QUORVA_ERR_STRING_TOO_LONG";
    case QUORVA_ERR_NO_DATA: return "QUORVA_ERR_NO_DATA";
    case QUORVA_ERR_HTTP_GET_FAIL: return "QUORVA_ERR_HTTP_GET_FAIL";
    case QUORVA_ERR_NAT_TYPE_FAIL: return "QUORVA_ERR_NAT_TYPE_FAIL";
    case QUORVA_ERR_CLOUD_RESULT_15: return "QUORVA_ERR_CLOUD_RESULT_15";
    case QUORVA_ERR_USER_PWD_NOT_MATCH: return "QUORVA_ERR_USER_PWD_NOT_MATCH";
    case QUORVA_ERR_CLOUD_RESULT_18: return "QUORVA_ERR_CLOUD_RESULT_18";
    case QUORVA_ERR_HTTP_UNAUTHORIZED: return "QUORVA_ERR_HTTP_UNAUTHORIZED";
    case QUORVA_ERR_FIND_HANDLE_NOT_EXIST: return "QUORVA_ERR_FIND_HANDLE_NOT_EXIST";
    case QUORVA_ERR_NAT_INFO_FAIL: return "QUORVA_ERR_NAT_INFO_FAIL";
    case QUORVA_ERR_DDNS_FAIL: return "QUORVA_ERR_DDNS_FAIL";
    case QUORVA_ERR_VIDEO_INFO_FAIL: return "QUORVA_ERR_VIDEO_INFO_FAIL";
    case QUORVA_ERR_START_PULL_STREAM_FAIL: return "QUORVA_ERR_START_PULL_STREAM_FAIL";
    case QUORVA_ERR_PUSH_STREAM_STATUS_FAIL: return "QUORVA_ERR_PUSH_STREAM_STATUS_FAIL";
    case QUORVA_ERR_NOT_FOUND: return "QUORVA_ERR_NOT_FOUND";
    case QUORVA_ERR_RTMP_URL_FAIL: return "QUORVA_ERR_RTMP_URL_FAIL";
    case QUORVA_ERR_LIVE_ID_FAIL: return "QUORVA_ERR_LIVE_ID_FAIL";
    case QUORVA_ERR_DEV_POPULATION_FAIL: return "QUORVA_ERR_DEV_POPULATION_FAIL";
    case QUORVA_ERR_KEEPALIVE_FAIL: return "QUORVA_ERR_KEEPALIVE_FAIL";
    case QUORVA_ERR_KEEPALIVE_PARAM_DELETE_FAIL: return "QUORVA_ERR_KEEPALIVE_PARAM_DELETE_FAIL";
    case QUORVA_ERR_KEEPALIVE_LIST_EMPTY: return "QUORVA_ERR_KEEPALIVE_LIST_EMPTY";
    case QUORVA_ERR_CLOUD_RESULT_22: return "QUORVA_ERR_CLOUD_RESULT_22";
    case QUORVA_ERR_CLOUD_RESULT_43: return "QUORVA_ERR_CLOUD_RESULT_43";
    case QUORVA_ERR_CLOUD_RESULT_44: return "QUORVA_ERR_CLOUD_RESULT_44";
    case QUORVA_ERR_TIMEOUT: return "QUORVA_ERR_TIMEOUT";
    case QUORVA_ERR_CLOUD_RESULT_50: return "QUORVA_ERR_CLOUD_RESULT_50";
    case QUORVA_ERR_CLOUD_RESULT_46: return "QUORVA_ERR_CLOUD_RESULT_46";
    case QUORVA_ERR_CLOUD_RESULT_47: return "QUORVA_ERR_CLOUD_RESULT_47";
    case QUORVA_ERR_CLOUD_RESULT_48: return "QUORVA_ERR_CLOUD_RESULT_48";
    case QUORVA_ERR_CLOUD_RESULT_49: return "QUORVA_ERR_CLOUD_RESULT_49";
    case QUORVA_ERR_KEEPALIVE_PARAM_FIND_FAIL: return "QUORVA_ERR_KEEPALIVE_PARAM_FIND_FAIL";
    case QUORVA_ERR_CONNECT_SERVER_FAIL: return "QUORVA_ERR_CONNECT_SERVER_FAIL";
    case QUORVA_ERR_HTTP_401: return "QUORVA_ERR_HTTP_401";
    case QUORVA_ERR_SYSTEM_FAIL: return "QUORVA_ERR_SYSTEM_FAIL";
    default: return "QUORVA_ERR_UNKNOWN";
    }
}

/**
 * Short English sentence saying what an error code means.
 *
 * Compiled into the host (the library exports nothing for it).
 *
 * @param[in] code A value of QUORVA_GetLastError.
 * @return A static sentence, such as "The handle is unknown, or the pull stream could not be
 *         stopped."; "Unknown error code." for a code this header does not list. Never NULL.
 */
static QUORVA_INLINE const char* QUORVA_ErrorText(unsigned int code)
{
    switch (code) {
    case QUORVA_ERR_SUCCESS: return "No error.";
    case QUORVA_ERR_FAIL: return "The operation failed, or the cloud refused it for an unlisted reason.";
    case QUORVA_ERR_NULL_POINTER: return "An internal object is missing, or the SDK is not initialised.";
    case QUORVA_ERR_INVALID_PARAM: return "An argument is invalid.";
    case QUORVA_ERR_CONNECT_FAIL: return "The connection to the device could not be opened.";
    case QUORVA_ERR_PARSE_FAIL: return "The cloud reply is malformed or lacks a needed field.";
    case QUORVA_ERR_T2U_FAIL: return "The tunnel or STUN library refused the call.";
    case QUORVA_ERR_STRING_TOO_LONG: return "A text is too long for its field.";
    case QUORVA_ERR_NO_DATA: return "No data: the reply is empty or the list is drained.";
    case QUORVA_ERR_HTTP_GET_FAIL: return "An authenticated GET request failed.";
    case QUORVA_ERR_NAT_TYPE_FAIL: return "The NAT type probe failed.";
    case QUORVA_ERR_CLOUD_RESULT_15: return "The cloud answered result 15.";
    case QUORVA_ERR_USER_PWD_NOT_MATCH: return "The user name and password do not match.";
    case QUORVA_ERR_CLOUD_RESULT_18: return "The cloud answered result 18.";
    case QUORVA_ERR_HTTP_UNAUTHORIZED: return "The server refused the credentials (HTTP 401).";
    case QUORVA_ERR_FIND_HANDLE_NOT_EXIST: return "The find handle is unknown or of another kind.";
    case QUORVA_ERR_NAT_INFO_FAIL: return "The device's NAT information is not available.";
    case QUORVA_ERR_DDNS_FAIL: return "The DDNS lookup failed.";
    case QUORVA_ERR_VIDEO_INFO_FAIL: return "The cloud recording information could not be read.";
    case QUORVA_ERR_START_PULL_STREAM_FAIL: return "The pull stream could not be started.";
    case QUORVA_ERR_PUSH_STREAM_STATUS_FAIL: return "The push stream status could not be read.";
    case QUORVA_ERR_NOT_FOUND: return "The handle is unknown, or the pull stream could not be stopped.";
    case QUORVA_ERR_RTMP_URL_FAIL: return "The RTMP address could not be read.";
    case QUORVA_ERR_LIVE_ID_FAIL: return "The live-stream identifier could not be read.";
    case QUORVA_ERR_DEV_POPULATION_FAIL: return "The device population could not be read.";
    case QUORVA_ERR_KEEPALIVE_FAIL: return "The pull-stream keepalive failed.";
    case QUORVA_ERR_KEEPALIVE_PARAM_DELETE_FAIL: return "The pull request is not registered for keepalive.";
    case QUORVA_ERR_KEEPALIVE_LIST_EMPTY: return "No pull request is registered for keepalive.";
    case QUORVA_ERR_CLOUD_RESULT_22: return "The cloud answered result 22.";
    case QUORVA_ERR_CLOUD_RESULT_43: return "The cloud answered result 43.";
    case QUORVA_ERR_CLOUD_RESULT_44: return "The cloud answered result 44.";
    case QUORVA_ERR_TIMEOUT: return "The request timed out (or the cloud answered result 45).";
    case QUORVA_ERR_CLOUD_RESULT_50: return "The cloud answered result 50.";
    case QUORVA_ERR_CLOUD_RESULT_46: return "The cloud answered result 46.";
    case QUORVA_ERR_CLOUD_RESULT_47: return "The cloud answered result 47.";
    case QUORVA_ERR_CLOUD_RESULT_48: return "The cloud answered result 48.";
    case QUORVA_ERR_CLOUD_RESULT_49: return "The cloud answered result 49.";
    case QUORVA_ERR_KEEPALIVE_PARAM_FIND_FAIL: return "No live identifier is registered for the pull request.";
    case QUORVA_ERR_CONNECT_SERVER_FAIL: return "The server could not be reached.";
    case QUORVA_ERR_HTTP_401: return "The server answered HTTP 401.";
    case QUORVA_ERR_SYSTEM_FAIL: return "A transport or system failure occurred.";
    default: return "Unknown error code.";
    }
}

/* ------------------------------------------------------------------------- */
/* Constants                                                                  */
/* ------------------------------------------------------------------------- */

/** @name Log levels
 * Thresholds of QUORVA_SetLogToFile: a line is written when its level <= the
 * threshold; 0 writes nothing. Default threshold: QUORVA_LOG_LEVEL_INF.
 * @{ */
#define QUORVA_LOG_LEVEL_ERR 1
#define QUORVA_LOG_LEVEL_WAR 2
#define QUORVA_LOG_LEVEL_INF 3
#define QUORVA_LOG_LEVEL_DBG 4
/** @} */

/** @name Connection modes
 * dwNetworkMode of QUORVA_Connect; any other value acts as AUTO.
 * @{ */
#define QUORVA_CONNECT_MODE_LOCAL  1 /**< direct, device's local address and ports */
#define QUORVA_CONNECT_MODE_NAT    2 /**< direct, device's public address and mapped ports */
#define QUORVA_CONNECT_MODE_AUTO   3 /**< tunnel: hole punching first, relay second */
#define QUORVA_CONNECT_MODE_RELAY  4 /**< tunnel by relay only */
#define QUORVA_CONNECT_MODE_BURROW 5 /**< tunnel by hole punching only */
/** @} */

/** Size of the text outputs whose size is not passed: pszLiveID, pszUrl,
 * pszRequestID, pszLiveId (keepalive) and pszDominIP (DDNS). */
#define QUORVA_TEXT_LEN 260
/** Size of the pszIPAddr buffer of QUORVA_GetNatIP. */
#define QUORVA_IP_ADDR_LEN 32

/** Capacity of QUORVA_PAGE_FIND_COND_S.astQueryItem (our choice); a dwQueryNum
 * above it is refused with QUORVA_ERR_INVALID_PARAM. */
#define QUORVA_MAX_PAGE_QUERY_ITEM 16
/** Entries of QUORVA_CLOUD_DEV_CHL_INFO_S.astStreamInfo. */
#define QUORVA_MAX_CHL_STREAM 8
/** Entries of the port arrays of QUORVA_DEV_NAT_INFO_S. */
#define QUORVA_MAX_NAT_PORT 255

/** @name Port indexes
 * Indexes of the port arrays of QUORVA_DEV_NAT_INFO_S, by service; entries from 10
 * on are never written.
 * @{ */
#define QUORVA_NAT_PORT_HTTP        0
#define QUORVA_NAT_PORT_HTTPS       1
#define QUORVA_NAT_PORT_SDK         2
#define QUORVA_NAT_PORT_RTSP        3
#define QUORVA_NAT_PORT_SERVICE     4
#define QUORVA_NAT_PORT_REPLAY      5
#define QUORVA_NAT_PORT_LIVE        6
#define QUORVA_NAT_PORT_STUN        7
#define QUORVA_NAT_PORT_STUN_TUNNEL 8
#define QUORVA_NAT_PORT_ONVIF       9
/** @} */

/* ------------------------------------------------------------------------- */
/* Records: account and login                                                 */
/* ------------------------------------------------------------------------- */

/** Account of QUORVA_Login (our name for the record). */
typedef struct QUORVA_ACCOUNT_INFO_S {
    char szUrl[64];                 /**< cloud server URL: scheme, host, optional port */
    char szUserName[64];            /**< account user name */
    char szPassword[128];           /**< password, or its 32-character digest */
    unsigned int dwIsPresetAccount; /**< 1: preset no-account login; 0: ordinary account */
    unsigned int dwPasswdIsDigest;  /**< 1: szPassword already holds the digest */
    unsigned int dwSkipCloudLogin;  /**< 1: register the login without contacting the cloud */
} QUORVA_ACCOUNT_INFO_S;

/** Cloud-time callback type of QUORVA_SetCloudTimeCallBack (our choice of
 * signature). Registration is currently always refused, so it is never called. */
typedef void (*QUORVA_CLOUD_TIME_CALLBACK)(void* lpUserID, const char* pszUserName,
                                           long long llCloudTime);

/* ------------------------------------------------------------------------- */
/* Records: mobile information and no-account binding                         */
/* ------------------------------------------------------------------------- */

/** Sent as is; each dw flag is sent as "true" when 1, else "false". */
typedef struct QUORVA_MOBILE_INFO_S {
    char szPm[32];
    char szMo[16];
    char szMv[16];
    unsigned int dwDf;
    unsigned int dwJf;
    char szJn[32];
    char szAl[32];
    char szV[16];
    unsigned int dwPf;
} QUORVA_MOBILE_INFO_S;

/** Limits the cloud returns for QUORVA_ReportMobileInfo. */
typedef struct QUORVA_CLOUD_LIMIT_INFO_S {
    int dwTu;
    int dwRt;
    int dwPn;
} QUORVA_CLOUD_LIMIT_INFO_S;

typedef struct QUORVA_NO_ACCOUNT_INFO_S {
    char szDeviceSN[260]; /**< device serial number */
    char szDevName[260];  /**< device name, used by the binding only (size is our choice) */
} QUORVA_NO_ACCOUNT_INFO_S;

/* ------------------------------------------------------------------------- */
/* Records: device lists, lookup and editing                                  */
/* ------------------------------------------------------------------------- */

/** One device. The full list (QUORVA_FindCloudDevList) and the lookups fill the
 * fields marked F, the paged list (QUORVA_FindCloudDevList_V30) those marked P. */
typedef struct QUORVA_CLOUD_DEV_INFO_S {
    char szDevIP[16];           /**< F P device address */
    char szDevUserName[260];    /**< F   device user name: the key of the editing functions */
    char szDevName[260];        /**< F P device name */
    char szT[64];               /**< F P not interpreted */
    char szDevSN[64];           /**< F P serial number */
    unsigned int dwOrgID;       /**< F P organisation the device belongs to */
    unsigned int dwDevPort;     /**< F   device net port */
    unsigned int dwDevID;       /**<   P device ID */
    char szDevName2[260];       /**<   P second name text */
    unsigned int dwDevType;     /**< F P device type number */
    unsigned int dwOnline;      /**< F P 1 online, 0 offline */
    unsigned int dwShareFlag;   /**<   P 1 shared */
    long long llDevTime;        /**<   P time value */
    char szSO[260];             /**<   P not interpreted */
    unsigned int dwCM;          /**< F   not interpreted */
    unsigned int dwDF;          /**< F   not interpreted */
    unsigned int dwCOS;         /**<   P not interpreted */
    unsigned char byRes[128];
} QUORVA_CLOUD_DEV_INFO_S;

/** One query item of a paged list; the numbers go to the cloud unchanged. */
typedef struct QUORVA_PAGE_QUERY_ITEM_S {
    int dwQueryType;
    int dwQueryData;
    int dwQueryCond;
    unsigned char byRes[128];
} QUORVA_PAGE_QUERY_ITEM_S;

typedef struct QUORVA_PAGE_FIND_COND_S {
    int dwQuantity;  /**< page size */
    int dwStart;     /**< index of the first device of the page */
    int dwQueryNum;  /**< used entries of astQueryItem: 0..QUORVA_MAX_PAGE_QUERY_ITEM
                        (0 or less sends none) */
    QUORVA_PAGE_QUERY_ITEM_S astQueryItem[QUORVA_MAX_PAGE_QUERY_ITEM];
} QUORVA_PAGE_FIND_COND_S;

/** Filled by QUORVA_AddDevice; also the input of QUORVA_AddDeviceToOrg, which reads
 * szDevSN only. */
typedef struct QUORVA_CLOUD_DEV_BASE_S {
    char szRes[64];         /**< reserved, never written */
    char szDevName[64];     /**< device name as stored by the cloud */
    char szDevUserName[64]; /**< device user name given by the cloud */
    char szDevSN[64];       /**< serial number */
    char szDevTime[64];     /**< time text */
} QUORVA_CLOUD_DEV_BASE_S;

typedef struct QUORVA_BATCH_DEV_ITEM_S {
    char szDevUserName[260]; /**< in: device user name */
    unsigned int dwResult;   /**< out: 0 unbound, else the cloud's code for this device */
} QUORVA_BATCH_DEV_ITEM_S;

typedef struct QUORVA_BATCH_DEV_LIST_S {
    unsigned int dwDevNum;               /**< entries at pstDevItem */
    QUORVA_BATCH_DEV_ITEM_S* pstDevItem; /**< may be NULL when dwDevNum is 0 */
} QUORVA_BATCH_DEV_LIST_S;

/* ------------------------------------------------------------------------- */
/* Records: organisations                                                     */
/* ------------------------------------------------------------------------- */

typedef struct QUORVA_CLOUD_ORG_INFO_S {
    unsigned int dwOrgID;
    unsigned int dwParentID;
    char szOrgName[260];
    unsigned char byRes[128];
} QUORVA_CLOUD_ORG_INFO_S;

/* ------------------------------------------------------------------------- */
/* Records: channels, population, distribution                                */
/* ------------------------------------------------------------------------- */

typedef struct QUORVA_CHL_STREAM_INFO_S {
    unsigned int dwStreamID;
    unsigned int dwRes;         /**< reserved, never written */
    unsigned int dwHeight;
    unsigned int dwWidth;
    unsigned int dwFrameRate;
    unsigned int dwBitRate;
    unsigned char byRes[44];
} QUORVA_CHL_STREAM_INFO_S;

typedef struct QUORVA_CLOUD_DEV_CHL_INFO_S {
    unsigned int dwChannelID;
    char szChannelSN[260];
    char szChannelName[260];
    QUORVA_CHL_STREAM_INFO_S astStreamInfo[QUORVA_MAX_CHL_STREAM];
    unsigned int dwChannelStatus;
    unsigned char byRes[128];
} QUORVA_CLOUD_DEV_CHL_INFO_S;

typedef struct QUORVA_CLOUD_DEV_POPUL_INFO_S {
    unsigned int dwDevTotal;  /**< devices of the account */
    unsigned int dwDevOnline; /**< of which online */
} QUORVA_CLOUD_DEV_POPUL_INFO_S;

/** Values passed on from the cloud uninterpreted. */
typedef struct QUORVA_CLOUD_DISTRIBUTE_INFO_S {
    unsigned int dwEDF;
    unsigned int dwBL;
    unsigned int dwDM;
    char szDDC[64];
} QUORVA_CLOUD_DISTRIBUTE_INFO_S;

/* ------------------------------------------------------------------------- */
/* Records: device shares                                                     */
/* ------------------------------------------------------------------------- */

typedef struct QUORVA_SHARE_USER_S {
    char szShareUser[260]; /**< account the device is shared to */
    unsigned char byRes[128];
} QUORVA_SHARE_USER_S;

typedef struct QUORVA_DEV_SHARE_INFO_S {
    unsigned int dwShareFlag;          /**< 1 shared */
    long long llDevTime;
    char szDevUserName[260];
    char szSO[260];
    unsigned int dwShareUserNum;       /**< in: entries at pstShareUser; out: entries written */
    QUORVA_SHARE_USER_S* pstShareUser; /**< caller's array; may be NULL when dwShareUserNum is 0 */
} QUORVA_DEV_SHARE_INFO_S;

typedef struct QUORVA_SHARE_TARGET_S {
    char szTargetName[64];  /**< in: account name */
    unsigned int dwResult;  /**< out: 0, or the error code for this account */
    unsigned char byRes[128];
} QUORVA_SHARE_TARGET_S;

typedef struct QUORVA_DEV_SHARE_CFG_S {
    unsigned int dwSdt;                   /**< sent as a signed decimal */
    char szDevUserAuth[260];
    char szSd[260];
    char szDevUserName[260];              /**< device to share */
    unsigned int dwRes;                   /**< not read */
    unsigned int dwSize;                  /**< entries at pstShareTarget; not 0 */
    QUORVA_SHARE_TARGET_S* pstShareTarget; /**< accounts to share with; results written back */
} QUORVA_DEV_SHARE_CFG_S;

typedef struct QUORVA_BATCH_DEV_SHARE_ITEM_S {
    char szDevUserName[260];
    unsigned int dwRes;                    /**< not read */
    unsigned int dwTargetNum;              /**< entries at pstShareTarget */
    QUORVA_SHARE_TARGET_S* pstShareTarget;
    unsigned char byRes[128];
} QUORVA_BATCH_DEV_SHARE_ITEM_S;

typedef struct QUORVA_BATCH_DEV_SHARE_LIST_S {
    unsigned int dwOf;   /**< 1: stop sharing with the listed targets only; else all sharing */
    unsigned int dwDevNum;
    QUORVA_BATCH_DEV_SHARE_ITEM_S* pstDevShareItem;
} QUORVA_BATCH_DEV_SHARE_LIST_S;

/* ------------------------------------------------------------------------- */
/* Records: share records                                                     */
/* ------------------------------------------------------------------------- */

/** Share record of the account. */
typedef struct QUORVA_SHARE_RECORD_S {
    long long llDevTime;
    char szStu[64];
    char szStm[64];
    char szSte[64];
    char szDevName[260];
    char szDevUserName[260];
    char szDu[260];
    char szSd[260];
    unsigned char byRes[128];
} QUORVA_SHARE_RECORD_S;

/** Device of a device share-record list, filled by the Find function. */
typedef struct QUORVA_DEV_SHARE_RECORD_INFO_S {
    char szDevUserName[64];
    char szDevName[32];
    unsigned int dwRecordNum; /**< records in the list */
} QUORVA_DEV_SHARE_RECORD_INFO_S;

/** Share record of one device. */
typedef struct QUORVA_DEV_SHARE_RECORD_S {
    char szStu[260];
    char szStm[32];
    char szSte[32];
    long long llSdt;
    long long llSdte;
    char szSp[260];
    long long llCh;
    char szSd[260];
    char szChn[64];
    unsigned char byRes[64]; /**< left as the caller had it */
} QUORVA_DEV_SHARE_RECORD_S;

/* ------------------------------------------------------------------------- */
/* Records: channel shares                                                    */
/* ------------------------------------------------------------------------- */

typedef struct QUORVA_DEV_CHANNEL_SHARE_S {
    char szDevUserName[64];
    char szSt[260];
    long long llSdt;
    char szSp[260];
    char szCh[32];
    char szChn[64];
    char szSd[260];
    unsigned char byRes[128];
    char szPasswd[64];   /**< sent as "p" */
    char szUserName[64]; /**< sent as "u" */
} QUORVA_DEV_CHANNEL_SHARE_S;

typedef struct QUORVA_DEV_CHANNEL_SHARE_CANCEL_S {
    char szOf[32];
    char szDevUserName[64];
    char szCh[32];
    char szSt[32];
    char szPasswd[64];   /**< sent as "p" */
    char szUserName[64]; /**< sent as "u" */
} QUORVA_DEV_CHANNEL_SHARE_CANCEL_S;

/** Written only when the cloud refuses a channel share. */
typedef struct QUORVA_CHANNEL_SHARE_RESPONSE_S {
    char szSu[64];  /**< account refused */
    char szFr[260]; /**< reason */
} QUORVA_CHANNEL_SHARE_RESPONSE_S;

/* ------------------------------------------------------------------------- */
/* Records: cloud recordings                                                  */
/* ------------------------------------------------------------------------- */

typedef struct QUORVA_FIND_VIDEO_TIME_COND_S {
    unsigned int dwChannelID;
    double dBeginTime;
    double dEndTime;
} QUORVA_FIND_VIDEO_TIME_COND_S;

typedef struct QUORVA_VIDEO_TIME_BLOCK_S {
    double dBeginTime;
    double dEndTime;
    unsigned char byRes[128];
} QUORVA_VIDEO_TIME_BLOCK_S;

/** The caller sets dwM3u8Size and pszM3u8; the library fills the rest. */
typedef struct QUORVA_VIDEO_M3U8_INFO_S {
    double dObjBeginTime;
    double dObjEndTime;
    double dExpire;
    int dwM3u8Size;  /**< bytes at pszM3u8; 0 or less: nothing is written there */
    char* pszM3u8;   /**< receives the playlist text, cut to dwM3u8Size - 1 */
} QUORVA_VIDEO_M3U8_INFO_S;

/* ------------------------------------------------------------------------- */
/* Records: device reachability and connection                                */
/* ------------------------------------------------------------------------- */

/** Filled by QUORVA_GetDeviceNatInfo, then passed to QUORVA_Connect. Never cleared
 * by the library: fields the reply lacks keep the caller's values. */
typedef struct QUORVA_DEV_NAT_INFO_S {
    unsigned int adwLocalPort[QUORVA_MAX_NAT_PORT]; /**< device-side port per QUORVA_NAT_PORT_* */
    unsigned int adwNatPort[QUORVA_MAX_NAT_PORT];   /**< mapped port per QUORVA_NAT_PORT_*; after a
                                                       tunnel, HTTP and RTSP hold the local ends */
    char szIP[16];            /**< device's public address */
    char szLocalIP[16];       /**< device's address in its own network */
    char szDu[260];
    char szDp[64];
    char szDeviceSN[64];      /**< serial number */
    char szStunIP[16];        /**< STUN server serving the device */
    char szOnlineStatus[32];  /**< "false" means offline */
    char szEk[16];
    char szEt[16];
    char szSm[8];
    char szCloudSrvUrl[260];  /**< cloud the device belongs to; may be empty */
} QUORVA_DEV_NAT_INFO_S;

/** Filled by QUORVA_Connect; texts hold at most 15 characters. */
typedef struct QUORVA_CONNECT_INFO_S {
    char szIP[16];                    /**< address to reach the device at ("127.0.0.1" for a tunnel) */
    char szClientPublicIP[16];        /**< this client's public address */
    unsigned int dwActualConnectMode; /**< QUORVA_CONNECT_MODE_LOCAL, _NAT, _RELAY or _BURROW */
    unsigned int dwHttpPort;          /**< device HTTP service at szIP */
    unsigned int dwRtspPort;          /**< device RTSP service at szIP */
} QUORVA_CONNECT_INFO_S;

/* ========================================================================= */
/* Functions                                                                  */
/* ========================================================================= */

/* ---- SDK frame ---- */

/**
 * Creates the SDK object; a second call changes nothing. Returns 1, or 0 with
 * QUORVA_ERR_NULL_POINTER if the object cannot be created. Must not overlap any other call.
 *
 * @return 1, or 0 if the SDK object cannot be created.
 * @par Last error on failure
 * QUORVA_ERR_NULL_POINTER.
 */
QUORVA_API int QUORVA_Init(void);

/**
 * Destroys the SDK object; a second call changes nothing. Returns 1. Sends nothing to the
 * cloud: log out, disconnect and close find handles first. Calls still running on other
 * threads keep the object until they return (see Threads above).
 *
 * @return 1.
 * @par Last error on failure
 * none (never fails).
 */
QUORVA_API int QUORVA_Cleanup(void);

/**
 * The calling thread's last error (0 if no call of this thread has failed yet).
 *
 * @return The calling thread's last error (a QUORVA_ERR_* code).
 * @par Last error on failure
 * none (never fails; the last error is not changed).
 */
QUORVA_API unsigned int QUORVA_GetLastError(void);

/**
 * Sets the client ID sent with mobile-information and no-account requests (any length; ""
 * clears it). Set it before those requests run; it is replaced without a lock.
 *
 * @param[in] pszClientID Client ID.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM.
 */
QUORVA_API int QUORVA_SetClientID(const char* pszClientID);

/* ---- Logging (no QUORVA_Init needed) ---- */

/**
 * Sets the log directory (created if missing); the log file is quorvasdk.log in it. By
 * default the log goes to a "log" folder beside the executable.
 *
 * @param[in] pszLogPath Log directory (created if missing).
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_SYSTEM_FAIL (directory not usable).
 */
QUORVA_API int QUORVA_SetLogPath(const char* pszLogPath);

/**
 * Sets the size in bytes at which the log file rotates (default 30 MiB) and the number of
 * archive files (default 10).
 *
 * @param[in] dwLogFileSize Size in bytes at which the log file rotates (not negative).
 * @param[in] dwLogFileNum Number of archive files kept (not negative).
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM (negative value; nothing changed).
 */
QUORVA_API int QUORVA_ConfigLogFile(int dwLogFileSize, int dwLogFileNum);

/**
 * Sets the level threshold (QUORVA_LOG_LEVEL_*, 0 = nothing; not range-checked), the log
 * directory, the rotation size and the archive count in one call.
 *
 * @param[in] dwLogLevel Level threshold, QUORVA_LOG_LEVEL_* (0 writes nothing).
 * @param[in] pszLogPath Log directory.
 * @param[in] dwLogFileSize Size in bytes at which the log file rotates (not negative).
 * @param[in] dwLogFileNum Number of archive files kept (not negative).
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM (NULL path; negative size or count, after level and directory
 * were already set), QUORVA_ERR_FAIL (directory not usable).
 */
QUORVA_API int QUORVA_SetLogToFile(int dwLogLevel, const char* pszLogPath,
                                   int dwLogFileSize, int dwLogFileNum);

/**
 * 1 turns log writing on (default), any other value off. Returns 1.
 *
 * @param[in] dwWriteLogFlag 1 writes the log, any other value stops it.
 * @return 1.
 * @par Last error on failure
 * none (never fails).
 */
QUORVA_API int QUORVA_SetWriteLogFlag(int dwWriteLogFlag);

/**
 * Writes every live tracked allocation of the library, and their total, to the log at level
 * ERR. Returns 1.
 *
 * @return 1.
 * @par Last error on failure
 * none (never fails).
 */
QUORVA_API int QUORVA_DumpMemoryInfo(void);

/* ---- Login ---- */

/**
 * Logs in to a cloud account, or as the preset no-account user (dwIsPresetAccount 1; empty
 * name and password select the built-in pair). Returns the login handle, or NULL. Logging
 * in again with the same URL, user and password returns the registered handle: both share
 * one login, and one QUORVA_Logout ends it.
 *
 * @param[in] pstAccountInfo Cloud address and credentials.
 * @return The login handle, or NULL on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_USER_PWD_NOT_MATCH, pass-through.
 */
QUORVA_API void* QUORVA_Login(const QUORVA_ACCOUNT_INFO_S* pstAccountInfo);

/**
 * Ends a login at once; calls already running on it finish normally. Its open find handles
 * become invalid. Nothing is sent to the cloud.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND (handle unknown).
 */
QUORVA_API int QUORVA_Logout(void* lpUserID);

/**
 * Registers a cloud-time callback. Registration is currently always refused: the call
 * returns 0 and leaves the last error as it was (the one exception to the rule at the top
 * of this file), and the callback is never called. dwValue1..3 are not used.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] cbCloudTimeCallBack Callback to register.
 * @param[in] pszUserName Account user name.
 * @param[in] dwValue1 Not used.
 * @param[in] dwValue2 Not used.
 * @param[in] dwValue3 Not used.
 * @return 0 (registration is refused).
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND (checked before the refusal); the
 * refusal itself writes no code.
 */
QUORVA_API int QUORVA_SetCloudTimeCallBack(void* lpUserID,
                                           QUORVA_CLOUD_TIME_CALLBACK cbCloudTimeCallBack,
                                           const char* pszUserName, unsigned int dwValue1,
                                           unsigned int dwValue2, unsigned int dwValue3);

/* ---- Mobile information and no-account binding ---- */

/**
 * Reports the phone's details and receives the account's limits into pstCloudLimitInfo.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] pstMobileInfo The phone's details.
 * @param[out] pstCloudLimitInfo Receives the account's limits.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND, pass-through.
 */
QUORVA_API int QUORVA_ReportMobileInfo(void* lpUserID, const QUORVA_MOBILE_INFO_S* pstMobileInfo,
                                       QUORVA_CLOUD_LIMIT_INFO_S* pstCloudLimitInfo);

/**
 * Binds a device (szDeviceSN, szDevName) to the no-account user. Refused credentials are
 * renewed once and the request repeated.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] pstNoAccountInfo The device.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND, pass-through.
 */
QUORVA_API int QUORVA_NoAccountBinding(void* lpUserID,
                                       const QUORVA_NO_ACCOUNT_INFO_S* pstNoAccountInfo);

/**
 * Releases a device (szDeviceSN) from the no-account user; as QUORVA_NoAccountBinding.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] pstNoAccountInfo The device.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND, pass-through.
 */
QUORVA_API int QUORVA_NoAccountCancel(void* lpUserID,
                                      const QUORVA_NO_ACCOUNT_INFO_S* pstNoAccountInfo);

/* ---- Device lists ---- */

/**
 * Fetches the account's full device list and refreshes the login's device cache (used by
 * QUORVA_ModifyDevName and QUORVA_DeleteDevice). Returns a find handle, or NULL.
 *
 * @par Host memory
 * The list holds one QUORVA_CLOUD_DEV_INFO_S (1 360 bytes) per device, about 1.4 KB with
 * its bookkeeping, until it is closed; the device cache adds about 150 bytes per device for
 * the life of the login. While the list is built, the reply and its parsed form are held as
 * well. A device can take as few as 3 bytes of a reply ("{},"), so a list may need some 500
 * times the size of its reply (a 50 MB reply of 12-byte devices: about 6 GB). The reply one
 * exchange keeps is capped by the build setting QUORVA_MAX_REPLY_BYTES (256 MiB by default;
 * a longer reply fails with QUORVA_ERR_SYSTEM_FAIL), and so are its parsed form and the
 * records: a reply whose parse would take more than the cap (some 40 bytes per byte of
 * "[0,0,...]") fails the same way before it is parsed, and one whose devices times 1 360
 * bytes would pass the cap before any is read. A call building a list thus holds at most
 * about three times the cap. Hosts that must bound a list's memory further build with a
 * lower cap.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @return The find handle, or NULL on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND, QUORVA_ERR_NULL_POINTER, pass-through
 * (QUORVA_ERR_NO_DATA: no devices).
 */
QUORVA_API void* QUORVA_FindCloudDevList(void* lpUserID);

/**
 * Fetches one page of the device list. Leaves the device cache alone.
 *
 * @par Host memory
 * As QUORVA_FindCloudDevList without the cache, about 1.4 KB per device of the reply (the
 * cloud may send more devices than asked for).
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] pstPageFindCond Page and query items.
 * @return The find handle, or NULL on failure.
 * @par Last error on failure
 * as QUORVA_FindCloudDevList; QUORVA_ERR_INVALID_PARAM also for a dwQueryNum above
 * QUORVA_MAX_PAGE_QUERY_ITEM.
 */
QUORVA_API void* QUORVA_FindCloudDevList_V30(void* lpUserID,
                                             const QUORVA_PAGE_FIND_COND_S* pstPageFindCond);

/**
 * Next device of a list made by either device-list Find function.
 *
 * @param[in] lpFindHandle Find handle from the family's Find function.
 * @param[out] pstDevInfo Receives the record.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_FIND_HANDLE_NOT_EXIST, QUORVA_ERR_NO_DATA (drained).
 */
QUORVA_API int QUORVA_FindNextDevInfo(void* lpFindHandle, QUORVA_CLOUD_DEV_INFO_S* pstDevInfo);

/**
 * Same as QUORVA_FindNextDevInfo.
 *
 * @param[in] lpFindHandle Find handle from the family's Find function.
 * @param[out] pstDevInfo Receives the record.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_FIND_HANDLE_NOT_EXIST, QUORVA_ERR_NO_DATA (drained).
 */
QUORVA_API int QUORVA_FindNextDevInfo_V30(void* lpFindHandle, QUORVA_CLOUD_DEV_INFO_S* pstDevInfo);

/**
 * Closes a device list.
 *
 * @param[in] lpFindHandle Find handle from the family's Find function.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NULL_POINTER (handle of another family).
 */
QUORVA_API int QUORVA_FindCloseDevList(void* lpFindHandle);

/**
 * Same as QUORVA_FindCloseDevList.
 *
 * @param[in] lpFindHandle Find handle from the family's Find function.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NULL_POINTER (handle of another family).
 */
QUORVA_API int QUORVA_FindCloseDevList_V30(void* lpFindHandle);

/* ---- Device lookup and editing ---- */

/**
 * Looks a device up by its register code; pstDevInfo is untouched on failure.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] pszRegisterCode Register code of the device.
 * @param[out] pstDevInfo Receives the record.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND, pass-through (QUORVA_ERR_NO_DATA: no such
 * device).
 */
QUORVA_API int QUORVA_GetDevInfoByRegCode(void* lpUserID, const char* pszRegisterCode,
                                          QUORVA_CLOUD_DEV_INFO_S* pstDevInfo);

/**
 * Looks a device up by name.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] pszDevName Device name to look up.
 * @param[out] pstDevInfo Receives the record.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * as QUORVA_GetDevInfoByRegCode.
 */
QUORVA_API int QUORVA_GetDevInfoByName(void* lpUserID, const char* pszDevName,
                                       QUORVA_CLOUD_DEV_INFO_S* pstDevInfo);

/**
 * Binds a device to the account by its register code and names it; the cloud's record of it
 * is written to pstDevBase.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] pszDevRegisterCode Register code of the device.
 * @param[in] pszDevName Name to give the device.
 * @param[out] pstDevBase Receives the cloud's record of the device.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND, pass-through.
 */
QUORVA_API int QUORVA_AddDevice(void* lpUserID, const char* pszDevRegisterCode,
                                const char* pszDevName, QUORVA_CLOUD_DEV_BASE_S* pstDevBase);

/**
 * Renames a device of the account. The device must be in the login's device cache
 * (QUORVA_FindCloudDevList or QUORVA_AddDevice).
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] pszDevUserName Device user name.
 * @param[in] pszDevName New device name.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND, QUORVA_ERR_NO_DATA (not in the cache),
 * pass-through.
 */
QUORVA_API int QUORVA_ModifyDevName(void* lpUserID, const char* pszDevUserName,
                                    const char* pszDevName);

/**
 * Renames a device shared to the account.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] pszDevUserName Device user name.
 * @param[in] pszDevName New device name.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND, pass-through.
 */
QUORVA_API int QUORVA_ModifyShareDevName(void* lpUserID, const char* pszDevUserName,
                                         const char* pszDevName);

/**
 * Unbinds a device; it must be in the login's device cache.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] pszDevUserName Device user name.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * as QUORVA_ModifyDevName.
 */
QUORVA_API int QUORVA_DeleteDevice(void* lpUserID, const char* pszDevUserName);

/**
 * Unbinds several devices by user name; each item's dwResult tells its outcome.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in,out] pstBatchDevList Devices to unbind; each item's dwResult is written.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND, pass-through (then every dwResult is left
 * as passed).
 */
QUORVA_API int QUORVA_DeleteBatchCloudDevice(void* lpUserID,
                                             QUORVA_BATCH_DEV_LIST_S* pstBatchDevList);

/* ---- Organisations ---- */

/**
 * Fetches the account's organisations. Returns a find handle, or NULL.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @return The find handle, or NULL on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND, QUORVA_ERR_NULL_POINTER, pass-through.
 */
QUORVA_API void* QUORVA_FindCloudOrgList(void* lpUserID);

/**
 * Next organisation.
 *
 * @param[in] lpFindHandle Find handle from the family's Find function.
 * @param[out] pstOrgInfo Receives the organisation record.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_FIND_HANDLE_NOT_EXIST, QUORVA_ERR_NO_DATA (drained).
 */
QUORVA_API int QUORVA_FindNextCloudOrgInfo(void* lpFindHandle, QUORVA_CLOUD_ORG_INFO_S* pstOrgInfo);

/**
 * Closes an organisation list.
 *
 * @param[in] lpFindHandle Find handle from the family's Find function.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NULL_POINTER (handle of another family).
 */
QUORVA_API int QUORVA_FindCloseCloudOrgList(void* lpFindHandle);

/**
 * Creates an organisation under dwParentID; its ID is written to *pdwOrgID.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] dwParentID ID of the parent organisation.
 * @param[in] pszOrgName Name of the new organisation.
 * @param[out] pdwOrgID Receives the new organisation's ID.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND, pass-through.
 */
QUORVA_API int QUORVA_AddCloudOrg(void* lpUserID, unsigned int dwParentID,
                                  const char* pszOrgName, unsigned int* pdwOrgID);

/**
 * Renames an organisation.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] dwOrgID Organisation to rename.
 * @param[in] pszOrgName New organisation name.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * as QUORVA_AddCloudOrg.
 */
QUORVA_API int QUORVA_ModifyCloudOrg(void* lpUserID, unsigned int dwOrgID, const char* pszOrgName);

/**
 * Deletes an organisation; dwDelMode is passed to the cloud unchanged.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] dwOrgID Organisation to delete.
 * @param[in] dwDelMode Deletion mode, passed to the cloud unchanged.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * as QUORVA_AddCloudOrg.
 */
QUORVA_API int QUORVA_DeleteCloudOrg(void* lpUserID, unsigned int dwOrgID, unsigned int dwDelMode);

/**
 * Moves a device (its szDevSN) into an organisation.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] pstCloudDevBindInfo Device to move (szDevSN is read).
 * @param[in] dwOrgID Organisation to move the device into.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * as QUORVA_AddCloudOrg.
 */
QUORVA_API int QUORVA_AddDeviceToOrg(void* lpUserID,
                                     const QUORVA_CLOUD_DEV_BASE_S* pstCloudDevBindInfo,
                                     unsigned int dwOrgID);

/* ---- Channels, population, distribution ---- */

/**
 * Fetches the channels of a recorder by serial number. Returns a find handle, or NULL.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] pszDeviceSN Serial number of the recorder.
 * @return The find handle, or NULL on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND, QUORVA_ERR_NULL_POINTER, pass-through.
 */
QUORVA_API void* QUORVA_FindDeviceChlList(void* lpUserID, const char* pszDeviceSN);

/**
 * Next channel (its record parameter is named pstOrgInfo).
 *
 * @param[in] lpFindHandle Find handle from the family's Find function.
 * @param[out] pstOrgInfo Receives the channel record.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_FIND_HANDLE_NOT_EXIST, QUORVA_ERR_NO_DATA (drained).
 */
QUORVA_API int QUORVA_FindNextCloudDevChlInfo(void* lpFindHandle,
                                              QUORVA_CLOUD_DEV_CHL_INFO_S* pstOrgInfo);

/**
 * Closes a channel list.
 *
 * @param[in] lpFindHandle Find handle from the family's Find function.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NULL_POINTER (handle of another family).
 */
QUORVA_API int QUORVA_FindCloseCloudDevChlList(void* lpFindHandle);

/**
 * Number of devices of the account and how many are online.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[out] pstCloudDevPopulInfo Receives the device totals.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND, QUORVA_ERR_DEV_POPULATION_FAIL (any
 * failure of the request).
 */
QUORVA_API int QUORVA_GetDevPopulation(void* lpUserID,
                                       QUORVA_CLOUD_DEV_POPUL_INFO_S* pstCloudDevPopulInfo);

/**
 * Distribution configuration of a device (its record parameter is named
 * pstCloudDevPopulInfo); the record is untouched on failure.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] pszSerialNum Serial number of the device.
 * @param[out] pstCloudDevPopulInfo Receives the distribution configuration.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND, QUORVA_ERR_HTTP_GET_FAIL (transport),
 * pass-through (cloud refusal, malformed reply).
 */
QUORVA_API int QUORVA_GetDistributeInfo(void* lpUserID, const char* pszSerialNum,
                                        QUORVA_CLOUD_DISTRIBUTE_INFO_S* pstCloudDevPopulInfo);

/* ---- Device shares ---- */

/**
 * Fetches the account's shared devices. Returns a find handle, or NULL.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @return The find handle, or NULL on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND, QUORVA_ERR_NULL_POINTER, pass-through.
 */
QUORVA_API void* QUORVA_FindDevShareList(void* lpUserID);

/**
 * Next shared device; up to dwShareUserNum account names go to pstShareUser and
 * dwShareUserNum becomes the number written.
 *
 * @param[in] lpFindHandle Find handle from the family's Find function.
 * @param[in,out] pstDevShare Receives the share information; dwShareUserNum and
 *     pstShareUser give the caller's account-name array.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_FIND_HANDLE_NOT_EXIST, QUORVA_ERR_NO_DATA (drained).
 */
QUORVA_API int QUORVA_FindNextDevShareInfo(void* lpFindHandle, QUORVA_DEV_SHARE_INFO_S* pstDevShare);

/**
 * Closes a device-share list.
 *
 * @param[in] lpFindHandle Find handle from the family's Find function.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NULL_POINTER (handle of another family).
 */
QUORVA_API int QUORVA_FindCloseDevShareList(void* lpFindHandle);

/**
 * Share information of one device, account names as QUORVA_FindNextDevShareInfo.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] pszDevUserName Device user name.
 * @param[in,out] pstDevShare Receives the share information; dwShareUserNum and
 *     pstShareUser give the caller's account-name array.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND, pass-through.
 */
QUORVA_API int QUORVA_GetDevShareInfoByName(void* lpUserID, const char* pszDevUserName,
                                            QUORVA_DEV_SHARE_INFO_S* pstDevShare);

/**
 * Shares a device with the target accounts; each target's dwResult is written on success.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in,out] pstDevShareCfg Device and target accounts; each target's dwResult is
 *     written.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM (also dwSize 0), QUORVA_ERR_NOT_FOUND, pass-through.
 */
QUORVA_API int QUORVA_StartDeviceShare(void* lpUserID, QUORVA_DEV_SHARE_CFG_S* pstDevShareCfg);

/**
 * Stops sharing a device with pszTarget (dwOf 1) or entirely.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] pszDevUserName Device user name.
 * @param[in] dwOf 1: stop sharing with pszTarget only; otherwise stop all sharing of the
 *     device.
 * @param[in] pszTarget Account to stop sharing with (dwOf 1).
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND, pass-through.
 */
QUORVA_API int QUORVA_StopDeviceShare(void* lpUserID, const char* pszDevUserName,
                                      unsigned int dwOf, const char* pszTarget);

/**
 * Stops the sharing of several devices; per-target dwResult values are written (on failure,
 * up to the item that failed).
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in,out] pstBatchDevShareList Devices and targets; per-target dwResult values
 *     are written.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM (also a NULL item or target array behind a non-zero count),
 * QUORVA_ERR_NOT_FOUND, pass-through.
 */
QUORVA_API int QUORVA_StopBatchCloudDevShare(void* lpUserID,
                                             QUORVA_BATCH_DEV_SHARE_LIST_S* pstBatchDevShareList);

/* ---- Share records ---- */

/**
 * Fetches the account's share records. Returns a find handle, or NULL.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @return The find handle, or NULL on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND, QUORVA_ERR_NULL_POINTER, pass-through.
 */
QUORVA_API void* QUORVA_FindCloudShareRecordList(void* lpUserID);

/**
 * Next account share record.
 *
 * @param[in] lpFindHandle Find handle from the family's Find function.
 * @param[out] pstShareRecord Receives the record.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_FIND_HANDLE_NOT_EXIST, QUORVA_ERR_NO_DATA (drained).
 */
QUORVA_API int QUORVA_FindNextCloudShareRecordInfo(void* lpFindHandle,
                                                   QUORVA_SHARE_RECORD_S* pstShareRecord);

/**
 * Closes an account share-record list.
 *
 * @param[in] lpFindHandle Find handle from the family's Find function.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NULL_POINTER (handle of another family).
 */
QUORVA_API int QUORVA_FindCloseCloudShareRecordList(void* lpFindHandle);

/**
 * Fetches the share records of one device; the device's names and record count go to
 * pstDevInfo (possibly also on failure). Returns a find handle, or NULL.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] pszDevUserName Device user name.
 * @param[out] pstDevInfo Receives the device's names and record count.
 * @return The find handle, or NULL on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND, QUORVA_ERR_NULL_POINTER, pass-through
 * (QUORVA_ERR_FAIL: no records).
 */
QUORVA_API void* QUORVA_FindCloudDevShareRecordList(void* lpUserID, const char* pszDevUserName,
                                                    QUORVA_DEV_SHARE_RECORD_INFO_S* pstDevInfo);

/**
 * As QUORVA_FindCloudDevShareRecordList, without a login: the cloud address and the
 * account's credentials are given directly. Needs QUORVA_Init. Arguments are checked in the
 * order pszCloudSrvUrl, pszDevUserName, pstDevInfo, pszUserName, pszPasswd.
 *
 * @param[in] pszCloudSrvUrl Cloud server address.
 * @param[in] pszUserName Account user name.
 * @param[in] pszPasswd Account password.
 * @param[in] pszDevUserName Device user name.
 * @param[out] pstDevInfo Receives the device's names and record count.
 * @return The find handle, or NULL on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NULL_POINTER, pass-through (QUORVA_ERR_SYSTEM_FAIL:
 * no records).
 */
QUORVA_API void* QUORVA_FindCloudDevShareRecordListByDynamic(const char* pszCloudSrvUrl,
                                                             const char* pszUserName,
                                                             const char* pszPasswd,
                                                             const char* pszDevUserName,
                                                             QUORVA_DEV_SHARE_RECORD_INFO_S* pstDevInfo);

/**
 * Next share record of a device list (from either form); byRes is left as passed.
 *
 * @param[in] lpFindHandle Find handle from the family's Find function.
 * @param[out] pstDevInfo Receives the record.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_FIND_HANDLE_NOT_EXIST, QUORVA_ERR_NO_DATA (drained).
 */
QUORVA_API int QUORVA_FindNextCloudDevShareRecordInfo(void* lpFindHandle,
                                                      QUORVA_DEV_SHARE_RECORD_S* pstDevInfo);

/**
 * Closes a device share-record list of either form.
 *
 * @param[in] lpFindHandle Find handle from the family's Find function.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NO_DATA (ByDynamic registry holds a list of another
 * family under this handle), QUORVA_ERR_NULL_POINTER (a login holds a list of another
 * family under it).
 */
QUORVA_API int QUORVA_FindCloseCloudDevShareRecordList(void* lpFindHandle);

/* ---- Channel shares ---- */

/**
 * Shares single channels of a device. On a refusal by the cloud the call fails with
 * QUORVA_ERR_FAIL and pstResponse names the account and the reason; it is untouched
 * otherwise.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] pstDevChannelShareInfo Channels to share or cancel.
 * @param[out] pstResponse Receives the refused account and the reason.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND, QUORVA_ERR_FAIL, pass-through.
 */
QUORVA_API int QUORVA_SetDevChannelShare(void* lpUserID,
                                         const QUORVA_DEV_CHANNEL_SHARE_S* pstDevChannelShareInfo,
                                         QUORVA_CHANNEL_SHARE_RESPONSE_S* pstResponse);

/**
 * As QUORVA_SetDevChannelShare without a login: cloud address given here, credentials in
 * szUserName/szPasswd. No QUORVA_Init needed. A refusal fails with QUORVA_ERR_SYSTEM_FAIL.
 *
 * @param[in] pszCloudSrvUrl Cloud server address.
 * @param[in] pstDevChannelShareInfo Channels to share, with the credentials in
 *     szUserName and szPasswd.
 * @param[out] pstResponse Receives the refused account and the reason.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_SYSTEM_FAIL, pass-through.
 */
QUORVA_API int QUORVA_SetDevChannelShareByDynamic(const char* pszCloudSrvUrl,
                                                  const QUORVA_DEV_CHANNEL_SHARE_S* pstDevChannelShareInfo,
                                                  QUORVA_CHANNEL_SHARE_RESPONSE_S* pstResponse);

/**
 * Cancels channel shares without a login (credentials in the record). No QUORVA_Init
 * needed.
 *
 * @param[in] pszCloudSrvUrl Cloud server address.
 * @param[in] pstDevChannelShareInfo Channels to cancel, with the credentials in
 *     szUserName and szPasswd.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, pass-through.
 */
QUORVA_API int QUORVA_DeleteDevChannelShareByDynamic(const char* pszCloudSrvUrl,
                                                     const QUORVA_DEV_CHANNEL_SHARE_CANCEL_S* pstDevChannelShareInfo);

/**
 * Cancels channel shares.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] pstDevChannelShareInfo Channels to share or cancel.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND, pass-through.
 */
QUORVA_API int QUORVA_DeleteDevChannelShare(void* lpUserID,
                                            const QUORVA_DEV_CHANNEL_SHARE_CANCEL_S* pstDevChannelShareInfo);

/* ---- Live streams ---- */

/**
 * Live-stream identifier of a device channel and stream; the identifier goes to pszLiveID
 * (QUORVA_TEXT_LEN bytes; empty if the cloud gives none) and the live mode to
 * *pdwLiveModeServer (written by the reply even on a later failure; left as is when
 * absent).
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] dwCID Channel number.
 * @param[in] dwSID Stream number.
 * @param[in] dwCM Value sent to the cloud unchanged.
 * @param[in] dwLMC Value sent to the cloud unchanged.
 * @param[in] pszSerialNum Serial number of the device.
 * @param[out] pszLiveID Receives the identifier (QUORVA_TEXT_LEN bytes).
 * @param[out] pdwLiveModeServer Receives the live mode.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND, QUORVA_ERR_LIVE_ID_FAIL.
 */
QUORVA_API int QUORVA_GetLiveID(void* lpUserID, unsigned int dwCID, unsigned int dwSID,
                                unsigned int dwCM, unsigned int dwLMC, const char* pszSerialNum,
                                char* pszLiveID, unsigned int* pdwLiveModeServer);

/**
 * RTMP pull address of a live stream into pszUrl (QUORVA_TEXT_LEN bytes).
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] pszLiveID Live-stream identifier.
 * @param[in] dwType Address type, passed to the cloud unchanged.
 * @param[out] pszUrl Receives the address (QUORVA_TEXT_LEN bytes).
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND, QUORVA_ERR_RTMP_URL_FAIL.
 */
QUORVA_API int QUORVA_GetRtmpUrl(void* lpUserID, const char* pszLiveID, unsigned int dwType,
                                 char* pszUrl);

/**
 * Starts a pull request; its identifier goes to pszRequestID (QUORVA_TEXT_LEN bytes).
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] pszLiveID Live-stream identifier.
 * @param[in] pszClientID Client ID sent with the request.
 * @param[out] pszRequestID Receives the request identifier (QUORVA_TEXT_LEN bytes).
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND, QUORVA_ERR_START_PULL_STREAM_FAIL.
 */
QUORVA_API int QUORVA_StartPullStream(void* lpUserID, const char* pszLiveID,
                                      const char* pszClientID, char* pszRequestID);

/**
 * Push status of a live stream into *pdwStatus (written by the reply even on a later
 * failure; left as is when absent).
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] pszLiveID Live-stream identifier.
 * @param[out] pdwStatus Receives the push status.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND, QUORVA_ERR_PUSH_STREAM_STATUS_FAIL.
 */
QUORVA_API int QUORVA_GetPushStreamStatus(void* lpUserID, const char* pszLiveID,
                                          unsigned int* pdwStatus);

/**
 * Stops the pull request pszRequestID.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] pszLiveID Live-stream identifier.
 * @param[in] pszRequestID Pull-request identifier.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND (unknown login, or the stop failed).
 */
QUORVA_API int QUORVA_StopPullStream(void* lpUserID, const char* pszLiveID,
                                     const char* pszRequestID);

/* ---- Pull-stream keepalive registry (one per login) ---- */

/**
 * Keeps every registered pull request alive in one request; the delay before the next call
 * goes to *pdwNextDelay.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] pszClientId Client ID sent with the keepalive.
 * @param[out] pdwNextDelay Receives the delay before the next keepalive.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND, QUORVA_ERR_KEEPALIVE_FAIL (also when none
 * is registered).
 */
QUORVA_API int QUORVA_KeepAlivePullStream(void* lpUserID, const char* pszClientId,
                                          unsigned int* pdwNextDelay);

/**
 * Registers a pull request with its live identifier; an existing request ID keeps its first
 * live identifier.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] pszRequestId Pull-request identifier.
 * @param[in] pszLiveId Live-stream identifier.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND.
 */
QUORVA_API int QUORVA_AddKeepAlivePullStreamParam(void* lpUserID, const char* pszRequestId,
                                                  const char* pszLiveId);

/**
 * Unregisters a pull request.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] pszRequestId Pull-request identifier.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND, QUORVA_ERR_KEEPALIVE_PARAM_DELETE_FAIL
 * (not registered).
 */
QUORVA_API int QUORVA_DeleteKeepAlivePullStreamParam(void* lpUserID, const char* pszRequestId);

/**
 * Live identifier registered for a pull request, into pszLiveId (QUORVA_TEXT_LEN bytes).
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] pszRequestId Pull-request identifier.
 * @param[out] pszLiveId Receives the live identifier (QUORVA_TEXT_LEN bytes).
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND, QUORVA_ERR_KEEPALIVE_PARAM_FIND_FAIL (not
 * registered).
 */
QUORVA_API int QUORVA_FindKeepAlivePullStreamParam(void* lpUserID, const char* pszRequestId,
                                                   char* pszLiveId);

/**
 * Unregisters every pull request of the login.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND.
 */
QUORVA_API int QUORVA_CleanKeepAlivePullStreamParam(void* lpUserID);

/* ---- Cloud recordings ---- */

/**
 * Fetches the time blocks with recordings of a device channel in a window. Returns a find
 * handle, or NULL. The cloud's query takes the window as whole seconds in a signed 32-bit
 * number: a time past 2038-01-19T03:14:07Z is sent as 2147483647 (and one before 1901 as
 * -2147483648) on every platform; the blocks' times are read as doubles.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] pstFindVideoTimeCond Channel and time window.
 * @param[in] pszSerialNum Serial number of the device.
 * @return The find handle, or NULL on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND, QUORVA_ERR_NULL_POINTER, pass-through.
 */
QUORVA_API void* QUORVA_FindVideoTimeList(void* lpUserID,
                                          const QUORVA_FIND_VIDEO_TIME_COND_S* pstFindVideoTimeCond,
                                          const char* pszSerialNum);

/**
 * Next time block.
 *
 * @param[in] lpFindHandle Find handle from the family's Find function.
 * @param[out] pstVideoTimeBlock Receives the time block.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_FIND_HANDLE_NOT_EXIST, QUORVA_ERR_NO_DATA (drained).
 */
QUORVA_API int QUORVA_FindNextVideoTime(void* lpFindHandle,
                                        QUORVA_VIDEO_TIME_BLOCK_S* pstVideoTimeBlock);

/**
 * Closes a time-block list.
 *
 * @param[in] lpFindHandle Find handle from the family's Find function.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_FIND_HANDLE_NOT_EXIST (handle of another family).
 */
QUORVA_API int QUORVA_FindCloseVideoTimeList(void* lpFindHandle);

/**
 * M3U8 playlist of a recording window into pstVideoInfo (times, expiry, and the text into
 * the caller's pszM3u8 buffer). On failure the three numbers may already be written.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] pstFindVideoTimeCond Channel and time window.
 * @param[in] pszSerialNum Serial number of the device.
 * @param[in,out] pstVideoInfo dwM3u8Size and pszM3u8 set by the caller; receives the
 *     times and the playlist.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND, QUORVA_ERR_VIDEO_INFO_FAIL.
 */
QUORVA_API int QUORVA_GetVideoM3u8Info(void* lpUserID,
                                       const QUORVA_FIND_VIDEO_TIME_COND_S* pstFindVideoTimeCond,
                                       const char* pszSerialNum,
                                       QUORVA_VIDEO_M3U8_INFO_S* pstVideoInfo);

/* ---- Device reachability, tunnel, connection ---- */

/**
 * Reads how a device (by its user name in the account) is reachable into the record
 * pdwCount: addresses, STUN server, per-service ports. The record is never cleared and may
 * be partly written on failure.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] pszDeviceName Device user name.
 * @param[in] dwNatQueryType Query type, passed to the cloud unchanged.
 * @param[in] dwEntrySelect Entry selector, passed to the cloud unchanged.
 * @param[out] pdwCount Receives the NAT information (never cleared).
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND, QUORVA_ERR_HTTP_GET_FAIL,
 * QUORVA_ERR_HTTP_UNAUTHORIZED, pass-through.
 */
QUORVA_API int QUORVA_GetDeviceNatInfo(void* lpUserID, const char* pszDeviceName,
                                       unsigned int dwNatQueryType, unsigned int dwEntrySelect,
                                       QUORVA_DEV_NAT_INFO_S* pdwCount);

/**
 * Sets the tunnel payload for later tunnels (process-wide). No QUORVA_Init needed.
 *
 * @param[in] dwT2UPayload Tunnel payload value.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_T2U_FAIL.
 */
QUORVA_API int QUORVA_SetT2UPayLoad(unsigned int dwT2UPayload);

/**
 * Opens a connection to a device using the record from QUORVA_GetDeviceNatInfo, in mode
 * dwNetworkMode (QUORVA_CONNECT_MODE_*). The address and ports to use go to pstDevInfo; a
 * tunnel that comes up also writes its local ports into pdwCount's adwNatPort HTTP and RTSP
 * entries (0 for a service it could not forward), even when the call then fails. dwReserved
 * is not used; a non-zero dwNoNatProbe skips the NAT-type probe. Returns the DeviceID
 * handle, or NULL; close it with QUORVA_Disconnect.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] pszDeviceName Device user name.
 * @param[in] dwNetworkMode Connection mode, QUORVA_CONNECT_MODE_*.
 * @param[in] dwReserved Not used.
 * @param[in] dwNoNatProbe Non-zero skips the NAT-type probe.
 * @param[in,out] pdwCount NAT information from QUORVA_GetDeviceNatInfo; a tunnel writes
 *     its local ports into it.
 * @param[out] pstDevInfo Receives the address and ports to use.
 * @return The connection handle (DeviceID), or NULL on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND, QUORVA_ERR_CONNECT_FAIL (any failure to
 * connect).
 */
QUORVA_API void* QUORVA_Connect(void* lpUserID, const char* pszDeviceName,
                                unsigned int dwNetworkMode, unsigned int dwReserved,
                                unsigned int dwNoNatProbe, QUORVA_DEV_NAT_INFO_S* pdwCount,
                                QUORVA_CONNECT_INFO_S* pstDevInfo);

/**
 * Closes a connection (a DeviceID), ending its tunnel.
 *
 * @param[in] lpUserID Connection handle (DeviceID) from QUORVA_Connect.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND (handle unknown).
 */
QUORVA_API int QUORVA_Disconnect(void* lpUserID);

/**
 * This client's public address (into pszIPAddr, QUORVA_IP_ADDR_LEN bytes) and port as a
 * STUN server sees it. Learnt once per login; later calls return the cached answer whatever
 * server is named.
 *
 * @param[in] lpUserID Login handle from QUORVA_Login (or a DeviceID from
 *     QUORVA_Connect).
 * @param[in] pszStunIp Address of the STUN server (ignored once the answer is cached).
 * @param[out] pszIPAddr Receives the public address (QUORVA_IP_ADDR_LEN bytes).
 * @param[out] pdwPort Receives the public port.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_NOT_FOUND, QUORVA_ERR_T2U_FAIL.
 */
QUORVA_API int QUORVA_GetNatIP(void* lpUserID, const char* pszStunIp, char* pszIPAddr,
                               unsigned int* pdwPort);

/**
 * This client's NAT type, probed against the NAT service of the cloud whose address is
 * given in lpUserID (a text, not a login handle). A cloud the library does not know gives
 * type 0. No QUORVA_Init needed.
 *
 * @param[in] lpUserID Cloud address (a text, not a login handle).
 * @param[out] pdwNatType Receives the NAT type.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_T2U_FAIL.
 */
QUORVA_API int QUORVA_GetNATType(const char* lpUserID, unsigned int* pdwNatType);

/**
 * Looks a domain name up at the DDNS endpoint pszUrl (used as given); the device's address
 * goes to pszDominIP (QUORVA_TEXT_LEN bytes) and its port to *pudwPort. pszPasswd must not
 * be NULL and is not otherwise used. No QUORVA_Init needed. Buffers are untouched on
 * failure.
 *
 * @param[in] pszUrl DDNS endpoint, used as given.
 * @param[in] pszDominName Domain name to look up.
 * @param[in] pszPasswd Must not be NULL; not otherwise used.
 * @param[out] pszDominIP Receives the device address (QUORVA_TEXT_LEN bytes).
 * @param[out] pudwPort Receives the device port.
 * @return 1 on success, 0 on failure.
 * @par Last error on failure
 * QUORVA_ERR_INVALID_PARAM, QUORVA_ERR_DDNS_FAIL.
 */
QUORVA_API int QUORVA_GetDDNSInfo(const char* pszUrl, const char* pszDominName,
                                  const char* pszPasswd, char* pszDominIP,
                                  unsigned int* pudwPort);

#if defined(_WIN32) && defined(QUORVA_STATIC) && !defined(QUORVA_BUILDING_SDK)
/* The static library's mark (see QUORVA_STATIC above); kept by the compiler though unread. */
extern const char QUORVA_STATIC_requires_libquorvasdk_a;
static const char* const QUORVA_static_library_reference __attribute__((used, unused)) =
    &QUORVA_STATIC_requires_libquorvasdk_a;
#endif

#ifdef __cplusplus
}
#endif

#endif /* QUORVA_SDK_H */
