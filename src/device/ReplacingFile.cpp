#include "device/ReplacingFile.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <random>

namespace {

constexpr int kSuffixLength = 6;
constexpr int kCreateAttempts = 100;

void ignoreFileSizeSignal() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (::sigaction(SIGXFSZ, nullptr, &current) != 0) {
            return;
        }
        if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            ::sigaction(SIGXFSZ, &ignore, nullptr);
        }
    });
}

// The leading bytes of `name` that leave room for the temporary's dot and suffix within
// NAME_MAX, cut at a UTF-8 character boundary.
QByteArray temporaryStem(const QByteArray& name) {
    const qsizetype room = NAME_MAX - 2 - kSuffixLength;
    if (name.size() <= room) {
        return name;
    }
    qsizetype cut = room;
    while (cut > 0 && (std::uint8_t(name[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return name.left(cut);
}

}  // namespace

ReplacingFile::ReplacingFile() {
    ignoreFileSizeSignal();
}

void ReplacingFile::setTarget(const QString& target) {
    target_ = QFile::encodeName(target);
    const qsizetype slash = target_.lastIndexOf('/');
    const QByteArray folder = target_.left(slash + 1);
    const QByteArray name = target_.mid(slash + 1);
    temporary_ = folder + '.' + temporaryStem(name) + '.' + QByteArray(kSuffixLength, 'X');
}

// mkstemp would give mode 0600; opening with 0666 lets the umask and a default ACL decide, as
// for any new file, without reading the umask (which cannot be read without changing it).
int ReplacingFile::create() {
    static constexpr char kChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, int(sizeof(kChars)) - 2);
    char* suffix = temporary_.data() + temporary_.size() - kSuffixLength;
    for (int attempt = 0; attempt < kCreateAttempts;) {
        for (int i = 0; i < kSuffixLength; ++i) {
            suffix[i] = kChars[pick(random)];
        }
        const int fd =
            ::open(temporary_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return fd;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EEXIST) {
            return -1;
        }
        ++attempt;
    }
    errno = EEXIST;
    return -1;
}

int ReplacingFile::finish(int fd, int error) {
    // close reports the deferred write errors of some file systems (NFS, quotas).
    if (::close(fd) != 0 && errno != EINTR && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary_.constData(), target_.constData()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary_.constData());
    }
    return error;
}
