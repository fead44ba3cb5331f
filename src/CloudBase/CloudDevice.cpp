#include "CloudDevice.h"

#include <cstddef>

#include "log.h"

#define LOG_LAYER "CloudBase"

namespace ns_Zantor {

uint32_t CCloudDevice::CEntries::pushText(std::string_view str) {
    const auto dwOff = static_cast<uint32_t>(m_strPool.size());
    m_strPool.append(str);
    return dwOff;
}

void CCloudDevice::CEntries::append(std::string_view strReg, std::string_view strSn, std::string_view strUser) {
    CSlot slot{};
    slot.dwRegOff = pushText(strReg);
    slot.dwRegLen = static_cast<uint32_t>(strReg.size());
    slot.dwSnOff = pushText(strSn);
    slot.dwSnLen = static_cast<uint32_t>(strSn.size());
    slot.dwUserOff = pushText(strUser);
    slot.dwUserLen = static_cast<uint32_t>(strUser.size());
    m_vecSlots.push_back(slot);
}

size_t CCloudDevice::CEntries::find(std::string_view strUser) const {
    size_t i = 0;
    while (i < m_vecSlots.size() && text(m_vecSlots[i].dwUserOff, m_vecSlots[i].dwUserLen) != strUser) ++i;
    return i;
}

int CCloudDevice::refreshCloudDevice(CEntries& fresh) {
    // Built aside: should memory have run out on the way, the cache kept the previous list whole.
    CWriteLockGuard guard(m_lock);
    m_entries.m_vecSlots.swap(fresh.m_vecSlots);
    m_entries.m_strPool.swap(fresh.m_strPool);
    return 0;
}

int CCloudDevice::addCloudDevice(const CCloudDeviceEntry& entry) {
    CWriteLockGuard guard(m_lock);
    if (m_entries.find(entry.strDevUserName) < m_entries.m_vecSlots.size()) {
        QLOG(LOG_LEVEL_ERR, "Cloud device is exist device : %s", entry.strDevUserName.c_str());
        return 0;
    }
    m_entries.append(entry.strRegisterCode, entry.strDevSN, entry.strDevUserName);
    return 0;
}

int CCloudDevice::deleteCloudDevice(const std::string& strDevUserName) {
    CWriteLockGuard guard(m_lock);
    auto& vecSlots = m_entries.m_vecSlots;
    const size_t i = m_entries.find(strDevUserName);
    if (i == vecSlots.size()) {
        QLOG(LOG_LEVEL_ERR, "Cloud device is not exist device : %s", strDevUserName.c_str());
        return 1;
    }
    vecSlots.erase(vecSlots.begin() + static_cast<std::ptrdiff_t>(i));
    if (vecSlots.empty()) m_entries.m_strPool.clear();  // the texts of removed entries stay until then or a rebuild
    return 0;
}

int CCloudDevice::findCloudDevice(const std::string& strDevUserName, CCloudDeviceEntry& entry) {
    CReadLockGuard guard(m_lock);
    const size_t i = m_entries.find(strDevUserName);
    if (i == m_entries.m_vecSlots.size()) {
        QLOG(LOG_LEVEL_ERR, "Cloud device is not exist device : %s", strDevUserName.c_str());
        return 1;
    }
    const CEntries::CSlot& slot = m_entries.m_vecSlots[i];
    entry.strRegisterCode = m_entries.text(slot.dwRegOff, slot.dwRegLen);
    entry.strDevSN = m_entries.text(slot.dwSnOff, slot.dwSnLen);
    entry.strDevUserName = m_entries.text(slot.dwUserOff, slot.dwUserLen);
    return 0;
}

}  // namespace ns_Zantor
