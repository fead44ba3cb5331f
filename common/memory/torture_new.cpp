// operator new of the torture build's shared library. Built into that library only: the
// version script keeps these definitions local, so they serve the library's own code while
// the process-wide operator new (the host's, or the sanitizer's) does the allocating and
// the releasing stays with the matching operator delete.
#ifdef QUORVA_TORTURE

#include <dlfcn.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "torture.h"

namespace {

using NewFn = void* (*)(std::size_t);
using NothrowNewFn = void* (*)(std::size_t, const std::nothrow_t&);

template <class Fn>
Fn global(const char* pszSymbol) {
    Fn fn = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, pszSymbol));
    if (fn == nullptr) std::abort();
    return fn;
}

}  // namespace

void* operator new(std::size_t size) {
    static const NewFn fn = global<NewFn>("_Znwm");
    if (ns_Zantor::TortureFailNow()) throw std::bad_alloc();
    return fn(size);
}

void* operator new[](std::size_t size) {
    static const NewFn fn = global<NewFn>("_Znam");
    if (ns_Zantor::TortureFailNow()) throw std::bad_alloc();
    return fn(size);
}

void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept {
    static const NothrowNewFn fn = global<NothrowNewFn>("_ZnwmRKSt9nothrow_t");
    if (ns_Zantor::TortureFailNow()) return nullptr;
    return fn(size, tag);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    static const NothrowNewFn fn = global<NothrowNewFn>("_ZnamRKSt9nothrow_t");
    if (ns_Zantor::TortureFailNow()) return nullptr;
    return fn(size, tag);
}

#endif
