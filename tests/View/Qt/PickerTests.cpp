// Pickers in the Qt host on the offscreen platform: a pop-up menu, a row of
// segments and a radio group, each bound both ways, kept across re-renders,
// showing no choice for a value among none of its options, and named for
// screen readers.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QTest>
#include <cmath>
#include <memory>

#include "Platform/View/Qt/Painter.h"
#include "Platform/View/Qt/ViewHost.h"
#include "Platform/View/Style/StyleTable.h"
#include "tests/support/ViewDriver.h"

namespace ovellin::view {
namespace {

using ovellin::testing::Find;
using ovellin::testing::ViewDriver;

// Builds pickers over values held in memory, shows them in a ViewHost and compares three things:
// the stored value, the state of the Qt widgets and what the accessibility interfaces report.
// Value is the model. Its storage is shared, so a test, the binding and a view that holds a copy
// see the same value. Each test sizes its host, then hands it to a ViewDriver, which finds widgets
// by text or role and acts as the user would. A choice travels from the widget through the binding
// into the Value, and the widgets are then checked against it. Widget pointers taken early are
// used again after changes, so those tests also depend on the host keeping its widgets.
enum class Layer { aboveIcons, belowIcons };

// Copying a Value copies the pointers, not what they point to: a copy inside a view and the one in
// the test stay the same model.
template <class T>
struct Value {
    std::shared_ptr<T> value;
    std::shared_ptr<int> writes = std::make_shared<int>(0);
    explicit Value(T initial) : value(std::make_shared<T>(std::move(initial))) {}
    // The closures capture the shared pointers and not `this`, so a binding stays usable after the
    // Value it came from is gone.
    Binding<T> binding() const {
        auto v = value;
        auto count = writes;
        return Binding<T>([v] { return *v; }, [v, count](T t) {
            // Counts every call of the setter, even one that stores the value already there, so a
            // choice reported twice would show as 2.
            ++*count;
            *v = std::move(t);
        });
    }
};

View layerPicker(const Value<Layer>& layer) {
    return Picker<Layer>("Layer", layer.binding(),
                         {{"Above desktop icons: cards are clickable", Layer::aboveIcons},
                          {"Under desktop icons: view only", Layer::belowIcons}});
}

// Reads the titles in the order shown, so a comparison catches a wrong order as well as a missing
// or repeated option.
QStringList items(const QComboBox& combo) {
    QStringList list;
    for (int i = 0; i < combo.count(); ++i) list.push_back(combo.itemText(i));
    return list;
}

TEST(Picker, APopUpPickerFollowsAndWritesItsBinding) {
    Value<Layer> layer(Layer::aboveIcons);
    ViewHost host(VStack({Text("Dashboard"), layerPicker(layer)}));
    host.resize(500, 80);
    ViewDriver driver(host);
    auto* combo = driver.widget<QComboBox>(Find::text("Layer"));
    ASSERT_TRUE(combo);
    EXPECT_EQ(items(*combo), QStringList({"Above desktop icons: cards are clickable", "Under desktop icons: view only"}));
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_TRUE(driver.element(Find::text("Layer")));  // the label is drawn beside it

    driver.choose(Find::text("Layer"), "Under desktop icons: view only");
    EXPECT_EQ(*layer.value, Layer::belowIcons);
    // Exactly one write: the host showing the new choice in the combo box must not come back
    // through the binding as a second one.
    EXPECT_EQ(*layer.writes, 1);

    // Changed elsewhere: the same combo box shows it.
    *layer.value = Layer::aboveIcons;
    // The assignment above goes past the binding, so the value reaches the widget only through
    // this new tree. The picker is still the second child of the stack, and the pointer comparison
    // below proves that its combo box was kept and not made again.
    host.setRoot(VStack({Text("Dashboard (changed)"), layerPicker(layer)}));
    driver.settle();
    EXPECT_EQ(driver.widget<QComboBox>(Find::text("Layer")), combo);
    EXPECT_EQ(combo->currentIndex(), 0);
}

// The organization picker: "None" is offered only while nothing is chosen,
// and a chosen login missing from the list is offered after the others.
View orgPicker(const Value<std::string>& org, const std::vector<std::string>& logins) {
    // With the logins acme and globex, a chosen "globex" gives acme, globex; a chosen "initech"
    // gives acme, globex, initech.
    std::vector<PickerOption<std::string>> options;
    const std::string chosen = *org.value;
    if (chosen.empty()) options.push_back({"None", ""});
    for (const auto& login : logins) options.push_back({login, login});
    // Without this the picker would hold a value among none of its options and show no choice,
    // though one is set.
    if (!chosen.empty() && std::find(logins.begin(), logins.end(), chosen) == logins.end())
        options.push_back({chosen, chosen});
    return Picker<std::string>("Watching", org.binding(), std::move(options));
}

TEST(Picker, OptionsThatChangeWithTheChoiceAreShownAfresh) {
    Value<std::string> org("");
    const std::vector<std::string> logins{"acme", "globex"};
    // A view with a body the host can evaluate again. The options depend on the choice, so a
    // picker built once outside would keep its first list.
    struct Settings {
        // Shares its storage with the test's own `org`, which is how the test sees what the picker
        // writes.
        Value<std::string> org;
        std::vector<std::string> logins;
        View body() const { return orgPicker(org, logins); }
    };
    ViewHost host(Settings{org, logins});
    host.resize(300, 40);
    ViewDriver driver(host);
    auto* combo = driver.widget<QComboBox>(Find::text("Watching"));
    ASSERT_TRUE(combo);
    EXPECT_EQ(items(*combo), QStringList({"None", "acme", "globex"}));
    EXPECT_EQ(combo->currentText(), "None");

    driver.choose(Find::text("Watching"), "globex");
    EXPECT_EQ(*org.value, "globex");
    // No rebuild is asked for here: the write alone must bring the new list. "None" is gone, so
    // "globex" moves from index 2 to index 1, and the text checked next shows that the selection
    // moved with it.
    EXPECT_EQ(items(*combo), QStringList({"acme", "globex"}));
    EXPECT_EQ(combo->currentText(), "globex");
}

TEST(Picker, AValueAmongNoneOfTheOptionsShowsNoChoice) {
    Value<int> severity(0);  // a level the picker does not offer
    const std::vector<PickerOption<int>> levels{{"Critical", 4}, {"Warning and up", 3}, {"Notice and up", 2}};
    // Both pickers share one binding, so a choice made in the pop-up must also reach the radio
    // group.
    ViewHost host(VStack({Picker<int>("Minimum level", severity.binding(), levels),
                          Picker<int>("Level", severity.binding(), levels).pickerStyle(PickerStyle::radioGroup)}));
    host.resize(400, 120);
    ViewDriver driver(host);
    auto* combo = driver.widget<QComboBox>(Find::text("Minimum level"));
    ASSERT_TRUE(combo);
    // -1 is how QComboBox says that no item is current; falling back to index 0 would show
    // "Critical" for a value that is not 4.
    EXPECT_EQ(combo->currentIndex(), -1);
    QWidget* radios = driver.widget(Find::text("Level"));
    ASSERT_TRUE(radios);
    for (auto* button : radios->findChildren<QAbstractButton*>()) EXPECT_FALSE(button->isChecked());

    driver.choose(Find::text("Minimum level"), "Warning and up");
    EXPECT_EQ(*severity.value, 3);
    // The radio button was never touched; it is checked because its option holds the 3 that the
    // pop-up wrote.
    EXPECT_TRUE(driver.widget<QAbstractButton>(Find::text("Warning and up"))->isChecked());
}

enum class Theme { system, light, dark };

TEST(Picker, SegmentsAndRadioButtonsCheckWhatTheBindingHolds) {
    Value<Theme> theme(Theme::system);
    const std::vector<PickerOption<Theme>> options{{"System", Theme::system}, {"Light", Theme::light}, {"Dark", Theme::dark}};
    // The two pickers have the same option titles, so buttons have to be looked up inside one
    // picker or the other.
    ViewHost host(VStack({Picker<Theme>("Appearance", theme.binding(), options).pickerStyle(PickerStyle::segmented),
                          Picker<Theme>("Locked", Binding<Theme>::constant(Theme::light), options)
                              .pickerStyle(PickerStyle::radioGroup)}));
    host.resize(400, 140);
    ViewDriver driver(host);
    // Returns all checked titles, not the first one, so two checked buttons or none at all fail
    // the comparison too.
    auto checkedIn = [&](const char* picker) {
        QStringList checked;
        for (auto* button : driver.widget(Find::text(picker))->findChildren<QAbstractButton*>())
            if (button->isChecked()) checked.push_back(button->text());
        return checked;
    };
    EXPECT_EQ(checkedIn("Appearance"), QStringList({"System"}));
    driver.choose(Find::text("Appearance"), "Dark");
    EXPECT_EQ(*theme.value, Theme::dark);
    EXPECT_EQ(checkedIn("Appearance"), QStringList({"Dark"}));
    driver.choose(Find::text("Appearance"), "Dark");  // choosing it again keeps it
    EXPECT_EQ(checkedIn("Appearance"), QStringList({"Dark"}));

    // A binding that keeps its value: the click is undone.
    EXPECT_EQ(checkedIn("Locked"), QStringList({"Light"}));
    // A checkable Qt button checks itself when clicked. The constant binding still holds light, so
    // the host has to set the buttons back from it.
    driver.choose(Find::text("Locked"), "System");
    EXPECT_EQ(checkedIn("Locked"), QStringList({"Light"}));
}

TEST(Picker, OptionTitlesAreShownAsTheyAreAmpersandsIncluded) {
    Value<int> choice(0);
    // Qt takes a single ampersand in a button's text as the mark of a mnemonic: "Q&A" would be
    // drawn as "QA" and answer to Alt+A.
    ViewHost host(VStack({Picker<int>("Team", choice.binding(), {{"R&D", 0}, {"Q&A", 1}}).pickerStyle(PickerStyle::segmented),
                          Toggle("Research & development", Binding<bool>::constant(true))}));
    host.resize(400, 60);
    ViewDriver driver(host);
    auto* segment = driver.widget<QAbstractButton>(Find::text("Q&A"));
    ASSERT_TRUE(segment);
    // Screen readers must get the title with its one ampersand, however the button's own text has
    // to be written to draw it.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(segment)->text(QAccessible::Name), "Q&A");
    EXPECT_TRUE(segment->shortcut().isEmpty());  // no mnemonic Alt+A
    driver.choose(Find::text("Team"), "Q&A");
    EXPECT_EQ(*choice.value, 1);
    auto* box = driver.widget<QAbstractButton>(Find::text("Research & development"));
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->shortcut().isEmpty());
}

TEST(Picker, ARadioGroupIsAGroupOfNamedRadioButtons) {
    Value<int> mode(0);
    ViewHost host(Picker<int>("Watch", mode.binding(), {{"All repositories", 0}, {"Only the ones I pick", 1}})
                      .pickerStyle(PickerStyle::radioGroup));
    host.resize(300, 60);
    ViewDriver driver(host);
    QWidget* group = driver.widget(Find::role(QAccessible::Grouping));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->accessibleName(), "Watch");
    // The index counts from 0, so this is the second radio button, the option that holds 1.
    QWidget* second = driver.widget(Find::role(QAccessible::RadioButton, 1));
    ASSERT_TRUE(second);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(second)->text(QAccessible::Name), "Only the ones I pick");
    driver.tap(Find::text("Only the ones I pick"));
    EXPECT_EQ(*mode.value, 1);
}

