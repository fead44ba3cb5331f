// The floor the SDK is measured against: bare libcurl + cJSON with the options of the SDK's
// authenticated GET and the same copy of a reply into host records.
#ifndef QUORVA_BENCH_BARE_FLOOR_H
#define QUORVA_BENCH_BARE_FLOOR_H

#include <string>
#include <vector>

#include "QuorvaSDK.h"

namespace qbench {

// One GET of a device list into records, then drained into `out` one by one (as FindNext
// would). Returns the number of records, or -1.
int BareDeviceList(const std::string& strUrl, const char* pszUserPwd, QUORVA_CLOUD_DEV_INFO_S& out);

// One GET of a device's NAT information into the record. 0 or -1.
int BareNatInfo(const std::string& strUrl, const char* pszUserPwd, QUORVA_DEV_NAT_INFO_S& out);

}  // namespace qbench

#endif
