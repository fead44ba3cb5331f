// The login's device cache: device user name -> serial number (and the register code for
// devices added in this login). Renaming and unbinding look serial numbers up here.
#ifndef QUORVA_CLOUD_DEVICE_H
#define QUORVA_CLOUD_DEVICE_H

#include <list>
#include <string>

#include "common_def.h"

namespace ns_Zantor {

class CCloudDevQryList;

struct CCloudDeviceEntry {
    std::string strRegisterCode;
    std::string strDevSN;
    std::string strDevUserName;
};

class CCloudDevice {
public:
    // Replaces every entry by the list's records (register codes empty). Returns 0.
    int refreshCloudDevice(const CCloudDevQryList& list);
    // Appends unless the user name is known (then logs and keeps the old entry). Returns 0.
    int addCloudDevice(const CCloudDeviceEntry& entry);
    // 0 when the first entry of that user name was removed, 1 (logged) when there was none.
    int deleteCloudDevice(const std::string& strDevUserName);
    // 0 and a copy of the first entry of that user name, or 1 (logged).
    int findCloudDevice(const std::string& strDevUserName, CCloudDeviceEntry& entry);

private:
    CRWLock m_lock;
    std::list<CCloudDeviceEntry> m_lstEntries;
};

}  // namespace ns_Zantor

#endif
