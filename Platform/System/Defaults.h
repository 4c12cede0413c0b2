// The user's defaults: typed values by key in one JSON file (by default
// $XDG_CONFIG_HOME/ovellin/defaults.json), replaced atomically with mode 0600
// on every change. A missing or unreadable file reads as empty; a value of
// another type than asked reads as nothing. Safe from any thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Date.h"

namespace ovellin {

class Defaults {
public:
    // Backed by `file`, read on first use; without one the values live in memory only.
    explicit Defaults(std::optional<std::filesystem::path> file);
    ~Defaults();
    Defaults(const Defaults&) = delete;
    Defaults& operator=(const Defaults&) = delete;

    // $XDG_CONFIG_HOME/ovellin/defaults.json; ~/.config when the variable is
    // unset, empty or relative.
    static std::filesystem::path standardPath();
    static Defaults& standard();

    std::optional<bool> boolValue(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<double> doubleValue(std::string_view key) const;  // any number
    std::optional<std::string> string(std::string_view key) const;
    std::optional<std::vector<std::string>> stringList(std::string_view key) const;
    // Stored as ISO 8601 UTC text, with microseconds when there are any.
    std::optional<Date> date(std::string_view key) const;
    bool contains(std::string_view key) const;
    // Any stored value (objects and arrays included) as compact JSON text.
    std::optional<std::string> jsonText(std::string_view key) const;

    // A failed write is logged; the value still holds for this process.
    void setBool(std::string_view key, bool value);
    void setInteger(std::string_view key, std::int64_t value);
    void setDouble(std::string_view key, double value);  // not finite: removes the key
    void setString(std::string_view key, std::string_view value);
    void setStringList(std::string_view key, const std::vector<std::string>& value);
    void setDate(std::string_view key, Date value);
    // Stores the value that `text` spells; text that is not JSON is ignored (and logged).
    void setJSONText(std::string_view key, std::string_view text);
    void remove(std::string_view key);

private:
    struct Values;
    const std::optional<std::filesystem::path> file_;
    mutable std::mutex mutex_;
    mutable std::unique_ptr<Values> values_;
    Values& loaded() const;  // under mutex_
    void change(const std::function<void(Values&)>& edit);
};

}  // namespace ovellin
