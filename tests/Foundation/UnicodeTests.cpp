#include "Platform/Foundation/Unicode.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace ovellin {
namespace {

using Lines = std::vector<std::string>;

TEST(Text, CaseMappingUsesTheRootLocale) {
    const struct {
        const char* text;
        const char* lower;
        const char* upper;
    } cases[] = {
        {"Hello WORLD", "hello world", "HELLO WORLD"},
        {"@AZ[`az{ 09", "@az[`az{ 09", "@AZ[`AZ{ 09"},  // only letters change
        {"Renovate[BOT] Ä", "renovate[bot] ä", "RENOVATE[BOT] Ä"},
        {"ÀÉÎÕÜ", "àéîõü", "ÀÉÎÕÜ"},
        {"ΟΔΟΣ", "\u03BF\u03B4\u03BF\u03C2", "ΟΔΟΣ"},  // final sigma by context
        {"I", "i", "I"},                               // never a Turkish dotless i
        {"İ", "i\u0307", "İ"},                         // dotted capital I keeps its dot
        {"straße", "straße", "STRASSE"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Unicode::lowercased(c.text), c.lower);
        EXPECT_EQ(Unicode::uppercased(c.text), c.upper);
    }
}

TEST(Text, CaseInsensitiveEqualityAndSearchFoldFully) {
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } equalities[] = {
        {"GitHub", "github", true},
        {"Straße", "STRASSE", true},
        {"ΣΊΣΥΦΟΣ", "σίσυφος", true},
        {"Ǆ", "ǆ", true},
        {"", "", true},
        {"abc", "abd", false},
        {"abc", "abc ", false},
        {"e\u0301", "é", false},  // folding does not normalise
    };
    for (const auto& c : equalities) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(Unicode::equalsIgnoringCase(c.a, c.b), c.equal);
        EXPECT_EQ(Unicode::equalsIgnoringCase(c.b, c.a), c.equal);
    }

    const struct {
        const char* haystack;
        const char* needle;
        bool found;
    } searches[] = {
        {"Fix the Login Page", "login", true},
        {"GROSSE Straße", "strasse", true},
        {"Ärger im Büro", "BÜRO", true},
        {"anything", "", true},
        {"", "", true},
        {"", "a", false},
        {"abc", "abcd", false},
        {"release-1.2", "1.3", false},
    };
    for (const auto& c : searches) {
        SCOPED_TRACE(std::string(c.haystack) + " / " + c.needle);
        EXPECT_EQ(Unicode::containsIgnoringCase(c.haystack, c.needle), c.found);
    }
}

TEST(Text, LettersAndNumbersAreUnicodeCategoriesLAndN) {
    const struct {
        char32_t codePoint;
        bool expected;
    } cases[] = {
        {U'a', true}, {U'Z', true}, {U'7', true}, {U'é', true}, {U'ß', true},
        {U'中', true},      // Lo
        {U'٣', true},       // Nd, Arabic-Indic three
        {U'Ⅷ', true},       // Nl
        {U'½', true},       // No
        {U'ǅ', true},       // Lt
        {U' ', false}, {U'-', false}, {U'_', false}, {U'.', false},
        {U'\u0301', false},  // combining mark
        {U'😀', false},
        {U'\u00A0', false},
        {char32_t{0x110000}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.codePoint));
        EXPECT_EQ(Unicode::isLetterOrNumber(c.codePoint), c.expected);
    }
}

TEST(Text, TrimmedRemovesWhiteSpaceAndLineBreaksAtBothEnds) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"  hello  ", "hello"},
        {"\t\r\n hello world \n", "hello world"},
        {"\u00A0\u2028x\u3000", "x"},
        {"a  b", "a  b"},
        {" \n\t ", ""},
        {"", ""},
        {" \xFF ", "\xFF"},  // invalid bytes are kept, not trimmed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Unicode::trimmed(c.text), c.expected);
    }
}

