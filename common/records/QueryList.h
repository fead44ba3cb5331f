// Result lists behind find handles: filled once by a Find call, drained front first by
// FindNext, destroyed by FindClose (or with the login / at cleanup).
#ifndef QUORVA_QUERY_LIST_H
#define QUORVA_QUERY_LIST_H

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "QuorvaSDK.h"

namespace ns_Zantor {

class CBaseQuery {
public:
    virtual ~CBaseQuery() = default;
};

// Entries in one vector, filled before the handle is registered and then only read; FindNext
// moves a cursor under the list's own lock, so lists never contend with each other.
template <class TEntry>
class CQueryList : public CBaseQuery {
public:
    using Entry = TEntry;

    // Hands the oldest remaining entry to fn; false when the list is drained.
    template <class Fn>
    bool takeNext(Fn&& fn) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_nNext >= m_vecEntries.size()) return false;
        fn(m_vecEntries[m_nNext++]);
        return true;
    }

    size_t remaining() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_vecEntries.size() - m_nNext;
    }

    std::vector<TEntry> m_vecEntries;

private:
    std::mutex m_mutex;
    size_t m_nNext = 0;
};

// A device share as read from the cloud: the record's fixed part and every account name.
struct CDevShareEntry {
    uint32_t dwShareFlag = 0;
    int64_t llDevTime = 0;
    std::string strDevUserName;
    std::string strSO;
    std::vector<std::string> vecShareUsers;
};

class CCloudDevQryList final : public CQueryList<QUORVA_CLOUD_DEV_INFO_S> {};
class CCloudDevShareQryList final : public CQueryList<CDevShareEntry> {};
class CCloudDevShareRecordQryList final : public CQueryList<QUORVA_SHARE_RECORD_S> {};
class CCloudDevShareRecordList final : public CQueryList<QUORVA_DEV_SHARE_RECORD_S> {};
class CCloudOrgQryList final : public CQueryList<QUORVA_CLOUD_ORG_INFO_S> {};
class CCloudDevChlQryList final : public CQueryList<QUORVA_CLOUD_DEV_CHL_INFO_S> {};
class CCloudVideoTimeBlockQryList final : public CQueryList<QUORVA_VIDEO_TIME_BLOCK_S> {};

}  // namespace ns_Zantor

#endif
