/*
 * Checks text lookup keyed by the English wording: plain text, placeholder filling and the choice
 * between singular and plural. The tables run each row through one call, with the key or count as
 * trace.
 */
#include "Platform/Foundation/L10n.h"

#include <gtest/gtest.h>

namespace ovellin {
namespace {

TEST(L10n, TextIsTheEnglishKey) {
    EXPECT_EQ(L10n::text("Needs me", "Card title"), "Needs me");
    EXPECT_EQ(L10n::text(""), "");
}

TEST(L10n, FormatFillsPlaceholdersInOrder) {
    // %@ takes a string, %lld an integer and %% gives one percent sign. A placeholder without an
    // argument becomes empty and spare arguments are dropped. In "%%lld stays" the %% is consumed
    // first, so "lld" is ordinary text and the 7 goes unused.
    const struct {
        const char* key;
        std::initializer_list<L10n::Argument> arguments;
        const char* expected;
    } cases[] = {
        {"%lld of %lld", {3LL, 5LL}, "3 of 5"},
        {"%@ reviewed %@", {std::string("ana"), std::string("#12")}, "ana reviewed #12"},
        {"%@ opened %lld PRs", {std::string("bo"), -2LL}, "bo opened -2 PRs"},
        {"100%% done", {}, "100% done"},
        {"%%lld stays", {7LL}, "%lld stays"},
        {"%lld%%", {42LL}, "42%"},
        {"missing: %@ and %lld", {std::string("x")}, "missing: x and "},
        {"extra ignored", {1LL, std::string("y")}, "extra ignored"},
        {"%d and %s stay as written", {1LL}, "%d and %s stay as written"},
        {"%@", {std::string("%lld %@")}, "%lld %@"},  // arguments are not expanded again
        {"trailing %", {}, "trailing %"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(L10n::format(c.key, "comment", c.arguments), c.expected);
    }
}

TEST(L10n, PluralTakesTheSingularFormForExactlyOne) {
    // Only 1 is singular: -1 and 21 take the plural form.
    const struct {
        long long count;
        std::initializer_list<L10n::Argument> arguments;
        const char* expected;
    } cases[] = {
        {1, {1LL, std::string("api")}, "1 abandoned branch in api"},
        {0, {0LL, std::string("api")}, "0 abandoned branches in api"},
        {2, {2LL, std::string("api")}, "2 abandoned branches in api"},
        {-1, {-1LL, std::string("api")}, "-1 abandoned branches in api"},
        {11, {11LL, std::string("api")}, "11 abandoned branches in api"},
        {21, {21LL, std::string("api")}, "21 abandoned branches in api"},
        // The count chooses the form even where the text shows other numbers.
        {1, {7LL, std::string("100%")}, "7 abandoned branch in 100%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        // The count picks the form but is not inserted, so callers pass it again among the
        // arguments to show it.
        EXPECT_EQ(L10n::plural(c.count, "%lld abandoned branch in %@", "%lld abandoned branches in %@", "comment",
                               c.arguments),
                  c.expected);
    }
    // The number need not come first: the string fills %@, then 1 fills %lld.
    EXPECT_EQ(L10n::plural(1, "%@: %lld PR, 100%%", "%@: %lld PRs", "", {std::string("web"), 1LL}), "web: 1 PR, 100%");
}

}  // namespace
}  // namespace ovellin
