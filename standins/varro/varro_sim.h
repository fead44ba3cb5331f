/*
 * Simulation controls of the tunnel stand-in (libvarro). Not part of the tunnel library's
 * interface: tests and demos use these to script what the library answers and to read
 * back what it was asked. All calls are thread-safe.
 *
 * Defaults (also after VarroSim_Reset): no devices; every connect attempt answers
 * "connected" at once (a registered device) on a library thread; rules really forward;
 * both NAT probes measure (varro.h), or answer the number in the environment variable
 * VARRO_SIM_NAT_TYPE (read again by VarroSim_Reset) when it names a type; payload and
 * NAT-type setting answer 0; clients are created.
 */
#ifndef VARRO_SIM_H
#define VARRO_SIM_H

#include "varro.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Outcome of a connect attempt. */
#define VARRO_SIM_CONNECTED 0      /* callback with the peer identifier (unknown device: failure) */
#define VARRO_SIM_FAILED 1         /* callback with "" */
#define VARRO_SIM_NO_ANSWER 2      /* no callback, ever */
#define VARRO_SIM_ANSWER_BEFORE 3  /* the callback, on a library thread, has finished before the
                                      connect call returns; peer identifier or "" as for CONNECTED */
#define VARRO_SIM_UNKNOWN_PEER 4   /* callback naming a peer that the client's table does not list
                                      (the device's identifier, or "unlisted-peer") */

/* Connect variants. */
#define VARRO_SIM_V5 5
#define VARRO_SIM_V6 6

/* NAT-type probes. */
#define VARRO_SIM_PROBE 0          /* Varro_ProbeForNATType */
#define VARRO_SIM_PROBE_V1 1       /* Varro_ProbeForNATTypeV1 */
/* Default answer of a probe: measure (VarroSim_SetProbeDefault). */
#define VARRO_SIM_PROBE_MEASURE (-1000)

/* Forgets all devices, scripts and recorded calls, removes the log hook and closes the
 * forwarded ports (and their connections) of every client still alive. Clients stay
 * valid handles until Varro_DeleteClient. */
VARRO_API void VarroSim_Reset(void);

/* Registers (or replaces) the device pszDeviceSN, connected under the peer identifier
 * pszPeerID (at most 63 characters), with its HTTP and RTSP services at host:port
 * (host: IPv4/IPv6 address text or name). 0, or -1 for a NULL / empty / too long text. */
VARRO_API int VarroSim_AddDevice(const char* pszDeviceSN, const char* pszPeerID, const char* pszHttpHost,
                                 unsigned short usHttpPort, const char* pszRtspHost, unsigned short usRtspPort);

/* Outcome of later attempts of variant iVariant (VARRO_SIM_V5 / VARRO_SIM_V6) with network
 * mode iNetMode (0, 1, 2; -1 for all three). dwDelayMs: wait before the callback (an
 * attempt still waiting when its client is deleted is dropped). 0, or -1 for bad values. */
VARRO_API int VarroSim_SetConnectOutcome(int iVariant, int iNetMode, int iOutcome, unsigned int dwDelayMs);

/* Script for Varro_AddT2URule with rule pszRuleName ("HttpPort", "RTSPPort"): the next
 * iTimes calls that reach the port (valid tunnel, peer and rule) return iResult without
 * listening, later calls behave normally; iTimes <= 0: every call. iResult 0 means "behave
 * normally". 0, or -1 for a NULL name. */
VARRO_API int VarroSim_SetRuleResult(const char* pszRuleName, int iResult, int iTimes);

/* Queues iResult as the next answer of probe iProbe (VARRO_SIM_PROBE / _V1); answers are
 * used in order, then the default. Scripted answers send nothing. 0, or -1 for a bad probe. */
VARRO_API int VarroSim_PushProbeResult(int iProbe, int iResult);
/* Answer of probe iProbe once its queue is empty; VARRO_SIM_PROBE_MEASURE measures again.
 * 0, or -1 for a bad probe. */
VARRO_API int VarroSim_SetProbeDefault(int iProbe, int iResult);

/* Results of Varro_SetT2U_PayLoad and Varro_SetNATType. */
VARRO_API void VarroSim_SetPayLoadResult(int iResult);
VARRO_API void VarroSim_SetNATTypeResult(int iResult);

/* Non-zero: Varro_CreateClientV4 returns NULL. */
VARRO_API void VarroSim_SetCreateClientFail(int bFail);

/* Calls received since the last reset, in order, as texts such as
 *   Varro_AddT2URule(peer-1,0,HttpPort,0.0.0.0,26001)
 * Handles are left out; texts are written as they came, NULL as "(null)"; function
 * pointers as "set" or "null". */
VARRO_API int VarroSim_GetCallCount(void);
/* The i-th call (from 0), or NULL. The text stays valid until VarroSim_Reset or
 * VarroSim_ClearCalls. */
VARRO_API const char* VarroSim_GetCall(int i);
/* Copies the i-th call into pszBuf (cut to dwSize - 1, always terminated). Length of the
 * whole text, or -1 when there is no such call or no buffer. */
VARRO_API int VarroSim_CopyCall(int i, char* pszBuf, unsigned int dwSize);
VARRO_API void VarroSim_ClearCalls(void);

/* Non-zero: Varro_DeleteClient, once it has recorded its call, waits until the hold is
 * lifted (VarroSim_HoldDelete(0) or VarroSim_Reset) before it closes anything. */
VARRO_API void VarroSim_HoldDelete(int bHold);

/* Peer service: where the library learns its peers, as a real tunnel library learns them
 * from its service. With a service set, every connect attempt first asks
 * GET <url>/_sim/tunnel/peers?sn=<device> (the simulated cloud quorva-cloudsim answers it)
 * and takes the device's HTTP and RTSP services and its outcome per variant and network mode
 * from the answer, in place of VarroSim_AddDevice and VarroSim_SetConnectOutcome for that
 * device; a device the service does not name is unknown. pszUrl "http://host:port", or
 * NULL / "" for none. The default (also after VarroSim_Reset) is the environment variable
 * VARRO_SIM_SERVICE. 0, or -1 for a malformed address. */
VARRO_API int VarroSim_UseService(const char* pszUrl);

/* Clients created and not yet deleted. */
VARRO_API int VarroSim_GetClientCount(void);

#ifdef __cplusplus
}
#endif

#endif /* VARRO_SIM_H */
