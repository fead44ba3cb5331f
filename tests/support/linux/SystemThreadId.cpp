#include <sys/syscall.h>
#include <unistd.h>

#include "SystemIds.h"

long qtest::SystemThreadId() { return static_cast<long>(::syscall(SYS_gettid)); }
