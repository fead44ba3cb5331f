// Registry of tracked heap allocations: every long-lived object is created and destroyed
// through these wrappers so that QUORVA_DumpMemoryInfo can list what is still alive.
#ifndef QUORVA_MEM_MANAGEMENT_H
#define QUORVA_MEM_MANAGEMENT_H

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace ns_Zantor {

struct UsrMemInfo {
    uintptr_t pAddr;
    uint32_t dwAllocSize;
    uint32_t dwLine;
    char szFile[64];
    char szFun[64];
};

// Fills a record: base name of the file (after the last '\\', else the last '/'), the function
// after its last ':', both cut to 63 characters.
UsrMemInfo MEM_MakeUsrMemInfo(uintptr_t pAddr, uint32_t dwSize, const char* pszFile, uint32_t dwLine,
                              const char* pszFun);
// Addresses travel as integers: a released address is only a key, never dereferenced.
// False when memory for the record ran out: nothing is registered, and the wrappers below
// then release the allocation and fail it.
bool MEM_AddUsrMemInfo(uintptr_t pAddr, const UsrMemInfo& stInfo);
void MEM_DeleteUsrMemInfo(uintptr_t pAddr, const UsrMemInfo& stReleaseSite);
// Logs every live record and the total size at level 1.
void MEM_GetUsrMemInfo();
// Test support: number of live records and their total size.
uint32_t MEM_GetUsrMemCount();
uint32_t MEM_GetUsrMemTotal();

// Creates one T; null (nothing registered) when allocation or construction throws.
template <class T, class... Args>
T* MEM_NewObject(const char* pszFile, uint32_t dwLine, const char* pszFun, Args&&... args) {
    T* p = nullptr;
    try {
        p = new T(std::forward<Args>(args)...);
    } catch (...) {
        return nullptr;
    }
    const auto addr = reinterpret_cast<uintptr_t>(p);
    if (!MEM_AddUsrMemInfo(addr, MEM_MakeUsrMemInfo(addr, static_cast<uint32_t>(sizeof(T)), pszFile, dwLine, pszFun))) {
        delete p;
        return nullptr;
    }
    return p;
}

// Unregisters the address, then destroys through the (possibly virtual) destructor: the
// other order would let an allocation of another thread at the freed address be dropped.
template <class T>
void MEM_DeleteObject(T* p, const char* pszFile, uint32_t dwLine, const char* pszFun) {
    if (p == nullptr) return;
    // The registry is keyed by the most-derived object's address, which is what MEM_NewObject saw.
    const void* pMost = nullptr;
    if constexpr (std::is_polymorphic_v<T>) {
        pMost = dynamic_cast<const void*>(p);
    } else {
        pMost = static_cast<const void*>(p);
    }
    const auto addr = reinterpret_cast<uintptr_t>(pMost);
    MEM_DeleteUsrMemInfo(addr, MEM_MakeUsrMemInfo(addr, 0, pszFile, dwLine, pszFun));
    delete p;
}

// Owns a tracked object until release(): otherwise destroys it through MEM_DeleteObject when
// it goes out of scope, on failure paths and exceptions alike.
template <class T>
class CTrackedPtr {
public:
    CTrackedPtr(T* p, const char* pszFile, const char* pszFun) : m_p(p), m_pszFile(pszFile), m_pszFun(pszFun) {}
    ~CTrackedPtr() { reset(); }
    CTrackedPtr(const CTrackedPtr&) = delete;
    CTrackedPtr& operator=(const CTrackedPtr&) = delete;

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // Hands the object on (to a registry): no longer destroyed here.
    T* release() {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }
    void reset() { MEM_DeleteObject(release(), m_pszFile, __LINE__, m_pszFun); }

private:
    T* m_p;
    const char* m_pszFile;
    const char* m_pszFun;
};

// Byte array of dwNum bytes; null on allocation failure.
char* MEM_NewArray(uint32_t dwNum, const char* pszFile, uint32_t dwLine, const char* pszFun);
// Array of dwNum pointers (8 x dwNum bytes recorded).
void** MEM_NewPtrArray(uint32_t dwNum, const char* pszFile, uint32_t dwLine, const char* pszFun);
void MEM_DeleteArray(void* p, const char* pszFile, uint32_t dwLine, const char* pszFun);
// Frees a text printed by cJSON (never registered: only the release line is written).
void MEM_FreeString(char* p, const char* pszFile, uint32_t dwLine, const char* pszFun);

}  // namespace ns_Zantor

// Call-site forms: the layer name comes from LOG_LAYER, the function from the enclosing one.
#define QMEM_NEW(T, ...) ::ns_Zantor::MEM_NewObject<T>(LOG_LAYER, __LINE__, __func__, ##__VA_ARGS__)
#define QMEM_DELETE(p) ::ns_Zantor::MEM_DeleteObject((p), LOG_LAYER, __LINE__, __func__)
#define QMEM_FREE_STRING(p) ::ns_Zantor::MEM_FreeString((p), LOG_LAYER, __LINE__, __func__)

#endif
