// Scrolling areas in the Qt host on the offscreen platform: the wheel and
// the scroll bar scroll them, the position survives re-renders, controls
// inside sit in a viewport that clips them and follow the scrolling, and a
// control that takes the focus scrolls into view.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QScrollBar>
#include <memory>

#include "Platform/View/Qt/ViewHost.h"
#include "tests/support/ViewDriver.h"

namespace ovellin::view {
namespace {

using ovellin::testing::Find;
using ovellin::testing::ViewDriver;

struct Flags {
    std::shared_ptr<std::vector<bool>> values = std::make_shared<std::vector<bool>>(20, false);
    Binding<bool> at(std::size_t i) const {
        auto v = values;
        return Binding<bool>([v, i] { return (*v)[i]; }, [v, i](bool on) { (*v)[i] = on; });
    }
};

// A title above a scrolling column of 20 switches, 30 points a row, and a
// field at the end.
struct Repositories {
    std::shared_ptr<std::string> title;
    Flags flags;
    std::shared_ptr<std::string> text = std::make_shared<std::string>();
    View body() const {
        std::vector<View> rows;
        for (std::size_t i = 0; i < flags.values->size(); ++i)
            rows.push_back(Toggle("repo " + std::to_string(i), flags.at(i)).frame(FrameSize{200, 30, Alignment::leading()}));
        auto t = text;
        rows.push_back(TextField("Note", Binding<std::string>([t] { return *t; }, [t](std::string s) { *t = s; }))
                           .frame(FrameSize{200, 30}));
        return VStack(HorizontalAlignment::leading, 0,
                      {Text(*title).frame(FrameSize{200, 20}), ScrollView(VStack(HorizontalAlignment::leading, 0, rows)).id("list")});
    }
};

const Node& area(ViewHost& host) {
    const Node* n = host.tree().root()->find([](const Node& m) { return m.as<ScrollData>() != nullptr; });
    if (!n) throw std::runtime_error("no scroll view");
    return *n;
}

QScrollBar* bar(ViewHost& host) {
    const auto bars = host.findChildren<QScrollBar*>();
    return bars.size() == 1 ? bars.front() : nullptr;
}

TEST(ScrollViewHost, TheWheelScrollsAndThePositionOutlivesRenders) {
    auto title = std::make_shared<std::string>("Repositories");
    Repositories view{title, {}};
    ViewHost host(view);
    host.resize(220, 170);  // an area 150 high over 630 of content
    ViewDriver driver(host);
    QScrollBar* scrollBar = bar(host);
    ASSERT_TRUE(scrollBar);
    EXPECT_TRUE(scrollBar->isVisible());
    EXPECT_EQ(scrollBar->maximum(), 480);

    driver.wheel(Find::id("list"), 1);  // three lines of 16
    EXPECT_EQ(host.tree().scrollOffset(area(host).identity), 48);
    EXPECT_EQ(scrollBar->value(), 48);

    *title = "Repositories (3 ticked)";
    host.setRoot(Repositories{title, view.flags, view.text});
    driver.settle();
    EXPECT_EQ(host.tree().scrollOffset(area(host).identity), 48);
    EXPECT_EQ(bar(host), scrollBar);
    EXPECT_EQ(scrollBar->value(), 48);

    // The scroll bar, moved by the user, scrolls the area.
    scrollBar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    driver.settle();
    EXPECT_EQ(host.tree().scrollOffset(area(host).identity), 48 + 150);
}

TEST(ScrollViewHost, ControlsInsideFollowTheScrollingAndAreClipped) {
    Repositories view{std::make_shared<std::string>("Repositories"), {}};
    ViewHost host(view);
    host.resize(220, 170);
    ViewDriver driver(host);
    auto* box = driver.widget<QCheckBox>(Find::text("repo 2"));
    ASSERT_TRUE(box);
    QWidget* viewport = box->parentWidget();
    ASSERT_NE(viewport, &host);
    EXPECT_EQ(viewport->geometry(), QRect(0, 20, 220, 150));
    const int top = box->geometry().top();  // within the viewport
    EXPECT_EQ(top, static_cast<int>(host.tree().root()->find([](const Node& n) {
                                         return n.as<ControlData>() && n.as<ControlData>()->label == "repo 2";
                                     })->frame.y) - 20);

    // The wheel over a check box scrolls the area it is in.
    driver.wheel(Find::text("repo 2"), 1);
    EXPECT_EQ(driver.widget<QCheckBox>(Find::text("repo 2")), box);
    EXPECT_EQ(box->geometry().top(), top - 48);
    driver.tap(Find::text("repo 2"));
    EXPECT_TRUE((*view.flags.values)[2]);
}

TEST(ScrollViewHost, AControlTakingTheFocusScrollsIntoView) {
    Repositories view{std::make_shared<std::string>("Repositories"), {}};
    ViewHost host(view);
    host.resize(220, 170);
    ViewDriver driver(host);
    driver.type(Find::text("Note"), "later");
    EXPECT_EQ(*view.text, "later");
    // The field's bottom (630) meets the area's (150).
    EXPECT_EQ(host.tree().scrollOffset(area(host).identity), 480);
    auto* field = driver.widget<QLineEdit>(Find::text("Note"));
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->parentWidget()->rect().contains(field->geometry()));
}

TEST(ScrollViewHost, NoScrollBarWhileTheContentFits) {
    ViewHost host(ScrollView(VStack({Text("one"), Text("two")})));
    host.resize(200, 200);
    ViewDriver driver(host);
    ASSERT_TRUE(bar(host));
    EXPECT_FALSE(bar(host)->isVisible());
}

}  // namespace
}  // namespace ovellin::view
