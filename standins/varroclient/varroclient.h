/*
 * varroclient: tunnel client (stand-in for the closed tunnel library, part two).
 *
 * A client is created from a parameter block, told where to report, and asked to
 * connect to a device through a tunnel. The outcome of every connect attempt is reported
 * once through the connected callback, on a thread of the library, with the peer
 * identifier on success and an empty text on failure. The peer is in the client's table
 * of connected peers before the callback runs; the table only grows while the client
 * lives, so it may be read from inside the callback or after it.
 *
 * Varro_DeleteClient ends the client, its tunnel with all forwarded ports and pending
 * attempts; once it returns no callback of that client runs any more (a callback already
 * running is waited for). Every call may be made from any thread.
 */
#ifndef VARROCLIENT_H
#define VARROCLIENT_H

#include "varro.h"

/* Windows: VARROCLIENT_STATIC (code linking the static library, or either form: the import
 * library's stubs take plain calls too) declares the functions without dllimport. */
#if defined(_WIN32)
#  if defined(VARROCLIENT_BUILDING)
#    define VARROCLIENT_API __declspec(dllexport)
#  elif defined(VARROCLIENT_STATIC)
#    define VARROCLIENT_API
#  else
#    define VARROCLIENT_API __declspec(dllimport)
#  endif
#else
#  define VARROCLIENT_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define VARRO_TEXT_LEN 64
#define VARRO_MAX_PEER 16

/* Parameter block of Varro_CreateClientV4: six NUL-terminated texts. */
typedef struct QUORVA_T2U_CLIENT_PARAM_S {
    char szUserName[VARRO_TEXT_LEN];    /* cloud account user name */
    char szPassword[VARRO_TEXT_LEN];    /* cloud account password as stored by the login */
    char szCloudAddr[VARRO_TEXT_LEN];   /* cloud address */
    char szDeviceName[VARRO_TEXT_LEN];  /* the device's user name in the account */
    char szDeviceSN[VARRO_TEXT_LEN];    /* the device's serial number */
    char szStunIP[VARRO_TEXT_LEN];      /* STUN server serving the device */
} QUORVA_T2U_CLIENT_PARAM_S;

typedef struct VARRO_PEER_S {
    char szPeerID[VARRO_TEXT_LEN];      /* identifier passed to the connected callback */
} VARRO_PEER_S;

/* Client object. Read-only for the caller. */
typedef struct VARRO_CLIENT_S {
    VARRO_TUNNEL_S* pstTunnel;          /* first argument of Varro_AddT2URule */
    int iPeerNum;                       /* valid entries of astPeer */
    VARRO_PEER_S astPeer[VARRO_MAX_PEER];
    void* pvPrivate;                    /* the library's own state */
} VARRO_CLIENT_S;

/* Connected callback: pvContext as given to Varro_SetClientTunnelConnectedCallBack,
 * pszPeerID the connected peer or "" when the attempt failed. The result is ignored. */
typedef int (*VARRO_TUNNEL_CONNECTED_CB)(void* pvContext, const char* pszPeerID);

/* New client, or NULL (NULL block or out of resources). Each text is read up to its
 * NUL or its 64th byte. */
VARROCLIENT_API VARRO_CLIENT_S* Varro_CreateClientV4(const QUORVA_T2U_CLIENT_PARAM_S* pstParam);

/* Sets the callback for later reports (NULL: attempts end unreported). 0 or -1 (bad
 * client). */
VARROCLIENT_API int Varro_SetClientTunnelConnectedCallBack(VARRO_CLIENT_S* pstClient, void* pvContext,
                                                           VARRO_TUNNEL_CONNECTED_CB pfnCallBack);

/* Starts a connect attempt to the device pszDeviceSN. iNetMode: 0 any, 1 hole punching,
 * 2 relay. pszVersion: "0.0". Returns 0 when the attempt was started, -1 on a bad client
 * or argument (a bad argument still gets its failure report, a bad client none). May
 * report before returning. */
VARROCLIENT_API int Varro_ClientTryConnectDeviceViaTennelV6(VARRO_CLIENT_S* pstClient, const char* pszDeviceSN,
                                                            int iNetMode, const char* pszVersion);

/* Older variant that names the STUN server serving the device. */
VARROCLIENT_API int Varro_ClientTryConnectDeviceViaTennelV5(VARRO_CLIENT_S* pstClient, const char* pszDeviceSN,
                                                            int iNetMode, const char* pszStunIP,
                                                            const char* pszVersion);

/* Ends the client (see above). 0, or -1 for NULL or a handle that is not a live client. */
VARROCLIENT_API int Varro_DeleteClient(VARRO_CLIENT_S* pstClient);

#ifdef __cplusplus
}
#endif

#endif /* VARROCLIENT_H */
