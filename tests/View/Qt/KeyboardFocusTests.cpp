// The keyboard in the Qt host on the offscreen platform: Tab walks every
// element a user can act on, drawn or native, in the order they show;
// Return and Space act on a drawn one; Up and Down go from row to row and
// Alt+Up or Alt+Down move a row; a ring that stands out shows the focused
// element, drawn or native, and screen readers hear where it is and read
// groups, headings, descriptions and pickers.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <memory>

#include "Platform/View/Qt/AccessibleViewHost.h"
#include "Platform/View/Qt/ViewHost.h"
#include "Platform/View/Style/StyleTable.h"
#include "tests/support/ScreenPixels.h"
#include "tests/support/AccessibleEvents.h"
#include "tests/support/ViewDriver.h"

namespace ovellin::view::keyboard {
namespace {

using ovellin::testing::AccessibleEvents;
using ovellin::testing::Find;
using ovellin::testing::ViewDriver;

URL url(const char* s) { return *URL::parse(s); }

struct Counts {
    int refreshed = 0;
    int signedIn = 0;
    int back = 0;
    std::vector<std::string> opened;
};

EnvironmentValues recording(Counts& counts) {
    EnvironmentValues environment;
    environment.openURL = [&counts](const URL& u) { counts.opened.push_back(u.string()); };
    return environment;
}

Binding<bool> flag(std::shared_ptr<bool> value) {
    return Binding<bool>([value] { return *value; }, [value](bool v) { *value = v; });
}

// Drawn and native elements mixed, with what the chain skips: a text, a
// disabled button, a progress indicator.
View mixedForm(Counts& counts, std::shared_ptr<std::string> search, std::shared_ptr<bool> muted) {
    Binding<std::string> searchText([search] { return *search; }, [search](std::string v) { *search = std::move(v); });
    return VStack(HorizontalAlignment::leading, 6,
                  {
                      Text("Filters"),
                      Button("Refresh", [&counts] { ++counts.refreshed; }),
                      HStack({TextField("Search", searchText),
                              Link(url("https://example.com/pr/1"), Text("Open on GitHub"))}),
                      Toggle("Muted", flag(muted)),
                      Button("Save", [] {}).disabled(true),
                      ProgressView(),
                      // Named on a wrapper around the menu.
                      Menu(Image("ellipsis"), {MenuItem::button("Copy link", [] {})})
                          .fixedSize()
                          .accessibilityLabel("More for Fix login"),
                  })
        .padding(10);
}

TEST(KeyboardFocus, TabWalksEveryActionableElementInScreenOrderAndShiftTabWalksBack) {
    Counts counts;
    ViewHost host(mixedForm(counts, std::make_shared<std::string>(), std::make_shared<bool>(false)), recording(counts));
    host.resize(320, 220);
    ViewDriver driver(host);
    // The window opens with the focus on the first of them.
    EXPECT_EQ(driver.focused(), "Refresh");
    EXPECT_EQ(driver.tabWalk(),
              (std::vector<std::string>{"Search", "Open on GitHub", "Muted", "More for Fix login", "Refresh"}));
    EXPECT_EQ(driver.tabWalk(true),
              (std::vector<std::string>{"More for Fix login", "Muted", "Open on GitHub", "Search", "Refresh"}));
    // The menu says it opens one.
    const auto elements = host.allAccessibilityElements();
    const auto keys = ViewHost::accessibilityKeys(elements);
    QAccessibleInterface* menu = accessibleElementInterface(host, keys.back());
    ASSERT_EQ(menu->text(QAccessible::Name), "More for Fix login");
    EXPECT_EQ(menu->role(), QAccessible::ButtonMenu);
    EXPECT_TRUE(menu->state().hasPopup);
}

// More views than one digit counts: identities sort "10" before "2", the screen does not.
TEST(KeyboardFocus, TabOrderAndTheAccessibleChildrenFollowTheScreenNotTheIdentities) {
    std::vector<View> toggles;
    std::vector<std::string> names;
    for (int i = 1; i <= 12; ++i) {
        names.push_back("Watcher " + std::to_string(i));
        toggles.push_back(Toggle(names.back(), flag(std::make_shared<bool>(i % 2 == 0))));
    }
    ViewHost host(VStack(HorizontalAlignment::leading, 2, toggles));
    host.resize(200, 400);
    ViewDriver driver(host);
    ASSERT_EQ(driver.focused(), "Watcher 1");
    std::vector<std::string> walk = driver.tabWalk();
    walk.insert(walk.begin(), "Watcher 1");
    walk.pop_back();
    EXPECT_EQ(walk, names);

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&host);
    std::vector<std::string> read;
    for (int i = 0; i < iface->childCount(); ++i)
        read.push_back(iface->child(i)->text(QAccessible::Name).toStdString());
    EXPECT_EQ(read, names);
}

TEST(KeyboardFocus, ReturnAndSpaceActOnTheFocusedElementBeforeTheDefaultButton) {
    Counts counts;
    ViewHost host(
        HStack(
            {Button("Back", [&counts] { ++counts.back; }),
             Link(url("https://example.com/token"), Text("Open token page")),
             Button("Sign in", [&counts] { ++counts.signedIn; }).keyboardShortcut(KeyboardShortcut::defaultAction())})
            .padding(10),
        recording(counts));
    host.resize(360, 60);
    ViewDriver driver(host);
    ASSERT_EQ(driver.focused(), "Back");
    driver.press(QKeySequence(Qt::Key_Return));
    driver.press(QKeySequence(Qt::Key_Space));
    EXPECT_EQ(counts.back, 2);
    EXPECT_EQ(counts.signedIn, 0);
    // A key held down acts once.
    QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", true);
    QApplication::sendEvent(&host, &repeated);
    EXPECT_EQ(counts.back, 2);

    driver.press(QKeySequence(Qt::Key_Tab));
    driver.press(QKeySequence(Qt::Key_Enter));
    EXPECT_EQ(counts.opened, std::vector<std::string>{"https://example.com/token"});
}

TEST(KeyboardFocus, TabLeavesTheHostForTheWindowsOtherWidgetsAndComesBack) {
    Counts counts;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit(&window);
    before->setAccessibleName("before");
    auto* host = new ViewHost(VStack({Button("One", [] {}), Button("Two", [] {})}), {}, &window);
    auto* after = new QLineEdit(&window);
    after->setAccessibleName("after");
    layout->addWidget(before);
    layout->addWidget(host);
    layout->addWidget(after);
    window.resize(200, 200);
    ViewDriver driver(*host);
    before->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(driver.tabWalk(), (std::vector<std::string>{"One", "Two", "after", "before"}));
    EXPECT_EQ(driver.tabWalk(true), (std::vector<std::string>{"after", "Two", "One", "before"}));
}

// How the ring around `frame` stands out on one side (left, right, top,
// bottom, at its middle): its outer line against the same pixel without
// the focus, and the line next to the element (the halo, or the ring where
// the halo is close to the element's colour) against the element's edge.
struct RingSide {
    const char* side;
    double outside;
    double inside;
};

std::vector<RingSide> ringSides(const QImage& focused, const QImage& unfocused, const Rect& frame) {
    const QRect r = QRectF(frame.x, frame.y, frame.width, frame.height).toAlignedRect();
    const int midX = r.center().x(), midY = r.center().y();
    struct Probe {
        const char* side;
        QPoint ring, halo, edge;
    };
    const Probe probes[] = {
        {"left", {r.left() - 2, midY}, {r.left() - 1, midY}, {r.left(), midY}},
        {"right", {r.right() + 2, midY}, {r.right() + 1, midY}, {r.right(), midY}},
        {"top", {midX, r.top() - 2}, {midX, r.top() - 1}, {midX, r.top()}},
        {"bottom", {midX, r.bottom() + 2}, {midX, r.bottom() + 1}, {midX, r.bottom()}},
    };
    std::vector<RingSide> sides;
    for (const Probe& p : probes) {
        using ovellin::testing::contrastRatio;
        const QRgb edge = focused.pixel(p.edge);
        sides.push_back(
            {p.side, contrastRatio(focused.pixel(p.ring), unfocused.pixel(p.ring)),
             std::max(contrastRatio(focused.pixel(p.halo), edge), contrastRatio(focused.pixel(p.ring), edge))});
    }
    return sides;
}

// A drawn button filled with the accent, a plain one, a check box, a text
// field without a frame of its own and a text that can be selected: each
// one focused shows a ring that stands out by 3:1 from the background
// around it and from the element's own edge, in both appearances; the
// others show none.
TEST(KeyboardFocus, AFocusRingStandsOutAroundEveryFocusedElementDrawnOrNative) {
    auto search = std::make_shared<std::string>();
    const Binding<std::string> searchText([search] { return *search; },
                                          [search](std::string v) { *search = std::move(v); });
    ViewHost host(
        VStack(HorizontalAlignment::leading, 14,
               {
                   Button("Sign in", [] {}).buttonStyle(ButtonStyle::borderedProminent),
                   Button("Later", [] {}),
                   Toggle("Muted", flag(std::make_shared<bool>(false))),
                   TextField("Search", searchText)
                       .textFieldStyle(TextFieldStyle::plain)
                       .frame(FrameSize{160, std::nullopt}),
                   Text("acme/api #12").textSelection(true),
               })
            .padding(16)
            .frame(FrameLimits{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()})
            .background(Rectangle().fill(Color(SemanticColor::windowBackground))));
    host.resize(240, 220);
    ViewDriver driver(host);
    const std::vector<std::string> names{"Sign in", "Later", "Muted", "Search"};
    ASSERT_EQ(driver.focused(), names.front());
    for (AppearanceSetting appearance : {AppearanceSetting::light, AppearanceSetting::dark}) {
        SCOPED_TRACE(appearance == AppearanceSetting::dark ? "dark" : "light");
        setApplicationAppearanceSetting(appearance);
        // The window as each element in turn has the focus.
        std::vector<QImage> shown;
        for (std::size_t i = 0; i < names.size(); ++i) {
            ASSERT_EQ(driver.focused(), names[i]);
            host.update();
            shown.push_back(host.grab().toImage());
            driver.press(QKeySequence(Qt::Key_Tab));
        }
        const auto elements = host.allAccessibilityElements();
        for (std::size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            const auto e = std::find_if(elements.begin(), elements.end(),
                                        [&](const AccessibilityElement& el) { return el.label == names[i]; });
            ASSERT_NE(e, elements.end());
            const QImage& unfocused = shown[(i + 1) % names.size()];
            for (const RingSide& side : ringSides(shown[i], unfocused, e->frame)) {
                EXPECT_GE(side.outside, 3.0) << side.side << ": the ring against the background";
                EXPECT_GE(side.inside, 3.0) << side.side << ": the ring against the element";
            }
            // Without the focus, no ring.
            for (const RingSide& side : ringSides(unfocused, shown[(i + 2) % names.size()], e->frame))
                EXPECT_LT(side.outside, 1.1) << side.side;
        }
    }
    setApplicationAppearanceSetting(AppearanceSetting::light);
    // None while the window does not have the focus: the ring's pixels turn back.
    ASSERT_EQ(driver.focused(), names.front());
    const QImage focused = host.grab().toImage();
    host.clearFocus();
    const AccessibilityElement first = host.accessibilityElements().front();
    const QImage unfocused = host.grab().toImage();
    for (const RingSide& side : ringSides(unfocused, focused, first.frame)) EXPECT_GE(side.outside, 3.0) << side.side;
    // A text that can be selected shows the ring too once it has the focus (a click in it).
    const auto all = host.allAccessibilityElements();
    const auto text = std::find_if(all.begin(), all.end(),
                                   [](const AccessibilityElement& e) { return e.label == "acme/api #12"; });
    ASSERT_NE(text, all.end());
    QWidget* label = host.nativeWidget(text->identity);
    ASSERT_TRUE(label);
    label->setFocus(Qt::MouseFocusReason);
    for (const RingSide& side : ringSides(host.grab().toImage(), unfocused, text->frame))
        EXPECT_GE(side.outside, 3.0) << side.side;
}

// Screen readers read which element is focused and can move the focus.
TEST(KeyboardFocus, ScreenReadersReadTheFocusedStateAndCanMoveTheFocus) {
    ViewHost host(VStack({Text("Needs me"), Button("One", [] {}), Button("Two", [] {})}));
    host.resize(120, 90);
    ViewDriver driver(host);
    driver.press(QKeySequence(Qt::Key_Tab));

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&host);
    ASSERT_EQ(iface->childCount(), 3);
    EXPECT_FALSE(iface->child(0)->state().focusable);
    EXPECT_TRUE(iface->child(1)->state().focusable);
    EXPECT_FALSE(iface->child(1)->state().focused);
    EXPECT_TRUE(iface->child(2)->state().focused);
    EXPECT_EQ(iface->focusChild(), iface->child(2));
    // A screen reader can move the focus itself.
    iface->child(1)->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    EXPECT_EQ(driver.focused(), "One");
}

