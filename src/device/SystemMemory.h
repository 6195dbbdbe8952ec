#pragma once

#include <cstdint>
#include <string>

// What the machine tells about its memory.
namespace SystemMemory {
// MemAvailable of /proc/meminfo, in bytes: what can still be taken without swapping or waking
// the OOM killer; 0 when it cannot be read.
std::uint64_t available();
// The address-space limit (RLIMIT_AS), or the largest value when there is none.
std::uint64_t addressSpaceLimit();
// Where the memory cgroups of this process are read from: the mount point of the cgroup file
// systems (v2 at `root` or `root`/unified, v1's memory controller at `root`/memory) and the
// process's list of cgroups.
struct CgroupFiles {
    std::string root = "/sys/fs/cgroup";
    std::string self = "/proc/self/cgroup";
};
// The room the memory cgroups of this process leave, in bytes: the smallest over its cgroup
// and every cgroup above it, of v2 and v1 alike, of the limit less the usage (memory.max less
// memory.current, memory.limit_in_bytes less memory.usage_in_bytes). The inactive file pages
// of the usage count as room, as MemAvailable counts them, since the kernel reclaims them
// before it kills. The largest value when no cgroup is bounded or none can be read.
std::uint64_t cgroupRoom(const CgroupFiles& files = {});
// The resident size of this process (/proc/self/statm), in bytes; 0 when it cannot be read.
std::uint64_t residentBytes();
}  // namespace SystemMemory
