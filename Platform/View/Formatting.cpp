#include "Platform/View/Formatting.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstring>
#include <memory>

namespace ovellin::view {

std::string shortTime(Date date) {
    const icu::Locale& locale = icu::Locale::getDefault();
    std::unique_ptr<icu::DateFormat> format;
    // The C and POSIX locales' short format reads "9:30 AM"; a time of day
    // there is shown on a 24-hour clock instead.
    if (std::strcmp(locale.getVariant(), "POSIX") == 0) {
        UErrorCode status = U_ZERO_ERROR;
        format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"HH:mm"), locale, status);
        if (U_FAILURE(status)) format.reset();
    } else {
        format.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    }
    if (!format) return {};
    // The local time of day comes from the C library, like every local time
    // of the program; ICU only writes it out.
    const LocalTime t = localTime(date);
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"Etc/GMT")));
    const double milliseconds = (t.hour * 60.0 + t.minute) * 60.0 * 1000.0;
    icu::UnicodeString text;
    format->format(milliseconds, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string abbreviatedDate(Date date, bool withTime) {
    const icu::Locale& locale = icu::Locale::getDefault();
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, withTime ? icu::DateFormat::kShort : icu::DateFormat::kNone, locale));
    if (!format) return {};
    // ICU's default time zone is the system's, as the C library's local time.
    const double milliseconds = static_cast<double>(date.time_since_epoch().count()) / 1000.0;
    icu::UnicodeString text;
    format->format(milliseconds, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string wholeNumber(std::int64_t value) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status) || !format) return std::to_string(value);
    format->setMaximumFractionDigits(0);
    icu::UnicodeString text;
    format->format(static_cast<int64_t>(value), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace ovellin::view
