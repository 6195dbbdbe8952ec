/*
 * Keeps one sorted list of backends that registration objects fill, and reads or checks the
 * configuration key that picks among them.
 */
#include "device/BackendRegistry.h"

#include "device/IniFile.h"

#include <algorithm>

namespace {
Backends& registry() {
    // Built on first use, so a registration made during static initialisation of another source
    // finds it ready.
    static Backends backends;
    return backends;
}
}  // namespace

const Backends& registeredBackends() {
    return registry();
}

BackendRegistration::BackendRegistration(BackendInfo info) {
    Backends& backends = registry();
    // Inserting in place makes the order independent of who registers first: "sim" then "abc"
    // still gives abc, sim.
    const auto at = std::lower_bound(
        backends.begin(), backends.end(), info.name,
        [](const BackendInfo& entry, const QString& name) { return entry.name < name; });
    backends.insert(at, std::move(info));
}

BackendChoice backendChoice(const IniDocument& document) {
    if (const IniEntry* key = document.entry(BackendKey::kSection, BackendKey::kKey)) {
        return {Ini::decoded(key->value).toLower(), key->line};
    }
    return {};
}

IniDocument backendPart(const IniDocument& document, const char* name) {
    if (const IniEntry* key = document.entry(BackendKey::kSection, BackendKey::kKey)) {
        const IniRule rule{
            BackendKey::kSection, BackendKey::kKey, IniType::Choice, 0, 0, nullptr, {name}};
        // Called for its check of the value against the one allowed name; the result is dropped.
        Ini::convert(rule, key->key, key->value, document, key->line);
    }
    return document.without(BackendKey::kSection, BackendKey::kKey);
}
