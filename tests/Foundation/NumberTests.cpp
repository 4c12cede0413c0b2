/*
 * Checks number formatting, parsing, clamping and saturating addition at their edges. The text
 * conversions run in a fixture under a German locale, where a locale-dependent routine would write
 * or accept a decimal comma, so those results must not depend on the locale. The clamping and
 * addition tests involve no text and run without the fixture.
 */
#include "Platform/Foundation/Number.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace ovellin {
namespace {

// Every case runs under a locale whose printf writes a decimal comma, as the
// application's locale may after Qt's setlocale(LC_ALL, "").
class NumberUnderGermanLocale : public ::testing::Test {
protected:
    // Skips the test where the locale is not installed. The snprintf check then confirms that the
    // comma is really in force; without it the tests could pass while proving nothing about
    // locales.
    void SetUp() override {
        if (!locale_.active()) GTEST_SKIP() << "de_DE.UTF-8 is not available";
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%.1f", 1.5);
        ASSERT_STREQ(buffer, "1,5") << "the locale should write a decimal comma";
    }
    // A member, so it is constructed before SetUp asks whether it is active and lasts through the
    // test body.
    ovellin::testing::ScopedLocale locale_{"de_DE.UTF-8"};
};

TEST_F(NumberUnderGermanLocale, FormattingWritesAFullStopAndNoGrouping) {
    // Digits are padded as well as rounded: -2.25 with three digits gives "-2.250". 0.05 rounds up
    // to "0.1" because the nearest double lies slightly above 0.05.
    const struct {
        double value;
        int digits;
        const char* expected;
    } fixedCases[] = {
        {1.5, 1, "1.5"},
        {1234567.891, 2, "1234567.89"},
        {3, 0, "3"},
        {0.05, 1, "0.1"},
        {-2.25, 3, "-2.250"},
        {1e21, 0, "1000000000000000000000"},
    };
    for (const auto& c : fixedCases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(Number::fixed(c.value, c.digits), c.expected);
    }

    // Shortest means just enough digits to read the same double back, so 0.1 gives "0.1" without
    // its binary tail, and 1e300 switches to an exponent.
    const struct {
        double value;
        const char* expected;
    } shortestCases[] = {
        {1.5, "1.5"}, {3, "3"}, {0.1, "0.1"}, {-2.5, "-2.5"}, {1e300, "1e+300"}, {1234567.25, "1234567.25"},
    };
    for (const auto& c : shortestCases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(Number::shortest(c.value), c.expected);
    }
    // The largest double is about 1.8e308, which takes 309 digits before the point, so the result
    // must not be cut to a small buffer.
    EXPECT_EQ(Number::fixed(std::numeric_limits<double>::max(), 0).size(), 309u);

    EXPECT_EQ(Number::integer(1234567), "1234567");
    // The minimum has no positive counterpart in 64 bits, so formatting by negating first would
    // overflow.
    EXPECT_EQ(Number::integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

TEST_F(NumberUnderGermanLocale, ParseIntAcceptsOnlyPlainDecimalIntegers) {
    using R = std::optional<std::int64_t>;
    // The whole text must be one integer, so spaces, a fraction or an exponent give nullopt.
    // allowPlus admits a single leading '+' followed by digits, hence "+-5" fails. One past the
    // maximum, 9223372036854775808, is refused rather than clamped. "1.234" must not be read as
    // 1234 with German grouping.
    const struct {
        const char* text;
        bool allowPlus;
        R expected;
    } cases[] = {
        {"5", false, 5},
        {"-5", false, -5},
        {"007", false, 7},
        {"+5", false, std::nullopt},
        {"+5", true, 5},
        {"+-5", true, std::nullopt},
        {"++5", true, std::nullopt},
        {"-+5", true, std::nullopt},
        {"+", true, std::nullopt},
        {"-", false, std::nullopt},
        {"", false, std::nullopt},
        {" 5", false, std::nullopt},
        {"5 ", false, std::nullopt},
        {"0x10", false, std::nullopt},
        {"1e3", false, std::nullopt},
        {"1.0", false, std::nullopt},
        {"1,5", false, std::nullopt},
        {"1.234", false, std::nullopt},
        {"٣", false, std::nullopt},
        {"9223372036854775807", false, std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", false, std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.allowPlus ? " (plus allowed)" : ""));
        EXPECT_EQ(Number::parseInt(c.text, c.allowPlus), c.expected);
    }
}

TEST_F(NumberUnderGermanLocale, ParseDoubleAcceptsOnlyFiniteDecimalNumbers) {
    using R = std::optional<double>;
    // "1,5" is refused although the active locale writes numbers that way. Infinity, NaN and
    // hexadecimal forms are refused as well, and 1e400, too large for a double, gives nullopt
    // instead of infinity. The accepted values are exact in binary, so comparing with equality is
    // sound.
    const struct {
        const char* text;
        bool allowPlus;
        R expected;
    } cases[] = {
        {"1.5", false, 1.5},
        {"-0.25", false, -0.25},
        {"1e3", false, 1000},
        {"2.5E-1", false, 0.25},
        {".5", false, 0.5},
        {"42", false, 42},
        {"+1.5", false, std::nullopt},
        {"+1.5", true, 1.5},
        {"1,5", false, std::nullopt},
        {"", false, std::nullopt},
        {" 1", false, std::nullopt},
        {"1 ", false, std::nullopt},
        {"0x1p3", false, std::nullopt},
        {"inf", false, std::nullopt},
        {"-infinity", false, std::nullopt},
        {"nan", false, std::nullopt},
        {"1e400", false, std::nullopt},
        {"1.5.1", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.allowPlus ? " (plus allowed)" : ""));
        EXPECT_EQ(Number::parseDouble(c.text, c.allowPlus), c.expected);
    }
}

TEST(Number, ClampingNeverOverflows) {
    const double inf = std::numeric_limits<double>::infinity();
    constexpr auto max64 = std::numeric_limits<std::int64_t>::max();
    constexpr auto min64 = std::numeric_limits<std::int64_t>::min();
    constexpr auto maxInt = std::numeric_limits<int>::max();
    constexpr auto minInt = std::numeric_limits<int>::min();
    // Fractions are cut towards zero and NaN becomes 0. The critical row is 9223372036854775808.0,
    // which is 2^63: the 64-bit maximum itself rounds to that double, so a check for "greater than
    // the maximum" would let it through to an undefined cast. 3e9 fits 64 bits but not int, so
    // only the second result is clamped.
    const struct {
        double value;
        std::int64_t as64;
        int asInt;
    } cases[] = {
        {0, 0, 0},
        {2.9, 2, 2},
        {-2.9, -2, -2},
        {std::nan(""), 0, 0},
        {inf, max64, maxInt},
        {-inf, min64, minInt},
        {1e19, max64, maxInt},
        {-1e19, min64, minInt},
        {9223372036854775808.0, max64, maxInt},
        {-9223372036854775808.0, min64, minInt},
        {3e9, 3'000'000'000, maxInt},
        {-3e9, -3'000'000'000, minInt},
        {2147483647.5, 2147483647, maxInt},
        {-2147483648.5, -2147483648, minInt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Number::clampToInt64(c.value), c.as64);
        EXPECT_EQ(Number::clampToInt(c.value), c.asInt);
    }
}

TEST(Number, SaturatingAddStopsAtTheEndsOfTheRange) {
    constexpr auto max64 = std::numeric_limits<std::int64_t>::max();
    constexpr auto min64 = std::numeric_limits<std::int64_t>::min();
    // Rows come in pairs around each end: max64 - 1 plus 1 reaches the maximum exactly, while
    // max64 plus 1 stays there. Operands of opposite sign cannot overflow, so max64 plus min64 is
    // simply -1.
    const struct {
        std::int64_t a, b, sum;
    } cases[] = {
        {0, 0, 0},
        {2, 3, 5},
        {-2, -3, -5},
        {max64, -1, max64 - 1},
        {max64 - 1, 1, max64},
        {max64, 1, max64},
        {1, max64, max64},
        {max64, max64, max64},
        {min64 + 1, -1, min64},
        {min64, -1, min64},
        {-1, min64, min64},
        {min64, min64, min64},
        {max64, min64, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " + " << c.b);
        EXPECT_EQ(Number::saturatingAdd(c.a, c.b), c.sum);
    }
}

}  // namespace
}  // namespace ovellin