TEST(Text, SplitLinesBreaksOnEveryUnicodeLineBreak) {
    const struct {
        std::string text;
        Lines lines;
    } cases[] = {
        {"", {""}},
        {"one", {"one"}},
        {"a\n", {"a", ""}},
        {"a\nb", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},
        {"a\rb", {"a", "b"}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"a\vb\fc", {"a", "b", "c"}},
        {"a\u0085b", {"a", "b"}},
        {"a\u2028b\u2029c", {"a", "b", "c"}},
        {"\n\n", {"", "", ""}},
        {"\r\n", {"", ""}},
        // Near misses: other characters sharing bytes with NEL and U+2028.
        {"Ņ…‧", {"Ņ…‧"}},
        {"a\tb", {"a\tb"}},
        // A lone lead byte before a break does not swallow it.
        {"a\xE2\nb", {"a\xE2", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Unicode::splitLines(c.text), c.lines);
    }
}

const std::string family = "👨‍👩‍👧‍👦";  // one cluster of seven code points
const std::string germanFlag = "🇩🇪";
const std::string frenchFlag = "🇫🇷";

TEST(Text, JoinedPutsTheSeparatorBetweenPartsOnly) {
    const struct {
        Lines parts;
        std::string_view separator;
        std::string expected;
    } cases[] = {
        {{}, ", ", ""},
        {{"a"}, ", ", "a"},
        {{"a", "b", "c"}, ", ", "a, b, c"},
        {{"a", "b"}, "", "ab"},
        {{"", "b", ""}, "\n", "\nb\n"},  // empty parts keep their separators
        {{""}, "; ", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Unicode::joined(c.parts, c.separator), c.expected) << c.expected;
    }
}

TEST(Text, CharacterCountCountsGraphemeClusters) {
    const struct {
        std::string text;
        std::size_t count;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"äöü", 3},
        {"e\u0301", 1},
        {"a\u0301\u0302\u0303b", 2},
        {family, 1},
        {germanFlag + frenchFlag, 2},
        {"👍🏽", 1},
        {"\r\n", 1},
        {"한국어", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Unicode::characterCount(c.text), c.count);
    }
}

TEST(Text, PrefixAndSuffixNeverCutASequenceOrCluster) {
    const struct {
        std::string text;
        std::size_t count;
        std::string prefix;
        std::string suffix;
    } cases[] = {
        {"hello", 2, "he", "lo"},
        {"hello", 0, "", ""},
        {"hello", 5, "hello", "hello"},
        {"hello", 99, "hello", "hello"},
        {"hello", std::string::npos, "hello", "hello"},
        {"äöü", 2, "äö", "öü"},
        {"€uro", 1, "€", "o"},
        {"e\u0301x", 1, "e\u0301", "x"},
        {"xe\u0301", 1, "x", "e\u0301"},
        {family + "!", 1, family, "!"},
        {"!" + family, 1, "!", family},
        {germanFlag + frenchFlag, 1, germanFlag, frenchFlag},
        {"𝔘𝔫𝔦", 2, "𝔘𝔫", "𝔫𝔦"},
        {"", 3, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + std::to_string(c.count));
        EXPECT_EQ(Unicode::prefixCharacters(c.text, c.count), c.prefix);
        EXPECT_EQ(Unicode::suffixCharacters(c.text, c.count), c.suffix);
    }

    // Every cut of mixed text is valid UTF-8 and the two halves rebuild it.
    const std::string mixed = "aé€𝔘" + family + "e\u0301" + germanFlag + "한z";
    const std::size_t total = Unicode::characterCount(mixed);
    ASSERT_EQ(total, 9u);
    for (std::size_t n = 0; n <= total; ++n) {
        SCOPED_TRACE(n);
        const std::string head = Unicode::prefixCharacters(mixed, n);
        const std::string tail = Unicode::suffixCharacters(mixed, total - n);
        EXPECT_EQ(Unicode::decodeUTF8Lossy(head), head);
        EXPECT_EQ(Unicode::decodeUTF8Lossy(tail), tail);
        EXPECT_EQ(Unicode::characterCount(head), n);
        EXPECT_EQ(head + tail, mixed);
    }
}

TEST(Text, LossyDecodingReplacesEachInvalidSequence) {
    const std::string r = "\uFFFD";
    const struct {
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"plain ascii", "plain ascii"},
        {"Grüße €𝔘", "Grüße €𝔘"},
        {"a\xFF" "b", "a" + r + "b"},
        {"\xC3", r},                        // truncated at the end
        {"\xE2\x82", r},                    // one maximal subpart, one U+FFFD
        {"\xE2\x82x", r + "x"},
        {"\xC0\xAF", r + r},                // overlong
        {"\xE0\x80\xAF", r + r + r},        // overlong
        {"\xED\xA0\x80", r + r + r},        // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"\xF0\x9F\x98", r},                // truncated emoji
        {"\x80\xBF", r + r},                // lone continuation bytes
        // The example of the Unicode standard (U+FFFD substitution).
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" + r + r + r + "b" + r + "c" + r + r + "d"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(Unicode::decodeUTF8Lossy(c.bytes), c.expected);
    }
}

