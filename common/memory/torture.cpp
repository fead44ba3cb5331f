#include "torture.h"

#ifdef QUORVA_TORTURE

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <cjson/cJSON.h>

// The sanitizers' stack printer, when the build has one: each run's output shows where its
// failure was injected.
extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

namespace ns_Zantor {
namespace {

std::atomic<unsigned long> g_count{0};
std::atomic<bool> g_injected{false};

unsigned long failAt() {
    static const unsigned long dwAt = [] {
        const char* psz = std::getenv("QUORVA_TORTURE_FAIL_AT");
        return psz != nullptr ? std::strtoul(psz, nullptr, 10) : 0ul;
    }();
    return dwAt;
}

void* tortureMalloc(size_t size) { return TortureFailNow() ? nullptr : std::malloc(size); }

// Installs the cJSON hooks at load and reports the count at unload, which the runner reads.
struct CTortureReport {
    CTortureReport() {
        cJSON_Hooks hooks{tortureMalloc, std::free};
        cJSON_InitHooks(&hooks);
    }
    ~CTortureReport() {
        std::fprintf(stderr, "quorva-torture: allocations=%lu fail_at=%lu injected=%d\n", g_count.load(), failAt(),
                     g_injected.load() ? 1 : 0);
    }
} g_report;

}  // namespace

bool TortureFailNow() {
    const unsigned long dwAt = failAt();
    const unsigned long dwNo = g_count.fetch_add(1) + 1;
    if (dwAt == 0 || dwNo != dwAt) return false;
    g_injected = true;
    std::fprintf(stderr, "quorva-torture: failing allocation %lu\n", dwNo);
    if (__sanitizer_print_stack_trace != nullptr) __sanitizer_print_stack_trace();
    return true;
}

}  // namespace ns_Zantor

#endif
