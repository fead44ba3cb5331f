// Allocation-failure injection of the torture build (-DQUORVA_TORTURE=ON): every allocation
// the library makes (tracked creations, operator new, cJSON's allocator) is counted, and the
// one numbered QUORVA_TORTURE_FAIL_AT in the environment fails. scripts/torture.sh drives it.
#ifndef QUORVA_TORTURE_H
#define QUORVA_TORTURE_H

namespace ns_Zantor {

#ifdef QUORVA_TORTURE
// Counts one allocation; true when it is the one to fail.
bool TortureFailNow();
#else
inline bool TortureFailNow() { return false; }
#endif

}  // namespace ns_Zantor

#endif