// What a screen reader that follows the focus events (as Orca does) hears
// last when the focus comes into a host, through Qt's real AT-SPI bridge:
// the element that took it, never the host's unnamed pane after it.
TEST(ScreenReaderFocus, TheElementThatTakesTheFocusIsHeardLast) {
    if (const auto elsewhere = ovellin::testing::runOnTheAccessibilityBridge()) {
        if (!elsewhere->empty()) GTEST_SKIP() << *elsewhere;
        return;
    }
    AccessibleEvents heard;
    Counts counts;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QPushButton("Before", &window);
    auto* host = new ViewHost(HStack({Button("Refresh", [&counts] { ++counts.refreshed; }),
                                      Link(url("https://example.com/pr/1"), Text("Open on GitHub")),
                                      Toggle("Muted", flag(std::make_shared<bool>(false)))}),
                              recording(counts), &window);
    auto* after = new QPushButton("After", &window);
    layout->addWidget(before);
    layout->addWidget(host);
    layout->addWidget(after);
    window.resize(360, 160);
    ViewDriver driver(*host);
    before->setFocus(Qt::OtherFocusReason);
    driver.settle();

    // Another window taken to the front and closed again.
    const auto backFromAnotherWindow = [&] {
        QWidget other;
        other.resize(100, 60);
        other.show();
        other.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&other));
        other.close();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    };
    const auto press = [&](QKeySequence keys) { return [&driver, keys] { driver.press(keys); }; };
    struct Step {
        const char* what;
        std::function<void()> act;
        std::string last;  // what is heard last
        bool within;       // the focus moved inside the host: nothing else is heard
    };
    const std::vector<Step> steps{
        {"Tab from the widget before the host", press(QKeySequence(Qt::Key_Tab)), "Button Refresh", false},
        {"Tab inside the host", press(QKeySequence(Qt::Key_Tab)), "Link Open on GitHub", true},
        {"back from another window", backFromAnotherWindow, "Link Open on GitHub", false},
        {"Tab onto a native control", press(QKeySequence(Qt::Key_Tab)), "CheckBox Muted", false},
        {"Tab out of the host", press(QKeySequence(Qt::Key_Tab)), "Button After", false},
        {"Shift+Tab onto the host's native control", press(QKeySequence(Qt::SHIFT | Qt::Key_Backtab)), "CheckBox Muted",
         false},
        {"Shift+Tab onto a drawn element", press(QKeySequence(Qt::SHIFT | Qt::Key_Backtab)), "Link Open on GitHub",
         false},
    };
    for (const Step& step : steps) {
        heard.take();
        step.act();
        driver.settle();
        const std::vector<std::string> events = heard.take();
        ASSERT_FALSE(events.empty()) << step.what;
        EXPECT_EQ(events.back(), step.last) << step.what;
        if (step.within) {
            EXPECT_EQ(events, std::vector<std::string>{step.last}) << step.what;
        }
    }

    // A host that is a window opens with its first element heard last.
    ViewHost popup(VStack({Text("Needs me"), Button("Open", [] {}), Button("Close", [] {})}));
    popup.resize(160, 90);
    heard.take();
    ViewDriver popupDriver(popup);
    const std::vector<std::string> opened = heard.heard();
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back(), "Button Open");
}

