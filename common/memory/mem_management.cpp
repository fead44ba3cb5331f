/*
 * Keeps a process-wide map from the address of a heap block to a record of its size and the call
 * site that made it. The allocating functions take memory first and then register it, and the
 * freeing ones unregister before they release. The count, total and dump functions read the same
 * map under the shared side of one lock, while changes to it take the exclusive side.
 */
#include "mem_management.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

#include <cjson/cJSON.h>

#include "log.h"
#include "rwlock.h"
#include "torture.h"

#define LOG_LAYER "mem_management"

namespace ns_Zantor {
namespace {

// Created on first use and never destroyed: a host that frees from an atexit handler or a
// static destructor runs after the destructors of statics made later, and must still find
// the lock open and the map intact.
CRWLock& registryLock() {
    static CRWLock* s_pLock = new CRWLock;
    return *s_pLock;
}
using Registry = std::map<uintptr_t, UsrMemInfo>;
Registry& registry() {
    static auto* s_pMap = new Registry;
    return *s_pMap;
}

// Keeps at most 63 characters. strncpy writes no terminator when the source fills the count, so
// the last byte is set by hand.
void copyCut(char (&dst)[64], const char* src) {
    std::strncpy(dst, src, sizeof(dst) - 1);
    dst[sizeof(dst) - 1] = '\0';
}

}  // namespace

// Null texts become empty ones. The file is cut after its last backslash, or after its last '/'
// only when it has no backslash; the function is cut after its last ':', so "ns::C::f" is stored
// as "f".
UsrMemInfo MEM_MakeUsrMemInfo(uintptr_t pAddr, uint32_t dwSize, const char* pszFile, uint32_t dwLine,
                              const char* pszFun) {
    UsrMemInfo st{};
    st.pAddr = pAddr;
    st.dwAllocSize = dwSize;
    st.dwLine = dwLine;
    const char* file = pszFile ? pszFile : "";
    const char* cut = std::strrchr(file, '\\');
    if (cut == nullptr) cut = std::strrchr(file, '/');
    copyCut(st.szFile, cut ? cut + 1 : file);
    const char* fun = pszFun ? pszFun : "";
    const char* colon = std::strrchr(fun, ':');
    copyCut(st.szFun, colon ? colon + 1 : fun);
    return st;
}

// False only when memory for the node runs out. An address already in the map keeps its old
// record, and the call still returns true.
bool MEM_AddUsrMemInfo(uintptr_t pAddr, const UsrMemInfo& stInfo) {
    WriteLog(LOG_LEVEL_DBG, LOG_LAYER, __LINE__, "MEM_AddUsrMemInfo", "T:%p,File:%s,Line=%d,Fun:%s,AllocSize:%ld",
             reinterpret_cast<void*>(pAddr), stInfo.szFile, stInfo.dwLine, stInfo.szFun,
             static_cast<long>(stInfo.dwAllocSize));
    // The map node is allocated (and, for a known address, freed) outside the lock; the lock
    // covers the link alone.
    try {
        Registry fresh;
        Registry::node_type node = fresh.extract(fresh.emplace(pAddr, stInfo).first);
        // Declared outside the locked block: a node the map refuses comes back in here and is
        // freed after the guard has let go.
        Registry::insert_return_type result;
        {
            CWriteLockGuard guard(registryLock());
            result = registry().insert(std::move(node));
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void MEM_DeleteUsrMemInfo(uintptr_t pAddr, const UsrMemInfo& stReleaseSite) {
    WriteLog(LOG_LEVEL_DBG, LOG_LAYER, __LINE__, "MEM_DeleteUsrMemInfo", "T:%p,File:%s,Line=%d,Fun:%s",
             reinterpret_cast<void*>(pAddr), stReleaseSite.szFile, stReleaseSite.dwLine, stReleaseSite.szFun);
    // Unlinked under the lock; logged and freed after it.
    Registry::node_type node;
    {
        CWriteLockGuard guard(registryLock());
        auto it = registry().find(pAddr);
        // An address that was never registered ends here, with only the release site logged.
        if (it == registry().end()) return;
        node = registry().extract(it);
    }
    // Extracting a node leaves its element in place, so this reference holds until the node dies
    // at the end of the function.
    const UsrMemInfo& st = node.mapped();
    WriteLog(LOG_LEVEL_DBG, LOG_LAYER, __LINE__, "MEM_DeleteUsrMemInfo", "T:%p,File:%s,Line=%d,Fun:%s,AllocSize:%ld\n",
             reinterpret_cast<void*>(pAddr), st.szFile, st.dwLine, st.szFun, static_cast<long>(st.dwAllocSize));
}

// Logs in ascending address order at the error level, so any threshold from 1 up shows it. The
// read lock is held across all the record lines, so adding and deleting wait until they are
// written.
void MEM_GetUsrMemInfo() {
    uint32_t total = 0;
    {
        CReadLockGuard guard(registryLock());
        for (const auto& [addr, st] : registry()) {
            WriteLog(LOG_LEVEL_ERR, LOG_LAYER, __LINE__, "MEM_GetUsrMemInfo",
                     "addr:%p,File:%s,Line=%d,Fun:%s,AllocSize:%ld\n", reinterpret_cast<void*>(addr), st.szFile,
                     st.dwLine, st.szFun, static_cast<long>(st.dwAllocSize));
            total += st.dwAllocSize;
        }
    }
    WriteLog(LOG_LEVEL_ERR, LOG_LAYER, __LINE__, "MEM_GetUsrMemInfo", "GlobalMemSize=%ld", static_cast<long>(total));
}

uint32_t MEM_GetUsrMemCount() {
    CReadLockGuard guard(registryLock());
    return static_cast<uint32_t>(registry().size());
}

// Sums the requested sizes, so a block made with a count of 0 adds nothing here though
// MEM_GetUsrMemCount counts it.
uint32_t MEM_GetUsrMemTotal() {
    uint32_t total = 0;
    CReadLockGuard guard(registryLock());
    for (const auto& entry : registry()) total += entry.second.dwAllocSize;
    return total;
}

char* MEM_NewArray(uint32_t dwNum, const char* pszFile, uint32_t dwLine, const char* pszFun) {
    if (TortureFailNow()) return nullptr;
    // malloc(0) may return null, which would look like a failure, so one byte is taken; the record
    // still says 0.
    char* p = static_cast<char*>(std::malloc(dwNum == 0 ? 1 : dwNum));
    if (p == nullptr) return nullptr;
    const auto addr = reinterpret_cast<uintptr_t>(p);
    // A block that cannot be registered is given back, so each pointer returned has an entry in
    // the map.
    if (!MEM_AddUsrMemInfo(addr, MEM_MakeUsrMemInfo(addr, dwNum, pszFile, dwLine, pszFun))) {
        std::free(p);
        return nullptr;
    }
    return p;
}

void** MEM_NewPtrArray(uint32_t dwNum, const char* pszFile, uint32_t dwLine, const char* pszFun) {
    if (TortureFailNow()) return nullptr;
    // calloc leaves the slots null and checks the product of count and size for overflow.
    void** p = static_cast<void**>(std::calloc(dwNum == 0 ? 1 : dwNum, sizeof(void*)));
    if (p == nullptr) return nullptr;
    const auto addr = reinterpret_cast<uintptr_t>(p);
    // The size is recorded in bytes at 8 per slot: 3 slots give 24.
    if (!MEM_AddUsrMemInfo(addr, MEM_MakeUsrMemInfo(addr, 8u * dwNum, pszFile, dwLine, pszFun))) {
        std::free(p);
        return nullptr;
    }
    return p;
}

void MEM_DeleteArray(void* p, const char* pszFile, uint32_t dwLine, const char* pszFun) {
    if (p == nullptr) return;
    // Unregistered before the memory goes back: once freed, another thread may be given
    // the same address and register it.
    const auto addr = reinterpret_cast<uintptr_t>(p);
    // The size of 0 is a filler: this record only names the release site, and its size is not
    // logged.
    MEM_DeleteUsrMemInfo(addr, MEM_MakeUsrMemInfo(addr, 0, pszFile, dwLine, pszFun));
    std::free(p);
}

void MEM_FreeString(char* p, const char* pszFile, uint32_t dwLine, const char* pszFun) {
    if (p == nullptr) return;
    const auto addr = reinterpret_cast<uintptr_t>(p);
    MEM_DeleteUsrMemInfo(addr, MEM_MakeUsrMemInfo(addr, 0, pszFile, dwLine, pszFun));
    // The text must come from cJSON's allocator, since cJSON_free hands it to the release function
    // set in cJSON's hooks.
    cJSON_free(p);
}

}  // namespace ns_Zantor
