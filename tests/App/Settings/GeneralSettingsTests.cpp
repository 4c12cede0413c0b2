// The General tab: the organization picker's options (a table), the
// signed-out and sample-data texts, the notification switches that keep
// kinds the tab never shows, open at login with its approval note, the
// snoozed items row, the Updates and Privacy sections placed last, and the
// Linux desktop's places named in this tab and the Desktop tab.
#include <gtest/gtest.h>

#include "Ovellin/Model/AppModel.h"
#include "Ovellin/Settings/DesktopSettings.h"
#include "Ovellin/Settings/GeneralSettings.h"
#include "Ovellin/Settings/UsageStatisticsSection.h"
#include "tests/App/Settings/SettingsTestSupport.h"
#include "tests/App/Model/AppModelTestAccess.h"
#include "tests/support/ViewDriver.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPaintDevice>
#include <QPaintEngine>
#include "Platform/View/Qt/ViewHost.h"

namespace ovellin {
namespace {

using testing::SettingsFixture;
using OptionTitles = std::vector<std::string>;

// The options are the listed logins, plus one more when the choice isn't among them: "None" goes
// first for an empty choice, and any other unlisted name goes to the end. Without it the picker
// would have nothing to select. Titles are logins even where the organization has a display name,
// so "Acme Inc." doesn't appear. Letter case counts, so "ACME" is added beside "acme".
TEST(GeneralOrganizationOptions, TheChoiceAlwaysHasAnOption) {
    const std::vector<OrgChoice> orgs{{"acme", std::string("Acme Inc.")}, {"beta", std::nullopt}};
    const struct {
        const char* name;
        std::string chosen;
        OptionTitles titles;
        OptionTitles values;
    } cases[] = {
        {"none chosen", "", {"None", "acme", "beta"}, {"", "acme", "beta"}},
        {"a listed one", "beta", {"acme", "beta"}, {"acme", "beta"}},
        {"one typed in, not listed", "gamma", {"acme", "beta", "gamma"}, {"acme", "beta", "gamma"}},
        {"the comparison is exact", "ACME", {"acme", "beta", "ACME"}, {"acme", "beta", "ACME"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OptionTitles titles, values;
        for (const auto& option : GeneralSettings::organizationOptions(c.chosen, orgs)) {
            titles.push_back(option.title);
            values.push_back(option.value);
        }
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(values, c.values);
    }
}

class GeneralSettingsTest : public SettingsFixture {};

// A paint device that keeps the texts drawn on it, as they were drawn (a
// text cut short for want of room shows as such).
class DrawnTexts : public QPaintDevice {
public:
    // The size given here is what metric() reports as width and height, so it has to match the
    // widget that is rendered.
    explicit DrawnTexts(QSize size) : size_(size) {}
    QStringList texts;
    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    // QPainter and the widgets ask these values before they draw. Fixed 96 dpi and a pixel ratio
    // of 1 keep the result the same on whatever screen the tests run, and one unit equals one
    // pixel.
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        // Qt reads this metric as the pixel ratio times a fixed scale, so a ratio of 1 is the
        // scale itself. It has to agree with the plain ratio above.
        case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
        // Metrics not listed keep the answer of the base class.
        default: return QPaintDevice::metric(metric);
        }
    }

private:
    // The engine draws nothing. It takes the calls QPainter makes and keeps only the texts, so the
    // test can read what the widget really painted, after any shortening.
    class Engine : public QPaintEngine {
    public:
        // Claiming all features keeps QPainter from emulating ones the engine lacks, which could
        // turn text into other drawing calls that never reach drawTextItem.
        explicit Engine(DrawnTexts& device) : QPaintEngine(QPaintEngine::AllFeatures), device_(device) {}
        // There is nothing to set up, but the result must be true: with false QPainter would not
        // start painting, and no text would arrive.
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        // Pixmaps are dropped. The override is needed because the function is pure virtual in
        // QPaintEngine.
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        // The item holds the text after the widget has fitted it to the room, so a shortened name
        // arrives with its ellipsis and doesn't equal the full one.
        void drawTextItem(const QPointF&, const QTextItem& item) override { device_.texts.push_back(item.text()); }
        Type type() const override { return QPaintEngine::User; }

    private:
        // The engine is a member of the device it refers to, so the reference stays valid as long
        // as the engine exists.
        DrawnTexts& device_;
    };
    QSize size_;
    // It is mutable because paintEngine() is const but must hand out a pointer QPainter can
    // change.
    mutable Engine engine_{*this};
};

// The picker lists the account's organizations by position, so the index has to lead back to the
// right login: 0 is the current "acme", and setting 1 must store "beta".
TEST_F(GeneralSettingsTest, SignedInThePickerChoosesTheOrganization) {
    AppModel& m = signedIn("acme");
    writeModel([](AppModel& target) { AppModelTestAccess::set(target.orgs, {{"acme", std::nullopt}, {"beta", std::nullopt}}); });
    auto tree = tab(GeneralSettings());
    const view::PickerControl& picker = *control(*tree, "Watching").as<view::PickerControl>();
    EXPECT_EQ(picker.titles, (OptionTitles{"acme", "beta"}));
    EXPECT_EQ(picker.selection.get(), 0);
    EXPECT_TRUE(shows(*tree, "Switching clears the current data and starts a fresh refresh."));
    picker.selection.set(1);
    EXPECT_EQ(m.settings().org, "beta");
}

// On screen the picker is wide enough for the longest organization name.
TEST_F(GeneralSettingsTest, ThePickerShowsWholeOrganizationNames) {
    signedIn("acme-widgets-yellow");
    view::ViewHost host(GeneralSettings(), hostEnvironment());
    host.resize(600, 540);
    testing::ViewDriver driver(host);
    // The account's organizations arrive after the window was drawn, more
    // than the list shows at once.
    writeModel([](AppModel& target) {
        // The long name and the sixteen from org-a to org-p make 17 entries.
        std::vector<OrgChoice> orgs{{"acme-widgets-yellow", std::nullopt}};
        for (char c = 'a'; c <= 'p'; ++c) orgs.push_back({std::string("org-") + c, std::nullopt});
        AppModelTestAccess::set(target.orgs, orgs);
    });
    // The window was already built with the old list. It has to be rebuilt and then settled before
    // the width of the combo box means anything.
    host.rebuild();
    driver.settle();
    auto* combo = driver.widget<QComboBox>(testing::Find::text("Watching"));
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->currentText(), "acme-widgets-yellow");
    // The size hint is the width the combo box asks for, so being narrower would leave too little
    // room for its contents.
    EXPECT_GE(combo->width(), combo->sizeHint().width()) << "the name would be cut short";

