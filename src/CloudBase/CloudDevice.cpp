#include "CloudDevice.h"

#include <algorithm>

#include "QueryList.h"
#include "log.h"

#define LOG_LAYER "CloudBase"

namespace ns_Zantor {

int CCloudDevice::refreshCloudDevice(const CCloudDevQryList& list) {
    // Built aside first: should memory run out, the cache keeps the previous list whole.
    std::list<CCloudDeviceEntry> lstEntries;
    for (const auto& rec : list.m_lstEntries) lstEntries.push_back({"", rec.szDevSN, rec.szDevUserName});
    CWriteLockGuard guard(m_lock);
    m_lstEntries.swap(lstEntries);
    return 0;
}

int CCloudDevice::addCloudDevice(const CCloudDeviceEntry& entry) {
    CWriteLockGuard guard(m_lock);
    auto it = std::find_if(m_lstEntries.begin(), m_lstEntries.end(),
                           [&](const CCloudDeviceEntry& e) { return e.strDevUserName == entry.strDevUserName; });
    if (it != m_lstEntries.end()) {
        QLOG(LOG_LEVEL_ERR, "Cloud device is exist device : %s", it->strDevUserName.c_str());
        return 0;
    }
    m_lstEntries.push_back(entry);
    return 0;
}

int CCloudDevice::deleteCloudDevice(const std::string& strDevUserName) {
    CWriteLockGuard guard(m_lock);
    auto it = std::find_if(m_lstEntries.begin(), m_lstEntries.end(),
                           [&](const CCloudDeviceEntry& e) { return e.strDevUserName == strDevUserName; });
    if (it == m_lstEntries.end()) {
        QLOG(LOG_LEVEL_ERR, "Cloud device is not exist device : %s", strDevUserName.c_str());
        return 1;
    }
    m_lstEntries.erase(it);
    return 0;
}

int CCloudDevice::findCloudDevice(const std::string& strDevUserName, CCloudDeviceEntry& entry) {
    CReadLockGuard guard(m_lock);
    auto it = std::find_if(m_lstEntries.begin(), m_lstEntries.end(),
                           [&](const CCloudDeviceEntry& e) { return e.strDevUserName == strDevUserName; });
    if (it == m_lstEntries.end()) {
        QLOG(LOG_LEVEL_ERR, "Cloud device is not exist device : %s", strDevUserName.c_str());
        return 1;
    }
    entry = *it;
    return 0;
}

}  // namespace ns_Zantor
