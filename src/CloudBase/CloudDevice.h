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

struct CCloudDeviceEntry {
    std::string strRegisterCode;
    std::string strDevSN;
    std::string strDevUserName;
};

class CCloudDevice {
public:
    // Entries in insertion order, their texts in one pool, so a list of n devices is two
    // growing blocks rather than three strings and a node per device. A device list's entries
    // are built aside as the list is read and replace the cache whole (refreshCloudDevice).
    class CEntries {
    public:
        void reserve(size_t nEntries) { m_vecSlots.reserve(nEntries); }
        void append(std::string_view strReg, std::string_view strSn, std::string_view strUser);

    private:
        friend class CCloudDevice;
        // Where an entry's three texts sit in the pool.
        struct CSlot {
            uint32_t dwRegOff, dwRegLen;
            uint32_t dwSnOff, dwSnLen;
            uint32_t dwUserOff, dwUserLen;
        };
        std::string_view text(uint32_t dwOff, uint32_t dwLen) const { return {m_strPool.data() + dwOff, dwLen}; }
        // Index of the first entry of that user name, or the number of entries.
        size_t find(std::string_view strUser) const;
        uint32_t pushText(std::string_view str);

        std::vector<CSlot> m_vecSlots;
        std::string m_strPool;
    };

    // Replaces every entry by those of a device list (register codes empty), taken from
    // fresh. Returns 0.
    int refreshCloudDevice(CEntries& fresh);
    // Appends unless the user name is known (then logs and keeps the old entry). Returns 0.
    int addCloudDevice(const CCloudDeviceEntry& entry);
    // 0 when the first entry of that user name was removed, 1 (logged) when there was none.
    int deleteCloudDevice(const std::string& strDevUserName);
    // 0 and a copy of the first entry of that user name, or 1 (logged).
    int findCloudDevice(const std::string& strDevUserName, CCloudDeviceEntry& entry);

private:
    CRWLock m_lock;
    CEntries m_entries;
};

}  // namespace ns_Zantor

#endif
