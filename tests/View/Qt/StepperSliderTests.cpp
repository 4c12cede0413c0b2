// Steppers and sliders in the Qt host on the offscreen platform, worked
// through the view driver: steps that stay within their range, a label
// that shows the value, a slider that writes while it is dragged and tells
// when a drag begins and ends.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <memory>

#include "Platform/View/Qt/ViewHost.h"
#include "tests/support/ViewDriver.h"

namespace ovellin::view {
namespace {

using ovellin::testing::Find;
using ovellin::testing::ViewDriver;

template <class T>
struct Value {
    std::shared_ptr<T> value;
    explicit Value(T initial) : value(std::make_shared<T>(initial)) {}
    Binding<T> binding() const {
        auto v = value;
        return Binding<T>([v] { return *v; }, [v](T t) { *v = t; });
    }
};

// A stepper whose label shows its value, as the rules tab's do.
struct Threshold {
    Value<std::int64_t> days;
    std::int64_t minimum, maximum, step;
    View body() const {
        return Stepper("Stale PR after " + std::to_string(*days.value) + " days idle", days.binding(), minimum, maximum,
                       step);
    }
};

TEST(Stepper, StepsByItsStepAndNeverLeavesItsRange) {
    const struct {
        const char* name;
        std::int64_t start, minimum, maximum, step;
        int presses;
        std::int64_t expected;
    } cases[] = {
        {"one up", 3, 1, 30, 1, 1, 4},
        {"at the top it stays", 30, 1, 30, 1, 1, 30},
        {"at the bottom it stays", 1, 1, 30, 1, -1, 1},
        {"by seven, up from the stored value", 30, 7, 180, 7, 1, 37},
        {"by seven, down", 30, 7, 180, 7, -1, 23},
        {"a step past the top ends at the top", 9950, 200, 10000, 100, 1, 10000},
        {"several presses", 200, 200, 10000, 100, 3, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Value<std::int64_t> days(c.start);
        ViewHost host(Threshold{days, c.minimum, c.maximum, c.step});
        host.resize(400, 40);
        ViewDriver driver(host);
        driver.step(Find::role(QAccessible::SpinBox), c.presses);
        EXPECT_EQ(*days.value, c.expected);
    }
}

TEST(Stepper, ItsLabelShowsTheValueAndItsSpinBoxStays) {
    Value<std::int64_t> days(3);
    ViewHost host(Threshold{days, 1, 30, 1});
    host.resize(400, 40);
    ViewDriver driver(host);
    auto* spin = driver.widget<QSpinBox>(Find::role(QAccessible::SpinBox));
    ASSERT_TRUE(spin);
    EXPECT_EQ(spin->accessibleName(), "Stale PR after 3 days idle");
    EXPECT_TRUE(driver.element(Find::text("Stale PR after 3 days idle")));

    driver.step(Find::role(QAccessible::SpinBox), 2);
    EXPECT_EQ(*days.value, 5);
    EXPECT_TRUE(driver.element(Find::text("Stale PR after 5 days idle")));
    EXPECT_EQ(driver.widget<QSpinBox>(Find::role(QAccessible::SpinBox)), spin);
    EXPECT_EQ(spin->value(), 5);
    EXPECT_TRUE(spin->hasFocus());
}

TEST(Slider, DraggingWritesAsItMovesAndTellsWhenItBeginsAndEnds) {
    Value<double> opacity(0.82);
    std::vector<std::string> editing;
    ViewHost host(Slider(opacity.binding(), 0.0, 1.0, std::nullopt, [&](bool on) {
                      editing.push_back(on ? "began at " + std::to_string(*opacity.value) : "ended at " + std::to_string(*opacity.value));
                  }).accessibilityLabel("Card background"));
    host.resize(300, 30);
    ViewDriver driver(host);
    auto* slider = driver.widget<QSlider>(Find::text("Card background"));
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->value(), 820);

    driver.slide(Find::text("Card background"), 0.0);
    EXPECT_EQ(*opacity.value, 0.0);
    // The value was written while the handle was held, before the drag ended.
    EXPECT_EQ(editing, (std::vector<std::string>{"began at 0.820000", "ended at 0.000000"}));

    driver.slide(Find::text("Card background"), 1.0);
    EXPECT_EQ(*opacity.value, 1.0);
    driver.slide(Find::text("Card background"), 0.5);
    EXPECT_NEAR(*opacity.value, 0.5, 0.01);

    // A value set elsewhere moves the handle.
    *opacity.value = 0.25;
    host.rebuild();
    driver.settle();
    EXPECT_EQ(slider->value(), 250);
}

// A screen reader hears where the handle stands as a percentage of the
// range, not the widget's positions, and sets it the same way; an arrow key
// moves a continuous slider by a hundredth.
TEST(Slider, AScreenReaderReadsAndSetsAPercentage) {
    Value<double> opacity(0.82);
    ViewHost host(Slider(opacity.binding(), 0.0, 1.0).accessibilityLabel("Card background"));
    host.resize(300, 30);
    ViewDriver driver(host);
    auto* slider = driver.widget<QSlider>(Find::text("Card background"));
    ASSERT_TRUE(slider);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(slider);
    ASSERT_TRUE(accessible && accessible->valueInterface());
    EXPECT_EQ(accessible->role(), QAccessible::Slider);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Card background");
    EXPECT_EQ(accessible->text(QAccessible::Value), "82%");
    EXPECT_DOUBLE_EQ(accessible->valueInterface()->currentValue().toDouble(), 82.0);
    EXPECT_DOUBLE_EQ(accessible->valueInterface()->minimumValue().toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(accessible->valueInterface()->maximumValue().toDouble(), 100.0);
    EXPECT_DOUBLE_EQ(accessible->valueInterface()->minimumStepSize().toDouble(), 1.0);

    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_NEAR(*opacity.value, 0.83, 1e-9);
    EXPECT_EQ(accessible->text(QAccessible::Value), "83%");

    accessible->valueInterface()->setCurrentValue(40.0);
    EXPECT_NEAR(*opacity.value, 0.4, 1e-9);
    EXPECT_EQ(accessible->text(QAccessible::Value), "40%");

    // A slider over other numbers reads the same way: 15 of 10...20 is halfway.
    Value<double> level(15);
    ViewHost other(Slider(level.binding(), 10, 20, 2.5).accessibilityLabel("Level"));
    other.resize(300, 30);
    ViewDriver otherDriver(other);
    auto* levelSlider = otherDriver.widget<QSlider>(Find::text("Level"));
    ASSERT_TRUE(levelSlider);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(levelSlider)->text(QAccessible::Value), "50%");
}

TEST(Slider, AStepPutsEveryValueOnAStep) {
    Value<double> value(10);
    ViewHost host(Slider(value.binding(), 10, 20, 2.5).accessibilityLabel("Level"));
    host.resize(300, 30);
    ViewDriver driver(host);
    auto* slider = driver.widget<QSlider>(Find::text("Level"));
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->maximum(), 4);
    driver.slide(Find::text("Level"), 0.6);
    EXPECT_EQ(*value.value, 15);
    driver.slide(Find::text("Level"), 1.0);
    EXPECT_EQ(*value.value, 20);
}

}  // namespace
}  // namespace ovellin::view