    // The list that pops up draws every name whole too.
    combo->showPopup();
    driver.settle();
    QAbstractItemView* list = combo->view();
    ASSERT_TRUE(list->isVisible());
    // The device is as large as the visible part of the list, and rendering paints just that part.
    // A row that could only be reached by scrolling would therefore be missing from the texts, as
    // would one cut short, and the loop over all rows fails for both.
    DrawnTexts drawn(list->viewport()->size());
    list->viewport()->render(&drawn);
    for (int row = 0; row < combo->count(); ++row)
        EXPECT_TRUE(drawn.texts.contains(combo->itemText(row)))
            << combo->itemText(row).toStdString() << " among " << drawn.texts.join(", ").toStdString();
    // The popup is closed before the host that owns the combo box goes away.
    combo->hidePopup();
}

TEST_F(GeneralSettingsTest, SignedOutOrSampleDataTheOrganizationIsOnlyShown) {
    AppModel& m = makeModel();
    auto tree = tab(GeneralSettings());
    EXPECT_TRUE(shows(*tree, "Not signed in"));
    EXPECT_TRUE(shows(*tree, "Sign in to GitHub to watch your own organization."));
    // The search goes through the nodes for a control labelled "Watching", because plain text with
    // that word would be fine here and only a picker would be wrong.
    EXPECT_FALSE(tree->root()->find([](const view::Node& n) { return n.as<view::ControlData>() != nullptr &&
                                                                    n.as<view::ControlData>()->label == "Watching"; }))
        << "no picker: nothing here can change the organization";
    m.startSampleData();
    relayout(*tree);
    EXPECT_TRUE(shows(*tree, "acme-labs (sample data)"));
}

// The stored set may hold kinds that have no switch in this tab. A switch must add or remove its
// own kind only: starting from whoIsWorking, turning Security on gives both. Building the set anew
// from the visible switches would lose whoIsWorking without a word to the user.
TEST_F(GeneralSettingsTest, NotificationSwitchesKeepWhatTheTabDoesNotShow) {
    AppModel& m = makeModel();
    m.updateSettings([](OvellinSettings& s) { s.notifications.watchers = {WatcherKind::whoIsWorking}; });
    auto tree = tab(GeneralSettings());
    EXPECT_EQ(control(*tree, "Minimum level").as<view::PickerControl>()->titles,
              (OptionTitles{"Critical", "Warning and up", "Notice and up"}));
    control(*tree, "Security").isOn.set(true);
    EXPECT_EQ(m.settings().notifications.watchers, (std::set<WatcherKind>{WatcherKind::whoIsWorking,
                                                                          WatcherKind::security}));
    // Turning notifications off as a whole leaves the level usable and the switches of the kinds
    // as they were, so the choices are still there when it is turned on again.
    control(*tree, "Notify about new alerts").isOn.set(false);
    relayout(*tree);
    EXPECT_TRUE(element(*tree, "Minimum level").enabled);
    EXPECT_TRUE(control(*tree, "Security").isOn.get());
    control(*tree, "Minimum level").as<view::PickerControl>()->selection.set(0);
    EXPECT_EQ(m.settings().notifications.minimumSeverity, Severity::critical);

    // A hand-edited minimum matches no option.
    m.updateSettings([](OvellinSettings& s) { s.notifications.minimumSeverity = Severity::info; });
    relayout(*tree);
    // The info level is below all three options offered, so the picker reports no selection, -1,
    // instead of showing a level that isn't the stored one.
    EXPECT_EQ(control(*tree, "Minimum level").as<view::PickerControl>()->selection.get(), -1);
}

TEST_F(GeneralSettingsTest, OpenAtLoginAndItsApprovalNote) {
    // The status is set before the model is made, so the model starts with it. Waiting for
    // approval counts as switched on: the user asked for it, and only the desktop's consent is
    // missing.
    loginItem->current = LoginItemStatus::requiresApproval;
    AppModel& m = makeModel();
    auto tree = tab(GeneralSettings());
    EXPECT_TRUE(control(*tree, "Open at login").isOn.get());
    EXPECT_TRUE(shows(*tree, "Your desktop needs your OK: turn on Ovellin's autostart entry in your desktop's startup applications."));
    // Switching off removes the registration, and the model has the new status at once. The note
    // about approval goes away with the next layout.
    control(*tree, "Open at login").isOn.set(false);
    EXPECT_EQ(m.loginItemStatus.get(), LoginItemStatus::notRegistered);
    relayout(*tree);
    EXPECT_FALSE(control(*tree, "Open at login").isOn.get());
    EXPECT_FALSE(shows(*tree, "Your desktop needs your OK: turn on Ovellin's autostart entry in your desktop's startup applications."));
}

// The same item is snoozed under three ids, and each id counts on its own. Counts of 0, 1 and 3
// cover both word forms, and the button is enabled only while there is something to show again.
TEST_F(GeneralSettingsTest, SnoozedItemsCanAllBeShownAgain) {
    AppModel& m = makeModel();
    auto tree = tab(GeneralSettings());
    EXPECT_TRUE(shows(*tree, "0 snoozed items"));
    EXPECT_FALSE(element(*tree, "Show all again").enabled);

    WatchItem item;
    item.id = "a";
    m.snooze(item, 1);
    relayout(*tree);
    EXPECT_TRUE(shows(*tree, "1 snoozed item"));
    for (const char* id : {"b", "c"}) {
        item.id = id;
        m.snooze(item, 1);
    }
    relayout(*tree);
    EXPECT_TRUE(shows(*tree, "3 snoozed items"));
    press(*tree, "Show all again");
    relayout(*tree);
    EXPECT_TRUE(shows(*tree, "0 snoozed items"));
    EXPECT_FALSE(element(*tree, "Show all again").enabled);
}

TEST_F(GeneralSettingsTest, PrivacyIsTheLastSectionWhenTheRecorderIsThere) {
    makeModel();
    auto tree = tab(GeneralSettings());
    const auto sections = tree->root()->findComponents<UsageStatisticsSection>();
    ASSERT_EQ(sections.size(), 1u);
    // The privacy text has to be the very last one in the tree, which fails as soon as another
    // section or row is placed after it.
    EXPECT_EQ(tree->root()->texts().back(), "Sends a random ID, the app version and which features you use, like "
                                            "sign-in steps, settings and widget sizes. Never your GitHub data, "
                                            "organization or anything you type.");
    EXPECT_TRUE(shows(*tree, "Version"));
    EXPECT_TRUE(shows(*tree, "Local build")) << "the tests are a local build";
}

// The General and Desktop tabs speak of the Linux desktop: its task bar,
// its window switcher, its tray and its show-desktop key, never of places
// that only another system has.
TEST_F(GeneralSettingsTest, TheTabsNameTheLinuxDesktopsPlaces) {
    AppModel& m = makeModel();
    std::vector<std::string> shown;
    // Both the drawn texts and the accessibility labels are gathered, since a label read aloud may
    // not appear as text anywhere.
    auto collect = [&](view::View content) {
        auto tree = tab(std::move(content));
        for (const std::string& text : texts(*tree)) shown.push_back(text);
        for (const auto& e : tree->accessibilityElements()) shown.push_back(e.label);
    };
    collect(GeneralSettings());
    collect(DesktopSettings());
    // The custom layout brings up rows and notes that the default one hides, so the Desktop tab is
    // gathered once in each layout.
    m.updateSettings([](OvellinSettings& s) { s.desktop.layout = DesktopOptions::Layout::custom; });
    collect(DesktopSettings());

    for (const char* foreign :
         {"Dock", "⌘", "Control-click", "Stage Manager", "macOS", "Keep in", "menu bar", "keychain"})
        for (const std::string& text : shown) EXPECT_EQ(text.find(foreign), std::string::npos) << text;
    // Parts of texts are enough here, so the wording around them can change without breaking the
    // test.
    auto anyHas = [&](std::string_view part) {
        return std::any_of(shown.begin(), shown.end(),
                           [&](const std::string& text) { return text.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(anyHas("Show in task bar"));
    EXPECT_TRUE(anyHas("Alt+Tab"));
    EXPECT_TRUE(anyHas("show-desktop key"));
    EXPECT_TRUE(anyHas("Applies to Settings, the tray panel,"));
    EXPECT_TRUE(anyHas("it keeps running in the system tray, on the desktop and in widgets. Quit from the tray icon."));
}

// Where the desktop has no tray, the task-bar note says where Ovellin runs
// instead and how it quits, and names no tray icon.
TEST_F(GeneralSettingsTest, TheTaskBarNoteFollowsWhetherThereIsATray) {
    makeModel();
    for (const bool inTray : {true, false}) {
        SCOPED_TRACE(inTray ? "tray" : "no tray");
        view::EnvironmentValues environment = hostEnvironment();
        environment.set<InTrayKey>(inTray);
        // The tree is built by hand because tab() takes no environment, and this test needs one
        // with the tray switched on or off.
        view::ViewTree tree(GeneralSettings(), std::make_shared<view::FixedTextMeasurer>(), environment);
        tree.layout({600.0, 540.0});
        // The note is found by its opening words, which both versions share. If they change, the
        // assertion below fails instead of the checks running on an empty text.
        std::string note;
        for (const std::string& text : texts(tree))
            if (text.starts_with("While Settings is open")) note = text;
        ASSERT_FALSE(note.empty());
        // Comparing with inTray checks both directions: the tray icon is named exactly when there
        // is a tray, and quitting by closing the panel window exactly when there is none.
        EXPECT_EQ(note.find("tray icon") != std::string::npos, inTray) << note;
        EXPECT_EQ(note.find("closing the panel window quits Ovellin") != std::string::npos, !inTray) << note;
    }
}

}  // namespace
}  // namespace ovellin