TEST(KeyboardFocus, UpAndDownGoFromRowToRowOfAList) {
    auto selection = std::make_shared<std::optional<std::string>>();
    Binding<std::optional<std::string>> selected(
        [selection] { return *selection; }, [selection](std::optional<std::string> v) { *selection = std::move(v); });
    const std::vector<std::string> rows{"Fix login", "Bump deps", "Release notes"};
    ViewHost host(List(selected, ForEach(
                                     rows, [](const std::string& r) { return r; },
                                     [](const std::string& r) {
                                         return HStack({Text(r), Spacer(), Button("Open", [] {})});
                                     })));
    host.resize(300, 200);
    ViewDriver driver(host);
    ASSERT_EQ(driver.focused(), "Fix login");
    driver.press(QKeySequence(Qt::Key_Down));
    EXPECT_EQ(driver.focused(), "Bump deps");
    driver.press(QKeySequence(Qt::Key_Tab));
    EXPECT_EQ(driver.focused(), "Open");
    driver.press(QKeySequence(Qt::Key_Down));
    EXPECT_EQ(driver.focused(), "Release notes");
    driver.press(QKeySequence(Qt::Key_Down));  // the last row stays
    EXPECT_EQ(driver.focused(), "Release notes");
    driver.press(QKeySequence(Qt::Key_Up));
    EXPECT_EQ(driver.focused(), "Bump deps");
    // Return selects the focused row, as a click does.
    driver.press(QKeySequence(Qt::Key_Return));
    EXPECT_EQ(*selection, std::optional<std::string>("Bump deps"));
}

