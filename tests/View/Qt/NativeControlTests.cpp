// Native controls in the Qt host on the offscreen platform: the same widget
// across re-renders, toggles following and writing their bindings, disabled
// views that do not act, and appear actions on showing.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <memory>

#include "Platform/View/Qt/ViewHost.h"
#include "tests/View/ViewTestSupport.h"
#include "tests/support/QtEvents.h"

namespace ovellin::view {
namespace native_control_tests {

// Sends a press and a release straight to the widget. The left button is among the held buttons
// for the press but no longer for the release. Both are delivered synchronously, so the widget's
// handlers have run when this returns.
void click(QWidget& widget, QPointF at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    QApplication::sendEvent(&widget, &release);
}

void clickCentre(QWidget& widget) { click(widget, QPointF(widget.width() / 2.0, widget.height() / 2.0)); }

// The bool lives on the heap and is shared. A binding keeps it alive without the Flag, and copies
// of a Flag refer to the same value, so a test can change it behind the view's back.
struct Flag {
    std::shared_ptr<bool> value = std::make_shared<bool>(false);
    Binding<bool> binding() const {
        auto v = value;
        return Binding<bool>([v] { return *v; }, [v](bool on) { *v = on; });
    }
};

// Gives null for no check box and also for more than one, so a duplicate or a leftover from an
// earlier render fails the test too.
QCheckBox* onlyCheckBox(ViewHost& host) {
    const auto boxes = host.findChildren<QCheckBox*>();
    return boxes.size() == 1 ? boxes.front() : nullptr;
}

View settingsRow(const Flag& flag, const std::string& caption) {
    return VStack(HorizontalAlignment::leading, 4, {Text(caption), Toggle("Share", flag.binding())});
}

TEST(NativeControls, ATogglesCheckBoxLivesAcrossRendersAndFollowsItsBinding) {
    Flag flag;
    ViewHost host(settingsRow(flag, "first"));
    host.resize(300, 80);
    host.show();
    QCheckBox* box = onlyCheckBox(host);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Share");
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(box->isVisible());

    // The value changes elsewhere and the view is rendered again.
    *flag.value = true;
    // Only the caption and the value differ from the first render. The toggle keeps its place in
    // the tree, which is what lets the host keep its widget.
    host.setRoot(settingsRow(flag, "second, a longer caption"));
    QApplication::processEvents();
    // The pointers are compared, not the properties: a new check box that looks the same would
    // fail here.
    EXPECT_EQ(onlyCheckBox(host), box);
    EXPECT_TRUE(box->isChecked());

    // The widget stands where layout put the toggle.
    const Node* node = host.tree().root()->find([](const Node& n) { return n.toggle() != nullptr; });
    ASSERT_TRUE(node);
    // Layout frames may be fractional, while widgets need whole pixels. The aligned rectangle is
    // the smallest whole one that contains the frame: from 10.4 to 60.6 becomes 10 to 61.
    EXPECT_EQ(box->geometry(), QRectF(node->frame.x, node->frame.y, node->frame.width, node->frame.height).toAlignedRect());
    EXPECT_EQ(host.controlWidget(node->identity), box);
}

TEST(NativeControls, ClickingTheCheckBoxWritesTheBinding) {
    Flag flag;
    ViewHost host(settingsRow(flag, "caption"));
    host.resize(300, 80);
    host.show();
    QCheckBox* box = onlyCheckBox(host);
    ASSERT_TRUE(box);
    clickCentre(*box);
    EXPECT_TRUE(*flag.value);
    clickCentre(*box);
    EXPECT_FALSE(*flag.value);
}

// A screen reader ticks and unticks the box through the actions it offers
// (Toggle; Press, where the toolkit offers it), which write the binding as
// a click does.
TEST(NativeControls, AScreenReadersToggleWritesTheBinding) {
    Flag flag;
    ViewHost host(settingsRow(flag, "caption"));
    host.resize(300, 80);
    host.show();
    QCheckBox* box = onlyCheckBox(host);
    ASSERT_TRUE(box);
    QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(box)->actionInterface();
    ASSERT_TRUE(actions);
    QStringList offered = actions->actionNames();
    ASSERT_TRUE(offered.contains(QAccessibleActionInterface::toggleAction())) << offered.join(", ").toStdString();
    // Setting the focus is an offered action too, but it does not change the value, so the loop
    // below would wait for nothing.
    offered.removeAll(QAccessibleActionInterface::setFocusAction());
    for (const QString& action : offered) {
        SCOPED_TRACE(action.toStdString());
        // The box starts out unticked, and each action ticks it and unticks it again, so the next
        // action begins from the same state.
        for (const bool on : {true, false}) {
            actions->doAction(action);
            // A press clicks the box once it has been shown pressed, on a timer.
            EXPECT_TRUE(ovellin::testing::runEventsUntil([&] { return *flag.value == on; }))
                << "the box is ticked: " << box->isChecked();
            EXPECT_EQ(box->isChecked(), on);
        }
    }
}

TEST(NativeControls, ACheckBoxSnapsBackWhenItsBindingKeepsItsValue) {
    ViewHost host(Toggle("Locked", Binding<bool>::constant(true)));
    host.resize(200, 40);
    host.show();
    QCheckBox* box = onlyCheckBox(host);
    ASSERT_TRUE(box);
    // A constant binding ignores what is written to it. The click unticks the native box by
    // itself, so the host has to set it back to the binding's value.
    clickCentre(*box);
    EXPECT_TRUE(box->isChecked());
}

TEST(NativeControls, AControlLeavingTheTreeTakesItsWidgetAlong) {
    Flag flag;
    ViewHost host(settingsRow(flag, "caption"));
    host.resize(300, 80);
    host.show();
    ASSERT_TRUE(onlyCheckBox(host));
    host.setRoot(ProgressView().controlSize(ControlSize::small));
    QApplication::processEvents();  // deleted later
    // The general event processing above can leave deferred deletions pending, so they are sent
    // explicitly. Without this the old check box could still be found among the children.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(host.findChildren<QCheckBox*>().isEmpty());
    const auto children = host.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children.front()->size(), QSize(16, 16));
}

TEST(NativeControls, DisabledViewsDoNotAct) {
    int pressed = 0;
    Flag flag;
    // Both renders have the same structure and differ only in the disabled flag, so the check box
    // can be expected to survive the change.
    auto view = [&](bool disabled) {
        return VStack(HorizontalAlignment::leading, 0,
                      {Button("Check again", [&] { ++pressed; }).buttonStyle(ButtonStyle::bordered),
                       Toggle("Share", flag.binding())})
            .disabled(disabled);
    };
    ViewHost host(view(true));
    host.resize(300, 60);
    host.show();
    QCheckBox* box = onlyCheckBox(host);
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->isEnabled());
    // The button is drawn by the host and has no widget of its own, so the click goes to the host.
    // The point lies near the top left corner, where the first view of the column stands.
    click(host, {5, 5});
    clickCentre(*box);
    EXPECT_EQ(pressed, 0);
    EXPECT_FALSE(*flag.value);
    ASSERT_EQ(host.accessibilityElements().size(), 1u);  // the check box speaks as its own widget
    EXPECT_FALSE(host.accessibilityElements().front().enabled);

    host.setRoot(view(false));
    QApplication::processEvents();
    EXPECT_EQ(onlyCheckBox(host), box);
    EXPECT_TRUE(box->isEnabled());
    click(host, {5, 5});
    EXPECT_EQ(pressed, 1);
}

TEST(NativeControls, AppearActionsRunEachTimeTheHostIsShown) {
    int appeared = 0;
    ViewHost host(Text("blocked").onAppear([&] { ++appeared; }));
    host.resize(100, 20);
    EXPECT_EQ(appeared, 0);
    host.show();
    EXPECT_EQ(appeared, 1);
    // A new root in the same place is a re-render and not another appearance, so the count stays
    // at 1. Only hiding and showing the host brings it to 2.
    host.setRoot(Text("blocked").onAppear([&] { ++appeared; }));
    QApplication::processEvents();
    EXPECT_EQ(appeared, 1);
    host.hide();
    host.show();
    EXPECT_EQ(appeared, 2);
}

}  // namespace native_control_tests
}  // namespace ovellin::view
