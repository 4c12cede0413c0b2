#include "Platform/Foundation/L10n.h"

#include <gtest/gtest.h>

namespace ovellin {
namespace {

TEST(L10n, TextIsTheEnglishKey) {
    EXPECT_EQ(L10n::text("Needs me", "Card title"), "Needs me");
    EXPECT_EQ(L10n::text(""), "");
}

TEST(L10n, FormatFillsPlaceholdersInOrder) {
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

}  // namespace
}  // namespace ovellin
