/*
 * varro: tunnel core (stand-in for the closed tunnel library, part one).
 *
 * A tunnel belongs to a client object of varroclient.h; the client exposes its handle
 * (pstTunnel). Once a peer is connected on a tunnel, Varro_AddT2URule forwards a local
 * TCP port to one of the peer's services. Listeners bind the loopback address only.
 *
 * Every call may be made from any thread. Texts are NUL-terminated; a NULL text is
 * refused where the call needs it.
 */
#ifndef VARRO_H
#define VARRO_H

/* Windows: VARRO_STATIC (code linking the static library, or either form: the import
 * library's stubs take plain calls too) declares the functions without dllimport. */
#if defined(_WIN32)
#  if defined(VARRO_BUILDING)
#    define VARRO_API __declspec(dllexport)
#  elif defined(VARRO_STATIC)
#    define VARRO_API
#  else
#    define VARRO_API __declspec(dllimport)
#  endif
#else
#  define VARRO_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque tunnel; reached through VARRO_CLIENT_S.pstTunnel. */
typedef struct VARRO_TUNNEL_S VARRO_TUNNEL_S;

/* Log hook: level 1 error .. 4 debug, one line of text without a line end. Called on
 * whichever thread logs, never while the library holds one of its locks. */
typedef void (*VARRO_LOG_FUNC)(int iLevel, const char* pszText);

/* Results of Varro_AddT2URule. */
#define VARRO_RULE_OK 0
#define VARRO_RULE_GIVE_UP (-2)      /* bad arguments, unknown peer or rule: do not retry */
#define VARRO_RULE_PORT_BUSY (-1)    /* the local port cannot be used: try another one */

/* NAT types (RFC 3489's classes, measured by RFC 5780's behaviour discovery). */
#define VARRO_NAT_TYPE_UNKNOWN (-1)        /* the probe failed: the server does not resolve, does
                                              not listen (refused), rejects the requests or offers
                                              no behaviour discovery (no OTHER-ADDRESS) */
#define VARRO_NAT_TYPE_NONE 0              /* not classified (no probe answers it) */
#define VARRO_NAT_TYPE_INCONCLUSIVE 1      /* the server answered, its other address or a
                                              repeated request did not */
#define VARRO_NAT_TYPE_OPEN 2              /* no NAT, no filtering */
#define VARRO_NAT_TYPE_BLOCKED 3           /* no answer at all: UDP to the server is blocked (or
                                              the server is down) */
#define VARRO_NAT_TYPE_FULL_CONE 4         /* endpoint-independent mapping and filtering */
#define VARRO_NAT_TYPE_RESTRICTED 5        /* endpoint-independent mapping, address-dependent
                                              filtering (also a firewall without NAT that filters so) */
#define VARRO_NAT_TYPE_PORT_RESTRICTED 6   /* endpoint-independent mapping, address- and
                                              port-dependent filtering */
#define VARRO_NAT_TYPE_SYMMETRIC 7         /* the mapping depends on the destination */

/* Payload size for later tunnels. 0 accepted, other refused. */
VARRO_API int Varro_SetT2U_PayLoad(unsigned int dwPayload);

/* Installs the log hook (NULL removes it). Process-wide, replaces the previous one. */
VARRO_API void Varro_SetLogFunc(VARRO_LOG_FUNC pfnLog);

/* Forwards 127.0.0.1:usLocalPort to the service named by pszRuleName ("HttpPort" or
 * "RTSPPort") of the connected peer pszPeerID. iReserved must be 0; pszLocalAddr is the
 * address text asked for ("0.0.0.0"), the listener is bound to loopback whatever it says.
 * Returns VARRO_RULE_OK, VARRO_RULE_GIVE_UP, or another value meaning "try the next
 * port". The forwarding ends when the tunnel's client is deleted. */
VARRO_API int Varro_AddT2URule(VARRO_TUNNEL_S* pstTunnel, const char* pszPeerID, int iReserved,
                               const char* pszRuleName, const char* pszLocalAddr, unsigned short usLocalPort);

/* NAT type of this host as seen by the probe server, pszServer "host" or "host:port" (an
 * IPv4 address or host name): a STUN server offering RFC 5780's NAT behaviour discovery
 * (OTHER-ADDRESS, CHANGE-REQUEST). Varro_ProbeForNATType asks port 4000 when none is given,
 * Varro_ProbeForNATTypeV1 port 3478 (the ports of the two STUN exchanges). A VARRO_NAT_TYPE_
 * value. Blocks while probing: about 0.1 s on a quiet link, at most about 6 s (four tests of
 * at most 1.5 s each). */
VARRO_API int Varro_ProbeForNATType(const char* pszServer);
VARRO_API int Varro_ProbeForNATTypeV1(const char* pszServer);

/* Tells the library the NAT type to use for later tunnels. 0 accepted. */
VARRO_API int Varro_SetNATType(int iNatType);

#ifdef __cplusplus
}
#endif

#endif /* VARRO_H */
