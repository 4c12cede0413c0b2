/*
 * Checks the snapshot records: the fixed vocabularies of kinds, tiers and severities, the values
 * worked out from a snapshot, its JSON form, and equality with hashing. The builders at the top
 * supply a filled item, a filled snapshot and one with empty lists, and the tests change copies of
 * these. The coding tests run in two directions, from records to JSON and back, and from
 * hand-written JSON text into decode, which must either accept the whole record or throw
 * DecodingError. Dates are fixed constants, so no result depends on the clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/Coding/JSON.h"
#include "OvellinCore/Model/Snapshot.h"
#include "OvellinCore/Coding/StoredDate.h"

namespace ovellin {
namespace snapshot_tests {

using namespace std::chrono;

// Falls on a whole second, because encoding drops fractions and the round trip compares dates
// exactly. It is the same instant as the 2025-03-01T09:30:00Z in the JSON texts.
const Date kGenerated = Date{sys_days{year{2025} / 3 / 1}} + hours{9} + minutes{30};

// Fills every optional field, so a field lost in coding shows up as a difference. One chip has a
// symbol and one has none, which covers both forms in a single list. The initializer is
// positional, so its order must follow the member order of WatchItem.
WatchItem fullItem() {
    return WatchItem{"pr:acme/api#12",
                     Severity::warning,
                     "Fix the flaky test",
                     "acme/api",
                     {"line one", "line two"},
                     URL::parse("https://github.com/acme/api/pull/12"),
                     "octocat",
                     "api",
                     kGenerated - hours{5},
                     {Chip{"CI failed", Severity::critical, "xmark.circle"}, Chip{"draft", Severity::info, std::nullopt}},
                     "+12",
                     std::vector<double>{1, 2.5, 0}};
}

// The second item leaves all its optionals absent, so one round trip covers filled and absent
// fields side by side. Both snapshot-level optionals, about and error, are set here.
WatcherSnapshot fullSnapshot() {
    return WatcherSnapshot{WatcherKind::myActions,
                           "acme",
                           kGenerated,
                           "2 need you",
                           {fullItem(), WatchItem{"review:1", Severity::good, "Review", std::nullopt, {}, std::nullopt,
                                                  std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt,
                                                  std::nullopt}},
                           {KPI{"Reviews", "3", "+50%", Severity::notice}, KPI{"PRs", "1", std::nullopt, Severity::info}},
                           {"GitHub refused one repository"},
                           std::vector<std::string>{"About line"},
                           "Rate limited"};
}

// The three empty lists are required parts of the record and are still encoded, while the two
// absent optionals are not. Tests that need items or key figures assign them afterwards.
WatcherSnapshot minimalSnapshot(WatcherKind kind, Date generatedAt) {
    return WatcherSnapshot{kind, "acme", generatedAt, "All quiet", {}, {}, {}, std::nullopt, std::nullopt};
}

// Compares field by field so that a failure names the field that differs. A field added to
// WatcherSnapshot must be added here too, or the round-trip test will not notice when it is lost.
void expectSameSnapshot(const WatcherSnapshot& a, const WatcherSnapshot& b) {
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.org, b.org);
    EXPECT_EQ(a.generatedAt, b.generatedAt);
    EXPECT_EQ(a.headline, b.headline);
    EXPECT_EQ(a.items, b.items);
    EXPECT_EQ(a.kpis, b.kpis);
    EXPECT_EQ(a.notes, b.notes);
    EXPECT_EQ(a.about, b.about);
    EXPECT_EQ(a.error, b.error);
}

// MARK: vocabularies

TEST(SnapshotVocabulary, KindsAndTiers) {
    // This has to be fatal: the table loop below indexes allCases() by row number, and with fewer
    // than ten entries it would read past the end.
    ASSERT_EQ(WatcherKinds::allCases().size(), 10u);
    EXPECT_EQ(WatcherKinds::allCases().front(), WatcherKind::myActions);
    EXPECT_EQ(WatcherKinds::allCases().back(), WatcherKind::ciHealth);
    for (WatcherKind kind : WatcherKinds::allCases()) {
        // rawValue and fromRaw must be inverses for every kind, since encoded snapshots store the
        // raw name and decode has to find the same kind again.
        EXPECT_EQ(WatcherKinds::fromRaw(WatcherKinds::rawValue(kind)), kind);
        EXPECT_FALSE(WatcherKinds::title(kind).empty());
        EXPECT_FALSE(WatcherKinds::summary(kind).empty());
    }
    EXPECT_EQ(WatcherKinds::fromRaw("ciHealth"), WatcherKind::ciHealth);
    // Declaration order, tier, symbol and the English title and summary of every kind.
    const struct {
        const char* raw;
        Tier tier;
        const char* symbol;
        const char* title;
        const char* summary;
    } kinds[] = {
        {"myActions", Tier::me, "hand.raised.fill", "Needs me",
         "Reviews requested from you, your PRs with conflicts, failed CI or requested changes"},
        {"myWaiting", Tier::me, "hourglass", "I'm waiting on", "Your PRs waiting on CI, on reviewers, or still in draft"},
        {"globalAttention", Tier::org, "exclamationmark.triangle.fill", "Attention",
         "Default-branch CI failing, force pushes, direct pushes, unapproved merges, hotfixes"},
        {"whoIsWorking", Tier::org, "person.3.fill", "Who's on what",
         "Branches people pushed to this week, their open PRs and what they just shipped"},
        {"activeRepos", Tier::org, "folder.fill", "Active repos",
         "Repos ranked by commits, merged PRs and contributors over 7 days"},
        {"activeDevs", Tier::org, "figure.run", "Active people",
         "People ranked by commits, merged PRs and reviews over 7 days"},
        {"flowHealth", Tier::org, "arrow.triangle.branch", "Flow health",
         "Stale PRs, review bottlenecks, oversized PRs, aging drafts, abandoned branches"},
        {"delivery", Tier::slow, "shippingbox.fill", "Delivery (DORA)",
         "Deploy frequency, lead time, change failure rate and time to restore"},
        {"security", Tier::slow, "lock.shield.fill", "Security",
         "Dependabot, code and secret scanning alerts, branch protection, new collaborators"},
        {"ciHealth", Tier::slow, "gearshape.2.fill", "CI health",
         "Flaky runs, slower workflows, queue wait, offline runners, CI time"},
    };
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        // Row i is paired with entry i of allCases(), so the declaration order is pinned along
        // with the texts. Row 7, for example, passes only if the eighth kind is delivery. A new
        // kind needs its row at the matching position.
        const WatcherKind kind = WatcherKinds::allCases()[i];
        EXPECT_EQ(WatcherKinds::rawValue(kind), kinds[i].raw);
        EXPECT_EQ(WatcherKinds::tier(kind), kinds[i].tier) << kinds[i].raw;
        EXPECT_EQ(WatcherKinds::symbol(kind), kinds[i].symbol) << kinds[i].raw;
        EXPECT_EQ(WatcherKinds::title(kind), kinds[i].title) << kinds[i].raw;
        EXPECT_EQ(WatcherKinds::summary(kind), kinds[i].summary) << kinds[i].raw;
    }
    // Raw names match exactly: wrong case, an empty string and a trailing space are each refused,
    // with no trimming or case folding.
    for (const char* bad : {"cihealth", "MyActions", "", "ciHealth "}) EXPECT_FALSE(WatcherKinds::fromRaw(bad)) << bad;

    EXPECT_EQ(Tiers::fromRaw("me"), Tier::me);
    EXPECT_FALSE(Tiers::fromRaw("ME"));
    // The limits in StaleLimitsAtTheBoundary equal twice these intervals plus 60: 2 * 180 + 60 =
    // 420, 2 * 900 + 60 = 1860 and 2 * 3600 + 60 = 7260. Changing an interval means looking at
    // those numbers too.
    EXPECT_EQ(Tiers::interval(Tier::me), 180);
    EXPECT_EQ(Tiers::interval(Tier::org), 900);
    EXPECT_EQ(Tiers::interval(Tier::slow), 3600);
}

TEST(SnapshotVocabulary, SeverityOrderAndRange) {
    const auto& all = Severities::allCases();
    // Writing the bound as i + 1 < size() keeps the neighbour in range and avoids the unsigned
    // wrap that size() - 1 would give for an empty list. The body never checks the raw value of
    // the last entry; the lookup of 4 at the end of the test covers critical.
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
        EXPECT_LT(all[i], all[i + 1]);
        EXPECT_EQ(Severities::rawValue(all[i]), static_cast<int>(i));
    }
    EXPECT_GT(Severity::good, Severity::info);
    EXPECT_GE(Severity::critical, Severity::critical);
    // Valid raw values run from 0 to 4, so -1 and 5 are the nearest misses on either side. They
    // yield no severity instead of being clamped to the closest one.
    for (std::int64_t raw : {-1, 5, 100}) EXPECT_FALSE(Severities::fromRaw(raw));
    EXPECT_EQ(Severities::fromRaw(4), Severity::critical);
}

// MARK: derived values

TEST(SnapshotDerived, TopSeverity) {
    WatcherSnapshot snapshot = minimalSnapshot(WatcherKind::flowHealth, kGenerated);
    // Without items there is nothing to take a maximum of, and info, the lowest severity, is the
    // result.
    EXPECT_EQ(snapshot.topSeverity(), Severity::info);
    snapshot.items = {fullItem(), fullItem()};
    // The higher severity comes first, so an implementation that simply took the last item's value
    // would return info and fail.
    snapshot.items[0].severity = Severity::good;
    snapshot.items[1].severity = Severity::info;
    snapshot.kpis = {KPI{"x", "1", std::nullopt, Severity::critical}};  // key figures do not count
    EXPECT_EQ(snapshot.topSeverity(), Severity::good);
}

TEST(SnapshotDerived, StaleLimitsAtTheBoundary) {
    const struct {
        WatcherKind kind;
        double limit;
    } cases[] = {
        {WatcherKind::myActions, 420},       {WatcherKind::myWaiting, 420},  {WatcherKind::globalAttention, 1860},
        {WatcherKind::whoIsWorking, 1860},   {WatcherKind::activeRepos, 1860}, {WatcherKind::activeDevs, 1860},
        {WatcherKind::flowHealth, 1860},     {WatcherKind::delivery, 7260},  {WatcherKind::security, 7260},
        {WatcherKind::ciHealth, 7260},
    };
    for (const auto& c : cases) {
        const WatcherSnapshot snapshot = minimalSnapshot(c.kind, kGenerated);
        // The limit itself still counts as fresh; a snapshot is stale only when its age is
        // strictly greater. For myActions, 420 seconds is fresh and 421 is stale.
        EXPECT_FALSE(snapshot.isStale(addingSeconds(kGenerated, c.limit))) << WatcherKinds::rawValue(c.kind);
        // Counterpart to the one-microsecond check below: adding zero changes nothing, so there
        // the single microsecond alone tips the result.
        EXPECT_FALSE(snapshot.isStale(addingSeconds(kGenerated, c.limit) + microseconds{0}));
        EXPECT_TRUE(snapshot.isStale(addingSeconds(kGenerated, c.limit + 1))) << WatcherKinds::rawValue(c.kind);
        // Ages must not be cut to whole seconds before comparing. An age of 420.000001 seconds
        // would then become 420 and wrongly pass as fresh.
        EXPECT_TRUE(snapshot.isStale(addingSeconds(kGenerated, c.limit) + microseconds{1}));
        EXPECT_FALSE(snapshot.isStale(kGenerated - hours{1}));  // generated "in the future"
    }
}

TEST(SnapshotDerived, RemovingSnoozed) {
    WatcherSnapshot snapshot = fullSnapshot();
    WatchItem third = fullItem();
    // The item is a copy of the first one, so it needs its own id. With the same id, snoozing the
    // first would remove both, and the expected lists could not tell them apart.
    third.id = "third";
    snapshot.items.push_back(third);
    const struct {
        std::set<std::string> ids;
        std::vector<std::string> remaining;
    } cases[] = {
        {{}, {"pr:acme/api#12", "review:1", "third"}},
        {{"nothing", "else"}, {"pr:acme/api#12", "review:1", "third"}},
        {{"pr:acme/api#12"}, {"review:1", "third"}},
        {{"review:1", "third", "pr:acme/api#12"}, {}},
    };
    for (const auto& c : cases) {
        // Ids that match no item are ignored, and the remaining items keep their order. The result
        // is a separate snapshot, and the original serves as the reference for the fields that
        // must not change.
        const WatcherSnapshot result = snapshot.removingSnoozed(c.ids);
        std::vector<std::string> ids;
        for (const auto& item : result.items) ids.push_back(item.id);
        EXPECT_EQ(ids, c.remaining);
        // The headline stays as written even when every item is gone: it still reads "2 need you"
        // in the last case, because it is not recomputed from the remaining items.
        EXPECT_EQ(result.headline, snapshot.headline);
        EXPECT_EQ(result.kpis, snapshot.kpis);
        EXPECT_EQ(result.error, snapshot.error);
    }
}

// MARK: coding

TEST(SnapshotCoding, RoundTrips) {
    // The pair covers optionals that are present and lists that are empty.
    for (const WatcherSnapshot& snapshot : {fullSnapshot(), minimalSnapshot(WatcherKind::security, kGenerated)}) {
        const JSON json = snapshot.encode();
        expectSameSnapshot(WatcherSnapshot::decode(json), snapshot);
        // Going through text as well catches values that survive as a JSON value in memory but
        // change when they are printed and parsed.
        expectSameSnapshot(WatcherSnapshot::decode(JSON::parse(json.serialized(true))), snapshot);
    }
}

TEST(SnapshotCoding, AbsentOptionalsAreLeftOut) {
    const JSON snapshot = minimalSnapshot(WatcherKind::myActions, kGenerated).encode();
    std::vector<std::string> keys;
    for (const auto& [key, value] : snapshot.object()) keys.push_back(key);
    // The expected keys are in alphabetical order because that is how object() yields them. Empty
    // lists are present, while about and error are missing altogether. The extra parentheses keep
    // the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(keys, (std::vector<std::string>{"generatedAt", "headline", "items", "kind", "kpis", "notes", "org"}));
    EXPECT_EQ(snapshot["generatedAt"].stringValue(), "2025-03-01T09:30:00Z");

    // An empty brace pair gives an absent value for an optional and an empty list for details and
    // chips. That is why only those two of the nine appear among the keys.
    const JSON item = WatchItem{"i", Severity::info, "t", {}, {}, {}, {}, {}, {}, {}, {}, {}}.encode();
    keys.clear();
    for (const auto& [key, value] : item.object()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"chips", "details", "id", "severity", "title"}));
    // Looking up a missing key also gives null, so this check alone cannot tell a missing key from
    // a stored null. The object sizes below settle it: three keys for the KPI and two for the chip
    // mean that nothing was written.
    EXPECT_TRUE((KPI{"l", "v", std::nullopt, Severity::good}.encode()["delta"].isNull()));
    EXPECT_TRUE((Chip{"t", Severity::good, std::nullopt}.encode()["symbol"].isNull()));
    EXPECT_EQ((KPI{"l", "v", std::nullopt, Severity::good}.encode().object().size()), 3u);
    EXPECT_EQ((Chip{"t", Severity::good, std::nullopt}.encode().object().size()), 2u);
}

TEST(SnapshotCoding, SeverityIsWrittenAsItsInteger) {
    const JSON chip = Chip{"warn", Severity::warning, "exclamationmark"}.encode();
    EXPECT_EQ(chip["severity"].kind(), JSON::Kind::number);
    EXPECT_EQ(chip["severity"].intValue(), 3);
    EXPECT_EQ(chip.serialized(), R"({"severity":3,"symbol":"exclamationmark","text":"warn"})");
}

TEST(SnapshotCoding, DatesLoseTheirFractionWhenWritten) {
    // With 750 ms, rounding to the nearest second would give 09:30:01. The expected 09:30:00 shows
    // that the fraction is cut off, so a snapshot with a fractional date does not equal its
    // decoded copy.
    WatcherSnapshot snapshot = minimalSnapshot(WatcherKind::delivery, kGenerated + milliseconds{750});
    const WatcherSnapshot read = WatcherSnapshot::decode(snapshot.encode());
    EXPECT_EQ(read.generatedAt, kGenerated);
}

TEST(SnapshotCoding, SparklineThatIsNotFiniteCannotBeWritten) {
    // JSON has no number form for NaN or the infinities, so encode must throw instead of writing
    // text that could not be read back.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        WatcherSnapshot snapshot = fullSnapshot();
        // The bad value comes second, so checking only the first element would not be enough.
        snapshot.items[0].sparkline = std::vector<double>{1, bad};
        EXPECT_THROW(snapshot.encode(), EncodingError);
    }
}

// Takes the smallest readable snapshot text, applies one change and reads it.
struct DecodeCase {
    const char* name;
    std::string json;
    // True if decode must accept the record, false if it must throw DecodingError. In both cases
    // the text itself has to be well-formed JSON.
    bool readable;
};

// Supplies the four scalar keys and ends them with a comma, so members must be non-empty and must
// not start with a comma of its own. Cases that change one of those four keys write out the whole
// object instead.
std::string snapshotWith(const std::string& members) {
    return R"({"kind":"myActions","org":"acme","generatedAt":"2025-03-01T09:30:00Z","headline":"h",)" + members + "}";
}

// Keeps the rest of the snapshot valid, so a refusal can only come from the item. It also shows
// that one unreadable item fails the whole snapshot and is not skipped.
std::string snapshotWithItem(const std::string& item) {
    return snapshotWith(R"("items":[)" + item + R"(],"kpis":[],"notes":[])");
}

TEST(SnapshotCoding, RequiredAndOptionalKeys) {
    const std::string okItem = R"({"id":"a","severity":2,"title":"t","details":[],"chips":[]})";
    // The rows pin these rules: unknown keys are ignored, an optional may be missing or null, and
    // a required list may be neither. Dates need a time in whole seconds with a trailing Z, so
    // even the equivalent +00:00 is refused. A value of the wrong type is an error for optional
    // fields too.
    const DecodeCase cases[] = {
        {"smallest", snapshotWith(R"("items":[],"kpis":[],"notes":[])"), true},
        {"extra key", snapshotWith(R"("items":[],"kpis":[],"notes":[],"whatever":1)"), true},
        {"null error and about", snapshotWith(R"("items":[],"kpis":[],"notes":[],"error":null,"about":null)"), true},
        {"no notes", snapshotWith(R"("items":[],"kpis":[])"), false},
        {"null notes", snapshotWith(R"("items":[],"kpis":[],"notes":null)"), false},
        {"no kpis", snapshotWith(R"("items":[],"notes":[])"), false},
        {"items not a list", snapshotWith(R"("items":{},"kpis":[],"notes":[])"), false},
        {"error not text", snapshotWith(R"("items":[],"kpis":[],"notes":[],"error":3)"), false},
        {"bad kind",
         R"({"kind":"MyActions","org":"acme","generatedAt":"2025-03-01T09:30:00Z","headline":"h","items":[],"kpis":[],"notes":[]})",
         false},
        {"date with fraction",
         R"({"kind":"myActions","org":"acme","generatedAt":"2025-03-01T09:30:00.5Z","headline":"h","items":[],"kpis":[],"notes":[]})",
         false},
        {"date with zone offset",
         R"({"kind":"myActions","org":"acme","generatedAt":"2025-03-01T10:30:00+01:00","headline":"h","items":[],"kpis":[],"notes":[]})",
         false},
        {"item since with zone offset",
         snapshotWithItem(R"({"id":"a","severity":0,"title":"t","details":[],"chips":[],"since":"2025-01-01T00:00:00+00:00"})"),
         false},
        {"date without time",
         R"({"kind":"myActions","org":"acme","generatedAt":"2025-03-01","headline":"h","items":[],"kpis":[],"notes":[]})",
         false},
        {"no org", R"({"kind":"myActions","generatedAt":"2025-03-01T09:30:00Z","headline":"h","items":[],"kpis":[],"notes":[]})",
         false},
        {"not an object", "[]", false},
        {"item ok", snapshotWithItem(okItem), true},
        {"item all optionals",
         snapshotWithItem(R"({"id":"a","severity":0,"title":"t","details":["d"],"chips":[{"text":"c","severity":1,"symbol":"s"}],)"
                          R"("subtitle":"s","url":"https://github.com/a","actor":"x","repo":"r","since":"2025-01-01T00:00:00Z",)"
                          R"("metric":"m","sparkline":[1,2.5]})"),
         true},
        {"item null optionals",
         snapshotWithItem(R"({"id":"a","severity":0,"title":"t","details":[],"chips":[],"subtitle":null,"url":null,)"
                          R"("since":null,"sparkline":null})"),
         true},
        {"item without details", snapshotWithItem(R"({"id":"a","severity":2,"title":"t","chips":[]})"), false},
        {"item without chips", snapshotWithItem(R"({"id":"a","severity":2,"title":"t","details":[]})"), false},
        {"item severity 5", snapshotWithItem(R"({"id":"a","severity":5,"title":"t","details":[],"chips":[]})"), false},
        {"item severity -1", snapshotWithItem(R"({"id":"a","severity":-1,"title":"t","details":[],"chips":[]})"), false},
        {"item severity 2.5", snapshotWithItem(R"({"id":"a","severity":2.5,"title":"t","details":[],"chips":[]})"), false},
        {"item severity as name", snapshotWithItem(R"({"id":"a","severity":"warning","title":"t","details":[],"chips":[]})"),
         false},
        {"item bad url", snapshotWithItem(R"({"id":"a","severity":0,"title":"t","details":[],"chips":[],"url":"not a url"})"),
         false},
        {"item detail not text", snapshotWithItem(R"({"id":"a","severity":0,"title":"t","details":[1],"chips":[]})"), false},
        {"item sparkline with text",
         snapshotWithItem(R"({"id":"a","severity":0,"title":"t","details":[],"chips":[],"sparkline":[1,"2"]})"), false},
        {"chip without severity",
         snapshotWithItem(R"({"id":"a","severity":0,"title":"t","details":[],"chips":[{"text":"c"}]})"), false},
        {"chip symbol not text",
         snapshotWithItem(R"({"id":"a","severity":0,"title":"t","details":[],"chips":[{"text":"c","severity":1,"symbol":2}]})"),
         false},
        {"kpi ok", snapshotWith(R"("items":[],"kpis":[{"label":"l","value":"v","severity":4,"delta":null}],"notes":[])"), true},
        {"kpi without value", snapshotWith(R"("items":[],"kpis":[{"label":"l","severity":4}],"notes":[])"), false},
    };
    for (const auto& c : cases) {
        // Parsing stays outside the expectations, so a typing mistake in a case's text surfaces as
        // an error and cannot pass for a refused record.
        const JSON json = JSON::parse(c.json);
        if (c.readable) {
            EXPECT_NO_THROW(WatcherSnapshot::decode(json)) << c.name;
        } else {
            EXPECT_THROW(WatcherSnapshot::decode(json), DecodingError) << c.name;
        }
    }
}

// A stored severity far outside 0-4 fails the record rather than wrapping
// into range, for items, key figures and chips alike.
TEST(SnapshotCoding, SeverityExtremesFailTheRecord) {
    // SEVERITY is a bare placeholder, so these texts are not valid JSON until a case's number
    // replaces it. There is one record for each type that carries a severity.
    const std::string records[] = {
        snapshotWithItem(R"({"id":"a","severity":SEVERITY,"title":"t","details":[],"chips":[]})"),
        snapshotWith(R"("items":[],"kpis":[{"label":"l","value":"v","severity":SEVERITY}],"notes":[])"),
        snapshotWithItem(R"({"id":"a","severity":0,"title":"t","details":[],"chips":[{"text":"c","severity":SEVERITY}]})"),
    };
    // A number written as 4.0 is whole and therefore accepted. The large ones would look valid
    // after narrowing: the low 32 bits of 4294967299 and 9007199254740995 are 3, those of
    // -9223372036854775808 are 0, and 18446744073709551619 is 2^64 + 3.
    const struct {
        const char* severity;
        bool readable;
    } cases[] = {
        {"4", true},
        {"4.0", true},
        {"4294967299", false},  // 2^32 + 3
        {"9007199254740995", false},
        {"9223372036854775807", false},
        {"-9223372036854775808", false},
        {"18446744073709551615", false},
        {"18446744073709551619", false},
    };
    for (const std::string& record : records) {
        for (const auto& c : cases) {
            // Works on a copy, because the record still needs its placeholder for the next case.
            std::string text = record;
            // The search is case-sensitive, so it skips the lower-case key and finds the
            // placeholder, whose length is 8. In the chip record the item's own severity of 0 is
            // left alone.
            text.replace(text.find("SEVERITY"), 8, c.severity);
            SCOPED_TRACE(text);
            if (c.readable) {
                EXPECT_NO_THROW(WatcherSnapshot::decode(JSON::parse(text)));
            } else {
                EXPECT_THROW(WatcherSnapshot::decode(JSON::parse(text)), DecodingError);
            }
        }
    }
}

TEST(SnapshotCoding, NullOptionalsReadAsAbsent) {
    // The text has error as null and no about key at all; both must read as absent. The non-empty
    // notes list shows that its content is kept.
    const WatcherSnapshot snapshot = WatcherSnapshot::decode(
        JSON::parse(snapshotWith(R"("items":[],"kpis":[],"notes":["n"],"error":null)")));
    EXPECT_FALSE(snapshot.error);
    EXPECT_FALSE(snapshot.about);
    EXPECT_EQ(snapshot.notes, std::vector<std::string>{"n"});
}

// MARK: equality and hashing

TEST(SnapshotRecords, EqualityAndHashingCoverEveryField) {
    const WatchItem base = fullItem();
    // One copy for each of the twelve fields, indexed in member order. A new field in WatchItem
    // needs another copy here and a higher set size below.
    std::vector<WatchItem> changed(12, base);
    changed[0].id = "other";
    changed[1].severity = Severity::info;
    changed[2].title = "other";
    changed[3].subtitle.reset();
    changed[4].details.pop_back();
    changed[5].url = URL::parse("https://github.com/acme/api/pull/13");
    changed[6].actor.reset();
    changed[7].repo = "web";
    changed[8].since.reset();
    // Changes a value inside a nested chip, so comparing only the number of chips would not be
    // enough.
    changed[9].chips[1].symbol = "x";
    changed[10].metric.reset();
    // Dereferences the optional without a check, which is valid only because fullItem always sets
    // a sparkline.
    changed[11].sparkline->push_back(1);
    std::unordered_set<WatchItem> set{base};
    for (const WatchItem& item : changed) {
        EXPECT_NE(item, base);
        set.insert(item);
    }
    // The base plus twelve variants gives 13, so the variants also differ from one another. The
    // set falls back on equality when hashes collide, so this count does not prove that each field
    // enters the hash.
    EXPECT_EQ(set.size(), 13u);
    // The item is built afresh, and it can be found only if equal items also have equal hashes.
    EXPECT_EQ(set.count(fullItem()), 1u);

    // An absent delta and an empty one are different values and must not compare equal.
    EXPECT_NE((KPI{"a", "1", std::nullopt, Severity::info}), (KPI{"a", "1", "", Severity::info}));
    EXPECT_EQ(std::hash<KPI>{}(KPI{"a", "1", "x", Severity::info}), std::hash<KPI>{}(KPI{"a", "1", "x", Severity::info}));
    EXPECT_EQ((KPI{"a", "1", "x", Severity::info}).id(), "a");
}

}  // namespace snapshot_tests
}  // namespace ovellin
