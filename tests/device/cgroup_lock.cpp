// A lock in a real memory cgroup: makes a cgroup of 1 GiB below the one this test runs in (v2,
// or v1's memory controller), moves a child process into it and locks two memories of 600 MiB
// there. The first fits; the second must be refused with the memory refusal (22) instead of
// taking pages the cgroup does not have, which makes the kernel kill the process. Exits with
// 77, CTest's skip code, where no cgroup can be made (no rights, no memory controller).

#include "device/ErrorCodes.h"
#include "device/ImageMemory.h"
#include "device/MemoryBudget.h"
#include "device/SystemMemory.h"
#include "device/ZelError.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace {

constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kLimit = 1024 * kMiB;
constexpr int kSkip = 77;
constexpr FrameFormat kFourMiBFrames{2048, 2048, PixelFormat::Mono8};
constexpr qint32 kFrames = 150;  // 600 MiB

struct Cgroup {
    std::string dir;
    std::string limitFile;
    std::string swapFile;  // bounds swap as well, so the limit is the memory's
};

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool writeValue(const std::string& path, const std::string& value) {
    std::ofstream out(path);
    out << value;
    out.flush();
    return bool(out);
}

// A new cgroup below this process's own in the hierarchy that has the memory controller.
std::optional<Cgroup> makeCgroup() {
    std::ifstream self("/proc/self/cgroup");
    std::string line;
    const std::string name = "/hld-cgroup-lock-" + std::to_string(::getpid());
    while (std::getline(self, line)) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) {
            continue;
        }
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        if (path == "/") {
            path.clear();
        }
        Cgroup cgroup;
        if (line.rfind("0::", 0) == 0) {
            const std::string mount = exists("/sys/fs/cgroup/cgroup.controllers")
                                          ? "/sys/fs/cgroup"
                                          : "/sys/fs/cgroup/unified";
            cgroup = {mount + path + name, "memory.max", "memory.swap.max"};
        } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
            cgroup = {"/sys/fs/cgroup/memory" + path + name, "memory.limit_in_bytes",
                      "memory.memsw.limit_in_bytes"};
        } else {
            continue;
        }
        if (::mkdir(cgroup.dir.c_str(), 0755) != 0) {
            continue;
        }
        if (exists(cgroup.dir + "/" + cgroup.limitFile) &&
            writeValue(cgroup.dir + "/" + cgroup.limitFile, std::to_string(kLimit))) {
            if (exists(cgroup.dir + "/" + cgroup.swapFile)) {
                writeValue(cgroup.dir + "/" + cgroup.swapFile,
                           cgroup.swapFile == "memory.swap.max" ? "0" : std::to_string(kLimit));
            }
            return cgroup;
        }
        ::rmdir(cgroup.dir.c_str());
    }
    return std::nullopt;
}

// In the child, inside the cgroup: 0 when the second lock is refused with 22.
int lockTwice() {
    auto budget = std::make_shared<MemoryBudget>();
    if (budget->free() > kLimit) {
        std::fprintf(stderr, "the budget offers %llu MiB in a cgroup of %llu MiB\n",
                     (unsigned long long)(budget->free() / kMiB),
                     (unsigned long long)(kLimit / kMiB));
        return 1;
    }
    ImageMemory first(budget);
    ImageMemory second(budget);
    first.bind(kFourMiBFrames);
    second.bind(kFourMiBFrames);
    try {
        first.setFrameCount(kFrames);
        first.lock();
    } catch (const ZelError& error) {
        std::fprintf(stderr, "the first lock, which fits, was refused: %d %s\n", error.code(),
                     error.what());
        return 1;
    }
    try {
        second.setFrameCount(kFrames);
        second.lock();
    } catch (const ZelError& error) {
        if (error.code() == ZelCode::kOutOfMemory) {
            std::printf("refused as it should be: %s\n", error.what());
            return 0;
        }
        std::fprintf(stderr, "refused with %d instead of 22: %s\n", error.code(), error.what());
        return 1;
    }
    std::fprintf(stderr, "the second lock was taken beyond the cgroup's limit\n");
    return 1;
}

}  // namespace

int main() {
    if (SystemMemory::available() < 2 * kLimit) {
        std::printf("skipped: the machine has less than 2 GiB available\n");
        return kSkip;
    }
    const std::optional<Cgroup> cgroup = makeCgroup();
    if (!cgroup) {
        std::printf("skipped: no memory cgroup can be made below this process's\n");
        return kSkip;
    }
    std::printf("cgroup %s, limit %llu MiB\n", cgroup->dir.c_str(),
                (unsigned long long)(kLimit / kMiB));
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        if (!writeValue(cgroup->dir + "/cgroup.procs", std::to_string(::getpid()))) {
            std::fprintf(stderr, "cannot join %s\n", cgroup->dir.c_str());
            ::_exit(1);
        }
        const int result = lockTwice();
        std::fflush(nullptr);
        ::_exit(result);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::rmdir(cgroup->dir.c_str());
    if (WIFSIGNALED(status)) {
        std::fprintf(stderr, "the kernel killed the locking process (signal %d)\n",
                     WTERMSIG(status));
        return 1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
