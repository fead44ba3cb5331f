#include "ref_object.h"

#include "mem_management.h"

namespace ns_Zantor {

void CRefObject::AddRef() { m_iCount.fetch_add(1, std::memory_order_relaxed); }

int32_t CRefObject::RefCount() { return m_iCount.load(std::memory_order_acquire); }

void CRefObject::ReleaseRef() {
    // acq_rel: the last release sees every write the other holders made before theirs.
    // The release site keeps the name its records have always carried.
    if (m_iCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        MEM_DeleteObject(this, "common_def", 214, "ns_Zantor::CRefObject::ReleaseRef");
}

}  // namespace ns_Zantor
