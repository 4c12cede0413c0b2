/*
 * Checks glob matching and the decisions Rules makes about branches, environments, hotfixes,
 * reverts and tickets, then how Rules is stored as JSON. Most tests take a default Rules, change
 * its public pattern fields and call a query, which must follow the current field values. Compiled
 * patterns and the record of logged mistakes outlive a single Rules object, so the logging and
 * thread tests work on state shared between objects. The coding tests send records through encode,
 * text, parse and decode and expect equality or a DecodingError.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/Coding/JSON.h"
#include "OvellinCore/Model/Rules.h"

namespace ovellin {
namespace {

// MARK: - Glob

struct GlobCase {
    std::string pattern;
    // A std::string and not a C string, because one case holds a zero character in the middle:
    // "a\0b" with length 3 would be cut to "a" by a plain pointer.
    std::string text;
    bool matches;
};

class GlobMatching : public ::testing::TestWithParam<GlobCase> {};

TEST_P(GlobMatching, MatchesWholeTextIgnoringCase) {
    const GlobCase& c = GetParam();
    EXPECT_EQ(Glob::matches(c.pattern, c.text), c.matches) << "pattern \"" << c.pattern << "\" text \"" << c.text
                                                           << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlobMatching,
    ::testing::Values(
        // A star stands for any run, the empty one and slashes included.
        GlobCase{"release/*", "release/1.2", true}, GlobCase{"release/*", "RELEASE/X", true},
        GlobCase{"release/*", "release/", true}, GlobCase{"release/*", "release/a/b", true},
        GlobCase{"release/*", "releases/1", false}, GlobCase{"release/*", "prerelease/1", false},
        GlobCase{"fix/prod-*", "fix/prod-db", true}, GlobCase{"fix/prod-*", "FIX/PROD-DB", true},
        GlobCase{"fix/prod-*", "fix/production", false}, GlobCase{"*-*", "a-b", true}, GlobCase{"*-*", "ab", false},
        GlobCase{"a*b*c", "a/x/b/y/c", true}, GlobCase{"a*b*c", "a/x/c", false},
        // Without a star: equality ignoring case, never a prefix.
        GlobCase{"main", "Main", true}, GlobCase{"main", "main2", false}, GlobCase{"main", "", false},
        GlobCase{"main", "xmain", false}, GlobCase{"", "", true},
        // One star matches every text, the empty one included.
        GlobCase{"*", "", true}, GlobCase{"*", "feature/anything at all", true}, GlobCase{"**", "x", true},
        // Only the star is special.
        GlobCase{"v1.*", "v1.0", true}, GlobCase{"v1.*", "v1x0", false}, GlobCase{"v?-*", "v?-1", true},
        GlobCase{"v?-*", "va-1", false}, GlobCase{"[x]-*", "[X]-1", true}, GlobCase{"[x]-*", "x-1", false},
        GlobCase{"a+(b)|c$^*", "a+(b)|c$^z", true}, GlobCase{"a+(b)|c$^*", "aab", false},
        GlobCase{"back\\slash*", "back\\slash1", true}, GlobCase{"back\\slash*", "backslash1", false},
        // Case folding beyond ASCII.
        GlobCase{"ÜBER/*", "über/x", true},
        // A star never crosses a line break.
        GlobCase{"release/*", "release/a\nb", false}, GlobCase{"release/*", "release/a\r\nb", false},
        GlobCase{"release/*", "release/a\u2028b", false}, GlobCase{"release/*", "release/\n", false},
        GlobCase{"*", "two\nlines", false}, GlobCase{"a*b", "a\rb", false}, GlobCase{"a*b", "a\vb", false},
        GlobCase{"a*b", "a\fb", false}, GlobCase{"a*b", "a\u0085b", false}, GlobCase{"a*b", "a\u2029b", false},
        // Other white space and control characters are ordinary characters.
        GlobCase{"a*b", "a\tb", true}, GlobCase{"a*b", "a b", true}, GlobCase{"a*b", std::string("a\0b", 3), true}));

// MARK: - Production, hotfix, revert, ticket

TEST(Rules, ProductionBranchesAreGlobsTriedInOrder) {
    const Rules rules;
    // "release/" counts because the star in the release pattern also matches the empty run after
    // the slash.
    for (const char* branch : {"main", "Main", "master", "production", "prod", "release/2025.03", "release/"}) {
        EXPECT_TRUE(rules.isProduction(branch)) << branch;
    }
    for (const char* branch : {"main2", "feature/main", "releases/1", "develop", ""}) {
        EXPECT_FALSE(rules.isProduction(branch)) << branch;
    }
    // An emptied list means that no branch is production; the built-in names do not come back as a
    // fallback.
    Rules none;
    none.productionBranches.clear();
    EXPECT_FALSE(none.isProduction("main"));
}

TEST(Rules, ProductionEnvironmentsAreNamesNotPatterns) {
    Rules rules;
    EXPECT_TRUE(rules.isProductionEnvironment("PROD"));
    EXPECT_TRUE(rules.isProductionEnvironment("Live"));
    EXPECT_FALSE(rules.isProductionEnvironment("prod-eu"));
    EXPECT_FALSE(rules.isProductionEnvironment(""));
    // The star has no special meaning here: "prod-*" misses "prod-eu" but equals "PROD-*", since
    // the comparison covers the whole name and ignores case.
    rules.productionEnvironments = {"prod-*"};
    EXPECT_FALSE(rules.isProductionEnvironment("prod-eu"));
    EXPECT_TRUE(rules.isProductionEnvironment("PROD-*"));
}

struct HotfixCase {
    const char* name;
    std::string title;
    std::string headBranch;
    std::vector<std::string> labels;
    bool isHotfix;
};

TEST(Rules, HotfixWithDefaults) {
    // A row puts its telling value in at most one of title, branch and labels, so a failure points
    // to a single test inside isHotfix. The default title pattern ends its words with \b: "Hotfix:
    // payments" passes because a colon follows the word, while "hotfixes" and "Reverted" fail
    // because a letter follows.
    const std::vector<HotfixCase> cases{
        {"label in other case", "Update deps", "feature/x", {"docs", "HotFix"}, true},
        {"incident label", "Update deps", "feature/x", {"INCIDENT"}, true},
        {"branch pattern", "Update deps", "hotfix/login", {}, true},
        {"second branch pattern", "Update deps", "Hotfix-42", {}, true},
        {"bracketed title", "[HOTFIX] restore login", "feature/x", {}, true},
        {"revert title", "Revert \"Add cache\"", "feature/x", {}, true},
        {"revert alone", "revert", "feature/x", {}, true},
        {"hotfix word then colon", "Hotfix: payments", "feature/x", {}, true},
        {"no word boundary", "hotfixes for the build", "feature/x", {}, false},
        {"reverted is not revert", "Reverted the cache", "feature/x", {}, false},
        {"hotfix only later", "Prepare a hotfix", "feature/x", {}, false},
        {"label is not a pattern", "Update deps", "feature/x", {"hotfix-2"}, false},
        {"branch prefix only", "Update deps", "hotfixes/x", {}, false},
        {"nothing", "Add a page", "main", {}, false},
    };
    const Rules rules;
    for (const auto& c : cases) {
        EXPECT_EQ(rules.isHotfix(c.title, c.headBranch, c.labels), c.isHotfix) << c.name;
    }
}

TEST(Rules, HotfixLabelsCompareLowerCased) {
    Rules rules;
    // The configured label has a capital as well, so the case of both sides must be ignored.
    // "sev10" shows that the whole label is compared, not its beginning.
    rules.hotfixLabels = {"Sev1"};
    EXPECT_TRUE(rules.isHotfix("x", "feature/x", {"SEV1"}));
    EXPECT_FALSE(rules.isHotfix("x", "feature/x", {"sev10"}));
}

TEST(Rules, BrokenTitlePatternOnlyDisablesTheTitleTest) {
    Rules rules;
    rules.hotfixTitlePattern = "(";
    EXPECT_TRUE(rules.isHotfix("anything", "hotfix/login", {}));
    EXPECT_TRUE(rules.isHotfix("anything", "feature/x", {"hotfix"}));
    // This title would match the default pattern, so false proves that a broken pattern is not
    // replaced by the default.
    EXPECT_FALSE(rules.isHotfix("hotfix: login", "feature/x", {}));
    // The title equals the broken pattern's text, which shows that the pattern is not compared
    // literally instead.
    EXPECT_FALSE(rules.isHotfix("(", "feature/x", {}));
}

TEST(Rules, CustomTitlePatternIsCaseInsensitiveAndSearchesAnywhere) {
    Rules rules;
    // Without a leading ^ the pattern is found in the middle of a title. The default looks only at
    // the start because its own text says so, not because isHotfix anchors it.
    rules.hotfixTitlePattern = "urgent";
    EXPECT_TRUE(rules.isHotfix("Deploy URGENT fix", "feature/x", {}));
    EXPECT_FALSE(rules.isHotfix("Deploy fix", "feature/x", {}));
}

TEST(Rules, RevertLooksOnlyAtTheStartOfTheTitle) {
    // isRevert is looser than the default hotfix title pattern: it accepts any title that begins
    // with "revert", so "Reverted the cache" is a revert here but not a hotfix above. Leading
    // white space is not skipped.
    EXPECT_TRUE(Rules::isRevert("Reverted the cache"));
    EXPECT_TRUE(Rules::isRevert("REVERT \"x\""));
    EXPECT_FALSE(Rules::isRevert(" Revert \"x\""));
    EXPECT_FALSE(Rules::isRevert("Add revert button"));
    EXPECT_FALSE(Rules::isRevert(""));
}

TEST(Rules, TicketIsTheFirstCaseSensitiveMatch) {
    const Rules rules;
    // The default pattern wants a capital, at least one more capital or digit, a hyphen and
    // digits. "A-1" fails because only one character stands before the hyphen, and of "ABC-123"
    // and "XY-9" the leftmost wins.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"ABC-123 fix login, see XY-9", "ABC-123"},
        {"fix login (XY9-42)", "XY9-42"},
        {"abc-123 lower case", std::nullopt},
        {"A-1 single letter", std::nullopt},
        {"ABC- no digits", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, ticket] : cases) EXPECT_EQ(rules.ticket(text), ticket) << text;

    Rules broken;
    broken.ticketPattern = "[A-Z";
    EXPECT_EQ(broken.ticket("ABC-123"), std::nullopt);
}

// A pattern that does not compile is logged once per text, with RE2's
// reason, however often it is used and even after the compiled patterns
// have been forgotten.
TEST(Rules, BrokenPatternIsLoggedOnceWithTheReason) {
    Rules rules;
    // RE2 has no lookbehind, so this text cannot compile. Both broken texts carry a marker of
    // their own because a mistake is logged once per text, not per Rules object: a text that
    // another test had already used might stay silent here.
    rules.ticketPattern = "(?<=logged-once)T-\\d+";
    rules.hotfixTitlePattern = "(logged-once";
    ::testing::internal::CaptureStderr();
    // The first round produces the log lines. The later rounds compile the same broken texts again
    // and must stay silent, so the memory of what was logged has to be kept apart from the
    // compiled patterns.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(rules.ticket("T-1"), std::nullopt);
        EXPECT_FALSE(rules.isHotfix("(logged-once", "feature/x", {}));
        // More patterns than are kept compiled, so both are compiled again.
        for (int i = 0; i < 70; ++i) {
            Rules other;
            // The index makes 70 distinct texts, and each is used both as a ticket pattern and as
            // a title pattern to push the broken ones out.
            other.ticketPattern = "X" + std::to_string(i) + "-\\d+";
            other.hotfixTitlePattern = other.ticketPattern;
            other.ticket("X1-1");
            other.isHotfix("x", "feature/x", {});
        }
    }
    // The same text in the other field is the same mistake: not logged again.
    Rules swapped;
    swapped.hotfixTitlePattern = rules.ticketPattern;
    EXPECT_FALSE(swapped.isHotfix("T-1", "feature/x", {}));
    // Capturing ends here, before the first check that needs the text, so that failure messages
    // reach the real stderr again.
    const std::string written = ::testing::internal::GetCapturedStderr();
    // An empty capture leaves nothing to count, so the rest is skipped; the checks on the returned
    // values have already run.
    if (written.empty()) GTEST_SKIP() << "the system log took the lines";

    // Counts the places where the text occurs, moving one character past each hit until find
    // reports npos.
    const auto count = [&](const std::string& text) {
        std::size_t n = 0;
        for (auto at = written.find(text); at != std::string::npos; at = written.find(text, at + 1)) ++n;
        return n;
    };
    // One line, although this text was used in the ticket field and later in the title field of
    // another object.
    EXPECT_EQ(count("(?<=logged-once)"), 1u) << written;
    // The quotes tie the count to the pattern as the message quotes it, so a bare repeat of the
    // text elsewhere in the line would not be counted.
    EXPECT_EQ(count("\"(logged-once\""), 1u) << written;
    // Two broken texts give two lines in total, over three rounds and two fields.
    EXPECT_EQ(count("does not compile"), 2u) << written;
    // The line names ticketPattern, the field in which the text was used first, and ends with
    // RE2's own reason.
    EXPECT_NE(written.find("warning: [app.ovellin.mac:rules] ticketPattern \"(?<=logged-once)T-\\d+\" does not compile "
                           "and matches nothing: invalid perl operator: (?<"),
              std::string::npos)
        << written;
    EXPECT_NE(written.find("hotfixTitlePattern \"(logged-once\" does not compile and matches nothing: missing )"),
              std::string::npos)
        << written;
}

// Compiled patterns are kept by their text: a changed pattern takes effect
// at once, and one text used with and without case stays apart.
TEST(Rules, PatternsAreReadAfreshWhenTheyChange) {
    Rules rules;
    EXPECT_EQ(rules.ticket("ABC-1 and #42"), "ABC-1");
    // A plain assignment to the field is enough; no call is needed to drop the pattern compiled
    // for the old text.
    rules.ticketPattern = "#\\d+";
    EXPECT_EQ(rules.ticket("ABC-1 and #42"), "#42");
    rules.ticketPattern = "(";
    // A pattern that no longer compiles yields no ticket, not the result of the pattern before it.
    EXPECT_EQ(rules.ticket("ABC-1 and #42"), std::nullopt);

    // The order of the next checks matters: isHotfix uses "abc" ignoring case first, and ticket
    // must then not pick up that variant. "ABC" therefore gives no ticket, while "xabc" gives
    // "abc".
    rules.hotfixTitlePattern = "abc";
    rules.ticketPattern = "abc";
    EXPECT_TRUE(rules.isHotfix("ABC", "feature/x", {}));
    EXPECT_EQ(rules.ticket("ABC"), std::nullopt);
    EXPECT_EQ(rules.ticket("xabc"), "abc");

    // Assigning the list replaces the defaults, so "hotfix/login" stops counting.
    rules.hotfixBranchPatterns = {"urgent/*"};
    EXPECT_FALSE(rules.isHotfix("x", "hotfix/login", {}));
    EXPECT_TRUE(rules.isHotfix("x", "URGENT/login", {}));
}

// Many more patterns than are kept compiled, from several threads at once.
TEST(Rules, ManyPatternsFromManyThreads) {
    std::vector<std::thread> threads;
    // Threads count their mismatches here and the main thread checks the sum once, after the
    // joins.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop variable changes while the thread runs; wrong is shared by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 300; ++i) {
                // 7 and 150 share no factor, so in 300 steps each thread visits all 150 numbers
                // twice. The offset t lets threads use the same texts at different moments: thread
                // 3 starts with 3, which thread 0 reaches at step 129 (903 mod 150).
                const std::string n = std::to_string((i * 7 + t) % 150);
                // Each pass has its own Rules, so what the threads share is the store of compiled
                // patterns.
                Rules rules;
                rules.ticketPattern = "T" + n + "-\\d+";
                rules.hotfixTitlePattern = "^fix" + n + "\\b";
                rules.productionBranches = {"rel" + n + "/*"};
                if (rules.ticket("see T" + n + "-7") != "T" + n + "-7") ++wrong;
                if (!rules.isHotfix("FIX" + n + " now", "feature/x", {})) ++wrong;
                // With n = 5 the title is "fix50 now". The \b after the 5 must reject it, so a
                // mix-up with the pattern for 50 would show.
                if (rules.isHotfix("fix" + n + "0 now", "feature/x", {})) ++wrong;
                if (!rules.isProduction("REL" + n + "/2025")) ++wrong;
                if (rules.isProduction("rel" + n + "x/2025")) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// MARK: - Coding

Rules changedRules() {
    // Sets all thirteen fields and includes awkward values: an empty list, zero, a negative count
    // and a fraction. A new field belongs here too, or its round trip is tested with the default
    // alone.
    Rules rules;
    rules.productionBranches = {"trunk", "stable/*"};
    rules.productionEnvironments = {};
    rules.hotfixBranchPatterns = {"urgent/*"};
    rules.hotfixLabels = {"p0"};
    rules.hotfixTitlePattern = "^urgent";
    rules.ticketPattern = "#\\d+";
    rules.stalePRDays = 0;
    rules.draftAgingDays = -1;
    rules.abandonedBranchDays = 90;
    rules.oversizedPRLines = 5000;
    rules.redCIThreshold = 4;
    rules.queueWaitWarningMinutes = 2.5;
    rules.durationRegressionRatio = 2;
    return rules;
}

TEST(RulesCoding, EncodesAllThirteenKeysAndRoundTrips) {
    for (const Rules& rules : {Rules(), changedRules()}) {
        const JSON json = rules.encode();
        // The count guards against a field that is added to Rules and encoded without these tests
        // being extended.
        EXPECT_EQ(json.object().size(), 13u);
        EXPECT_EQ(Rules::decode(JSON::parse(json.serialized())), rules);
    }
    const JSON json = Rules().encode();
    // A count is written as a plain integer, "3" and not "3.0".
    EXPECT_EQ(json["stalePRDays"].serialized(), "3");
    EXPECT_EQ(json["hotfixTitlePattern"].stringValue(), "^(revert\\b|hotfix\\b|\\[hotfix\\])");
    EXPECT_EQ(json["ticketPattern"].stringValue(), "[A-Z][A-Z0-9]+-\\d+");
}

TEST(RulesCoding, MissingAndNullKeysKeepTheirDefaults) {
    EXPECT_EQ(Rules::decode(JSON::parse("{}")), Rules());

    Rules expected;
    expected.stalePRDays = 5;
    EXPECT_EQ(Rules::decode(JSON::parse(R"({"stalePRDays": 5})")), expected);
    EXPECT_EQ(Rules::decode(JSON::parse(R"({"stalePRDays": 5, "ticketPattern": null, "extra": [1]})")), expected);

    // Numbers are taken as stored; an empty list is a list.
    const Rules odd = Rules::decode(JSON::parse(R"({"redCIThreshold": -3, "productionBranches": []})"));
    EXPECT_EQ(odd.redCIThreshold, -3);
    EXPECT_TRUE(odd.productionBranches.empty());
    EXPECT_EQ(odd.productionEnvironments, Rules().productionEnvironments);
}

TEST(RulesCoding, PresentButWrongValueFails) {
    // A bad value is never quietly replaced by the default. 2.5 is no whole count, 1e300 is whole
    // but far beyond 64 bits, and a single wrong element fails the whole list.
    for (const char* text : {
             R"({"stalePRDays": "5"})",
             R"({"stalePRDays": 2.5})",
             R"({"stalePRDays": 1e300})",
             R"({"productionBranches": "main"})",
             R"({"productionBranches": ["main", 1]})",
             R"({"hotfixLabels": [null]})",
             R"({"hotfixTitlePattern": 3})",
             R"({"queueWaitWarningMinutes": "5"})",
             R"({"durationRegressionRatio": true})",
             R"([])",
             R"("rules")",
         }) {
        EXPECT_THROW(Rules::decode(JSON::parse(text)), DecodingError) << text;
    }
}

// Each of the five counts at the ends of its range and just past a double's
// exact range is written and read back digit for digit.
TEST(RulesCoding, CountExtremesRoundTripExactly) {
    // Pointers to members let one loop set each count by its key; a new 64-bit count needs a row
    // here.
    const std::pair<const char*, std::int64_t Rules::*> fields[] = {
        {"stalePRDays", &Rules::stalePRDays},
        {"draftAgingDays", &Rules::draftAgingDays},
        {"abandonedBranchDays", &Rules::abandonedBranchDays},
        {"oversizedPRLines", &Rules::oversizedPRLines},
        {"redCIThreshold", &Rules::redCIThreshold},
    };
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold: it would become
    // 9007199254740992. Matching digits therefore show that the value never passed through a
    // double.
    const std::pair<std::int64_t, const char*> extremes[] = {
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {9007199254740993, "9007199254740993"},
        {-9007199254740993, "-9007199254740993"},
    };
    for (const auto& [key, field] : fields) {
        for (const auto& [value, text] : extremes) {
            SCOPED_TRACE(std::string(key) + " = " + text);
            Rules rules;
            rules.*field = value;
            const JSON written = JSON::parse(rules.encode().serialized(true));
            EXPECT_EQ(written[key].serialized(), text);
            EXPECT_EQ(Rules::decode(written), rules);
        }
        // One above the largest signed 64-bit value must fail instead of wrapping to a negative
        // number or being cut to the maximum.
        EXPECT_THROW(Rules::decode(JSON::parse(std::string("{\"") + key + "\": 9223372036854775808}")),
                     DecodingError)
            << key;
    }
}

TEST(RulesCoding, WholeNumberWrittenWithFractionReads) {
    // What counts is the value, not its spelling: 1500.0 and 1e+18 are whole and fit into 64 bits,
    // whereas 2.5 is refused above.
    EXPECT_EQ(Rules::decode(JSON::parse(R"({"oversizedPRLines": 1500.0})")).oversizedPRLines, 1500);
    EXPECT_EQ(Rules::decode(JSON::parse(R"({"oversizedPRLines": 1e+18})")).oversizedPRLines, 1000000000000000000);
}

}  // namespace
}  // namespace ovellin
