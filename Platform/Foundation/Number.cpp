/*
 * Turns numbers into text and back through std::to_chars and std::from_chars, which ignore the C
 * locale, and converts or adds numbers with results held inside the integer range. The formatters
 * fill a buffer with room for the longest result, then keep the part before the returned end
 * pointer. Both parsers pass their text through signPart() first and then require from_chars to
 * consume all that is left.
 */
#include "Platform/Foundation/Number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace ovellin::Number {

std::string fixed(double value, int fractionDigits) {
    // The clamp also bounds the buffer: with 100 digits it has 430 bytes, while a sign, 309
    // digits, the point and the fraction need 411.
    fractionDigits = std::clamp(fractionDigits, 0, 100);
    // The largest double has 309 integer digits.
    std::string out(330 + static_cast<std::size_t>(fractionDigits), '\0');
    auto [end, ec] = std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::fixed, fractionDigits);
    if (ec != std::errc{}) return {};
    out.resize(static_cast<std::size_t>(end - out.data()));
    return out;
}

std::string shortest(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc{}) return {};
    return std::string(buffer, end);
}

std::string integer(std::int64_t value) {
    char buffer[24];
    // The longest value, the minimum, takes 20 characters, so this cannot fail.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    return std::string(buffer, end);
}

namespace {

// Strips an allowed leading '+'; the rest must then begin with a digit, a
// '-' (not after '+') or, for doubles, a '.'.
std::optional<std::string_view> signPart(std::string_view text, bool allowPlus) {
    if (text.empty()) return std::nullopt;
    if (text.front() == '+') {
        if (!allowPlus) return std::nullopt;
        text.remove_prefix(1);
        // from_chars reads a '-' itself, so "+-5" would otherwise parse as -5.
        if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    }
    return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::int64_t> parseInt(std::string_view text, bool allowPlus) {
    auto body = signPart(text, allowPlus);
    if (!body) return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(body->data(), body->data() + body->size(), value, 10);
    // The end check refuses trailing text: "12a" stops at the 'a'.
    if (ec != std::errc{} || end != body->data() + body->size()) return std::nullopt;
    return value;
}

std::optional<double> parseDouble(std::string_view text, bool allowPlus) {
    auto body = signPart(text, allowPlus);
    if (!body) return std::nullopt;
    // Only decimal numbers: from_chars would also take "inf" and "nan".
    std::string_view digits = *body;
    if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
    // "-inf" stops here at its 'i'; a lone "." passes and is refused by from_chars.
    if (digits.empty() || !(isDigit(digits.front()) || digits.front() == '.')) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(body->data(), body->data() + body->size(), value, std::chars_format::general);
    if (ec != std::errc{} || end != body->data() + body->size()) return std::nullopt;
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::int64_t clampToInt64(double value) {
    if (std::isnan(value)) return 0;
    constexpr double limit = 9223372036854775808.0;  // 2^63
    // The maximum, 2^63 - 1, has no exact double, so the test is against 2^63 inclusive; -2^63 is
    // exact and may reach the cast.
    if (value >= limit) return std::numeric_limits<std::int64_t>::max();
    if (value < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);  // truncates toward zero
}

int clampToInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    // An overflowing sum has operands of one sign, which gives the end.
    if (__builtin_add_overflow(a, b, &sum)) {
        // b cannot be 0 here, since adding 0 never overflows.
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

}  // namespace ovellin::Number