// A screen reader finds a segmented picker and a radio group alike: a group
// named by the picker's label around one radio button per option, the
// chosen one checked; the arrow keys move the choice, and a screen
// reader's action on an option chooses it.
TEST(Picker, SegmentsAndRadioGroupsAreRadioButtonsTheArrowsMove) {
    for (PickerStyle style : {PickerStyle::segmented, PickerStyle::radioGroup}) {
        SCOPED_TRACE(style == PickerStyle::segmented ? "segmented" : "radio group");
        // Light is the middle option, so there is a neighbour to move to in both directions.
        Value<Theme> theme(Theme::light);
        ViewHost host(Picker<Theme>("Appearance", theme.binding(),
                                    {{"System", Theme::system}, {"Light", Theme::light}, {"Dark", Theme::dark}})
                          .pickerStyle(style));
        host.resize(400, 100);
        ViewDriver driver(host);
        QWidget* group = driver.widget(Find::role(QAccessible::Grouping));
        ASSERT_TRUE(group);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(group);
        EXPECT_EQ(list->text(QAccessible::Name), "Appearance");
        QStringList names, checked;
        // Goes through all children of the group, so an extra one, such as a label, fails both the
        // role check and the list of names.
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface* option = list->child(i);
            EXPECT_EQ(option->role(), QAccessible::RadioButton) << option->text(QAccessible::Name).toStdString();
            names.push_back(option->text(QAccessible::Name));
            if (option->state().checked) checked.push_back(option->text(QAccessible::Name));
        }
        EXPECT_EQ(names, QStringList({"System", "Light", "Dark"}));
        EXPECT_EQ(checked, QStringList({"Light"}));

        auto* light = driver.widget<QAbstractButton>(Find::text("Light"));
        ASSERT_TRUE(light);
        light->setFocus();
        // Segments lie in a row and radio buttons in a column, so the keys follow the direction in
        // which the options are laid out.
        const Qt::Key forward = style == PickerStyle::segmented ? Qt::Key_Right : Qt::Key_Down;
        const Qt::Key back = style == PickerStyle::segmented ? Qt::Key_Left : Qt::Key_Up;
        // The focused widget is asked for again at each key, since the focus may move along with
        // the choice. From light, one step forward gives dark; two steps back pass light and end
        // at system.
        QTest::keyClick(QApplication::focusWidget(), forward);
        EXPECT_EQ(*theme.value, Theme::dark);
        QTest::keyClick(QApplication::focusWidget(), back);
        QTest::keyClick(QApplication::focusWidget(), back);
        EXPECT_EQ(*theme.value, Theme::system);
        EXPECT_TRUE(driver.widget<QAbstractButton>(Find::text("System"))->isChecked());

        // `list` was taken before the key presses, so this also needs the group to outlive the
        // redraws. The value is system by now, so dark can only come from the action below.
        QAccessibleInterface* dark = list->child(2);
        ASSERT_TRUE(dark->actionInterface());
        ASSERT_TRUE(dark->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        dark->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        driver.settle();
        EXPECT_EQ(*theme.value, Theme::dark);
        EXPECT_TRUE(dark->state().checked);
    }
}

