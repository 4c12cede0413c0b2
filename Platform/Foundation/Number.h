// Locale-independent number formatting and parsing. Qt calls
// setlocale(LC_ALL, ""), after which printf and strtod may use a decimal
// comma; data never goes through them.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ovellin::Number {

// Fixed notation with `fractionDigits` digits after a full stop ("%.1f").
std::string fixed(double value, int fractionDigits);
// Shortest text that reads back as the same double ("1.5", "3", "1e+300").
std::string shortest(double value);
std::string integer(std::int64_t value);

// Strict parsing of the whole text: no blanks, no hexadecimal, no
// exponent for integers. A leading '+' is accepted only when allowPlus.
// parseDouble takes finite decimal numbers only: no "inf" or "nan", and
// nothing beyond the range of a double.
std::optional<std::int64_t> parseInt(std::string_view text, bool allowPlus = false);
std::optional<double> parseDouble(std::string_view text, bool allowPlus = false);

// Conversions that never have undefined behaviour: NaN gives 0, values
// beyond the range give its nearest end; the fraction is truncated toward 0.
std::int64_t clampToInt64(double value);
int clampToInt(double value);
// a + b, or the nearest end of the range when the sum does not fit.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b);

}  // namespace ovellin::Number
