#include "Platform/Foundation/L10n.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <variant>

namespace ovellin::L10n {

std::string text(std::string_view key, std::string_view /*comment*/) { return std::string(key); }

namespace {

std::string filled(const std::string& pattern, std::initializer_list<Argument> arguments) {
    std::size_t room = pattern.size();
    for (const Argument& argument : arguments) {
        const auto* string = std::get_if<std::string>(&argument);
        room += string ? string->size() : 20;
    }
    std::string out;
    out.reserve(room);
    auto next = arguments.begin();
    auto append = [&] {
        if (next == arguments.end()) return;
        const Argument& argument = *next++;
        if (const auto* number = std::get_if<long long>(&argument)) {
            char digits[24];
            const auto written = std::to_chars(digits, digits + sizeof digits, *number);
            out.append(digits, written.ptr);
        } else {
            out += std::get<std::string>(argument);
        }
    };
    // The text between placeholders is copied a run at a time.
    const std::string_view rest(pattern);
    std::size_t i = 0;
    while (i < rest.size()) {
        const std::size_t percent = rest.find('%', i);
        if (percent == std::string_view::npos) {
            out.append(rest.substr(i));
            break;
        }
        out.append(rest.substr(i, percent - i));
        const std::string_view placeholder = rest.substr(percent);
        if (placeholder.starts_with("%%")) {
            out += '%';
            i = percent + 2;
        } else if (placeholder.starts_with("%lld")) {
            append();
            i = percent + 4;
        } else if (placeholder.starts_with("%@")) {
            append();
            i = percent + 2;
        } else {
            out += '%';
            i = percent + 1;
        }
    }
    return out;
}

}  // namespace

std::string format(std::string_view key, std::string_view comment, std::initializer_list<Argument> arguments) {
    return filled(text(key, comment), arguments);
}

std::string plural(long long count, std::string_view one, std::string_view other, std::string_view comment,
                   std::initializer_list<Argument> arguments) {
    // English has one plural rule: exactly one takes the singular form;
    // zero, negative counts and every other count take the plural.
    return filled(text(count == 1 ? one : other, comment), arguments);
}

namespace {

std::mutex timeLocaleMutex;
std::string timeLocaleICUName;  // empty: ICU's default locale

// The ICU name of a locale named as the C library names it: without its
// character set and modifier, and en_US_POSIX for C and POSIX.
std::string icuLocaleName(std::string_view name) {
    const std::string_view base = name.substr(0, name.find_first_of(".@"));
    if (base.empty() || base == "C" || base == "POSIX") return "en_US_POSIX";
    return icu::Locale::createCanonical(std::string(base).c_str()).getName();
}

}  // namespace

std::string timeLocaleOf(const std::function<const char*(const char*)>& variable) {
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = variable(name);
        if (value && *value) return value;
    }
    return "C";
}

void setTimeLocale(const std::string& name) {
    std::string icuName = name.empty() ? std::string() : icuLocaleName(name);
    const std::lock_guard lock(timeLocaleMutex);
    timeLocaleICUName = std::move(icuName);
}

std::string timeLocaleName() {
    {
        const std::lock_guard lock(timeLocaleMutex);
        if (!timeLocaleICUName.empty()) return timeLocaleICUName;
    }
    return icu::Locale::getDefault().getName();
}

namespace {

// The short time format of the locale of times, on a 24-hour clock in the
// C and POSIX locales; nothing when ICU has none.
std::unique_ptr<icu::SimpleDateFormat> timeOfDayFormat() {
    const icu::Locale locale(timeLocaleName().c_str());
    UErrorCode status = U_ZERO_ERROR;
    if (std::strcmp(locale.getVariant(), "POSIX") == 0) {
        auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"HH:mm"), locale, status);
        if (U_SUCCESS(status)) return format;
        return nullptr;
    }
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format.get())) {
        format.release();
        return std::unique_ptr<icu::SimpleDateFormat>(simple);
    }
    return nullptr;
}

}  // namespace

std::string timeOfDay(Date date) {
    const std::unique_ptr<icu::SimpleDateFormat> format = timeOfDayFormat();
    if (!format) return {};
    // The local time of day comes from the C library; ICU only writes it out.
    const LocalTime t = localTime(date);
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"Etc/GMT")));
    const double milliseconds = ((t.hour * 60.0 + t.minute) * 60.0 + t.second) * 1000.0;
    icu::UnicodeString text;
    format->format(milliseconds, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string timeOfDayPattern() {
    const std::unique_ptr<icu::SimpleDateFormat> format = timeOfDayFormat();
    if (!format) return {};
    icu::UnicodeString pattern;
    format->toPattern(pattern);
    std::string out;
    pattern.toUTF8String(out);
    return out;
}

}  // namespace ovellin::L10n
