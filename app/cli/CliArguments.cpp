/*
 * Turns the argument list into a CliCommand, or throws CliUsageError at the first thing that does
 * not fit. parseCommandLine picks the subcommand from the first argument, and the subcommand's
 * parser then pulls its options one by one from an Options walker that starts at index 1. For each
 * option the parser must call either value() or flag(), since the walker does not know which names
 * take a value. Checks that need the whole line, such as required options, come after the walk.
 */
#include "CliArguments.h"

#include <limits>

namespace {
constexpr qint64 kMaxFrames = std::numeric_limits<qint32>::max();

// Never returns, which lets parseCommandLine end in a call to it without a return statement.
[[noreturn]] void refuse(const QString& message) {
    throw CliUsageError{message};
}

// Both bounds are inclusive. toLongLong clears ok for empty text, for anything that is not a whole
// decimal number and for a number too large for 64 bits, so all of these get the same message as a
// value out of range.
qint64 number(const QString& option, const QString& text, qint64 lowest, qint64 highest) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < lowest || value > highest) {
        refuse(QStringLiteral("%1 takes a whole number from %2 to %3, not '%4'")
                   .arg(option)
                   .arg(lowest)
                   .arg(highest)
                   .arg(text));
    }
    return value;
}

// Walks the options of one subcommand: "--name value" or "--name=value", and flags.
class Options {
  public:
    Options(const QStringList& arguments, qsizetype first) : args_(arguments), at_(first) {}

    // Moves to the next option and splits it at the first '=': "--config=a=b.ini" gives the name
    // "--config" and the value "a=b.ini". Returns false at the end of the list and refuses
    // anything that does not begin with two dashes, which includes a value that no option has
    // taken.
    bool next() {
        if (at_ >= args_.size()) {
            return false;
        }
        const QString& arg = args_[at_++];
        if (!arg.startsWith(QStringLiteral("--"))) {
            refuse(QStringLiteral("unexpected argument '%1'").arg(arg));
        }
        const qsizetype equals = arg.indexOf(u'=');
        name_ = equals < 0 ? arg : arg.left(equals);
        inlineValue_ = equals < 0 ? std::nullopt : std::optional<QString>(arg.mid(equals + 1));
        return true;
    }
    const QString& name() const { return name_; }
    // Without an inline value this consumes the next argument, whatever it looks like: "--output
    // --quiet" makes "--quiet" the output path. Call it once per option, because a second call
    // would swallow the argument after it.
    QString value() {
        if (inlineValue_) {
            return *inlineValue_;
        }
        if (at_ >= args_.size()) {
            refuse(QStringLiteral("%1 needs a value").arg(name_));
        }
        return args_[at_++];
    }
    // "--quiet=" is refused as well: the text after '=' is empty, but the optional still holds it.
    void flag() const {
        if (inlineValue_) {
            refuse(QStringLiteral("%1 takes no value").arg(name_));
        }
    }

  private:
    // A reference, so the list given to the constructor must outlive the walker.
    const QStringList& args_;
    // Index of the next argument not yet consumed; next() and value() both advance it.
    qsizetype at_;
    QString name_;
    std::optional<QString> inlineValue_;
};

CliCommand parseRecord(const QStringList& arguments) {
    CliCommand c;
    c.kind = CliCommand::Kind::Record;
    // Needed beside c.frames because 0 is both the default and a valid request, so the number
    // alone cannot show that --frames was given.
    bool hasFrames = false;
    QStringList seen;
    Options options(arguments, 1);
    while (options.next()) {
        const QString name = options.name();
        // The name is compared without its value, so "--frames 5 --frames=6" is refused instead of
        // the last one winning.
        if (seen.contains(name)) {
            refuse(QStringLiteral("%1 is given twice").arg(name));
        }
        seen << name;
        if (name == QLatin1StringView("--config")) {
            c.config = options.value();
        } else if (name == QLatin1StringView("--frames")) {
            c.frames = number(name, options.value(), 0, kMaxFrames);
            hasFrames = true;
        } else if (name == QLatin1StringView("--output")) {
            c.output = options.value();
        } else if (name == QLatin1StringView("--memory")) {
            // The bounds 1 to kMaxFrames make the narrowing to qint32 lossless; "--memory 0" is
            // refused.
            c.memory = qint32(number(name, options.value(), 1, kMaxFrames));
        } else if (name == QLatin1StringView("--overwrite")) {
            options.flag();
            c.overwrite = true;
        } else if (name == QLatin1StringView("--quiet")) {
            options.flag();
            c.quiet = true;
        } else {
            refuse(QStringLiteral("record has no option %1").arg(name));
        }
    }
    // An empty value counts as a missing one, so "--config=" ends here too.
    if (c.config.isEmpty()) {
        refuse(QStringLiteral("record needs --config FILE"));
    }
    if (!hasFrames) {
        refuse(QStringLiteral("record needs --frames N"));
    }
    if (c.output.isEmpty()) {
        refuse(QStringLiteral("record needs --output PATH.tif"));
    }
    // The ending is checked without regard to case: "run.TIFF" passes, "run.png" does not.
    if (!c.output.endsWith(QLatin1StringView(".tif"), Qt::CaseInsensitive) &&
        !c.output.endsWith(QLatin1StringView(".tiff"), Qt::CaseInsensitive)) {
        refuse(QStringLiteral("--output names a .tif or .tiff file, not '%1'").arg(c.output));
    }
    return c;
}

