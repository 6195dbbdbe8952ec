#pragma once

#include "device/IniFile.h"
#include "device/IniTable.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class CaptureBackend;

// One kind of device the configuration file may name in [Board] Backend.
struct BackendInfo {
    QString name;  // in lower case, as [Board] Backend names it
    std::function<std::unique_ptr<CaptureBackend>()> make;
    // The backend's configuration keys, for its documentation and its tests.
    std::function<const std::vector<IniRule>&()> keys;
};
using Backends = std::vector<BackendInfo>;

// Every backend linked into the program, in the order of their names. Each backend registers
// itself from its own folder with a BackendRegistration; the build links every backend's
// library whole (hld_backends), so no program names one.
const Backends& registeredBackends();

struct BackendRegistration {
    explicit BackendRegistration(BackendInfo info);
};

// The backend of a file without a [Board] Backend key: the simulated board.
inline const QString kDefaultBackend = QStringLiteral("sim");

// [Board] Backend: read by the board core before any backend sees the file.
namespace BackendKey {
inline constexpr const char* kSection = "Board";
inline constexpr const char* kKey = "Backend";
}  // namespace BackendKey

// The backend a parsed file names, in lower case, and the line of the key (0 without one, and
// then the default backend).
struct BackendChoice {
    QString name = kDefaultBackend;
    int line = 0;
};
BackendChoice backendChoice(const IniDocument& document);

// The file as the backend `name` reads it on its own (a test, a tool): the key, where there is
// one, must name that backend; what is left goes to the backend's table.
IniDocument backendPart(const IniDocument& document, const char* name);

// A backend's own reading of a whole file, from its bytes or its path, through `bind`.
template <class Settings>
Settings parseBackendFile(QByteArrayView bytes, const char* name,
                          Settings (*bind)(const IniDocument&)) {
    return bind(backendPart(IniDocument::parse(bytes), name));
}
template <class Settings>
Settings loadBackendFile(const QString& path, const char* name,
                         Settings (*bind)(const IniDocument&)) {
    return bind(backendPart(IniDocument::load(path), name));
}
