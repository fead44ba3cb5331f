/* The stand-ins' headers must compile as plain C; the layout seen from C is compared
 * with the C++ one by the tests. */
#include <stddef.h>

#include "pellix.h"
#include "varro.h"
#include "varro_sim.h"
#include "varroclient.h"

size_t platformClientSizeFromC(void);
size_t platformClientPeerOffsetFromC(void);
size_t platformParamSizeFromC(void);

size_t platformClientSizeFromC(void) { return sizeof(VARRO_CLIENT_S); }
size_t platformClientPeerOffsetFromC(void) { return offsetof(VARRO_CLIENT_S, astPeer); }
size_t platformParamSizeFromC(void) { return sizeof(QUORVA_T2U_CLIENT_PARAM_S); }
