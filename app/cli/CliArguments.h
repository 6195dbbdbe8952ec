#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// What hld42-cli was asked to do, from its command line.
struct CliCommand {
    enum class Kind { Help, Version, Record, Cameras };
    Kind kind = Kind::Help;

    // record
    QString config;
    qint64 frames = 0;  // 0: until SIGINT or SIGTERM
    QString output;
    std::optional<qint32> memory;  // ring frames; none: about a second of frames
    bool overwrite = false;
    bool quiet = false;

    // cameras
    std::vector<QString> interfaces;  // Aravis interfaces to ask; empty: the real ones
};

// A command line that does not say what to do; its text says why.
struct CliUsageError {
    QString message;
};

// Reads the arguments after the program's name; raises CliUsageError. An option's value comes
// as the next argument or after '=' ("--frames 10", "--frames=10").
CliCommand parseCommandLine(const QStringList& arguments);

// The text of --help: the syntax, every option and the exit codes.
QString usageText();
// The first lines of it, printed after a usage error.
QString usageSummary();
