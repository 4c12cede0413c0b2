// The Privacy and Updates sections of the General settings and the
// "Check for Updates…" command, over a real recorder and updater on
// in-memory defaults (no upload is started: the recorder never starts).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <memory>

#include "Ovellin/Shell/ViewObservation.h"
#include "OvellinCore/HTTP/CurlTransport.h"
#include "Ovellin/Services/Telemetry.h"
#include "Ovellin/Services/Updater.h"
#include "Ovellin/Settings/UpdatesSection.h"
#include "Ovellin/Settings/UsageStatisticsSection.h"
#include "Ovellin/Shell/CheckForUpdatesCommand.h"
#include "Platform/Runtime/ManualRuntime.h"
#include "Platform/View/Layout/TextMeasurer.h"
#include "Platform/View/Qt/ViewHost.h"
#include "Platform/View/ViewTree.h"

namespace ovellin {
namespace settings_section_tests {

using namespace view;

// Each test gets its own empty defaults, recorder and updater, so settings and queued events never
// carry over from one test to the next.
class SettingsSectionTest : public ::testing::Test {
protected:
    ManualRuntime runtime;
    Defaults defaults{std::nullopt};
    std::unique_ptr<Telemetry> telemetry;
    std::unique_ptr<Updater> updater;

    SettingsSectionTest() {
        TelemetryEnvironment environment;
        environment.channel = InstallChannel::local;
        // Recording is allowed; nothing is sent, since the recorder is never started.
        environment.variable = [](const char* name) -> std::optional<std::string> {
            // Answers this one variable and reports every other as unset, so the recorder's setup
            // does not depend on the environment of the machine running the tests. The string_view
            // makes this a comparison of text, not of pointers.
            if (std::string_view(name) == "OVELLIN_TELEMETRY_FORCE") return "1";
            return std::nullopt;
        };
        environment.osVersion = "6.1.0";
        telemetry = std::make_unique<Telemetry>(defaults, std::make_shared<CurlTransport>(), environment);
        // The updater is handed plain pointers to the defaults and the recorder. Both are declared
        // before it in the class and so are destroyed after it; keep that order.
        updater = std::make_unique<Updater>(Updater::Configuration{"", "https://updates.example.org/v1/feed.json", "0.1.0",
                                                                   nullptr, &defaults, telemetry.get(), nullptr, nullptr});
    }

    // Lays the view out 400 wide with the height left open, then lets it appear. The fixed
    // measurer keeps the result independent of installed fonts.
    std::unique_ptr<ViewTree> tree(View view) {
        auto t = std::make_unique<ViewTree>(std::move(view), std::make_shared<FixedTextMeasurer>());
        t->layout({400.0, std::nullopt});
        t->appear();
        return t;
    }

    // Lists the names of the waiting events, oldest first, so that a test can check both which
    // events were recorded and how many.
    std::vector<std::string> queuedEvents() const {
        std::vector<std::string> names;
        for (const auto& e : telemetry->queue()) names.push_back(e["event"].get<std::string>());
        return names;
    }
};

// Returns a reference into the caller's vector, so that vector must outlive it. Callers that pass
// a temporary copy the element or its identity in the same statement. A missing label throws,
// which fails the test at once.
const AccessibilityElement& element(const std::vector<AccessibilityElement>& elements, std::string_view label) {
    for (const auto& e : elements)
        if (e.label == label) return e;
    throw std::runtime_error("no element " + std::string(label));
}

TEST_F(SettingsSectionTest, PrivacyShowsTheSwitchOnAtFirstLaunchAndSaysWhatIsSent) {
    auto t = tree(UsageStatisticsSection(*telemetry));
    // The switch's own label is not among these texts; it is checked through the accessibility
    // elements below.
    EXPECT_EQ(t->root()->texts(),
              (std::vector<std::string>{"Privacy",
                                        "Sends a random ID, the app version and which features you use, like sign-in "
                                        "steps, settings and widget sizes. Never your GitHub data, organization or "
                                        "anything you type."}));
    const auto elements = t->accessibilityElements();
    const AccessibilityElement& toggle = element(elements, "Share anonymous usage statistics");
    EXPECT_EQ(toggle.role, AccessibilityRole::checkBox);
    EXPECT_EQ(toggle.checked, true);
    // The caption is the last accessibility element. Its label leads back to the text node, whose
    // colour can then be checked.
    const Node* caption = t->root()->findText(elements.back().label);
    ASSERT_TRUE(caption);
    EXPECT_EQ(std::get<Color>(caption->as<TextData>()->runs[0].style), Color::secondary());
}

TEST_F(SettingsSectionTest, FlippingPrivacyRunsTheRecordersSwitch) {
    auto t = tree(UsageStatisticsSection(*telemetry));
    // The identity is copied, so it can be used again after the next layout to reach the same
    // switch.
    const std::string toggle = element(t->accessibilityElements(), "Share anonymous usage statistics").identity;
    ASSERT_TRUE(t->activate(toggle));
    EXPECT_FALSE(telemetry->isEnabled());
    EXPECT_EQ(defaults.boolValue("Telemetry.Enabled"), false);
    // Switching off still queues one event, even though the recorder is disabled afterwards.
    EXPECT_EQ(queuedEvents(), std::vector<std::string>{"usage_statistics_changed"});  // the final notice

    // The tree is laid out again so that the second activation starts from the switch's new state.
    t->layout({400.0, std::nullopt});
    ASSERT_TRUE(t->activate(toggle));
    EXPECT_TRUE(telemetry->isEnabled());
    EXPECT_EQ(defaults.boolValue("Telemetry.Enabled"), true);
}

TEST_F(SettingsSectionTest, ThePrivacySwitchFollowsAChangeMadeElsewhere) {
    ViewHost host{View(UsageStatisticsSection(*telemetry))};
    ViewObservation observation(host);
    // Ties the host to the recorder's enabled value, so a change that did not come from the
    // checkbox redraws it. The observation is declared after the host and so ends first.
    observation.observe(telemetry->enabled());
    host.resize(420, 120);
    host.show();
    // These pointers are used again after the redraw, so the test also relies on the checkbox
    // being updated in place and not replaced.
    const auto boxes = host.findChildren<QCheckBox*>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.front()->isChecked());