// The chosen segment is filled with the accent, which stands out from the
// other segments' background by 3:1, in the light and the dark appearance.
TEST(Picker, TheChosenSegmentStandsOutInBothAppearances) {
    // Relative luminance as WCAG defines it: each channel is made linear, then weighted. Black
    // gives 0 and white 1, so their contrast below is 1.05 / 0.05, or 21.
    auto luminance = [](const QColor& c) {
        auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        // This holds for the whole application, not for one host, so it is put back to system
        // after the loop, before other tests draw.
        setApplicationAppearanceSetting(appearance == Appearance::dark ? AppearanceSetting::dark
                                                                       : AppearanceSetting::light);
        // The option named "Dark" stays chosen in both rounds; it is only a title here and does
        // not set the appearance drawn.
        Value<Theme> theme(Theme::dark);
        ViewHost host(Picker<Theme>("Appearance", theme.binding(),
                                    {{"System", Theme::system}, {"Light", Theme::light}, {"Dark", Theme::dark}})
                          .pickerStyle(PickerStyle::segmented));
        host.resize(400, 40);
        ViewDriver driver(host);
        // Takes the focus away, so that neither segment is measured with focus drawn on it.
        driver.endEditing();
        auto fillOf = [&](const char* title) {
            auto* segment = driver.widget<QAbstractButton>(Find::text(title));
            // The grabbed image is in device pixels: its width already counts them, while the 3
            // from the top is scaled, giving 6 at a ratio of 2.
            const QImage image = segment->grab().toImage();
            // Beside the title, clear of the edge.
            return image.pixelColor(image.width() / 2, 3 * static_cast<int>(image.devicePixelRatio()));
        };
        const QColor chosen = fillOf("Dark");
        const QColor other = fillOf("Light");
        // An exact match needs a pixel of plain fill; one blended with the title or a rounded edge
        // would differ.
        EXPECT_EQ(chosen, qtColor(Color::accentColor(), appearance));
        EXPECT_EQ(other, qtColor(Color(SemanticColor::controlBackground), appearance));
        // Either colour may be the lighter one, depending on the appearance; sorting them keeps
        // the ratio at 1 or more.
        const double high = std::max(luminance(chosen), luminance(other));
        const double low = std::min(luminance(chosen), luminance(other));
        EXPECT_GE((high + 0.05) / (low + 0.05), 3.0);
    }
    setApplicationAppearanceSetting(AppearanceSetting::system);
}

// A QComboBox by itself changes its choice when the wheel turns over it, even without the focus,
// so scrolling a page could alter a setting in passing.
TEST(Picker, TheWheelPassesOverAPopUpWithoutTheFocus) {
    Value<Layer> layer(Layer::aboveIcons);
    ViewHost host(layerPicker(layer));
    host.resize(500, 40);
    ViewDriver driver(host);
    auto* combo = driver.widget<QComboBox>(Find::text("Layer"));
    ASSERT_TRUE(combo);
    driver.endEditing();  // the window gave its first control the focus
    driver.wheel(Find::text("Layer"), 1);
    // Both the model and the widget are checked: a box that moved without writing would show a
    // choice that is not stored.
    EXPECT_EQ(*layer.value, Layer::aboveIcons);
    EXPECT_EQ(combo->currentIndex(), 0);
}

}  // namespace
}  // namespace ovellin::view
