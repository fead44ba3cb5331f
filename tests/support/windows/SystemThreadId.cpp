#include <windows.h>

#include "SystemIds.h"

long qtest::SystemThreadId() { return static_cast<long>(::GetCurrentThreadId()); }
