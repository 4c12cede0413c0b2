// What the usage statistics say about settings, widgets and the install channel.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

#include <nlohmann/json.hpp>

#include "OvellinCore/HTTP/CurlTransport.h"
#include "Ovellin/Services/Telemetry.h"
#include "Ovellin/Services/UsageEvents.h"
#include "Platform/Runtime/ManualRuntime.h"

namespace ovellin {
namespace {

using nlohmann::json;

class SettingChangesTest : public ::testing::Test {
protected:
    ManualRuntime runtime;
    Defaults defaults{std::nullopt};
    std::unique_ptr<Telemetry> telemetry;
    OvellinSettings settings;

    SettingChangesTest() {
        // The waiting changes are kept outside this fixture, behind free functions, so a burst
        // left by another test in the same process could still end in this one.
        cancelPendingSettingChanges();
        TelemetryEnvironment environment;
        environment.variable = [](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "OVELLIN_TELEMETRY_FORCE") return "1";
            return std::nullopt;
        };
        telemetry = std::make_unique<Telemetry>(defaults, std::make_shared<CurlTransport>(), environment);
    }
    // Runs before the members are destroyed, so no waiting burst can outlive the telemetry and
    // runtime it would use.
    ~SettingChangesTest() override { cancelPendingSettingChanges(); }

