/*
 * Caches devices by user name as an ordered list of slots, whose offsets and lengths point into
 * one shared text pool. The public methods take m_lock themselves, for writing when they change
 * the cache and for reading when they look up. The helpers ending in Locked take no lock and rely
 * on the caller holding it, or on the object being private to one thread. A refresh replaces slots
 * and pool together, because neither is valid with the other's old content.
 */
#include "CloudDevice.h"

#include <cstring>

#include "QueryList.h"
#include "log.h"

#define LOG_LAYER "CloudBase"

namespace ns_Zantor {

// The size before the append is where the new text begins: with "AB12" in the pool, pushing "cam"
// returns 4. Offsets stay valid when the pool reallocates, which pointers would not.
uint32_t CCloudDevice::pushText(std::string_view str) {
    const auto dwOff = static_cast<uint32_t>(m_strPool.size());
    m_strPool.append(str);
    return dwOff;
}

// The slot is stored last, so an append that throws leaves no slot pointing at missing text. On an
// empty pool, an empty code with "SN1" and "cam" gives offset and length pairs (0,0), (0,3) and
// (3,3).
void CCloudDevice::appendLocked(std::string_view strReg, std::string_view strSn, std::string_view strUser) {
    CSlot slot{};
    slot.dwRegOff = pushText(strReg);
    slot.dwRegLen = static_cast<uint32_t>(strReg.size());
    slot.dwSnOff = pushText(strSn);
    slot.dwSnLen = static_cast<uint32_t>(strSn.size());
    slot.dwUserOff = pushText(strUser);
    slot.dwUserLen = static_cast<uint32_t>(strUser.size());
    m_vecSlots.push_back(slot);
}

// A linear search in insertion order, so the earliest match wins. The slot count means not found,
// and callers must compare before indexing.
size_t CCloudDevice::findLocked(std::string_view strUser) const {
    size_t i = 0;
    while (i < m_vecSlots.size() && text(m_vecSlots[i].dwUserOff, m_vecSlots[i].dwUserLen) != strUser) ++i;
    return i;
}

int CCloudDevice::refreshCloudDevice(const CCloudDevQryList& list) {
    // Built aside first: should memory run out, the cache keeps the previous list whole.
    const auto& records = list.m_vecEntries;
    size_t nText = 0;
    // The first pass adds up the text lengths so the pool can be reserved once. strnlen stops at
    // the field size, so a field filled to the end without a terminator is not overrun.
    for (const auto& rec : records)
        nText += strnlen(rec.szDevSN, sizeof(rec.szDevSN)) + strnlen(rec.szDevUserName, sizeof(rec.szDevUserName));
    CCloudDevice fresh;
    fresh.m_vecSlots.reserve(records.size());
    fresh.m_strPool.reserve(nText);
    for (const auto& rec : records) {
        fresh.appendLocked({}, {rec.szDevSN, strnlen(rec.szDevSN, sizeof(rec.szDevSN))},
                           {rec.szDevUserName, strnlen(rec.szDevUserName, sizeof(rec.szDevUserName))});
    }
    // The lock covers just the two swaps, not the copying. guard is destroyed before fresh, so the
    // old storage is freed after the lock is gone.
    CWriteLockGuard guard(m_lock);
    m_vecSlots.swap(fresh.m_vecSlots);
    m_strPool.swap(fresh.m_strPool);
    return 0;
}

int CCloudDevice::addCloudDevice(const CCloudDeviceEntry& entry) {
    CWriteLockGuard guard(m_lock);
    // Search and append share one write lock, so two threads cannot both find the name absent and
    // add it twice.
    if (findLocked(entry.strDevUserName) < m_vecSlots.size()) {
        QLOG(LOG_LEVEL_ERR, "Cloud device is exist device : %s", entry.strDevUserName.c_str());
        return 0;
    }
    appendLocked(entry.strRegisterCode, entry.strDevSN, entry.strDevUserName);
    return 0;
}

int CCloudDevice::deleteCloudDevice(const std::string& strDevUserName) {
    CWriteLockGuard guard(m_lock);
    const size_t i = findLocked(strDevUserName);
    if (i == m_vecSlots.size()) {
        QLOG(LOG_LEVEL_ERR, "Cloud device is not exist device : %s", strDevUserName.c_str());
        return 1;
    }
    // Removing the slot leaves its text in the pool, so the offsets of the remaining slots stay
    // correct without being rewritten.
    m_vecSlots.erase(m_vecSlots.begin() + static_cast<std::ptrdiff_t>(i));
    if (m_vecSlots.empty()) m_strPool.clear();  // the texts of removed entries stay until then or a rebuild
    return 0;
}

int CCloudDevice::findCloudDevice(const std::string& strDevUserName, CCloudDeviceEntry& entry) {
    CReadLockGuard guard(m_lock);
    const size_t i = findLocked(strDevUserName);
    if (i == m_vecSlots.size()) {
        QLOG(LOG_LEVEL_ERR, "Cloud device is not exist device : %s", strDevUserName.c_str());
        return 1;
    }
    const CSlot& slot = m_vecSlots[i];
    // The texts are copied into the caller's strings while the read lock is held. A view into the
    // pool could dangle after the next change.
    entry.strRegisterCode = text(slot.dwRegOff, slot.dwRegLen);
    entry.strDevSN = text(slot.dwSnOff, slot.dwSnLen);
    entry.strDevUserName = text(slot.dwUserOff, slot.dwUserLen);
    return 0;
}

}  // namespace ns_Zantor
