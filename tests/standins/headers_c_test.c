/* The stand-ins' headers must compile as plain C; the layout seen from C is compared
 * with the C++ one by the tests. */
#include <stddef.h>

#include "pellix.h"
#include "varro.h"
#include "varro_sim.h"
#include "varroclient.h"

size_t standinClientSizeFromC(void);
size_t standinClientPeerOffsetFromC(void);
size_t standinParamSizeFromC(void);

size_t standinClientSizeFromC(void) { return sizeof(VARRO_CLIENT_S); }
size_t standinClientPeerOffsetFromC(void) { return offsetof(VARRO_CLIENT_S, astPeer); }
size_t standinParamSizeFromC(void) { return sizeof(QUORVA_T2U_CLIENT_PARAM_S); }
