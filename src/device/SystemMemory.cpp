#include "device/SystemMemory.h"

#include <sys/resource.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {
std::atomic<std::uint64_t> g_cap{0};

std::uint64_t memAvailableFromProc() {
    std::FILE* file = std::fopen("/proc/meminfo", "r");
    if (!file) {
        return 0;
    }
    char line[256];
    std::uint64_t kib = 0;
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, "MemAvailable:", 13) == 0) {
            unsigned long long value = 0;
            if (std::sscanf(line + 13, "%llu", &value) == 1) {
                kib = value;
            }
            break;
        }
    }
    std::fclose(file);
    return kib * 1024;
}
}  // namespace

namespace SystemMemory {
std::uint64_t available() {
    std::uint64_t bytes = memAvailableFromProc();
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        bytes = std::min<std::uint64_t>(bytes, limit.rlim_cur);
    }
    // Keep a reserve for the rest of the tool and the desktop.
    const std::uint64_t reserve = std::max<std::uint64_t>(bytes / 10, 256ull << 20);
    bytes = bytes > reserve ? bytes - reserve : 0;
    const std::uint64_t cap = g_cap.load();
    return cap ? std::min(bytes, cap) : bytes;
}

void setCapForTesting(std::uint64_t bytes) {
    g_cap.store(bytes);
}
}  // namespace SystemMemory
