#include "Platform/Foundation/Regex.h"

#include <gtest/gtest.h>

namespace ovellin {
namespace {

using Groups = std::vector<std::string>;

TEST(Regex, PatternsOutsideRE2DoNotCompile) {
    const char* cases[] = {
        "(",
        "a)",
        "[a-",
        "\\",
        "a{2,1}",
        "*a",
        "(?=ahead)",
        "(?!ahead)",
        "(?<=behind)x",
        "(?<!behind)x",
        "(a)\\1",          // backreference
        "(?P<n>a)(?P=n)",  // named backreference
        "a++",             // possessive
        "\xFF",            // not UTF-8
    };
    for (const char* pattern : cases) {
        SCOPED_TRACE(pattern);
        EXPECT_FALSE(Regex::compile(pattern).has_value());
        EXPECT_FALSE(Regex::compile(pattern, true).has_value());
        std::string error;
        EXPECT_FALSE(Regex::compile(pattern, false, error).has_value());
        EXPECT_FALSE(error.empty());
    }
    for (const char* pattern : {"", "^abc$", "(?i)x", "\\p{L}+", "(?P<name>\\d+)", "a{0,1000}"}) {
        SCOPED_TRACE(pattern);
        auto regex = Regex::compile(pattern);
        ASSERT_TRUE(regex.has_value());
        EXPECT_EQ(regex->pattern(), pattern);
    }
}

TEST(Regex, SearchAndFullMatch) {
    const struct {
        const char* pattern;
        bool caseInsensitive;
        const char* text;
        bool search;
        bool full;
    } cases[] = {
        {"abc", false, "xxabcxx", true, false},
        {"abc", false, "xxABCxx", false, false},
        {"abc", true, "xxABCxx", true, false},
        {"abc", true, "ABC", true, true},
        {"a+", false, "aaa", true, true},
        {"a+", false, "aab", true, false},
        {"^release/", false, "release/1.2", true, false},
        {"^release/", false, "pre-release/1.2", false, false},
        {"", false, "", true, true},
        {"", false, "x", true, false},
        {"^.$", false, "ü", true, true},        // one character, two bytes
        {"^.$", false, "😀", true, true},
        {"straße", true, "STRASSE", false, false},  // simple case folding only
        {"é", true, "É", true, true},
        {"\\p{L}+", false, "Grüße", true, true},
        {"\\bfix\\b", true, "Hot FIX for login", true, false},
        {"dependabot\\[bot\\]", false, "dependabot[bot]", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text + (c.caseInsensitive ? " (i)" : ""));
        auto regex = Regex::compile(c.pattern, c.caseInsensitive);
        ASSERT_TRUE(regex.has_value());
        EXPECT_EQ(regex->search(c.text), c.search);
        EXPECT_EQ(regex->fullMatch(c.text), c.full);
    }
}

TEST(Regex, FirstMatchAndItsGroups) {
    const struct {
        const char* pattern;
        const char* text;
        std::optional<std::string> match;
        std::optional<Groups> groups;
    } cases[] = {
        {"\\d+", "ab 12 cd 345", "12", Groups{"12"}},
        {"\\d+", "no digits", std::nullopt, std::nullopt},
        {"(\\w+)-(\\d+)?", "x foo- bar-2", "foo-", Groups{"foo-", "foo", ""}},
        {"#(\\d+)", "Fixes #42 and #7", "#42", Groups{"#42", "42"}},
        {"(?P<ticket>[A-Z]+-\\d+)", "see OVL-123.", "OVL-123", Groups{"OVL-123", "OVL-123"}},
        {"x*", "abc", "", Groups{""}},
        {"é(.)", "café!", "é!", Groups{"é!", "!"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
        auto regex = Regex::compile(c.pattern);
        ASSERT_TRUE(regex.has_value());
        EXPECT_EQ(regex->firstMatch(c.text), c.match);
        EXPECT_EQ(regex->firstMatchGroups(c.text), c.groups);
    }
}

TEST(Regex, EscapedTextMatchesOnlyItself) {
    const struct {
        std::string text;
        std::string lookalike;
    } cases[] = {
        {"a.b", "axb"},
        {"1+1=2", "11=2"},
        {"(x)", "x"},
        {"[bot]", "b"},
        {"^start$", "start"},
        {"a|b", "a"},
        {"C:\\path", "C:path"},
        {"ü? {2}", "ü  "},
        {std::string("nul\0byte", 8), "nul"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto regex = Regex::compile(Regex::escape(c.text));
        ASSERT_TRUE(regex.has_value());
        EXPECT_TRUE(regex->fullMatch(c.text));
        EXPECT_FALSE(regex->search(c.lookalike));
    }
}

TEST(Regex, CopiesShareTheCompiledPattern) {
    auto regex = Regex::compile("b+", true);
    ASSERT_TRUE(regex.has_value());
    const Regex copy = *regex;
    regex.reset();
    EXPECT_EQ(copy.firstMatch("aBbBc"), "BbB");
}

}  // namespace
}  // namespace ovellin
