/*
 * Settles from argv alone whether the program ends at once or goes on to build its window. The
 * arguments are walked once from left to right, and the first one that decides the matter wins:
 * help and version give 0, a refused argument gives kUsageError. Options found in the two Qt
 * tables are stepped over, and a walk that reaches the end prints nothing and returns an empty
 * optional. argv is only read, so QApplication still finds its options there.
 */
#include "CommandLine.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#ifndef HLD_VERSION
#error "HLD_VERSION must be defined"
#endif

namespace {
constexpr std::string_view kProgram = "hld42-capture";

// QApplication's own options, taken with one dash or two: those that take a value (as the next
// argument or after "=") and those that do not.
constexpr std::array<std::string_view, 16> kQtValueOptions = {
    "platform",     "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowicon",  "qwindowtitle",       "session",       "style",  "stylesheet",
    "display",      "geometry",           "title",         "icon",   "name",
    "qmljsdebugger"};
constexpr std::array<std::string_view, 5> kQtFlagOptions = {"reverse", "widgetcount", "sync",
                                                            "nograb", "dograb"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

void printHelp(std::ostream& out) {
    out << "Usage: " << kProgram << " [OPTION]...\n"
        << "Acquire, view and save camera frames with the HLD42 frame-grabber board.\n"
        << "\n"
        << "The tool opens its window and asks for a video configuration file (*.ini); it\n"
        << "has no settings of its own and runs on a simulated board without hardware.\n"
        << "\n"
        << "Options:\n"
        << "  -h, --help     print this help and exit\n"
        << "  -v, --version  print the version and exit\n"
        << "\n"
        << "Qt's own options (-platform, -style, -geometry, -display, ...) are passed on.\n"
        << "See hld42-capture(1) for the configuration files, the camera backend and the\n"
        << "error codes.\n";
}

int refuse(std::ostream& err, const std::string& what) {
    err << kProgram << ": " << what << "\n"
        << "Usage: " << kProgram << " [-h | --help] [-v | --version]\n"
        << "Try '" << kProgram << " --help' for more information.\n";
    return CommandLine::kUsageError;
}
}  // namespace

namespace CommandLine {

std::optional<int> earlyExit(int argc, const char* const* argv, std::ostream& out,
                             std::ostream& err) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Order matters: "-v --help" prints the version, and "--bogus --help" is refused before
        // the help is seen.
        if (arg == "-h" || arg == "--help" || arg == "-?") {
            printHelp(out);
            return 0;
        }
        if (arg == "-v" || arg == "--version") {
            out << kProgram << ' ' << HLD_VERSION << '\n';
            return 0;
        }
        // Catches the empty argument and a lone "-" too, so the name cut out below is taken from
        // at least one character after the dash.
        if (arg.size() < 2 || arg[0] != '-' || arg == "--") {
            return refuse(err, "unexpected argument '" + arg + "'");
        }
        // A view into arg, valid for this round of the loop. "--style=fusion" loses two dashes,
        // '=' is found at 5 and the name becomes "style"; without '=' substr keeps the whole name.
        std::string_view name(arg);
        name.remove_prefix(name.starts_with("--") ? 2 : 1);
        const std::size_t equals = name.find('=');
        const bool hasValue = equals != std::string_view::npos;
        name = name.substr(0, equals);
        if (among(kQtValueOptions, name)) {
            // Steps over the value so that it is not judged as an option itself: in "-style -h"
            // the "-h" is the style's value and prints no help.
            if (!hasValue && ++i >= argc) {
                return refuse(err, "option '" + arg + "' needs a value");
            }
            continue;
        }
        // A flag written with a value, such as "-sync=1", falls through to the refusal.
        if (among(kQtFlagOptions, name) && !hasValue) {
            continue;
        }
        return refuse(err, "unknown option '" + arg + "'");
    }
    return std::nullopt;
}

}  // namespace CommandLine
