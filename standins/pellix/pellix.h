/*
 * pellix: STUN client (stand-in for the closed STUN library).
 *
 * Both calls send an RFC 5389 Binding Request over UDP/IPv4 to the given server and
 * return the transport address the server saw (XOR-MAPPED-ADDRESS, or MAPPED-ADDRESS
 * from RFC 3489 servers). Requests are retransmitted at growing intervals; a call gives
 * up after about 2.5 seconds. Responses that are malformed, come from another address,
 * carry another transaction ID or another message type are ignored (a call that got only
 * such answers from the server, or only refusals, says so in its result).
 *
 * Arguments:
 *   pszLocalIP     local IPv4 address to bind, "0.0.0.0" (or NULL / "") for any
 *   usLocalPort    local UDP port to bind, 0 for any
 *   pszStunServer  server IPv4 address or host name
 *   usStunPort     server UDP port, not 0
 *   pszPublicIP    receives the mapped address as dotted text; at most 15 characters and
 *                  the NUL are written, so a buffer of PELLIX_ADDR_TEXT_LEN (32) bytes
 *                  always suffices
 *   pdwPublicPort  receives the mapped port
 *
 * Result: PELLIX_OK (0) with both outputs written, or one of the PELLIX_ERR_ codes with
 * the outputs untouched. The calls keep no state and may run in parallel.
 */
#ifndef PELLIX_H
#define PELLIX_H

/* Windows: PELLIX_STATIC (code linking the static library, or either form: the import
 * library's stubs take plain calls too) declares the functions without dllimport. */
#if defined(_WIN32)
#  if defined(PELLIX_BUILDING)
#    define PELLIX_API __declspec(dllexport)
#  elif defined(PELLIX_STATIC)
#    define PELLIX_API
#  else
#    define PELLIX_API __declspec(dllimport)
#  endif
#else
#  define PELLIX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define PELLIX_ADDR_TEXT_LEN 32

#define PELLIX_OK 0
#define PELLIX_ERR_PARAM 1     /* null pointer, bad local address, server port 0 */
#define PELLIX_ERR_RESOLVE 2   /* server name does not resolve to an IPv4 address */
#define PELLIX_ERR_SOCKET 3    /* local socket could not be created, bound or used */
#define PELLIX_ERR_TIMEOUT 4   /* nothing came back before giving up */
#define PELLIX_ERR_REJECTED 5  /* the server answered with a Binding Error Response */
#define PELLIX_ERR_REFUSED 6   /* the requests were refused (ICMP port unreachable) and none answered */
#define PELLIX_ERR_BAD_REPLY 7 /* datagrams came from the server, none a Binding Success Response to
                                  the request */

PELLIX_API int StunSendStunPackage(const char* pszLocalIP, unsigned short usLocalPort,
                                   const char* pszStunServer, unsigned short usStunPort,
                                   char* pszPublicIP, unsigned int* pdwPublicPort);

/* Newer exchange; same arguments and results. */
PELLIX_API int StunSendStunPackageV1(const char* pszLocalIP, unsigned short usLocalPort,
                                     const char* pszStunServer, unsigned short usStunPort,
                                     char* pszPublicIP, unsigned int* pdwPublicPort);

#ifdef __cplusplus
}
#endif

#endif /* PELLIX_H */