CliCommand parseCameras(const QStringList& arguments) {
    CliCommand c;
    c.kind = CliCommand::Kind::Cameras;
    Options options(arguments, 1);
    while (options.next()) {
        if (options.name() != QLatin1StringView("--interface")) {
            refuse(QStringLiteral("cameras has no option %1").arg(options.name()));
        }
        const QString id = options.value();
        // The spelling must match exactly, so "fake" is refused.
        if (id != QLatin1StringView("GigEVision") && id != QLatin1StringView("USB3Vision") &&
            id != QLatin1StringView("Fake")) {
            refuse(
                QStringLiteral("--interface is GigEVision, USB3Vision or Fake, not '%1'").arg(id));
        }
        // Repeats add to the list in the order given, and the same interface given twice is kept
        // twice.
        c.interfaces.push_back(id);
    }
    return c;
}
}  // namespace

CliCommand parseCommandLine(const QStringList& arguments) {
    if (arguments.isEmpty()) {
        refuse(QStringLiteral("no command given"));
    }
    const QString& first = arguments.front();
    const auto only = [](CliCommand::Kind kind) {
        CliCommand c;
        c.kind = kind;
        return c;
    };
    // Tested ahead of the subcommands so that help wins over a faulty line: "record --bogus
    // --help" returns Help. "-h" counts only as the first argument.
    if (first == QLatin1StringView("--help") || first == QLatin1StringView("-h") ||
        arguments.contains(QStringLiteral("--help"))) {
        return only(CliCommand::Kind::Help);
    }
    if (first == QLatin1StringView("--version")) {
        return only(CliCommand::Kind::Version);
    }
    if (first == QLatin1StringView("record")) {
        return parseRecord(arguments);
    }
    if (first == QLatin1StringView("cameras")) {
        return parseCameras(arguments);
    }
    refuse(QStringLiteral("unknown command '%1'").arg(first));
}

QString usageSummary() {
    return QStringLiteral(
        "Usage: hld42-cli record --config FILE --frames N --output PATH.tif [--memory FRAMES]\n"
        "                        [--overwrite] [--quiet]\n"
        "       hld42-cli cameras [--interface GigEVision|USB3Vision|Fake]...\n"
        "       hld42-cli --help | --version\n");
}

QString usageText() {
    return usageSummary() + QStringLiteral(R"(
Records the frames of an HLD42 board or a GenICam camera straight to disk, without a window.

record     Opens the board or camera of the video configuration FILE as hld42-capture does,
           locks a ring of FRAMES frames (default: about one second of frames, at least 16),
           records N frames (0: until SIGINT or SIGTERM) into PATH.tif, a multi-page BigTIFF
           with one page per frame, and PATH.csv, one row per page:
             page,frame_number,host_time_ns,device_time_ns,exposure_us,complete
           and prints one JSON object with the figures on stdout. While it runs, a progress
           line goes to stderr when stderr is a terminal.
  --config FILE      the video configuration file (*.ini)
  --frames N         frames to record; 0 records until SIGINT or SIGTERM
  --output PATH.tif  the TIFF to write; the table goes beside it as PATH.csv
  --memory FRAMES    frames of the ring the board fills ahead of the disk
  --overwrite        replace PATH.tif and PATH.csv when they exist
  --quiet            no progress line

cameras    Lists every camera Aravis sees, one line each, tab-separated:
           id, vendor, model, serial number, address. The id is what a configuration
           file's Camera = takes.
  --interface NAME   ask only this Aravis interface (may be given more than once);
                     default: GigEVision and USB3Vision

Exit status:
  0  all requested frames written, none dropped
  1  finished, but frames were dropped, incomplete or lost, or a signal ended the
     recording before N frames (the files are whole)
  2  bad arguments, or an output that exists without --overwrite (nothing is created)
  3  the device or the configuration failed (the tool's code and description on stderr)
  4  a write failed (the system's reason on stderr; what was written stays readable)
)");
}