TEST(Text, CodePointsRoundTrip) {
    EXPECT_EQ(Unicode::codePoints("aé€😀"), (std::u32string{U'a', U'é', U'€', U'😀'}));
    EXPECT_EQ(Unicode::codePoints("a\xE2\x82" "b"), (std::u32string{U'a', 0xFFFD, U'b'}));
    EXPECT_EQ(Unicode::fromCodePoints(U"aé€😀"), "aé€😀");
    EXPECT_EQ(Unicode::fromCodePoints(std::u32string{0xD800, 0x110000}), "\uFFFD\uFFFD");
}

TEST(Text, UTF16ConversionRoundTripsAndReplacesWhatIsInvalid) {
    const struct {
        std::string utf8;
        std::u16string utf16;
    } roundTrips[] = {
        {"", u""},
        {"plain", u"plain"},
        {"aé€😀", u"aé€😀"},
        {family, u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const auto& c : roundTrips) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Unicode::toUTF16(c.utf8), c.utf16);
        EXPECT_EQ(Unicode::fromUTF16(c.utf16), c.utf8);
    }
    // Each invalid sequence is one U+FFFD, as in lossy decoding.
    EXPECT_EQ(Unicode::toUTF16("a\xE2\x82" "b\xFF"), u"a\uFFFDb\uFFFD");
    EXPECT_EQ(Unicode::toUTF16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
    // Unpaired surrogates, leading or trailing.
    EXPECT_EQ(Unicode::fromUTF16(std::u16string{0xD83D, u'x', 0xDE00}), "\uFFFDx\uFFFD");
    EXPECT_EQ(Unicode::fromUTF16(std::u16string{u'a', 0xD83D}), "a\uFFFD");
}

TEST(Text, GraphemeBoundariesOfUTF16TextFallBetweenClusters) {
    using Offsets = std::vector<std::size_t>;
    const struct {
        std::u16string text;
        Offsets boundaries;
    } cases[] = {
        {u"", {0}},
        {u"abc", {0, 1, 2, 3}},
        {u"e\u0301x", {0, 2, 3}},
        {u"😀a", {0, 2, 3}},                                            // a surrogate pair is one
        {u"👍🏽", {0, 4}},                                               // with its skin tone
        {u"\U0001F468\u200D\U0001F469\u200D\U0001F467!", {0, 8, 9}},  // joined family
        {u"🇩🇪🇫🇷", {0, 4, 8}},                                          // two flags
        {u"\r\na", {0, 2, 3}},
        {u"\u1100\u1161\u11A8", {0, 3}},                                // Hangul jamo make one syllable
        {std::u16string{0xDC00, u'a'}, {0, 1, 2}},                      // a lone surrogate stands alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Unicode::fromUTF16(c.text));
        EXPECT_EQ(Unicode::graphemeBoundaries(c.text), c.boundaries);
    }
}

TEST(Text, LineBreakOpportunitiesFollowTheUnicodeRules) {
    using Offsets = std::vector<std::size_t>;
    const struct {
        std::u16string text;
        Offsets opportunities;
    } cases[] = {
        {u"", {0}},
        {u"word", {0, 4}},
        {u"hello world", {0, 6, 11}},          // after the space, before the next word
        {u"hello   world", {0, 8, 13}},        // after the whole run of spaces
        {u"well-known fix", {0, 5, 11, 14}},   // after a hyphen
        {u"non\u00A0breaking space", {0, 13, 18}},
        {u"1,000.50 items", {0, 9, 14}},       // never inside a number
        {u"(see #12), done", {0, 5, 11, 15}},  // punctuation stays with its word
        {u"a\nb", {0, 2, 3}},                  // a line feed is a mandatory break
        {u"日本語", {0, 1, 2, 3}},              // between ideographs
        {u"😀 👍🏽", {0, 3, 7}},                 // clusters are never split
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Unicode::fromUTF16(c.text));
        EXPECT_EQ(Unicode::lineBreakOpportunities(c.text), c.opportunities);
    }
}

TEST(Text, ResultsDoNotDependOnTheProcessLocale) {
    ovellin::testing::ScopedLocale locale("de_DE.UTF-8");
    if (!locale.active()) GTEST_SKIP() << "de_DE.UTF-8 is not available";
    EXPECT_EQ(Unicode::lowercased("ÄRGER IM BÜRO"), "ärger im büro");
    EXPECT_TRUE(Unicode::equalsIgnoringCase("Straße", "STRASSE"));
    EXPECT_EQ(Unicode::prefixCharacters("Grüße", 3), "Grü");
}

}  // namespace
}  // namespace ovellin