    telemetry->setEnabled(false);
    // Gives a redraw waiting in the event loop its turn before the box is read.
    QApplication::processEvents();
    EXPECT_FALSE(boxes.front()->isChecked());

    // And the user's click reaches the recorder.
    boxes.front()->click();
    EXPECT_TRUE(telemetry->isEnabled());
}

TEST_F(SettingsSectionTest, UpdatesWritesTheAutomaticSettingOnlyWhenTheUserChangesIt) {
    for (bool initial : {true, false}) {
        SCOPED_TRACE(initial);
        // The pass before ends by storing a value. Without this the check for an absent key would
        // fail in the second pass.
        defaults.remove(Updater::automaticKey);
        auto t = tree(UpdatesSection(initial, *updater));
        const AccessibilityElement toggle = element(t->accessibilityElements(), "Check for updates automatically");
        EXPECT_EQ(toggle.checked, initial);
        EXPECT_EQ(defaults.boolValue(Updater::automaticKey), std::nullopt);  // showing it writes nothing

        ASSERT_TRUE(t->activate(toggle.identity));
        // boolValue() returns an optional, and an absent key is not equal to false. When the
        // switch starts on, this therefore proves that false was really written.
        EXPECT_EQ(defaults.boolValue(Updater::automaticKey), !initial);
        t->layout({400.0, std::nullopt});
        EXPECT_EQ(element(t->accessibilityElements(), "Check for updates automatically").checked, !initial);
        ASSERT_TRUE(t->activate(toggle.identity));
        EXPECT_EQ(defaults.boolValue(Updater::automaticKey), initial);
    }
}

TEST_F(SettingsSectionTest, UpdatesNamesTheFeedsSite) {
    auto t = tree(UpdatesSection(true, *updater));
    EXPECT_TRUE(t->root()->findText("Updates come from updates.example.org.")) << t->root()->dump();
    EXPECT_TRUE(t->root()->findText("Updates"));

    // No host can be taken from this feed address, so the section falls back to a fixed domain.
    Updater bare(Updater::Configuration{"", "not an address", "0.1.0", nullptr, &defaults, nullptr, nullptr, nullptr});
    EXPECT_EQ(UpdatesSection::siteDomain(bare), "ovellin.app");
}

TEST_F(SettingsSectionTest, BothUpdateButtonsActOnlyWhileTheUpdaterCanCheck) {
    CheckForUpdatesCommand command(*updater);
    EXPECT_EQ(command.action()->text().toStdString(), "Check for Updates\u2026");
    // Going back to false at the end checks that the menu action is disabled again, not just
    // enabled once. The command lives through all passes, while the section is built anew in each.
    for (bool canCheck : {false, true, false}) {
        SCOPED_TRACE(canCheck);
        updater->canCheckForUpdates().set(canCheck);
        EXPECT_EQ(command.action()->isEnabled(), canCheck);

        auto t = tree(UpdatesSection(true, *updater));
        const AccessibilityElement button = element(t->accessibilityElements(), "Check Now");
        EXPECT_EQ(button.enabled, canCheck);

        const std::size_t before = telemetry->queue().size();
        // The result is ignored on purpose, since in two of the three passes the button is
        // disabled and must do nothing.
        t->activate(button.identity);
        command.action()->trigger();
        // Each check records "update_check" once.
        EXPECT_EQ(telemetry->queue().size() - before, canCheck ? 2u : 0u);
    }
    // The three passes add 0, 2 and 0 events: one from the button and one from the menu action,
    // both in the middle pass.
    EXPECT_EQ(queuedEvents(), (std::vector<std::string>{"update_check", "update_check"}));
}

}  // namespace settings_section_tests
}  // namespace ovellin
