/*
 * Converts between timestamps and their ISO 8601 text. Both parsing entry points go through one
 * fixed-position reader and differ only in whether it accepts a fraction or a numeric zone offset.
 * The reader checks the calendar day and time of day before it looks at what follows the seconds,
 * then turns the result into UTC. Writing goes the other way: the time is floored to seconds or
 * days, split into fields and zero-padded. No state is kept between calls.
 */
#include "OvellinCore/Coding/ISODate.h"

#include <chrono>
#include <cstdint>

namespace ovellin::ISODate {

namespace {

using namespace std::chrono;

// Reads `count` decimal digits at `position`; nothing unless all are digits.
std::optional<int> digits(std::string_view text, std::size_t position, std::size_t count) {
    // Text that ends early gives nothing here, so read() can ask for fixed positions without
    // checking the length first.
    if (position + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = position; i < position + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool at(std::string_view text, std::size_t position, char expected) {
    return position < text.size() && text[position] == expected;
}

std::optional<Date> read(std::string_view text, bool allowFraction, bool allowOffset) {
    // YYYY-MM-DDTHH:MM:SS
    const auto year = digits(text, 0, 4);
    const auto month = digits(text, 5, 2);
    const auto dayOfMonth = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2);
    const auto minute = digits(text, 14, 2);
    const auto second = digits(text, 17, 2);
    if (!year || !month || !dayOfMonth || !hour || !minute || !second) return std::nullopt;
    if (!at(text, 4, '-') || !at(text, 7, '-') || !at(text, 10, 'T') || !at(text, 13, ':') || !at(text, 16, ':')) {
        return std::nullopt;
    }
    const year_month_day calendarDay{std::chrono::year{*year}, std::chrono::month{static_cast<unsigned>(*month)},
                                     std::chrono::day{static_cast<unsigned>(*dayOfMonth)}};
    // ok() rejects days the month lacks, such as 2023-02-29. Hour 24 and second 60 are refused
    // too.
    if (!calendarDay.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;

    std::size_t position = 19;
    microseconds fraction{0};
    if (at(text, position, '.')) {
        if (!allowFraction) return std::nullopt;
        ++position;
        std::size_t count = 0;
        std::int64_t micros = 0;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
            // Digits after the sixth are still counted and consumed but no longer change the
            // value, so the fraction is cut, not rounded.
            if (count < 6) micros = micros * 10 + (text[position] - '0');
            ++count;
            ++position;
        }
        if (count == 0 || count > 9) return std::nullopt;
        // Scales short fractions up to microseconds: ".5" leaves micros at 5 with count 1, and
        // five multiplications give 500000.
        for (std::size_t i = count; i < 6; ++i) micros *= 10;
        fraction = microseconds{micros};
    }

    // Zone: "Z", or +HH:MM / +HHMM (or -).
    seconds offset{0};
    if (at(text, position, 'Z')) {
        ++position;
    } else if (allowOffset && (at(text, position, '+') || at(text, position, '-'))) {
        const int sign = text[position] == '-' ? -1 : 1;
        ++position;
        const auto offsetHours = digits(text, position, 2);
        if (!offsetHours) return std::nullopt;
        position += 2;
        if (at(text, position, ':')) ++position;
        const auto offsetMinutes = digits(text, position, 2);
        if (!offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59) return std::nullopt;
        position += 2;
        // The sign covers hours and minutes together: "-0530" gives -(5 * 3600 + 30 * 60) = -19800
        // seconds.
        offset = seconds{sign * (*offsetHours * 3600 + *offsetMinutes * 60)};
    } else {
        return std::nullopt;
    }
    // Anything left after the zone makes the whole text invalid.
    if (position != text.size()) return std::nullopt;

    const sys_days midnight{calendarDay};
    // Local time is UTC plus the offset, so the offset is subtracted: 12:00:00+02:00 becomes
    // 10:00:00 UTC.
    return Date{midnight} + hours{*hour} + minutes{*minute} + seconds{*second} + fraction - offset;
}

void appendPadded(std::string& out, long long value, int width) {
    if (value < 0) {
        out += '-';
        value = -value;
    }
    char buffer[24];
    int length = 0;
    // Digits come out lowest first and are copied back in reverse. The body runs at least once, so
    // zero still yields a digit.
    do {
        buffer[length++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = length; i < width; ++i) out += '0';
    while (length > 0) out += buffer[--length];
}

std::string dayText(const year_month_day& calendarDay) {
    std::string out;
    appendPadded(out, static_cast<int>(calendarDay.year()), 4);
    out += '-';
    appendPadded(out, static_cast<unsigned>(calendarDay.month()), 2);
    out += '-';
    appendPadded(out, static_cast<unsigned>(calendarDay.day()), 2);
    return out;
}

}  // namespace

std::optional<Date> parse(std::string_view text) { return read(text, true, true); }

std::optional<Date> parseUTCWholeSeconds(std::string_view text) { return read(text, false, false); }

std::string string(Date date) {
    // Flooring rounds toward the past even before 1970, so half a second before the epoch becomes
    // 1969-12-31T23:59:59Z and the time since midnight is never negative.
    const auto whole = floor<seconds>(date);
    const auto midnight = floor<days>(whole);
    const hh_mm_ss<seconds> time{whole - midnight};
    std::string out = dayText(year_month_day{midnight});
    out += 'T';
    appendPadded(out, time.hours().count(), 2);
    out += ':';
    appendPadded(out, time.minutes().count(), 2);
    out += ':';
    appendPadded(out, time.seconds().count(), 2);
    out += 'Z';
    return out;
}

std::string day(Date date) { return dayText(year_month_day{floor<days>(date)}); }

}  // namespace ovellin::ISODate
