/*
 * Checks how OvellinSettings is stored as JSON and which values it derives from its fields.
 * Encoding tests write a default or a fully changed record and read it back. Decoding tests start
 * from the defaults, apply the change a document should cause and compare whole records, so an
 * unexpected side effect on another field shows as well. The remaining tests cover the order of
 * enabled watchers, the choice of repositories and the raw texts of the enumerations.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/Coding/JSON.h"
#include "OvellinCore/Model/Settings.h"

namespace ovellin {
namespace settings_tests {

using K = WatcherKind;

// Builds a record with all thirteen top-level fields set, as the common start for the round trips.
// A new field should be set here as well, or losing it in encode or decode could go unnoticed.
OvellinSettings changedSettings() {
    OvellinSettings settings;
    settings.org = "acme-labs";
    // ciHealth stands here twice on purpose: the order is a list and must keep duplicates through
    // a round trip.
    settings.watcherOrder = {K::ciHealth, K::myActions, K::ciHealth};
    settings.disabledWatchers = {K::security, K::delivery};
    settings.repoSelectionMode = RepoSelectionMode::picked;
    settings.repoAllowList = {"api", "web"};
    settings.repoDenyList = {"legacy"};
    // Must be at least 100, because decode raises smaller values to that floor and the round trip
    // would no longer be equal.
    settings.maxRepos = 250;
    settings.rules.stalePRDays = 9;
    settings.rules.productionBranches = {"trunk"};
    settings.desktop = DesktopOptions{true, DesktopOptions::Layer::belowIcons, DesktopOptions::Layout::custom, true, 0.5};
    settings.notifications = NotificationOptions{false, Severity::critical, {K::ciHealth}};
    settings.showInDock = false;
    settings.appearance = Appearance::dark;
    settings.knownOrgs = {"acme-labs", "other"};
    return settings;
}

TEST(SettingsCoding, DefaultWritesThirteenKeysAndReadsBack) {
    const JSON json = OvellinSettings().encode();
    // Collecting the names in a set compares them without regard to order and reports a missing
    // key as well as an extra one.
    std::set<std::string> keys;
    for (const auto& [key, value] : json.object()) keys.insert(key);
    EXPECT_EQ(keys, (std::set<std::string>{"org", "watcherOrder", "disabledWatchers", "repoSelectionMode",
                                           "repoAllowList", "repoDenyList", "maxRepos", "rules", "desktop",
                                           "notifications", "showInDock", "appearance", "knownOrgs"}));
    EXPECT_EQ(OvellinSettings::decode(JSON::parse(json.serialized(true))), OvellinSettings());
}

TEST(SettingsCoding, EveryFieldRoundTrips) {
    const OvellinSettings settings = changedSettings();
    const JSON json = JSON::parse(settings.encode().serialized(true));
    EXPECT_EQ(OvellinSettings::decode(json), settings);
    // Raw texts for enumerations, the severity as its number.
    EXPECT_EQ(json["repoSelectionMode"].stringValue(), "picked");
    EXPECT_EQ(json["appearance"].stringValue(), "dark");
    EXPECT_EQ(json["desktop"]["layer"].stringValue(), "belowIcons");
    EXPECT_EQ(json["desktop"]["layout"].stringValue(), "custom");
    // critical is stored as the number 4. The bad-value table below shows 5 and the text "warning"
    // being refused.
    EXPECT_EQ(json["notifications"]["minimumSeverity"].serialized(), "4");
    EXPECT_EQ(json["watcherOrder"].serialized(), R"(["ciHealth","myActions","ciHealth"])");
    EXPECT_EQ(json["rules"]["stalePRDays"].intValue(), 9);
}

// maxRepos at the ends of its range and past a double's exact range is
// written and read back digit for digit; 100 stays the floor.
TEST(SettingsCoding, MaxReposExtremesRoundTripExactly) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    // The floor of 100 acts on reading and not on writing: the smallest value goes out with all
    // its digits and comes back as 100. The written text and the value read are therefore listed
    // apart.
    const struct {
        std::int64_t stored;
        const char* written;
        std::int64_t read;
    } cases[] = {
        {max, "9223372036854775807", max},
        {min, "-9223372036854775808", 100},
        {9007199254740993, "9007199254740993", 9007199254740993},
        {-9007199254740993, "-9007199254740993", 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        OvellinSettings settings = changedSettings();
        settings.maxRepos = c.stored;
        const std::string text = settings.encode().serialized(true);
        // The form requested with true has a space after the colon. The comma closes the number,
        // so a longer one that merely begins with the same digits would not match.
        EXPECT_NE(text.find(std::string("\"maxRepos\": ") + c.written + ","), std::string::npos) << text;
        // Apart from maxRepos the record must come back unchanged, so the expectation is a copy
        // with that one field replaced.
        OvellinSettings expected = settings;
        expected.maxRepos = c.read;
        EXPECT_EQ(OvellinSettings::decode(JSON::parse(text)), expected);
    }
}

// A huge maxRepos in an otherwise good file keeps the rest of the user's
// settings; one beyond the signed range is no count and fails the record.
TEST(SettingsCoding, HugeMaxReposKeepsTheOtherSettings) {
    // The largest signed value is still a valid count. Refusing it would fail the whole record and
    // lose org and the rules along with it.
    const OvellinSettings read = OvellinSettings::decode(
        JSON::parse(R"({"org": "acme", "maxRepos": 9223372036854775807, "rules": {"stalePRDays": 9}})"));
    EXPECT_EQ(read.org, "acme");
    EXPECT_EQ(read.maxRepos, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(read.rules.stalePRDays, 9);
    // The first number is one above the signed maximum, the second is the unsigned 64-bit maximum,
    // and 1e19 is whole but also too large. None may be cut to fit or wrapped.
    for (const char* text : {R"({"maxRepos": 9223372036854775808})", R"({"maxRepos": 18446744073709551615})",
                             R"({"maxRepos": 1e19})"}) {
        EXPECT_THROW(OvellinSettings::decode(JSON::parse(text)), DecodingError) << text;
    }
}

TEST(SettingsCoding, NonFiniteOpacityCannotBeWritten) {
    OvellinSettings settings;
    settings.desktop.cardOpacity = std::numeric_limits<double>::quiet_NaN();
    // JSON has no notation for NaN, so encode itself throws and no text is produced.
    EXPECT_THROW(settings.encode(), EncodingError);
}

// Decoding one stored document gives the defaults changed as `change` says.
struct DecodeCase {
    const char* name;
    const char* json;
    // Receives a default record and turns it into the expected one; an empty body means that the
    // document changes nothing.
    std::function<void(OvellinSettings&)> change;
};

TEST(SettingsCoding, AbsentOrNullKeysKeepDefaults) {
    // The rows with maxRepos 30, 0 and -7 expect no change because the floor of 100 is also the
    // default.
    const std::vector<DecodeCase> cases{
        {"empty object", "{}", [](OvellinSettings&) {}},
        {"all null",
         R"({"org": null, "watcherOrder": null, "disabledWatchers": null, "repoSelectionMode": null,
             "repoAllowList": null, "repoDenyList": null, "maxRepos": null, "rules": null, "desktop": null,
             "notifications": null, "showInDock": null, "appearance": null, "knownOrgs": null})",
         [](OvellinSettings&) {}},
        {"unknown keys", R"({"future": {"x": 1}, "org": "acme"})", [](OvellinSettings& s) { s.org = "acme"; }},
        {"allow list alone picks",
         R"({"repoAllowList": ["api"]})",
         [](OvellinSettings& s) {
             s.repoAllowList = {"api"};
             // No mode is stored, so decode derives it: a non-empty allow list means picked. A
             // null mode counts as not stored, an explicit "all" wins over the list, and an empty
             // list leaves the mode at all.
             s.repoSelectionMode = RepoSelectionMode::picked;
         }},
        {"allow list with null mode picks",
         R"({"repoAllowList": ["api"], "repoSelectionMode": null})",
         [](OvellinSettings& s) {
             s.repoAllowList = {"api"};
             s.repoSelectionMode = RepoSelectionMode::picked;
         }},
        {"stored mode wins over allow list",
         R"({"repoAllowList": ["api"], "repoSelectionMode": "all"})",
         [](OvellinSettings& s) { s.repoAllowList = {"api"}; }},
        {"empty allow list stays all", R"({"repoAllowList": []})", [](OvellinSettings&) {}},
        {"maxRepos below the floor", R"({"maxRepos": 30})", [](OvellinSettings&) {}},
        {"maxRepos zero", R"({"maxRepos": 0})", [](OvellinSettings&) {}},
        {"maxRepos negative", R"({"maxRepos": -7})", [](OvellinSettings&) {}},
        {"maxRepos above the floor", R"({"maxRepos": 250})", [](OvellinSettings& s) { s.maxRepos = 250; }},
        {"rules with one key", R"({"rules": {"stalePRDays": 5}})", [](OvellinSettings& s) { s.rules.stalePRDays = 5; }},
        {"empty rules", R"({"rules": {}})", [](OvellinSettings&) {}},
        {"watcher order keeps duplicates",
         R"({"watcherOrder": ["delivery", "delivery"]})",
         [](OvellinSettings& s) { s.watcherOrder = {K::delivery, K::delivery}; }},
        {"disabled watchers collapse",
         R"({"disabledWatchers": ["security", "security"]})",
         [](OvellinSettings& s) { s.disabledWatchers = {K::security}; }},
        {"notification watchers collapse",
         R"({"notifications": {"enabled": true, "minimumSeverity": 2, "watchers": ["ciHealth", "ciHealth"]}})",
         [](OvellinSettings& s) {
             // Severity 2 is notice. The document's "enabled": true needs no line here because it
             // equals the default.
             s.notifications.minimumSeverity = Severity::notice;
             s.notifications.watchers = {K::ciHealth};
         }},
        {"full desktop",
         R"({"desktop": {"enabled": true, "layer": "belowIcons", "layout": "autoFlow", "allScreens": true,
                         "cardOpacity": 1}})",
         [](OvellinSettings& s) {
             // The layout is left out because autoFlow is already the default.
             s.desktop.enabled = true;
             s.desktop.layer = DesktopOptions::Layer::belowIcons;
             s.desktop.allScreens = true;
             s.desktop.cardOpacity = 1;
         }},
        {"dock, appearance, orgs",
         R"({"showInDock": false, "appearance": "light", "knownOrgs": ["a", "b"]})",
         [](OvellinSettings& s) {
             s.showInDock = false;
             s.appearance = Appearance::light;
             s.knownOrgs = {"a", "b"};
         }},
    };
    for (const auto& c : cases) {
        OvellinSettings expected;
        c.change(expected);
        // Without the catch, the first refused document would end the test; this way the row is
        // named and the remaining rows still run.
        try {
            EXPECT_EQ(OvellinSettings::decode(JSON::parse(c.json)), expected) << c.name;
        } catch (const DecodingError& error) {
            ADD_FAILURE() << c.name << ": " << error.what();
        }
    }
}

TEST(SettingsCoding, AnyPresentBadValueFailsTheWholeRecord) {
    // Decoding is all or nothing: one bad value anywhere fails the record. A desktop or
    // notifications object, once present, needs all its keys, and a null cardOpacity counts as
    // missing, whereas a rules object may be partial. Null is accepted for a top-level key but not
    // as the whole document. Raw texts are compared exactly, so "MyActions" and "Dark" fail.
    for (const char* text : {
             R"([])",
             R"("settings")",
             R"(null)",
             R"({"org": 5})",
             R"({"watcherOrder": ["myActions", "retired"]})",
             R"({"watcherOrder": "myActions"})",
             R"({"watcherOrder": ["MyActions"]})",
             R"({"disabledWatchers": [1]})",
             R"({"repoSelectionMode": "some"})",
             R"({"repoAllowList": "api"})",
             R"({"repoDenyList": [null]})",
             R"({"maxRepos": "100"})",
             R"({"maxRepos": 150.5})",
             R"({"rules": []})",
             R"({"rules": {"stalePRDays": "5"}})",
             R"({"desktop": {"enabled": true, "layer": "aboveIcons", "layout": "autoFlow", "allScreens": true}})",
             R"({"desktop": {"enabled": true, "layer": "aboveIcons", "layout": "autoFlow", "allScreens": true,
                             "cardOpacity": null}})",
             R"({"desktop": {"enabled": true, "layer": "onTop", "layout": "autoFlow", "allScreens": true,
                             "cardOpacity": 0.8}})",
             R"({"desktop": {"enabled": true, "layer": "aboveIcons", "layout": "grid", "allScreens": true,
                             "cardOpacity": 0.8}})",
             R"({"desktop": {"enabled": "yes", "layer": "aboveIcons", "layout": "autoFlow", "allScreens": true,
                             "cardOpacity": 0.8}})",
             R"({"desktop": true})",
             R"({"notifications": {"enabled": true, "minimumSeverity": 3}})",
             R"({"notifications": {"enabled": true, "minimumSeverity": 5, "watchers": []}})",
             R"({"notifications": {"enabled": true, "minimumSeverity": "warning", "watchers": []}})",
             R"({"notifications": {"enabled": true, "minimumSeverity": 3, "watchers": ["nobody"]}})",
             R"({"showInDock": "true"})",
             R"({"appearance": "sepia"})",
             R"({"appearance": "Dark"})",
             R"({"knownOrgs": [1]})",
         }) {
        // Parsing stands outside the check, so malformed text fails the test instead of passing
        // for a decoding error.
        const JSON json = JSON::parse(text);
        EXPECT_THROW(OvellinSettings::decode(json), DecodingError) << text;
    }
}

// MARK: - Derived values

TEST(Settings, EnabledWatchersFollowTheUsersOrder) {
    struct Case {
        std::vector<K> order;
        std::set<K> disabled;
        std::vector<K> expected;
    };
    // The result is the user's order without the disabled kinds, followed by the kinds the user
    // did not name, in their built-in order. In the first case ciHealth leads, myActions is
    // dropped and the other eight follow. In the second, delivery stays twice, giving eleven
    // entries from ten kinds. Disabling a kind removes all its duplicates, as the last case shows.
    const std::vector<Case> cases{
        {{K::ciHealth, K::myActions},
         {K::myActions},
         {K::ciHealth, K::myWaiting, K::globalAttention, K::whoIsWorking, K::activeRepos, K::activeDevs,
          K::flowHealth, K::delivery, K::security}},
        {{K::delivery, K::delivery},
         {},
         {K::delivery, K::delivery, K::myActions, K::myWaiting, K::globalAttention, K::whoIsWorking, K::activeRepos,
          K::activeDevs, K::flowHealth, K::security, K::ciHealth}},
        {{},
         {},
         {K::myActions, K::myWaiting, K::globalAttention, K::whoIsWorking, K::activeRepos, K::activeDevs,
          K::flowHealth, K::delivery, K::security, K::ciHealth}},
        {{K::delivery, K::delivery}, {K::delivery, K::myActions, K::myWaiting, K::globalAttention, K::whoIsWorking,
                                      K::activeRepos, K::activeDevs, K::flowHealth, K::security, K::ciHealth},
         {}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        OvellinSettings settings;
        settings.watcherOrder = cases[i].order;
        settings.disabledWatchers = cases[i].disabled;
        // The rows have no names, so the index is what identifies a failure.
        EXPECT_EQ(settings.enabledWatchers(), cases[i].expected) << "case " << i;
    }
}

TEST(Settings, IncludesRepoBySelectionMode) {
    struct Case {
        RepoSelectionMode mode;
        std::vector<std::string> allow;
        std::vector<std::string> deny;
        std::string name;
        bool included;
    };
    // In mode all a repository is included unless the deny list names it; in mode picked the allow
    // list alone decides, so "API" stays included although it is denied too. Whole names are
    // compared: "api-old" does not deny "api", and "api" does not pick "api2". "Straße" equals
    // "STRASSE" only under full case folding, which turns ß into ss; plain lower-casing would keep
    // them apart.
    const std::vector<Case> cases{
        {RepoSelectionMode::all, {}, {}, "api", true},
        {RepoSelectionMode::all, {"web"}, {"API"}, "api", false},
        {RepoSelectionMode::all, {}, {"api-old"}, "api", true},
        {RepoSelectionMode::picked, {}, {}, "api", false},
        {RepoSelectionMode::picked, {"Api"}, {}, "api", true},
        {RepoSelectionMode::picked, {"api"}, {"api"}, "API", true},
        {RepoSelectionMode::picked, {"api"}, {}, "api2", false},
        {RepoSelectionMode::picked, {"Straße"}, {}, "STRASSE", true},
    };
    for (const auto& c : cases) {
        OvellinSettings settings;
        settings.repoSelectionMode = c.mode;
        settings.repoAllowList = c.allow;
        settings.repoDenyList = c.deny;
        EXPECT_EQ(settings.includesRepo(c.name), c.included) << RepoSelectionModes::rawValue(c.mode) << " " << c.name;
    }
}

TEST(Settings, EnumerationsReadOnlyTheirExactRawTexts) {
    // Looping over allCases means that a case added there is checked without touching this test.
    for (auto mode : RepoSelectionModes::allCases()) {
        EXPECT_EQ(RepoSelectionModes::fromRaw(RepoSelectionModes::rawValue(mode)), mode);
    }
    for (auto appearance : Appearances::allCases()) {
        EXPECT_EQ(Appearances::fromRaw(Appearances::rawValue(appearance)), appearance);
    }
    for (auto layer : DesktopLayers::allCases()) EXPECT_EQ(DesktopLayers::fromRaw(DesktopLayers::rawValue(layer)), layer);
    for (auto layout : DesktopLayouts::allCases()) {
        EXPECT_EQ(DesktopLayouts::fromRaw(DesktopLayouts::rawValue(layout)), layout);
    }
    // The loops above would pass with any consistent spelling. These fixed texts guard the stored
    // form, since a renamed raw text would make existing settings unreadable.
    EXPECT_EQ(DesktopLayers::rawValue(DesktopOptions::Layer::aboveIcons), "aboveIcons");
    EXPECT_EQ(DesktopLayouts::rawValue(DesktopOptions::Layout::autoFlow), "autoFlow");
    // "System" is the title shown for the case, not its raw text, so the two must not be
    // interchanged.
    EXPECT_EQ(Appearances::fromRaw("System"), std::nullopt);
    EXPECT_EQ(RepoSelectionModes::fromRaw(""), std::nullopt);
    EXPECT_EQ(Appearances::title(Appearance::system), "System");
    EXPECT_EQ(Appearances::title(Appearance::dark), "Dark");
}

}  // namespace settings_tests
}  // namespace ovellin
