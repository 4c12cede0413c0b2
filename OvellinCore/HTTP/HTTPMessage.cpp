/*
 * Backs an ordered list of HTTP header fields, gives short phrases for status codes and parses the
 * fixed-width HTTP date form. Header lookups go through one ASCII case-insensitive comparison, so
 * adding, removing and reading agree on what counts as the same name. Repeated names stay as
 * separate entries and are joined only when read. The date parser checks the overall shape first,
 * because its digit and name helpers index the text without checking its length.
 */
#include "OvellinCore/HTTP/HTTPMessage.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace ovellin {

namespace {

// Works on ASCII letters only and ignores the locale; other bytes come back unchanged.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The decimal number of `digits` digits at `at`, or -1.
int decimalAt(std::string_view text, std::size_t at, std::size_t digits) {
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The position of the three letters at `at` in `names`, or -1.
template <std::size_t N>
int nameAt(std::string_view text, std::size_t at, const std::array<std::string_view, N>& names) {
    // The match is case-sensitive and the result zero-based: "Nov" gives 10 in the month table,
    // while "nov" gives -1.
    const auto found = std::find(names.begin(), names.end(), text.substr(at, 3));
    return found == names.end() ? -1 : static_cast<int>(found - names.begin());
}

}  // namespace

bool HTTPHeaders::namesEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

HTTPHeaders::HTTPHeaders(std::initializer_list<Field> fields) : fields_(fields) {}

// Appends even when the name is already present, so a caller that wants to replace a field has to
// remove it first.
void HTTPHeaders::add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

// Drops every field with this name, whatever its case, and keeps the order of the rest; nothing
// happens when none matches.
void HTTPHeaders::remove(std::string_view name) {
    fields_.erase(std::remove_if(fields_.begin(), fields_.end(), [&](const Field& f) { return namesEqual(f.first, name); }),
                  fields_.end());
}

// Joins the values of repeated fields in the order they are stored: "a" and "b" give "a, b". An
// absent name gives nullopt, which differs from a field present with an empty value.
std::optional<std::string> HTTPHeaders::value(std::string_view name) const {
    std::optional<std::string> out;
    for (const auto& [fieldName, fieldValue] : fields_) {
        if (!namesEqual(fieldName, name)) continue;
        if (out) {
            *out += ", ";
            *out += fieldValue;
        } else {
            out = fieldValue;
        }
    }
    return out;
}

bool HTTPHeaders::contains(std::string_view name) const {
    return std::any_of(fields_.begin(), fields_.end(), [&](const Field& f) { return namesEqual(f.first, name); });
}

std::string httpStatusPhrase(int status) {
    switch (status) {
    case 100: return "continue";
    case 101: return "switching protocols";
    case 200: return "no error";
    case 201: return "created";
    case 202: return "accepted";
    case 203: return "non-authoritative information";
    case 204: return "no content";
    case 205: return "reset content";
    case 206: return "partial content";
    case 300: return "multiple choices";
    case 301: return "moved permanently";
    case 302: return "found";
    case 303: return "see other";
    case 304: return "not modified";
    case 305: return "use proxy";
    case 307: return "temporarily redirected";
    case 308: return "permanent redirect";
    case 400: return "bad request";
    case 401: return "unauthorized";
    case 402: return "payment required";
    case 403: return "forbidden";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 406: return "unacceptable";
    case 407: return "proxy authentication required";
    case 408: return "request timed out";
    case 409: return "conflict";
    case 410: return "no longer exists";
    case 411: return "length required";
    case 412: return "precondition failed";
    case 413: return "request too large";
    case 414: return "requested URL too long";
    case 415: return "unsupported media type";
    case 416: return "requested range not satisfiable";
    case 417: return "expectation failed";
    case 422: return "unprocessable entity";
    case 428: return "precondition required";
    case 429: return "too many requests";
    case 431: return "request header fields too large";
    case 451: return "unavailable for legal reasons";
    case 500: return "internal server error";
    case 501: return "unimplemented";
    case 502: return "bad gateway";
    case 503: return "service unavailable";
    case 504: return "gateway timed out";
    case 505: return "HTTP version not supported";
    default: break;
    }
    // Codes without their own phrase fall back to their class: 418 gives "client error". The last
    // return takes whatever no range caught, such as 599.
    if (status >= 100 && status < 200) return "informational";
    if (status >= 200 && status < 300) return "success";
    if (status >= 300 && status < 400) return "redirected";
    if (status >= 400 && status < 500) return "client error";
    return "server error";
}

std::optional<Date> parseHTTPDate(std::string_view text) {
    // "Sun, 06 Nov 1994 08:49:37 GMT": every field at a fixed place.
    static constexpr std::array<std::string_view, 7> weekdays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The length test must come first: it short-circuits the rest, and every fixed index here and
    // below relies on the 29 characters.
    if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
        text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT") {
        return std::nullopt;
    }
    // The weekday only has to be a known name; it isn't compared with the date.
    if (nameAt(text, 0, weekdays) < 0) return std::nullopt;
    const int day = decimalAt(text, 5, 2);
    const int month = nameAt(text, 8, months);
    const int year = decimalAt(text, 12, 4);
    const int hour = decimalAt(text, 17, 2);
    const int minute = decimalAt(text, 20, 2);
    const int second = decimalAt(text, 23, 2);
    // Second 60 is let through for leap seconds. Day 0 or 32 passes here and is left to the
    // calendar check below.
    if (day < 0 || month < 0 || year < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 60) {
        return std::nullopt;
    }
    // The table index is zero-based while chrono months start at 1, so "Nov" goes from 10 to 11.
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month + 1)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // Rejects days the month doesn't have, such as 31 Feb, or 29 Feb outside a leap year.
    if (!date.ok()) return std::nullopt;
    // sys_days counts from 1970 in UTC, which fits the required GMT, so no zone shift is needed. A
    // second of 60 rolls over: 23:59:60 becomes 00:00:00 of the next day.
    return std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
           std::chrono::seconds(second);
}

}  // namespace ovellin