TEST(KeyboardFocus, UpAndDownGoFromLineToLineOfDrawnRows) {
    // Rows of a card: a link and, beside it, its menu; then a line of two buttons.
    std::vector<View> rows;
    for (const char* title : {"Fix login", "Bump deps", "Release notes"})
        rows.push_back(HStack(VerticalAlignment::top, 4,
                              {Link(url("https://example.com/pr"), Text(title)).frame(FrameSize{150, 30}),
                               Menu(Image("ellipsis"), {MenuItem::button("Copy link", [] {})})
                                   .accessibilityLabel(std::string("More for ") + title)}));
    rows.push_back(HStack({Button("+3 more", [] {}), Button("Snooze", [] {})}));
    ViewHost host(VStack(HorizontalAlignment::leading, 6, rows).accessibilityGroup("Needs me"));
    host.resize(300, 200);
    ViewDriver driver(host);
    ASSERT_EQ(driver.focused(), "Fix login");
    const struct {
        Qt::Key key;
        const char* lands;
    } steps[] = {
        {Qt::Key_Down, "Bump deps"},   {Qt::Key_Tab, "More for Bump deps"}, {Qt::Key_Down, "Release notes"},
        {Qt::Key_Down, "+3 more"},     {Qt::Key_Down, "+3 more"},           {Qt::Key_Tab, "Snooze"},
        {Qt::Key_Up, "Release notes"}, {Qt::Key_Up, "Bump deps"},           {Qt::Key_Up, "Fix login"},
        {Qt::Key_Up, "Fix login"},
    };
    for (const auto& step : steps) {
        driver.press(QKeySequence(step.key));
        EXPECT_EQ(driver.focused(), step.lands) << "after " << QKeySequence(step.key).toString().toStdString();
    }
}

