// The reference-counted base of the long-lived objects, freed through the tracked-allocation
// registry on its last release.
#ifndef QUORVA_MEMORY_REF_OBJECT_H
#define QUORVA_MEMORY_REF_OBJECT_H

#include <atomic>
#include <cstdint>

namespace ns_Zantor {

// Reference-counted base: created with one reference; the last ReleaseRef destroys the
// object and removes it from the tracked-allocation registry.
class CRefObject {
public:
    CRefObject() = default;
    virtual ~CRefObject() = default;
    CRefObject(const CRefObject&) = delete;
    CRefObject& operator=(const CRefObject&) = delete;

    void AddRef();
    void ReleaseRef();
    int32_t RefCount();

private:
    // An atomic rather than a count under a lock: a release that is not the last touches
    // nothing after its decrement, so the last one may destroy the object at once.
    std::atomic<int32_t> m_iCount{1};
};

}  // namespace ns_Zantor

#endif
