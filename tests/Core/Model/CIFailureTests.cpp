/*
 * Pins how a failed check becomes a reason plus a one-line detail, and how that result is stored.
 * The table drives classify from end to end: a deciding conclusion settles the matter, otherwise
 * phrases in the log are tried, then the step and check names, and at last an unknown reason. The
 * tests after it call fromLog, fromNames and fromConclusion alone, where finding nothing is an
 * empty result. The remaining tests hold the needle tables, the reasons' raw values and the JSON
 * form to fixed rules. They share one fixed time and the log fixtures on disk.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "OvellinCore/Model/CIFailure.h"
#include "OvellinCore/Model/CIFailureClassifier.h"
#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/Coding/JSON.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Unicode.h"

using namespace ovellin;
using R = CIFailureReason;

namespace {

// A whole second, because the stored form drops fractions and the round trips below compare with
// equality.
const Date kFailureNow = dateFromSeconds(1'714'564'800);  // 2024-05-01T12:00:00Z

// Throws when the file can't be read instead of returning an empty text, because an empty log is a
// valid input and would end in a misleading mismatch further on.
std::string fixture(const std::string& name) {
    const auto text = Files::readAll(std::string(OVELLIN_TEST_DATA_DIR) + "/Core/fixtures/ci-logs/" + name);
    if (!text) throw std::runtime_error("missing fixture " + name);
    return *text;
}

// Together with some() this lets a row spell out absent and present, so that a log that is present
// but empty, some(""), stays distinct from no log at all.
std::optional<std::string> none() { return std::nullopt; }
std::optional<std::string> some(std::string text) { return text; }

// The inputs stand in the order of classify's arguments, followed by the two expected results.
// Rows are filled by position, and step and log have the same type, so swapping those two fields
// would still compile and quietly feed each row the wrong way round.
struct Case {
    const char* name;
    std::optional<std::string> conclusion;
    std::string check;
    std::optional<std::string> step;
    std::optional<std::string> log;
    R reason;
    std::string detail;
};

}  // namespace

TEST(CIFailureClassifier, ClassifiesTableOfFailedChecks) {
    // One line without a line feed and without a known phrase, so its length is what keeps it from
    // serving as the snippet; the row expects the check name instead.
    const std::string long300(300, 'x');
    // "error: " has 7 characters, so 7 + 123 makes 130, which is over the limit. The expected
    // detail is the first 117 characters and an ellipsis, 118 in all.
    const std::string line130 = "error: " + std::string(123, 'b');
    // 7 + 113 makes exactly 120 characters, the longest line shown here to stay whole.
    const std::string line120 = "error: " + std::string(113, 'b');
    // The expected cut of the multibyte fixture: 6 characters of "FAIL: ", 60 accented letters and
    // 51 rockets make 117, then the ellipsis. In UTF-8 the same text takes 6 + 120 + 204 + 3 = 333
    // bytes, so a limit counted in bytes would cut far earlier.
    const std::string rockets = "FAIL: " + [] {
        std::string s;
        for (int i = 0; i < 60; ++i) s += "\u00E9";
        for (int i = 0; i < 51; ++i) s += "\U0001F680";
        return s;
    }() + "\u2026";

    // The detail has its own order of preference, apart from the reason. When the names give the
    // reason, the step name comes first, then the log line or snippet, then the check name. So a
    // build hit with the step "Run unit tests" shows the step, while the same log with only the
    // check "CI / lint" becomes lint but still shows the compiler's line. When a log reason other
    // than build stands, its line is shown even if there is a step, as with "Lint" and ECONNRESET.
    const Case cases[] = {
        // Conclusions decide alone, in any letter case, and never read the log.
        {"timed out wins over log", some("Timed_Out"), "ci", some("Run tests"), some("error TS2322"), R::timeout,
         "Run tests"},
        {"cancelled, check as detail", some("CANCELLED"), "ci / build", none(), none(), R::cancelled, "ci / build"},
        {"startup failure", some("startup_failure"), "ci", none(), none(), R::startupFailure, "ci"},
        {"action required", some("action_required"), "ci", none(), none(), R::actionRequired, "ci"},
        {"stale is a runner problem", some("stale"), "ci", none(), none(), R::infra, "ci"},
        {"failure goes on to the log", some("FAILURE"), "ci", none(), some("npm ERR! ETIMEDOUT"), R::network,
         "npm ERR! ETIMEDOUT"},

        // Log needles: earlier rows win; timestamps and markers go.
        {"runner timestamp, marker, CRLF", some("failure"), "ci", none(), fixture("oom-timestamped-crlf.log"),
         R::outOfMemory, "Process completed with exit code 137."},
        {"earlier row wins", none(), "ci", none(), fixture("oom-before-typecheck.log"), R::outOfMemory,
         "Error: Process completed with exit code 137."},
        {"U+2028 and U+2029 split lines", none(), "ci", none(), fixture("typecheck-unicode-separators.log"),
         R::typecheck, "src/app.ts(3,5): error TS2322: Type 'string' is not assignable to type 'number'."},
        {"multibyte at the cut", none(), "ci", none(), fixture("tests-multibyte-long-line.log"), R::tests, rockets},
        {"second pass over all lines", none(), "ci", none(), fixture("second-pass-jest.log"), R::tests,
         "Run yarn jest --ci"},
        {"disk full", none(), "ci", none(), some("write /tmp/x: no space left on device"), R::outOfDisk,
         "write /tmp/x: no space left on device"},
        {"typographic apostrophe", none(), "ci", none(), some("Error: We couldn\u2019t verify an account"),
         R::access, "Error: We couldn\u2019t verify an account"},
        {"last matching line is the detail", none(), "ci", none(),
         some("merge conflict in a.txt\nok\nCONFLICT (content): merge conflict in b.txt\n"), R::mergeConflict,
         "CONFLICT (content): merge conflict in b.txt"},

        // A build hit in the log yields to any reason in the names.
        {"build alone", none(), "ci", none(), fixture("build-error-colon.log"), R::build,
         "error: could not compile `app`"},
        {"build yields to step", none(), "ci", some("Run unit tests"), fixture("build-error-colon.log"), R::tests,
         "Run unit tests"},
        {"build yields to check", none(), "CI / lint", none(), fixture("build-error-colon.log"), R::lint,
         "error: could not compile `app`"},
        {"other log reasons do not yield", none(), "deploy", some("Lint"), some("Error: ECONNRESET"), R::network,
         "Error: ECONNRESET"},

        // Detail cut: characters, never bytes.
        {"130 characters are cut", none(), "ci", none(), some(line130), R::build, line130.substr(0, 117) + "\u2026"},
        {"120 characters stay", none(), "ci", none(), some(line120), R::build, line120},

        // Name needles and the fallbacks.
        {"step beats check", none(), "tests", some("Deploy to prod"), none(), R::deploy, "Deploy to prod"},
        {"hyphen joins tokens", none(), "flyway-migrate", none(), none(), R::deploy, "flyway-migrate"},
        {"token prefix", none(), "Typecheck (strict)", none(), none(), R::typecheck, "Typecheck (strict)"},
        {"long log, unknown, check as detail", none(), "CI", none(), some(long300), R::unknown, "CI"},
        {"short log is the snippet", none(), "CI", none(), some("  ##[error]Something odd happened here, really  "),
         R::unknown, "Something odd happened here, really"},
        {"snippet with a name reason", none(), "e2e", none(), some("Something odd happened"), R::tests,
         "Something odd happened"},
        {"step beats snippet", none(), "CI", some("Setup"), some("Something odd happened"), R::unknown, "Setup"},
        {"log with a line feed gives no snippet", none(), "CI", none(), some("odd\nthing"), R::unknown, "CI"},
        {"empty everything", none(), "", none(), some(""), R::unknown, ""},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CIFailure failure = CIFailureClassifier::classify(c.conclusion, c.check, c.step, c.log, kFailureNow);
        // Compares raw values, not enumerators, so that a mismatch prints readable names.
        EXPECT_EQ(CIFailureReasons::rawValue(failure.reason), CIFailureReasons::rawValue(c.reason));
        // Guards the dereference below. Even the row with everything empty expects a detail that
        // is present and holds an empty string.
        ASSERT_TRUE(failure.detail.has_value());
        EXPECT_EQ(*failure.detail, c.detail);
        EXPECT_EQ(failure.classifiedAt, kFailureNow);
    }
}

TEST(CIFailureClassifier, CutDetailIsValidTextOf118Characters) {
    // Calls the log stage alone; the pair holds the reason and the detail already cut.
    const auto found = CIFailureClassifier::fromLog(fixture("tests-multibyte-long-line.log"));
    ASSERT_TRUE(found);
    // 117 characters kept from the line plus the ellipsis.
    EXPECT_EQ(Unicode::characterCount(found->second), 118u);
    // Lossy decoding replaces malformed sequences, so getting the same text back proves that the
    // cut did not split a character.
    EXPECT_EQ(Unicode::decodeUTF8Lossy(found->second), found->second);
    // The detail survives the storage coding byte for byte.
    const CIFailure failure{found->first, found->second, kFailureNow};
    EXPECT_EQ(CIFailure::decode(JSON::parse(failure.encode().serialized(true))), failure);
}

// No match is an empty result here, not R::unknown; the unknown rows of the table above come out
// of classify.
TEST(CIFailureClassifier, LogWithoutKnownPhraseGivesNothing) {
    EXPECT_FALSE(CIFailureClassifier::fromLog("all good\nnothing to see\n"));
    EXPECT_FALSE(CIFailureClassifier::fromLog(""));
}

TEST(CIFailureClassifier, NamesOnlyRecognisedFromTables) {
    EXPECT_FALSE(CIFailureClassifier::fromNames("CI", std::nullopt));
    // A step that is present but empty counts for no more than an absent one.
    EXPECT_FALSE(CIFailureClassifier::fromNames("", std::string("")));
    // The check name "ci" gives nothing, so the reason has to come from the step, whose hyphen
    // keeps it one token.
    EXPECT_EQ(CIFailureClassifier::fromNames("ci", std::string("dependency-review")), R::security);
    // Underscores and dots separate tokens.
    EXPECT_EQ(CIFailureClassifier::fromNames("run_unit.tests", std::nullopt), R::tests);
    EXPECT_FALSE(CIFailureClassifier::fromConclusion(std::nullopt));
    // A conclusion that isn't listed behaves like an absent one, so it can't end the
    // classification.
    EXPECT_FALSE(CIFailureClassifier::fromConclusion(std::string("neutral")));
}

TEST(CIFailureClassifier, TablesHaveTheirRows) {
    EXPECT_EQ(CIFailureClassifier::logNeedles().size(), 14u);
    EXPECT_EQ(CIFailureClassifier::nameNeedles().size(), 7u);
    // Takes the addresses of both tables, so the two functions must return references to the same
    // type.
    for (const auto* table : {&CIFailureClassifier::logNeedles(), &CIFailureClassifier::nameNeedles()}) {
        for (const auto& row : *table) {
            // Needles must already be lower case; the names in the table above match in mixed
            // case, as "Typecheck (strict)" does.
            for (const auto needle : row.needles) EXPECT_EQ(Unicode::lowercased(needle), needle);
        }
    }
}

TEST(CIFailureReason, RawValuesLabelsSymbolsAndInfrastructure) {
    const auto& all = CIFailureReasons::allCases();
    ASSERT_EQ(all.size(), 18u);
    std::set<R> infrastructure;
    for (const auto reason : all) {
        // The round trip also proves that raw values are distinct: if two reasons shared one,
        // fromRaw could return only one of them and the other would fail here.
        EXPECT_EQ(CIFailureReasons::fromRaw(CIFailureReasons::rawValue(reason)), reason);
        EXPECT_FALSE(CIFailureReasons::symbol(reason).empty());
        if (CIFailureReasons::isInfrastructure(reason)) infrastructure.insert(reason);
    }
    // Collected over every reason, so one that is wrongly marked shows up as well as one that is
    // missing. R::actionRequired stays out, although the conclusion alone decides it too.
    EXPECT_EQ(infrastructure, (std::set<R>{R::timeout, R::cancelled, R::outOfDisk, R::outOfMemory, R::network,
                                           R::startupFailure, R::infra}));
    EXPECT_EQ(CIFailureReasons::rawValue(R::outOfDisk), "outOfDisk");
    // Raw values are matched exactly, capitals included.
    EXPECT_FALSE(CIFailureReasons::fromRaw("OutOfDisk"));
    EXPECT_EQ(CIFailureReasons::label(R::actionRequired), "Needs approval");
    EXPECT_EQ(CIFailureReasons::label(R::unknown), "CI failed");
    EXPECT_EQ(CIFailureReasons::symbol(R::security), "lock.trianglebadge.exclamationmark.fill");
}

TEST(CIFailure, StorageCoding) {
    // The extra 0.75 seconds is lost in storage: the text reads 12:00:00Z and comes back as
    // kFailureNow. That is why the fields are compared one by one, not the whole value.
    const CIFailure withDetail{R::outOfMemory, std::string("exit code 137"), dateFromSeconds(1'714'564'800.75)};
    const JSON json = withDetail.encode();
    EXPECT_EQ(json["reason"].stringValue(), "outOfMemory");
    EXPECT_EQ(json["classifiedAt"].stringValue(), "2024-05-01T12:00:00Z");
    const CIFailure back = CIFailure::decode(JSON::parse(json.serialized()));
    EXPECT_EQ(back.detail, withDetail.detail);
    EXPECT_EQ(back.classifiedAt, kFailureNow);  // whole seconds

    const CIFailure bare{R::tests, std::nullopt, kFailureNow};
    EXPECT_TRUE(bare.encode()["detail"].isNull());
    // Looking up "detail" gives null, and the count shows that the key is left out, not written as
    // null.
    EXPECT_EQ(bare.encode().object().count("detail"), 0u);
    EXPECT_EQ(CIFailure::decode(JSON::parse(R"({"reason":"tests","detail":null,"classifiedAt":"2024-05-01T12:00:00Z"})")),
              bare);

    // Each text is well-formed JSON, so the error has to come from decode: an unlisted reason, no
    // reason, no date, an unreadable date, a detail of the wrong type, and an array in place of
    // the object.
    for (const char* bad : {R"({"reason":"flaky","classifiedAt":"2024-05-01T12:00:00Z"})",
                            R"({"classifiedAt":"2024-05-01T12:00:00Z"})", R"({"reason":"tests"})",
                            R"({"reason":"tests","classifiedAt":"yesterday"})",
                            R"({"reason":"tests","detail":3,"classifiedAt":"2024-05-01T12:00:00Z"})", R"([])"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(CIFailure::decode(JSON::parse(bad)), DecodingError);
    }
}