// The watchers in the user's order, each row with a switch.
View reorderable(std::shared_ptr<std::vector<std::string>> order) {
    return List(
        ForEach(
            *order, [](const std::string& k) { return k; },
            [](const std::string& kind) {
                return HStack({Text(kind), Spacer(), Toggle(kind, flag(std::make_shared<bool>(true))).labelsHidden()});
            })
            .onMove([order](const std::vector<std::size_t>& source, std::size_t destination) {
                const std::string moved = (*order)[source.front()];
                order->erase(order->begin() + static_cast<std::ptrdiff_t>(source.front()));
                const std::size_t to = destination > source.front() ? destination - 1 : destination;
                order->insert(order->begin() + static_cast<std::ptrdiff_t>(to), moved);
            }));
}

TEST(KeyboardFocus, AltUpAndAltDownMoveTheFocusedRowAndScreenReadersCanMoveItToo) {
    auto order = std::make_shared<std::vector<std::string>>(
        std::vector<std::string>{"Needs me", "Waiting", "Attention"});
    struct Watchers {
        std::shared_ptr<std::vector<std::string>> order;
        View body() const { return reorderable(order); }
    };
    ViewHost host(Watchers{order});
    host.resize(300, 200);
    ViewDriver driver(host);
    ASSERT_EQ(driver.focused(), "Needs me");
    driver.press(QKeySequence(Qt::ALT | Qt::Key_Down));
    EXPECT_EQ(*order, (std::vector<std::string>{"Waiting", "Needs me", "Attention"}));
    EXPECT_EQ(driver.focused(), "Needs me");  // the focus goes with the row
    driver.press(QKeySequence(Qt::ALT | Qt::Key_Down));
    driver.press(QKeySequence(Qt::ALT | Qt::Key_Down));  // already last: stays
    EXPECT_EQ(*order, (std::vector<std::string>{"Waiting", "Attention", "Needs me"}));
    driver.press(QKeySequence(Qt::ALT | Qt::Key_Up));
    EXPECT_EQ(*order, (std::vector<std::string>{"Waiting", "Needs me", "Attention"}));

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&host);
    QAccessibleInterface* first = iface->child(0);
    ASSERT_EQ(first->text(QAccessible::Name), "Waiting");
    EXPECT_EQ(first->role(), QAccessible::ListItem);
    QAccessibleActionInterface* actions = first->actionInterface();
    ASSERT_TRUE(actions);
    EXPECT_TRUE(actions->actionNames().contains("Move down"));
    actions->doAction("Move down");
    driver.settle();
    EXPECT_EQ(*order, (std::vector<std::string>{"Needs me", "Waiting", "Attention"}));
}

