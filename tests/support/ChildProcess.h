#pragma once

#include <sys/types.h>
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

// A program a test starts and watches, as it would with QProcess, but started through
// posix_spawn. QProcess starts its children with a vfork-like clone() that ThreadSanitizer
// takes for a fork of the whole test process: the test's own main thread is no longer checked
// afterwards, and the next thread it starts ends the test ("starting new threads after
// multi-threaded fork"). posix_spawn's clone is glibc's own and stays out of it.
//
// The child's standard input is /dev/null; its output and errors are gathered while the test
// waits. Every wait turns the test's event loop, so a child may talk to the test process (over
// D-Bus, say) while the test waits for it. The destructor kills a child still running.
class ChildProcess {
  public:
    ChildProcess(const QString& program, const QStringList& arguments,
                 const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Whether the program could be started; why not otherwise.
    bool started() const { return pid_ > 0; }
    const QString& startError() const { return startError_; }
    pid_t pid() const { return pid_; }

    // The child's next line of output without its line feed, within `ms`; nothing when the
    // child ended or the time ran out first.
    std::optional<QByteArray> readLine(int ms);
    // Waits up to `ms` for the child to end; whether it did.
    bool waitForFinished(int ms);
    void kill(int signal);

    // Once finished: the exit code of a child that exited, or the signal that ended it.
    bool exited() const { return finished_ && exitCode_ >= 0; }
    int exitCode() const { return exitCode_; }
    int terminatingSignal() const { return signal_; }
    // Everything the child wrote so far (less the lines readLine took).
    const QByteArray& output() const { return out_; }
    const QByteArray& errors() const { return err_; }

  private:
    // Reads what the pipes hold, waiting up to `ms` for something to come; reaps the child
    // when it ended. Turns the event loop once.
    void pump(int ms);
    void reap(bool block);

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    bool finished_ = false;
    int exitCode_ = -1;
    int signal_ = 0;
    QByteArray out_;
    QByteArray err_;
    QString startError_;
};
