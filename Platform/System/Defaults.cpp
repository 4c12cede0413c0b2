/*
 * Stores settings as one JSON object, read from a file on first use and kept in memory from then
 * on. Getters look a key up under the mutex and give nullopt when it is missing or holds another
 * type. Setters go through change(), which edits the object and then rewrites the whole file under
 * the same lock, so writes land in the order of the edits. Dates have no JSON type and are stored
 * as UTC text, written by formatDate() and read back by parseDate().
 */
#include "Platform/System/Defaults.h"

#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Log.h"

namespace ovellin {

// `object` stays a JSON object throughout, which the key lookups and assignments rely on; a
// default-made json value would be null.
struct Defaults::Values {
    nlohmann::json object = nlohmann::json::object();
};

namespace {

const Logger& defaultsLog() {
    static const Logger log("app.ovellin.mac", "defaults");
    return log;
}

// Pads to two digits, 7 to "07"; only the last two digits of a larger value are kept.
std::string twoDigits(unsigned value) {
    return std::string{static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

std::string formatDate(Date date) {
    using namespace std::chrono;
    // Rounds down, not towards zero, so the time of day is not negative before 1970: one second
    // before the epoch is 1969-12-31 at 23:59:59.
    const auto day = floor<days>(date);
    const year_month_day ymd{day};
    const hh_mm_ss<microseconds> time{date - day};
    std::string year = std::to_string(static_cast<int>(ymd.year()));
    if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
    std::string text = year + "-" + twoDigits(static_cast<unsigned>(ymd.month())) + "-" +
                       twoDigits(static_cast<unsigned>(ymd.day())) + "T" + twoDigits(time.hours().count()) + ":" +
                       twoDigits(time.minutes().count()) + ":" +
                       twoDigits(static_cast<unsigned>(time.seconds().count()));
    // Whole seconds get no fraction. Otherwise it is padded to six digits: 4500 microseconds
    // become ".004500".
    if (const auto micros = time.subseconds().count(); micros != 0) {
        std::string fraction = std::to_string(micros);
        text += "." + std::string(6 - fraction.size(), '0') + fraction;
    }
    return text + "Z";
}

// "YYYY-MM-DDTHH:MM:SS[.f{1,6}]Z", as formatDate writes it.
std::optional<Date> parseDate(std::string_view text) {
    using namespace std::chrono;
    // Reads exactly `length` digits at `at`; signs, spaces and a range past the end give nullopt.
    auto number = [&](std::size_t at, std::size_t length) -> std::optional<int> {
        if (at + length > text.size()) return std::nullopt;
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    // 20 is the length without a fraction, as in "2024-01-02T03:04:05Z", so the fixed positions
    // below can be indexed.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    const auto y = number(0, 4), mo = number(5, 2), d = number(8, 2), h = number(11, 2), mi = number(14, 2),
               s = number(17, 2);
    if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
    const year_month_day ymd{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
    // Refuses days the calendar does not have, such as 30 February.
    if (!ymd.ok()) return std::nullopt;
    std::size_t at = 19;
    long micros = 0;
    if (text[at] == '.') {
        const std::size_t start = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        const std::size_t digits = at - start;
        if (digits == 0 || digits > 6) return std::nullopt;
        micros = *number(start, digits);
        // Scales to microseconds: ".5" reads as 5 and becomes 500000.
        for (std::size_t i = digits; i < 6; ++i) micros *= 10;
    }
    // The Z must be the last character. The length is compared first, so text[at] is not read past
    // the end when the text stops after the fraction.
    if (at + 1 != text.size() || text[at] != 'Z') return std::nullopt;
    return sys_days{ymd} + hours{*h} + minutes{*mi} + seconds{*s} + microseconds{micros};
}

// An empty HOME counts as unset; then the user database is asked, and the root directory is the
// last resort.
std::filesystem::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    passwd entry{};
    passwd* found = nullptr;
    // The strings in `entry` point into this buffer, so the path is built from pw_dir before it
    // goes.
    std::string buffer(16384, '\0');
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
        return found->pw_dir;
    }
    return "/";
}

}  // namespace

// Without a file the values live in memory only.
Defaults::Defaults(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}
Defaults::~Defaults() = default;

std::filesystem::path Defaults::standardPath() {
    std::filesystem::path config;
    // A relative path is ignored, since it would make the file depend on the working directory.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
        config = xdg;
    } else {
        config = homeDirectory() / ".config";
    }
    return config / "ovellin" / "defaults.json";
}

Defaults& Defaults::standard() {
    // Made on the first call, which also fixes the path: later changes to the environment have no
    // effect.
    static Defaults shared(standardPath());
    return shared;
}

// Call with mutex_ held. Fills values_ on the first call, even from a const getter; later changes
// to the file by others are not noticed.
Defaults::Values& Defaults::loaded() const {
    if (!values_) {
        values_ = std::make_unique<Values>();
        if (file_) {
            if (auto text = Files::readAll(*file_)) {
                // Without exceptions, broken JSON gives a discarded value, which is not an object
                // and so ends in the notice below.
                auto parsed = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
                if (parsed.is_object()) values_->object = std::move(parsed);
                else defaultsLog().notice("The defaults file is not a JSON object; starting empty");
            }
        }
    }
    return *values_;
}

void Defaults::change(const std::function<void(Values&)>& edit) {
    std::lock_guard lock(mutex_);
    Values& values = loaded();
    edit(values);
    if (!file_) return;
    // A failed write is logged but not passed on; the edit stays in memory and goes out with the
    // next successful write.
    try {
        Files::createDirectories(file_->parent_path(), 0700);
        // Invalid UTF-8 in a string is replaced, where dump() would otherwise throw and nothing
        // would be saved.
        Files::replaceAtomically(*file_, values.object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", 0600);
    } catch (const std::exception& error) {
        defaultsLog().error(std::string("Cannot write the defaults file: ") + error.what());
    }
}

namespace {
// The pointer leads into `object`, so use it only while the lock is held.
const nlohmann::json* find(const nlohmann::json& object, std::string_view key) {
    auto it = object.find(std::string(key));
    return it == object.end() ? nullptr : &*it;
}
}  // namespace

std::optional<bool> Defaults::boolValue(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto* value = find(loaded().object, key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

std::optional<std::int64_t> Defaults::integer(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto* value = find(loaded().object, key);
    if (!value) return std::nullopt;
    // The parser stores non-negative integers as unsigned, and is_number_integer() is true for
    // those too, so this case comes first. 9223372036854775808 does not fit and gives nullopt
    // instead of wrapping to a negative number.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    return std::nullopt;
}

std::optional<double> Defaults::doubleValue(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto* value = find(loaded().object, key);
    // Integers are accepted too: a stored 3 reads as 3.0.
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

std::optional<std::string> Defaults::string(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto* value = find(loaded().object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::vector<std::string>> Defaults::stringList(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto* value = find(loaded().object, key);
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<std::string> list;
    for (const auto& element : *value) {
        // One element of another type voids the whole list, while an empty array gives an empty
        // list, not nullopt.
        if (!element.is_string()) return std::nullopt;
        list.push_back(element.get<std::string>());
    }
    return list;
}

std::optional<Date> Defaults::date(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto* value = find(loaded().object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return parseDate(value->get_ref<const std::string&>());
}

bool Defaults::contains(std::string_view key) const {
    std::lock_guard lock(mutex_);
    // True for a stored null as well, although the typed getters give nullopt for it.
    return find(loaded().object, key) != nullptr;
}

std::optional<std::string> Defaults::jsonText(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto* value = find(loaded().object, key);
    if (!value) return std::nullopt;
    // An indent of -1 writes the value on a single line.
    return value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Defaults::setJSONText(std::string_view key, std::string_view text) {
    auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    // Only a parse failure is refused, and the old value then stays. The text "null" is valid and
    // is stored as null.
    if (parsed.is_discarded()) {
        defaultsLog().error("Not stored: the value of " + std::string(key) + " is not JSON");
        return;
    }
    change([&](Values& v) { v.object[std::string(key)] = std::move(parsed); });
}

void Defaults::setBool(std::string_view key, bool value) {
    change([&](Values& v) { v.object[std::string(key)] = value; });
}
void Defaults::setInteger(std::string_view key, std::int64_t value) {
    change([&](Values& v) { v.object[std::string(key)] = value; });
}
void Defaults::setDouble(std::string_view key, double value) {
    // Removing the key makes doubleValue() give nullopt at once, as it would after a reload, since
    // the number would be written as null.
    if (!std::isfinite(value)) return remove(key);  // JSON has no such numbers
    change([&](Values& v) { v.object[std::string(key)] = value; });
}
void Defaults::setString(std::string_view key, std::string_view value) {
    change([&](Values& v) { v.object[std::string(key)] = std::string(value); });
}
void Defaults::setStringList(std::string_view key, const std::vector<std::string>& value) {
    change([&](Values& v) { v.object[std::string(key)] = value; });
}
void Defaults::setDate(std::string_view key, Date value) {
    change([&](Values& v) { v.object[std::string(key)] = formatDate(value); });
}
void Defaults::remove(std::string_view key) {
    change([&](Values& v) { v.object.erase(std::string(key)); });
}

}  // namespace ovellin