TEST(Accessibility, ACardIsAGroupNamedByItsTitleWithAHeadingAKeyFigureAndDescribedRows) {
    auto muted = std::make_shared<bool>(false);
    ViewHost host(
        VStack(HorizontalAlignment::leading, 4,
               {
                   Text("Reviews").accessibilityHeading(),
                   HStack({Text("1"), Text("Reviews")}).accessibilityCombine().accessibilityLabel("Reviews, 1"),
                   Link(url("https://example.com/pr/1"),
                        HStack({Image("exclamationmark.triangle.fill").accessibilityDescription("critical"),
                                Text("Fix login")})
                            .accessibilityCombine()),
                   Toggle("Muted", flag(muted)),
               })
            .accessibilityGroup("Reviews"));
    host.resize(300, 200);
    ViewDriver driver(host);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&host);
    ASSERT_EQ(iface->childCount(), 1);
    QAccessibleInterface* card = iface->child(0);
    EXPECT_EQ(card->role(), QAccessible::Grouping);
    EXPECT_EQ(card->text(QAccessible::Name), "Reviews");
    ASSERT_EQ(card->childCount(), 4);
    struct Read {
        QAccessible::Role role;
        QString name;
        QString description;
    };
    const std::vector<Read> expected{{QAccessible::Heading, "Reviews", ""},
                                     {QAccessible::StaticText, "Reviews, 1", ""},
                                     {QAccessible::Link, "Fix login", "critical"},
                                     {QAccessible::CheckBox, "Muted", ""}};
    for (int i = 0; i < 4; ++i) {
        QAccessibleInterface* child = card->child(i);
        EXPECT_EQ(child->role(), expected[static_cast<std::size_t>(i)].role) << i;
        EXPECT_EQ(child->text(QAccessible::Name), expected[static_cast<std::size_t>(i)].name) << i;
        EXPECT_EQ(child->text(QAccessible::Description), expected[static_cast<std::size_t>(i)].description) << i;
        EXPECT_EQ(card->indexOfChild(child), i);
    }
    EXPECT_EQ(card->child(0)->parent(), card);
    EXPECT_EQ(card->parent(), iface);
}

TEST(Accessibility, AfterTheElementsComeTheScrollBarAndWidgetsOthersPutInTheHost) {
    std::vector<View> lines;
    for (int i = 0; i < 40; ++i) lines.push_back(Text("line " + std::to_string(i)));
    ViewHost host(ScrollView(VStack(lines)));
    auto* other = new QLineEdit(&host);
    other->setAccessibleName("put here by others");
    host.resize(200, 100);
    ViewDriver driver(host);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&host);
    std::vector<QAccessible::Role> roles;
    for (int i = 0; i < iface->childCount(); ++i) roles.push_back(iface->child(i)->role());
    ASSERT_GE(roles.size(), 3u);
    EXPECT_EQ(iface->child(0)->text(QAccessible::Name), "line 0");
    EXPECT_EQ(roles[roles.size() - 2], QAccessible::ScrollBar);
    EXPECT_EQ(iface->child(iface->childCount() - 1)->text(QAccessible::Name), "put here by others");
    EXPECT_EQ(std::count(roles.begin(), roles.end(), QAccessible::ScrollBar), 1);
}

