// The login's device cache: device user name -> serial number (and the register code for
// devices added in this login). Renaming and unbinding look serial numbers up here.
#ifndef QUORVA_CLOUD_DEVICE_H
#define QUORVA_CLOUD_DEVICE_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rwlock.h"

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
    // Where an entry's three texts sit in the pool.
    struct CSlot {
        uint32_t dwRegOff, dwRegLen;
        uint32_t dwSnOff, dwSnLen;
        uint32_t dwUserOff, dwUserLen;
    };
    std::string_view text(uint32_t dwOff, uint32_t dwLen) const { return {m_strPool.data() + dwOff, dwLen}; }
    // Index of the first entry of that user name, or the number of entries.
    size_t findLocked(std::string_view strUser) const;
    void appendLocked(std::string_view strReg, std::string_view strSn, std::string_view strUser);
    uint32_t pushText(std::string_view str);

    CRWLock m_lock;
    // Entries in insertion order; their texts in one pool, so a rebuild of n devices is two
    // allocations rather than three strings and a node per device.
    std::vector<CSlot> m_vecSlots;
    std::string m_strPool;
};

}  // namespace ns_Zantor

#endif
