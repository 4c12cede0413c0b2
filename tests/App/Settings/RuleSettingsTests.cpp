// The Rules tab: how a list field's text becomes the stored list and back
// (a table of cases), typing into a list field key by key on the offscreen
// platform (the field keeps the comma while it is edited), the steppers'
// ranges and steps, the pattern fields and "Restore defaults".
#include <gtest/gtest.h>

#include <QApplication>

#include "Ovellin/Settings/RuleSettings.h"
#include "Platform/View/Qt/ViewHost.h"
#include "tests/App/Settings/SettingsTestSupport.h"
#include "tests/support/ViewDriver.h"

namespace ovellin {
namespace {

using testing::Find;
using testing::SettingsFixture;
using testing::ViewDriver;
using RuleNames = std::vector<std::string>;

TEST(RuleListText, TextBecomesTheCleanedList) {
    const struct {
        const char* text;
        RuleNames list;
    } cases[] = {
        {"main, master ,, release/*,", {"main", "master", "release/*"}},
        {"", {}},
        {" , ,,  ,", {}},
        {"a,,b", {"a", "b"}},
        {"\tmain\t, prod\u00a0", {"main", "prod"}},  // tabs and other spaces are trimmed
        {"two words, two words", {"two words", "two words"}},
        {"main master", {"main master"}},  // never split at spaces alone
        {"Main,\nnext", {"Main", "\nnext"}},  // line breaks are not trimmed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RuleSettings::parsedList(c.text), c.list);
    }
    // Joins with a comma and a space, which parsedList() trims away again, so these names survive
    // the round trip. An empty list gives empty text, not a lone comma.
    EXPECT_EQ(RuleSettings::joinedList({"main", "master", "release/*"}), "main, master, release/*");
    EXPECT_EQ(RuleSettings::joinedList({}), "");
}

class RuleSettingsTest : public SettingsFixture {
protected:
    std::unique_ptr<view::ViewHost> host;