    void change(const std::function<void(OvellinSettings&)>& edit) {
        // The edit is made on a copy because settingsChangeEvents() compares the old settings with
        // the new. Storing `next` afterwards makes it the starting point of the following change.
        OvellinSettings next = settings;
        edit(next);
        settingsChangeEvents(settings, next, *telemetry);
        settings = next;
        // Lets the work that the change started reach its wait, so the next advance() of the clock
        // counts from this change.
        runtime.runUntilIdle();
    }
    std::vector<json> recorded() const {
        std::vector<json> props;
        for (const auto& event : telemetry->queue()) {
            // Fails on an event of another name, so the tests that use this must not queue other
            // events.
            EXPECT_EQ(event["event"], "setting_changed");
            props.push_back(event["props"]);
        }
        return props;
    }
};

TEST_F(SettingChangesTest, ABurstIsRecordedOnceThreeSecondsAfterItsLastChangeSortedByName) {
    change([](auto& s) { s.appearance = Appearance::dark; });
    runtime.advance(1);
    change([](auto& s) { s.desktop.layer = DesktopOptions::Layer::belowIcons; });
    // The clock is now at 3.9 seconds: more than three after the first change but only 2.9 after
    // the second. Nothing may be recorded yet, which shows that each change restarts the wait. The
    // next 0.1 completes it.
    runtime.advance(2.9);
    EXPECT_TRUE(recorded().empty());
    runtime.advance(0.1);
    EXPECT_EQ(recorded(), (std::vector<json>{{{"setting", "appearance"}, {"value", "dark"}},
                                             {{"setting", "desktop_layer"}, {"value", "belowIcons"}}}));
}

TEST_F(SettingChangesTest, EachSettingKeepsItsLatestValue) {
    change([](auto& s) { s.appearance = Appearance::light; });
    runtime.advance(1);
    change([](auto& s) { s.appearance = Appearance::dark; });
    runtime.advance(1);
    // The value equals the one before the burst, and it is still reported. What counts is that the
    // setting was touched, not that start and end differ.
    change([](auto& s) { s.appearance = Appearance::system; });  // back to where it began
    runtime.advance(3);
    EXPECT_EQ(recorded(), (std::vector<json>{{{"setting", "appearance"}, {"value", "system"}}}));
}

TEST_F(SettingChangesTest, WhatEachChangeReports) {
    struct Case {
        const char* name;
        std::function<void(OvellinSettings&)> edit;
        // The props of the events in their order. Rules, repository lists and card opacity give
        // only their name, without the new value. For watchers the value is how many are enabled:
        // a reorder leaves 10, disabling one makes it 9. For notified watchers it is likewise a
        // count, 3 once one is added to the two set by default.
        std::vector<json> expected;
    };
    const Case cases[] = {
        {"rule", [](auto& s) { s.rules.stalePRDays = 9; }, {{{"setting", "rules"}}}},
        {"deny list", [](auto& s) { s.repoDenyList.push_back("x"); }, {{{"setting", "repos"}}}},
        {"opacity", [](auto& s) { s.desktop.cardOpacity = 0.5; }, {{{"setting", "card_opacity"}}}},
        {"opacity NaN", [](auto& s) { s.desktop.cardOpacity = std::nan(""); }, {{{"setting", "card_opacity"}}}},
        {"mode and list",
         [](auto& s) {
             // Mode and allow list change together, but only the mode is reported; there is no
             // "repos" event beside it.
             s.repoSelectionMode = RepoSelectionMode::picked;
             s.repoAllowList = {"a"};
         },
         {{{"setting", "repo_mode"}, {"value", "picked"}}}},
        {"reorder",
         [](auto& s) { std::swap(s.watcherOrder[0], s.watcherOrder[1]); },
         {{{"setting", "watchers"}, {"value", 10}}}},
        {"disable", [](auto& s) { s.disabledWatchers.insert(WatcherKind::security); },
         {{{"setting", "watchers"}, {"value", 9}}}},
        {"severity", [](auto& s) { s.notifications.minimumSeverity = Severity::critical; },
         {{{"setting", "notification_severity"}, {"value", "critical"}}}},
        {"notified kinds", [](auto& s) { s.notifications.watchers.insert(WatcherKind::ciHealth); },
         {{{"setting", "notification_watchers"}, {"value", 3}}}},
        {"dock and screens",
         [](auto& s) {
             // Changed first but expected last: events are sorted by setting name, so
             // "desktop_all_screens" comes before "show_in_dock" whatever the order of the edits.
             s.showInDock = false;
             s.desktop.allScreens = true;
         },
         {{{"setting", "desktop_all_screens"}, {"value", true}}, {{"setting", "show_in_dock"}, {"value", false}}}},
        {"unreported", [](auto& s) {
             s.org = "other";
             s.maxRepos = 5;
             s.knownOrgs = {"x"};
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigned directly and not through change(), so going back to the defaults is not itself
        // reported, and each case differs from them only by its own edit.
        settings = OvellinSettings();
        telemetry->setEnabled(false);
        telemetry->setEnabled(true);
        // Read after the switch off and on, so whatever is queued by then is left out of this
        // case's result.
        const std::size_t before = telemetry->queue().size();
        change(c.edit);
        runtime.advance(3);
        std::vector<json> props;
        for (std::size_t i = before; i < telemetry->queue().size(); ++i) props.push_back(telemetry->queue()[i]["props"]);
        EXPECT_EQ(props, c.expected);
    }
}

TEST_F(SettingChangesTest, TurningOffDuringABurstRecordsNothingOfIt) {
    change([](auto& s) { s.showInDock = false; });
    runtime.advance(1);
    telemetry->setEnabled(false);
    telemetry->setEnabled(true);
    // Well past the three seconds, so a burst that had survived the switch would have been
    // recorded by now. Turning statistics on again does not bring it back. The loop looks only for
    // this one event name, because others may be in the queue.
    runtime.advance(5);
    for (const auto& event : telemetry->queue()) EXPECT_NE(event["event"], "setting_changed");
}

TEST(SettingsSnapshot, HoldsTheSixteenProperties) {
    OvellinSettings s;
    s.repoSelectionMode = RepoSelectionMode::picked;
    s.repoAllowList = {"a", "b", "c"};
    s.repoDenyList = {"z"};
    s.disabledWatchers = {WatcherKind::ciHealth};
    const json snapshot = settingsSnapshot(s, true);
    EXPECT_EQ(snapshot.size(), 16u);
    EXPECT_EQ(snapshot["repos_picked"], 3);
    // The deny list has an entry, but in picked mode it has no effect and counts as 0. After the
    // switch to `all` below it is the other way round: the three picked count as 0 and the one
    // excluded as 1.
    EXPECT_EQ(snapshot["repos_excluded"], 0);
    // Ten watchers less the disabled one. The list next to it leaves that one out as well, so it
    // begins with "myActions".
    EXPECT_EQ(snapshot["watchers_count"], 9);
    EXPECT_EQ(snapshot["watchers"][0], "myActions");
    EXPECT_EQ(snapshot["notification_watchers"], json({"globalAttention", "myActions"}));
    EXPECT_EQ(snapshot["notification_severity"], "warning");
    // Comes from the second argument, not from the settings.
    EXPECT_EQ(snapshot["open_at_login"], true);
    EXPECT_EQ(snapshot["rules_changed"], false);
    s.rules.redCIThreshold = 7;
    s.repoSelectionMode = RepoSelectionMode::all;
    const json edited = settingsSnapshot(s, false);
    EXPECT_EQ(edited["rules_changed"], true);
    EXPECT_EQ(edited["repos_picked"], 0);
    EXPECT_EQ(edited["repos_excluded"], 1);
}

// Dots, spaces, brackets and signs are dropped, not replaced, so the remaining parts close up.
// Letters outside ASCII are kept whole although each takes more than one byte in UTF-8. The third
// input is cut from fifty to forty.
TEST(WidgetFamilyName, KeepsLettersAndDigitsUpToForty) {
    EXPECT_EQ(widgetFamilyName("system.Small (2x2)!"), "systemSmall2x2");
    EXPECT_EQ(widgetFamilyName("Größe-Ä1"), "GrößeÄ1");
    EXPECT_EQ(widgetFamilyName(std::string(50, 'a')), std::string(40, 'a'));
}

TEST(InstallChannel, SigningSubjectsMapExactly) {
    // The first two subjects must match in full: the same TestFlight text with "(X)" added is a
    // local build. The Developer ID subject is followed by a maker's name and still counts as
    // direct. An unknown, empty or absent subject falls back to local.
    const std::pair<std::optional<std::string>, InstallChannel> cases[] = {
        {"Apple Mac OS Application Signing", InstallChannel::appStore},
        {"TestFlight Beta Distribution", InstallChannel::testFlight},
        {"TestFlight Beta Distribution (X)", InstallChannel::local},
        {"Developer ID Application: Maker Ltd (ABC123)", InstallChannel::direct},
        {"Apple Development: someone", InstallChannel::local},
        {"", InstallChannel::local},
        {std::nullopt, InstallChannel::local},
    };
    for (const auto& [subject, channel] : cases) {
        EXPECT_EQ(InstallChannels::fromSigningSubject(subject), channel) << subject.value_or("(none)");
    }
    // Each channel must survive the way to its raw value and back; two channels sharing a raw
    // value would fail here.
    for (InstallChannel channel : InstallChannels::allCases()) {
        EXPECT_EQ(InstallChannels::fromRaw(InstallChannels::rawValue(channel)), channel);
    }
    EXPECT_EQ(InstallChannels::current(), InstallChannel::local);  // the default build setting
    EXPECT_EQ(InstallChannels::label(InstallChannel::local), "Local build");
    EXPECT_EQ(appVersionString(), appShortVersion() + " (" + appBuildNumber() + ")");
}

}  // namespace
}  // namespace ovellin
