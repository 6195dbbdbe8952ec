/*
 * Parses the arguments, hands the command to its runner and returns that runner's exit code. Usage
 * errors thrown by the parser are caught here and go to stderr with the short usage, while help
 * and version that were asked for go to stdout.
 */
#include "CliArguments.h"
#include "RecordCommand.h"

#include <QCoreApplication>
#include <cstdio>

// hld42-cli: the recording engine and the capture library without a window. It makes a
// QCoreApplication only, so it runs where no display is.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("hld42-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(HLD_VERSION));
    QStringList arguments = QCoreApplication::arguments();
    // Drops the program's name, since the parser expects the subcommand at index 0.
    arguments.removeFirst();
    CliCommand command;
    try {
        command = parseCommandLine(arguments);
    } catch (const CliUsageError& error) {
        std::fputs(qPrintable(QStringLiteral("hld42-cli: ") + error.message + u'\n'), stderr);
        std::fputs(qPrintable(usageSummary()), stderr);
        return CliExit::kUsage;
    }
    switch (command.kind) {
        case CliCommand::Kind::Help:
            std::fputs(qPrintable(usageText()), stdout);
            return CliExit::kDone;
        case CliCommand::Kind::Version:
            std::fputs("hld42-cli " HLD_VERSION "\n", stdout);
            return CliExit::kDone;
        case CliCommand::Kind::Record:
            return runRecord(command);
        case CliCommand::Kind::Cameras:
            return runCameras(command);
    }
    // Reached only if kind holds none of the four values.
    return CliExit::kUsage;
}