View severityPicker(std::shared_ptr<int> level) {
    Binding<int> chosen([level] { return *level; }, [level](int v) { *level = v; });
    return LabeledContent("Minimum level",
                          Picker<int>("Minimum level", chosen,
                                      {{"Everything", 0}, {"Warning and up", 1}, {"Critical only", 2}}));
}

// The options of a picker's list that are selected.
std::vector<std::string> selectedOptions(QAccessibleInterface& picker) {
    std::vector<std::string> selected;
    QAccessibleInterface* list = picker.child(0);
    for (int i = 0; list && i < list->childCount(); ++i)
        if (QAccessibleInterface* option = list->child(i); option && option->state().selected)
            selected.push_back(option->text(QAccessible::Name).toStdString());
    return selected;
}

// Read as a combo box is on Linux: named by its choice, labelled by the text before it.
TEST(Accessibility, APopUpPickerReadsItsChoiceAsItsNameValueTextAndSelectedOption) {
    auto level = std::make_shared<int>(1);
    ViewHost host(severityPicker(level));
    host.resize(300, 60);
    ViewDriver driver(host);
    QWidget* picker = driver.widget(Find::role(QAccessible::ComboBox));
    ASSERT_TRUE(picker);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(picker);
    EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), "Warning and up");
    EXPECT_EQ(iface->text(QAccessible::Value).toStdString(), "Warning and up");
    ASSERT_TRUE(iface->textInterface());
    EXPECT_EQ(iface->textInterface()->text(0, iface->textInterface()->characterCount()).toStdString(),
              "Warning and up");
    EXPECT_EQ(selectedOptions(*iface), std::vector<std::string>{"Warning and up"});
    EXPECT_TRUE(iface->state().focusable);
    // Labelled by the text before it, which labels it in turn.
    const auto labels = iface->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front().first->role(), QAccessible::StaticText);
    EXPECT_EQ(labels.front().first->text(QAccessible::Name).toStdString(), "Minimum level");
    const auto labelled = labels.front().first->relations(QAccessible::Labelled);
    ASSERT_EQ(labelled.size(), 1);
    EXPECT_EQ(labelled.front().first, iface);

    // A choice made elsewhere shows the same way.
    *level = 2;
    host.rebuild();
    driver.settle();
    EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), "Critical only");
    EXPECT_EQ(iface->textInterface()->text(0, -1).toStdString(), "Critical only");
    EXPECT_EQ(selectedOptions(*iface), std::vector<std::string>{"Critical only"});
}

// Through Qt's real AT-SPI bridge: Down on a picker changes its choice, and
// screen readers are told its value changed, on a picker that reads the new one.
TEST(ScreenReaderPicker, ADownOnAPickerIsHeardAsItsNewChoice) {
    if (const auto elsewhere = ovellin::testing::runOnTheAccessibilityBridge()) {
        if (!elsewhere->empty()) GTEST_SKIP() << *elsewhere;
        return;
    }
    auto level = std::make_shared<int>(1);
    ViewHost host(severityPicker(level));
    host.resize(300, 60);
    ViewDriver driver(host);
    QWidget* picker = driver.widget(Find::role(QAccessible::ComboBox));
    ASSERT_TRUE(picker);
    picker->setFocus(Qt::TabFocusReason);
    driver.settle();
    AccessibleEvents heard;
    driver.press(QKeySequence(Qt::Key_Down));
    EXPECT_EQ(*level, 2);
    EXPECT_EQ(heard.heard({QAccessible::ValueChanged, QAccessible::NameChanged}),
              std::vector<std::string>{"ComboBox Critical only"});
    EXPECT_EQ(selectedOptions(*QAccessible::queryAccessibleInterface(picker)),
              std::vector<std::string>{"Critical only"});
}

}  // namespace
}  // namespace ovellin::view::keyboard
