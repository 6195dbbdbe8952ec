#pragma once

#include <optional>
#include <ostream>

// The command line, read before any window or display exists: --help and --version print and
// end the program, an option the tool does not know (or an argument, since it takes none) is
// refused with a usage line. The options of Qt itself (-platform, -style, -geometry, ...) are
// let through for QApplication, which takes them from the same arguments.
namespace CommandLine {

inline constexpr int kUsageError = 2;

// The exit code when the program must end here (help, version: 0; a refused command line:
// kUsageError), nothing when it goes on to open its window. Help and version go to `out`,
// the refusal to `err`.
std::optional<int> earlyExit(int argc, const char* const* argv, std::ostream& out,
                             std::ostream& err);

}  // namespace CommandLine
