#pragma once

#include "device/IniFile.h"

#include <QString>
#include <functional>
#include <utility>
#include <vector>

// A backend's configuration keys as one table: every key with its type, range and default.
// Binding a parsed document through it refuses unknown sections and keys and values of the
// wrong type or outside their range, and fills the backend's settings. The same table is what
// the tests check the backend's documentation against.

enum class IniType {
    Integer,    // decimal digits with an optional sign, from low to high
    Number,     // the same with an optional fraction after a point, from low to high
    ErrorCode,  // a 32-bit whole number other than 0
    Choice,     // one of `choices`, without regard to case; its index is the value
    Text,       // any text, with the escapes \r \n \t \\ \xHH
    Name        // ASCII letters, digits and _, a letter first: how GenICam names its features
};

struct IniRule {
    const char* section;
    // For a prefix key, the prefix ("Reply."): the key is the prefix and any text after it.
    const char* key;
    IniType type;
    double low = 0;
    double high = 0;
    // As a file would write it; nullptr: the setting stays unset.
    const char* defaultValue = nullptr;
    // Of a Choice, its words; of an Integer, words it takes besides the numbers, which give
    // -1, -2, ... in their order.
    std::vector<const char*> choices = {};
    bool prefix = false;
    // Where a key without a default leaves its setting, in the reference's words ("the
    // camera's", "required"); nullptr: unset.
    const char* absent = nullptr;
};

struct IniValue {
    qint64 integer = 0;  // Integer, ErrorCode, and the index of a Choice
    double number = 0;
    QString text;
    QString suffix;  // what follows the prefix of a prefix key
};

template <class Settings>
struct IniKey {
    IniRule rule;
    void (*assign)(Settings&, const IniValue&);
};

namespace Ini {
// Converts `value` as `rule` says, or fails on `line` of `document`.
IniValue convert(const IniRule& rule, QByteArrayView key, QByteArrayView value,
                 const IniDocument& document, int line);
// Walks `document` in file order and hands every entry, converted, to `assign` with the index
// of its rule; an unknown section or key fails on its line.
void bind(const std::vector<IniRule>& rules, const IniDocument& document,
          const std::function<void(qsizetype, const IniValue&)>& assign);
}  // namespace Ini

template <class Settings>
class IniTable {
  public:
    explicit IniTable(std::vector<IniKey<Settings>> keys) {
        for (const IniKey<Settings>& key : keys) {
            rules_.push_back(key.rule);
            assign_.push_back(key.assign);
        }
    }

    const std::vector<IniRule>& rules() const { return rules_; }

    // Settings start at the table's defaults; the keys of the file then replace them in order.
    Settings bind(const IniDocument& document) const {
        Settings settings;
        for (std::size_t i = 0; i < rules_.size(); ++i) {
            const IniRule& rule = rules_[i];
            if (rule.defaultValue && !rule.prefix) {
                assign_[i](settings, Ini::convert(rule, rule.key, rule.defaultValue, document, 0));
            }
        }
        Ini::bind(rules_, document,
                  [&](qsizetype index, const IniValue& value) { assign_[index](settings, value); });
        return settings;
    }

  private:
    std::vector<IniRule> rules_;
    std::vector<void (*)(Settings&, const IniValue&)> assign_;
};
