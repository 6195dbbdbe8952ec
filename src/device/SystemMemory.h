#pragma once

#include <cstdint>

// Memory the machine can still give without swapping the tool out or waking the OOM killer:
// MemAvailable of /proc/meminfo, bounded by the address-space limit. Tests may cap it.
namespace SystemMemory {
std::uint64_t available();
// A cap below the machine's figure (0 lifts it); for tests of a memory that does not fit.
void setCapForTesting(std::uint64_t bytes);
}  // namespace SystemMemory
