/*
 * Formats times, dates and whole numbers for display, mostly through ICU. The short time of day
 * comes straight from L10n, while the abbreviated date takes its locale from L10n and has L10n's
 * clock pattern spliced into ICU's own, so that both show the same clock. Whole numbers follow
 * ICU's default locale instead. Formatters are made anew on each call and nothing is kept between
 * calls.
 */
#include "Platform/View/Formatting.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

#include "Platform/Foundation/L10n.h"

namespace ovellin::view {

std::string shortTime(Date date) { return L10n::timeOfDay(date); }

std::string abbreviatedDate(Date date, bool withTime) {
    const icu::Locale locale(L10n::timeLocaleName().c_str());
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, withTime ? icu::DateFormat::kShort : icu::DateFormat::kNone, locale));
    // Without a format for the locale the caller gets an empty string, not an error.
    if (!format) return {};
    if (withTime) {
        // The time of day on the clock of every other time shown
        // (L10n::timeOfDay): the locale's short time pattern within the
        // date's is replaced by the one that writes.
        auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format.get());
        std::unique_ptr<icu::DateFormat> shortFormat(
            icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
        auto* shortSimple = dynamic_cast<icu::SimpleDateFormat*>(shortFormat.get());
        if (simple && shortSimple) {
            icu::UnicodeString pattern;
            icu::UnicodeString shortPattern;
            simple->toPattern(pattern);
            shortSimple->toPattern(shortPattern);
            const icu::UnicodeString clock = icu::UnicodeString::fromUTF8(L10n::timeOfDayPattern());
            // The splice needs the short time pattern to occur literally within the date's. For
            // example "MMM d, y, h:mm a" with the short pattern "h:mm a" and the clock "HH:mm"
            // becomes "MMM d, y, HH:mm". Otherwise ICU's own pattern stays, so a time is still
            // shown.
            if (!clock.isEmpty() && clock != shortPattern && pattern.indexOf(shortPattern) >= 0) {
                pattern.findAndReplace(shortPattern, clock);
                simple->applyPattern(pattern);
            }
        }
    }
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
    // When ICU cannot make a format, the number is still shown, as plain digits without grouping.
    if (U_FAILURE(status) || !format) return std::to_string(value);
    format->setMaximumFractionDigits(0);
    icu::UnicodeString text;
    format->format(static_cast<int64_t>(value), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace ovellin::view