    // Builds a fresh host on every call and destroys the one before, so a reference or driver from
    // an earlier call must not be used afterwards. The tests make the model first.
    view::ViewHost& shown() {
        host = std::make_unique<view::ViewHost>(RuleSettings(), hostEnvironment());
        host->resize(600, 540);
        return *host;
    }
    // The host goes before the base fixture, which holds the model it draws, is torn down.
    ~RuleSettingsTest() override { host.reset(); }
};

TEST_F(RuleSettingsTest, TypingAListKeepsTheRawTextAndStoresEachKeystroke) {
    AppModel& m = makeModel();
    ViewDriver driver(shown());
    const Find field = Find::text("Production branches");
    // The field is found by its label, while driver.text() reads its contents: the default list,
    // joined.
    EXPECT_EQ(driver.text(field), "main, master, production, prod, release/*");

    driver.clear(field);
    EXPECT_TRUE(m.settings().rules.productionBranches.empty());
    driver.type(field, "main,");
    EXPECT_EQ(m.settings().rules.productionBranches, RuleNames{"main"});
    // "main," is stored as the single entry "main". If the field were filled again from the stored
    // list here, the comma would vanish and the next keystrokes would make "main rel", one entry
    // in place of two.
    EXPECT_EQ(driver.text(field), "main,") << "the comma stays while the field is edited";
    driver.type(field, " rel");
    EXPECT_EQ(m.settings().rules.productionBranches, (RuleNames{"main", "rel"})) << "a partly typed entry is stored";
    driver.type(field, "ease");
    EXPECT_EQ(driver.text(field), "main, release");
    EXPECT_EQ(m.settings().rules.productionBranches, (RuleNames{"main", "release"}));
    // The keystrokes have changed the model's settings. The flush makes sure they are written
    // before the store is read.
    m.flushSettings();
    EXPECT_EQ(store().settings().rules.productionBranches, (RuleNames{"main", "release"})) << "saved";

    // The raw text is now "main, release, ,", which still parses to the same two names. The extra
    // commas therefore disappear only when editing ends and the field is filled from the list.
    driver.type(field, ", ,");
    driver.endEditing();
    driver.settle();
    EXPECT_EQ(driver.text(field), "main, release") << "once editing ends the field shows the stored list";
}

TEST_F(RuleSettingsTest, PatternFieldsStoreExactlyWhatIsTyped) {
    AppModel& m = makeModel();
    ViewDriver driver(shown());
    const Find title = Find::text("Title pattern (regex)");
    driver.clear(title);
    driver.type(title, " (unclosed ");
    // Unlike list entries, a pattern is not trimmed and need not be a valid regular expression:
    // both outer spaces and the unclosed bracket are stored.
    EXPECT_EQ(m.settings().rules.hotfixTitlePattern, " (unclosed ");
}

TEST_F(RuleSettingsTest, SteppersMoveByTheirStepWithinTheirRange) {
    makeModel();
    auto tree = tab(RuleSettings());
    // The key is the label's format text, which also serves as the control's id further down. The
    // shown label has the default value filled in, so this table pins the five defaults as well as
    // the ranges.
    const struct {
        const char* key;
        const char* shown;
        std::int64_t minimum, maximum, step;
        const char* range;  // shown beside the field
    } cases[] = {
        {"Stale PR after %lld days idle", "Stale PR after 3 days idle", 1, 30, 1, "1–30"},
        {"Aging draft after %lld days", "Aging draft after 7 days", 1, 60, 1, "1–60"},
        {"Abandoned branch after %lld days", "Abandoned branch after 30 days", 7, 180, 7, "7–180"},
        {"Oversized PR above %lld lines", "Oversized PR above 1000 lines", 200, 10000, 100, "200–10000"},
        {"CI red after %lld failed runs in a row", "CI red after 2 failed runs in a row", 1, 10, 1, "1–10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const view::StepperControl* stepper = control(*tree, c.shown).as<view::StepperControl>();
        // as() gives null when the control with this label is not a stepper, and the lines below
        // dereference it.
        ASSERT_TRUE(stepper);
        EXPECT_EQ(stepper->minimum, c.minimum);
        EXPECT_EQ(stepper->maximum, c.maximum);
        EXPECT_EQ(stepper->step, c.step);
        EXPECT_TRUE(shows(*tree, c.range));
    }

    // On screen, with the arrow keys.
    AppModel& m = *model;
    ViewDriver driver(shown());
    // Each row sets a start value and presses an arrow key, with a negative count meaning down.
    // The step is added to the current value without snapping to multiples: 30 becomes 37 or 23,
    // not 35 or 28. Results stop at the limits: 9900 plus two steps of 100 would be 10100 but ends
    // at 10000, and 300 minus two steps ends at 200, not 100.
    const struct {
        const char* key;
        // A pointer to member lets one loop set and read a different rule for each row.
        std::int64_t Rules::*field;
        std::int64_t start;
        int steps;
        std::int64_t end;
    } moves[] = {
        {"Abandoned branch after %lld days", &Rules::abandonedBranchDays, 30, 1, 37},
        {"Abandoned branch after %lld days", &Rules::abandonedBranchDays, 30, -1, 23},
        {"Stale PR after %lld days idle", &Rules::stalePRDays, 30, 1, 30},
        {"Stale PR after %lld days idle", &Rules::stalePRDays, 1, -1, 1},
        {"Oversized PR above %lld lines", &Rules::oversizedPRLines, 9900, 2, 10000},
        {"Oversized PR above %lld lines", &Rules::oversizedPRLines, 300, -2, 200},
        {"CI red after %lld failed runs in a row", &Rules::redCIThreshold, 2, 3, 5},
    };
    for (const auto& c : moves) {
        SCOPED_TRACE(std::string(c.key) + " from " + std::to_string(c.start));
        m.updateSettings([&](OvellinSettings& s) { s.rules.*(c.field) = c.start; });
        // Nothing in this test redraws the host when the settings change, so it is rebuilt by
        // hand. Otherwise the field could still hold the value of the row before when the steps
        // begin.
        host->rebuild();
        driver.settle();
        // Looked up by id, since the visible label changes with the value.
        driver.step(Find::id(c.key), c.steps);
        EXPECT_EQ(m.settings().rules.*(c.field), c.end);
    }
    // The last row left the threshold at 5. The rebuild brings that value into the label.
    host->rebuild();
    driver.settle();
    EXPECT_TRUE(driver.exists(Find::text("CI red after 5 failed runs in a row"))) << "the label shows the value";
}

// The noun follows the number: 1 takes "day" or "run", 2 takes the plural.
TEST_F(RuleSettingsTest, LabelsNameTheValueInItsNumber) {
    AppModel& m = makeModel();
    const struct {
        std::int64_t Rules::*field;
        std::int64_t value;
        const char* shown;
    } cases[] = {
        {&Rules::stalePRDays, 1, "Stale PR after 1 day idle"},
        {&Rules::stalePRDays, 2, "Stale PR after 2 days idle"},
        {&Rules::draftAgingDays, 1, "Aging draft after 1 day"},
        {&Rules::draftAgingDays, 2, "Aging draft after 2 days"},
        {&Rules::redCIThreshold, 1, "CI red after 1 failed run in a row"},
        {&Rules::redCIThreshold, 2, "CI red after 2 failed runs in a row"},
    };
    for (const auto& c : cases) {
        m.updateSettings([&](OvellinSettings& s) { s.rules.*(c.field) = c.value; });
        // A new tree for every row, so the label is made from the value just set.
        auto tree = tab(RuleSettings());
        EXPECT_TRUE(shows(*tree, c.shown)) << c.shown;
    }
}

TEST_F(RuleSettingsTest, RestoreDefaultsResetsEveryRuleAndNothingElse) {
    AppModel& m = makeModel();
    m.updateSettings([](OvellinSettings& s) {
        s.org = "acme";
        s.rules.productionBranches = {"trunk"};
        s.rules.queueWaitWarningMinutes = 9;
        s.rules.durationRegressionRatio = 2;
        s.rules.stalePRDays = 20;
        s.desktop.enabled = true;
    });
    // The whole settings are compared later, with only the rules replaced. A reset that also
    // touched the organization or the desktop switch would fail that comparison.
    const OvellinSettings before = m.settings();
    auto tree = tab(RuleSettings());
    press(*tree, "Restore defaults");
    OvellinSettings expected = before;
    expected.rules = Rules();
    EXPECT_EQ(m.settings(), expected);
    // Written out as numbers, because a comparison with Rules() alone would pass even after a
    // default had been changed by accident.
    EXPECT_EQ(m.settings().rules.queueWaitWarningMinutes, 5.0);
    EXPECT_EQ(m.settings().rules.durationRegressionRatio, 1.3);

    // Again, with nothing to restore: an equal value, nothing more happens.
    const auto saves = settingsEvents.size();
    press(*tree, "Restore defaults");
    // The second press stores rules equal to the present ones, so no further settings event may
    // arrive.
    EXPECT_EQ(settingsEvents.size(), saves);
}

// A field that has the focus while its rules are restored shows the
// defaults at once, and the next keystroke edits them, never the text typed
// before.
TEST_F(RuleSettingsTest, RestoringDefaultsEndsTheEditingOfTheFocusedField) {
    AppModel& m = makeModel();
    shown().resize(600, 1000);  // the whole tab in view, the button too
    // The settings window draws its tabs again on every settings change.
    const Subscription redraw = m.settingsObservable().subscribe([this](const auto&) { host->rebuild(); });
    // Uses the existing host; another shown() would replace it and lose the larger size.
    ViewDriver driver(*host);
    const Find branches = Find::text("Production branches");
    const Find ticket = Find::text("Ticket key pattern (regex)");
    // The ticket field is edited first and then left, so the test covers one field that has lost
    // the focus and one that is still being edited when the button is tapped.
    driver.clear(ticket);
    driver.type(ticket, "T-");
    driver.clear(branches);
    driver.type(branches, "trunk, ");
    ASSERT_EQ(m.settings().rules.productionBranches, RuleNames{"trunk"});

    driver.tap(Find::text("Restore defaults"));
    EXPECT_EQ(m.settings().rules, Rules());
    const std::string restored = RuleSettings::joinedList(Rules().productionBranches);
    EXPECT_EQ(driver.text(branches), restored);
    EXPECT_EQ(driver.text(ticket), Rules().ticketPattern);

    // Typing goes on at the end of the restored text. Had the old raw text "trunk, " survived,
    // this would make "trunk, , qa" and store "trunk" and "qa", losing the defaults.
    driver.type(branches, ", qa");
    EXPECT_EQ(driver.text(branches), restored + ", qa");
    RuleNames expected = Rules().productionBranches;
    expected.push_back("qa");
    EXPECT_EQ(m.settings().rules.productionBranches, expected) << "the defaults stay, with the new entry";
}

}  // namespace
}  // namespace ovellin
