// The Qt widget host on the offscreen platform: size, clicks, tooltips,
// popover windows and repainting for the appearance.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QMouseEvent>
#include <QToolTip>

#include <functional>
#include <string>
#include <vector>

#include "Platform/View/Qt/Painter.h"
#include "Platform/View/Qt/ViewHost.h"
#include "Platform/View/Style/StyleTable.h"
#include "tests/View/ViewTestSupport.h"
#include "tests/support/AccessibleEvents.h"
#include "tests/support/ViewDriver.h"

namespace ovellin::view {
namespace view_host_tests {

// Delivers a left click at a point in the widget's own coordinates. sendEvent calls the handlers
// before it returns, but work the widget leaves to the event loop still needs processEvents()
// afterwards.
void click(QWidget& widget, QPointF at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The buttons argument is the state after the event, so a release of the left button carries
    // NoButton there.
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    QApplication::sendEvent(&widget, &release);
}

TEST(ViewHost, SizeHintIsTheIdealSize) {
    // The padding counts on both sides: 120 + 2 * 5 = 130 wide and 30 + 2 * 5 = 40 high. The frame
    // is fixed, so an offered width of 300 leaves the height at 40.
    ViewHost host(Rectangle().frame(FrameSize{120, 30}).padding(5));
    EXPECT_EQ(host.sizeHint(), QSize(130, 40));
    EXPECT_EQ(host.heightForWidth(300), 40);
}

TEST(ViewHost, ClicksReachButtonsAndLinks) {
    int pressed = 0;
    std::vector<std::string> opened;
    EnvironmentValues env;
    // The closure holds a reference to the vector, which is declared before the host and so
    // outlives it.
    env.openURL = [&](const URL& u) { opened.push_back(u.string()); };
    ViewHost host(VStack(HorizontalAlignment::leading, 0,
                         {Button([&] { ++pressed; }, Rectangle().frame(FrameSize{100, 20})),
                          Link(*URL::parse("https://example.com/x"), Rectangle().frame(FrameSize{100, 20}))}),
                  env);
    // With no spacing the button covers y 0 to 20 and the link 20 to 40, so the clicks at y 10 and
    // 30 land in the middle of each.
    host.resize(100, 40);
    host.show();
    click(host, {50, 10});
    click(host, {50, 30});
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/x"});
}

TEST(ViewHost, TooltipsShowTheirTextNotMarkup) {
    ViewHost host(Rectangle().frame(FrameSize{100, 20}).help("<img src=x> & more"));
    host.resize(100, 20);
    host.show();
    // Sending the help event directly asks for the tooltip at once, without a resting pointer and
    // Qt's delay.
    QHelpEvent help(QEvent::ToolTip, QPoint(10, 10), host.mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(&host, &help);
    // QToolTip renders text that looks like markup as rich text, so the characters must arrive
    // escaped to be shown as written. Looking for a part of the text allows for markup the host
    // may put around it.
    EXPECT_TRUE(QToolTip::text().contains("&lt;img src=x&gt; &amp; more")) << QToolTip::text().toStdString();
    // The tooltip belongs to the whole process, so it is taken down before another test runs.
    QToolTip::hideText();
}

// The button and the popover share one binding: a click flips it, and closing the popup has to set
// it back to false, or the next click would close instead of open.
struct Toggle {
    View body(ViewContext& ctx) const {
        const Binding<bool> shown = ctx.state<bool>("shown", false);
        return Button([shown] { shown.set(!shown.get()); }, Rectangle().frame(FrameSize{40, 20}))
            .popover(shown, ArrowEdge::bottom, Text("inside").frame(FrameSize{80, 30}));
    }
};

// Searches the whole application, so a popup left open by one test would be found by the next.
// Returns null when there is none.
QWidget* openPopup() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && (w->windowFlags() & Qt::Popup) == Qt::Popup) return w;
    return nullptr;
}

TEST(ViewHost, PopoversOpenAsPopupsAndClosingClearsTheirState) {
    ViewHost host(Toggle{});
    host.resize(40, 20);
    host.show();
    EXPECT_FALSE(openPopup());

    click(host, {20, 10});
    QApplication::processEvents();
    QWidget* popup = openPopup();
    ASSERT_TRUE(popup);
    // At least 80, the content's width, since the popup may add a border around it.
    EXPECT_GE(popup->width(), 80);
    EXPECT_EQ(host.tree().presentedPopovers().size(), 1u);

    popup->close();  // as a click outside does
    QApplication::processEvents();
    EXPECT_FALSE(openPopup());
    // Closing changed the state; a new layout at the widget's own size brings the tree up to date
    // before its popovers are read.
    host.tree().layout({40.0, 20.0});
    EXPECT_TRUE(host.tree().presentedPopovers().empty());

    // It opens again at once.
    click(host, {20, 10});
    QApplication::processEvents();
    ASSERT_TRUE(openPopup());
    // Closed before the host goes away, so that no popup is left for a later openPopup() to find.
    openPopup()->close();
    QApplication::processEvents();
}

// A button whose popover holds two lines of notes.
struct Notes {
    View body(ViewContext& ctx) const {
        const Binding<bool> shown = ctx.state<bool>("shown", false);
        // Refresh comes first, so Tab has a control to pass before the notes button. That button
        // holds just an image, and the tests find it by its help text. The popover fixes its width
        // at 240 and leaves the height to its texts.
        return HStack(
            {Button("Refresh", [] {}), Button([shown] { shown.set(!shown.get()); }, Image("info.circle"))
                                           .help("Notes about this card")
                                           .popover(shown, ArrowEdge::bottom,
                                                    VStack({Text("Only the 200 most recently updated PRs are counted"),
                                                            Text("Counts refresh hourly")})
                                                        .frame(FrameSize{240, std::nullopt}))});
    }
};

TEST(ViewHost, APopoverOpenedFromTheKeyboardIsReadAndEscapeGivesTheFocusBack) {
    // A value means the test does not go on in this process: a non-empty string is the reason to
    // skip, an empty one just ends it here. Without a value the body below runs.
    if (const auto elsewhere = ovellin::testing::runOnTheAccessibilityBridge()) {
        if (!elsewhere->empty()) GTEST_SKIP() << *elsewhere;
        return;
    }
    ViewHost host(Notes{});
    host.resize(200, 30);
    ovellin::testing::ViewDriver driver(host);
    while (driver.focused() != "Notes about this card") driver.press(QKeySequence(Qt::Key_Tab));
    // Made after the Tab walk, so that recording starts with the Return key that opens the
    // popover.
    ovellin::testing::AccessibleEvents events;
    driver.press(QKeySequence(Qt::Key_Return));
    QWidget* popup = openPopup();
    ASSERT_TRUE(popup);

    // It has the focus, and a screen reader is told so and reads its notes:
    // the texts in it, once (not a description that repeats them).
    EXPECT_EQ(QApplication::focusWidget(), popup);
    // The last focus event counts, as others may come before it while the popup opens.
    const auto focus = events.focus();
    ASSERT_FALSE(focus.empty());
    EXPECT_EQ(focus.back().role, QAccessible::Dialog);
    EXPECT_EQ(focus.back().name, "Notes about this card");
    EXPECT_EQ(focus.back().description, "");
    QAccessibleInterface* popover = QAccessible::queryAccessibleInterface(popup);
    std::vector<std::string> texts;
    // A std::function because the lambda calls itself through its own name. It visits a child
    // before that child's children, so the texts come in tree order.
    const std::function<void(QAccessibleInterface*)> read = [&](QAccessibleInterface* iface) {
        for (int i = 0; i < iface->childCount(); ++i) {
            QAccessibleInterface* child = iface->child(i);
            if (child->role() == QAccessible::StaticText) texts.push_back(child->text(QAccessible::Name).toStdString());
            read(child);
        }
    };
    read(popover);
    EXPECT_EQ(texts, (std::vector<std::string>{"Only the 200 most recently updated PRs are counted",
                                               "Counts refresh hourly"}));
    // It is found in the tree, inside the host it opens from.
    QAccessibleInterface* hostIface = QAccessible::queryAccessibleInterface(&host);
    // The link is checked from both ends: indexOfChild() gives -1 for an interface that is not a
    // child, and parent() must lead back to the host.
    EXPECT_GE(hostIface->indexOfChild(popover), 0);
    EXPECT_EQ(popover->parent(), hostIface);
    EXPECT_TRUE(popover->state().focused);

    // Escape closes it; the button has the focus again, and is read.
    events.events.clear();
    driver.press(QKeySequence(Qt::Key_Escape));
    EXPECT_FALSE(openPopup());
    EXPECT_EQ(driver.focused(), "Notes about this card");
    std::vector<std::string> told;  // leaving aside the host's own event, which Qt sends as it takes the focus back
    for (const auto& e : events.focus())
        if (e.iface != hostIface) told.push_back(e.name);
    EXPECT_EQ(told, std::vector<std::string>{"Notes about this card"});
    // The closed popover must also be gone from the host's accessible children, or a screen reader
    // could still walk into it.
    for (int i = 0; i < hostIface->childCount(); ++i) EXPECT_NE(hostIface->child(i)->role(), QAccessible::Dialog);
}

TEST(ViewHost, RepaintsForTheAppearanceWithoutRebuilding) {
    // The colour is a function of the appearance, so the same view tree can paint blue or yellow.
    const Color notice = Color::dynamic([](Appearance a) { return a == Appearance::dark ? Color::yellow() : Color::blue(); });
    ViewHost host(Rectangle().fill(notice).frame(FrameSize{20, 20}));
    host.resize(20, 20);
    setApplicationAppearanceSetting(AppearanceSetting::light);
    // grab() paints the widget at once, without it being shown; (10, 10) is the middle of the 20 x
    // 20 rectangle, away from its edges.
    const QColor light = host.grab().toImage().pixelColor(10, 10);
    setApplicationAppearanceSetting(AppearanceSetting::dark);
    const QColor dark = host.grab().toImage().pixelColor(10, 10);
    // The setting holds for the whole application, so it is put back before the checks and later
    // tests.
    setApplicationAppearanceSetting(AppearanceSetting::system);
    EXPECT_EQ(light.rgb(), qtColor(Color::blue(), Appearance::light).rgb());
    EXPECT_EQ(dark.rgb(), qtColor(Color::yellow(), Appearance::dark).rgb());
    // A tree marked for rebuild here would mean the change of appearance went through the views
    // and not just through painting.
    EXPECT_FALSE(host.tree().needsRebuild());
}

}  // namespace view_host_tests
}  // namespace ovellin::view
