#pragma once

#include <cstdint>

// What the machine tells about its memory.
namespace SystemMemory {
// MemAvailable of /proc/meminfo, in bytes: what can still be taken without swapping or waking
// the OOM killer; 0 when it cannot be read.
std::uint64_t available();
// The address-space limit (RLIMIT_AS), or the largest value when there is none.
std::uint64_t addressSpaceLimit();
// The resident size of this process (/proc/self/statm), in bytes; 0 when it cannot be read.
std::uint64_t residentBytes();
}  // namespace SystemMemory
