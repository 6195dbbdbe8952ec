#include "device/SystemMemory.h"

#include <sys/resource.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <limits>

namespace SystemMemory {
std::uint64_t available() {
    std::FILE* file = std::fopen("/proc/meminfo", "re");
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

std::uint64_t addressSpaceLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        return limit.rlim_cur;
    }
    return std::numeric_limits<std::uint64_t>::max();
}

std::uint64_t residentBytes() {
    std::FILE* file = std::fopen("/proc/self/statm", "re");
    if (!file) {
        return 0;
    }
    unsigned long long size = 0;
    unsigned long long resident = 0;
    if (std::fscanf(file, "%llu %llu", &size, &resident) != 2) {
        resident = 0;
    }
    std::fclose(file);
    return resident * std::uint64_t(::sysconf(_SC_PAGESIZE));
}
}  // namespace SystemMemory
