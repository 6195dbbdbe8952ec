/*
 * Starts a child with its output and errors on two pipes and gathers both in memory while the test
 * waits. The constructor leaves either a started child with two non-blocking read ends or a start
 * error with both closed. readLine and waitForFinished loop over short pumps, which drain the
 * pipes, check for the child's end and turn the event loop. The exit and the end of output are
 * tracked apart, since output can remain in a pipe after the exit.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

namespace {

// The strings of a list as the NULL-ended array exec takes; the list must outlive it.
std::vector<char*> argvOf(std::vector<QByteArray>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (QByteArray& each : strings) {
        pointers.push_back(each.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Resetting the descriptor to -1 makes a second call do nothing and tells readLine and poll that
// the pipe is gone.
void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

ChildProcess::ChildProcess(const QString& program, const QStringList& arguments,
                           const QProcessEnvironment& environment) {
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    // O_CLOEXEC keeps these four descriptors out of the new program; the copies that dup2 makes
    // for its standard output and errors stay open.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        startError_ = QString::fromLocal8Bit(std::strerror(errno));
        for (int* fd : {&out[0], &out[1], &err[0], &err[1]}) {
            closeFd(*fd);
        }
        return;
    }
    std::vector<QByteArray> args{QFile::encodeName(program)};
    for (const QString& argument : arguments) {
        args.push_back(argument.toLocal8Bit());
    }
    std::vector<QByteArray> env;
    for (const QString& entry : environment.toStringList()) {
        env.push_back(entry.toLocal8Bit());
    }
    // The pointers lead into args and env, so both lists are complete before this and stay
    // unchanged until the spawn.
    std::vector<char*> argv = argvOf(args);
    std::vector<char*> envp = argvOf(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    const int failed = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent still held a write end, reading that pipe would never report its end.
    closeFd(out[1]);
    closeFd(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
    // posix_spawnp returns its error number instead of setting errno. Setting pid_ back to -1
    // keeps started() false.
    if (failed != 0) {
        pid_ = -1;
        startError_ = QString::fromLocal8Bit(std::strerror(failed));
        closeFd(outFd_);
        closeFd(errFd_);
        return;
    }
    ::fcntl(outFd_, F_SETFL, O_NONBLOCK);
    ::fcntl(errFd_, F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
    if (started() && !finished_) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
    closeFd(outFd_);
    closeFd(errFd_);
}

void ChildProcess::kill(int signal) {
    // Signalling pid -1 would reach every process the test may signal, and a reaped pid may by now
    // belong to another process.
    if (started() && !finished_) {
        ::kill(pid_, signal);
    }
}

void ChildProcess::reap(bool block) {
    int status = 0;
    pid_t done = 0;
    do {
        done = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    // With WNOHANG a result of 0 means the child still runs, so only its own pid counts as an end.
    if (done != pid_) {
        return;
    }
    finished_ = true;
    if (WIFEXITED(status)) {
        exitCode_ = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        signal_ = WTERMSIG(status);
    }
}

void ChildProcess::pump(int ms) {
    // A closed pipe's -1 is left out by poll, which then only waits.
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    ::poll(fds, 2, ms);
    const auto drain = [](int& fd, QByteArray& into) {
        char buffer[65536];
        while (fd >= 0) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0) {
                into.append(buffer, qsizetype(got));
            } else if (got == 0) {
                closeFd(fd);  // the child closed its end
            } else if (errno != EINTR) {
                break;  // nothing more for now
            }
        }
    };
    drain(outFd_, out_);
    drain(errFd_, err_);
    if (!finished_) {
        reap(false);
    }
    QCoreApplication::processEvents();
}

std::optional<QByteArray> ChildProcess::readLine(int ms) {
    QElapsedTimer waited;
    waited.start();
    while (started()) {
        if (const qsizetype end = out_.indexOf('\n'); end >= 0) {
            QByteArray line = out_.first(end);
            out_.remove(0, end + 1);
            return line;
        }
        // The exit alone does not stop the wait while outFd_ is open, as lines may still be in the
        // pipe. A last line without a line feed is not returned and stays in output().
        if ((finished_ && outFd_ < 0) || waited.elapsed() >= ms) {
            break;
        }
        pump(10);
    }
    return std::nullopt;
}

bool ChildProcess::waitForFinished(int ms) {
    QElapsedTimer waited;
    waited.start();
    while (started() && !finished_ && waited.elapsed() < ms) {
        pump(10);
    }
    if (finished_) {
        pump(0);  // what the child wrote before it ended is in the pipes
    }
    return finished_;
}
