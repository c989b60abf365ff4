/*
 * Reads installed memory, and the job's per-process memory limit less this process's committed
 * private memory.
 */
#include "platform/physical_memory.h"

#include <windows.h>
#include <psapi.h>

namespace qib {

std::uint64_t physical_memory_bytes() {
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return 0;
    return status.ullTotalPhys;
}

std::optional<std::uint64_t> memory_limit_left_bytes() {
    // The job this process runs in, if any.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
    // A null handle asks about the job of the calling process; a failure, or a job without a
    // process memory limit, means no limit.
    if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job, nullptr) ||
        (job.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) == 0) {
        return std::nullopt;
    }
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    // The limit counts committed private memory.
    const std::uint64_t allowed = job.ProcessMemoryLimit;
    std::uint64_t used = 0;
    // Unreadable counters leave used at 0, so the whole limit counts as left.
    if (K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) used = counters.PagefileUsage;
    return allowed > used ? allowed - used : 0;
}

}  // namespace qib
