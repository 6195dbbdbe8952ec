#include "device/SystemMemory.h"

#include <algorithm>

#include <sys/resource.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

namespace {

constexpr std::uint64_t kUnbounded = std::numeric_limits<std::uint64_t>::max();

// The first word of a file, or nothing when it cannot be read.
std::optional<std::string> firstWord(const std::string& path) {
    std::ifstream in(path);
    std::string word;
    if (!(in >> word)) {
        return std::nullopt;
    }
    return word;
}

std::optional<std::uint64_t> number(const std::string& path) {
    const std::optional<std::string> word = firstWord(path);
    if (!word || word->empty() || word->find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    try {
        return std::stoull(*word);
    } catch (const std::exception&) {
        return std::nullopt;  // beyond 64 bits: no bound worth the name
    }
}

// The value of `key` in a memory.stat file, 0 when it is not there.
std::uint64_t statValue(const std::string& path, const std::string& key) {
    std::ifstream in(path);
    std::string name;
    unsigned long long value = 0;
    while (in >> name >> value) {
        if (name == key) {
            return value;
        }
    }
    return 0;
}

// The room one cgroup leaves, or nothing when it sets no bound ("max", or files it lacks).
std::optional<std::uint64_t> roomOf(const std::string& dir, const char* limitFile,
                                    const char* usageFile, const char* inactiveKey) {
    const std::optional<std::uint64_t> limit = number(dir + "/" + limitFile);
    const std::optional<std::uint64_t> usage = number(dir + "/" + usageFile);
    if (!limit || !usage) {
        return std::nullopt;
    }
    const std::uint64_t inactive = statValue(dir + "/memory.stat", inactiveKey);
    const std::uint64_t used = *usage - std::min(inactive, *usage);
    return *limit > used ? *limit - used : 0;
}

// The smallest room of the cgroup `path` (as /proc/self/cgroup names it) and of those above
// it, in the hierarchy mounted at `mount`. A cgroup the mount does not show (a namespace that
// hides the part above its own root) is skipped; its ancestors still count.
std::uint64_t smallestRoomUp(const std::string& mount, std::string path, const char* limitFile,
                             const char* usageFile, const char* inactiveKey) {
    std::uint64_t smallest = kUnbounded;
    while (true) {
        while (path.size() > 1 && path.back() == '/') {
            path.pop_back();
        }
        const std::string dir = path == "/" ? mount : mount + path;
        if (const std::optional<std::uint64_t> room =
                roomOf(dir, limitFile, usageFile, inactiveKey)) {
            smallest = std::min(smallest, *room);
        }
        if (path.empty() || path == "/") {
            return smallest;
        }
        const std::size_t slash = path.rfind('/');
        path = slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
    }
}

bool exists(const std::string& path) {
    return std::ifstream(path).good();
}

}  // namespace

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

std::uint64_t cgroupRoom(const CgroupFiles& files) {
    std::ifstream self(files.self);
    std::uint64_t smallest = kUnbounded;
    std::string line;
    while (std::getline(self, line)) {
        // hierarchy-id:controllers:path; v2 is id 0 with no controllers.
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        const std::string id = line.substr(0, first);
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (id == "0" && controllers.empty()) {
            // Pure v2 mounts at the root; a hybrid machine has it at unified/.
            const std::string mount =
                exists(files.root + "/cgroup.controllers") ? files.root : files.root + "/unified";
            smallest = std::min(smallest, smallestRoomUp(mount, path, "memory.max",
                                                         "memory.current", "inactive_file"));
            continue;
        }
        std::stringstream list(controllers);
        std::string controller;
        while (std::getline(list, controller, ',')) {
            if (controller == "memory") {
                smallest = std::min(
                    smallest, smallestRoomUp(files.root + "/memory", path, "memory.limit_in_bytes",
                                             "memory.usage_in_bytes", "total_inactive_file"));
            }
        }
    }
    return smallest;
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
