// Kernel-measured figures of a running process, from /proc.
#pragma once

#include <sys/types.h>

namespace vemra {

// Resident memory now, or its peak so far, in KiB; -1 if unknown.
long resident_kib(pid_t pid, bool peak = false);
// CPU time used so far, user and system, in seconds.
double cpu_seconds(pid_t pid);

}  // namespace vemra
