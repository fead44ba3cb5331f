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
void MEM_AddUsrMemInfo(uintptr_t pAddr, const UsrMemInfo& stInfo);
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
    MEM_AddUsrMemInfo(addr, MEM_MakeUsrMemInfo(addr, static_cast<uint32_t>(sizeof(T)), pszFile, dwLine, pszFun));
    return p;
}

// Destroys through the (possibly virtual) destructor, then unregisters the address.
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
    delete p;
    MEM_DeleteUsrMemInfo(addr, MEM_MakeUsrMemInfo(addr, 0, pszFile, dwLine, pszFun));
}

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
