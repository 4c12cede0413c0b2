// What leaves the program for screen readers, as any listener on the
// accessibility bus hears it from Qt's AT-SPI bridge: no character of a
// secret field's text, a state or name change only where one happened,
// however often the host draws and measures its controls again, an alert
// as it appears, with the focus where the user was, a window's new name
// as its title changes, its activation only as it changes (not as a menu
// opens over it), and a pop-up picker's list only while it is open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/View/Qt/AccessibleViewHost.h"
#include "Platform/View/Qt/AccessibleWindow.h"
#include "Platform/View/Qt/ViewHost.h"
#include "tests/support/AccessibleEvents.h"
#include "tests/support/AtSpiListener.h"
#include "tests/support/OrcaSpeech.h"
#include "tests/support/QtEvents.h"
#include "tests/support/ViewDriver.h"

namespace ovellin::view {
namespace {

using ovellin::testing::AtSpiListener;
using ovellin::testing::Find;
using ovellin::testing::ViewDriver;

template <class T>
Binding<T> bound(std::shared_ptr<T> value) {
    return Binding<T>([value] { return *value; }, [value](T v) { *value = std::move(v); });
}

QString pathOf(QWidget* widget) { return AtSpiListener::pathOf(QAccessible::queryAccessibleInterface(widget)); }

TEST(ScreenReaderEvents, NoCharacterOfASecretFieldLeavesTheProgram) {
    if (const auto elsewhere = ovellin::testing::runOnTheAccessibilityBridge()) {
        if (!elsewhere->empty()) GTEST_SKIP() << *elsewhere;
        return;
    }
    auto token = std::make_shared<std::string>();
    auto name = std::make_shared<std::string>();
    ViewHost host(VStack(HorizontalAlignment::leading, 6,
                         {SecureField("Personal access token", bound(token)), TextField("Name", bound(name))}));
    host.resize(320, 90);
    ViewDriver driver(host);
    AtSpiListener listener;
    if (const auto why = listener.start()) GTEST_SKIP() << *why;

    // Typed and deleted key by key, then set by the program (a field
    // cleared after a sign-in, a value put back) and measured for the
    // layout of every draw.
    driver.type(Find::text("Personal access token"), "ghp_SECRET");
    driver.press(QKeySequence(Qt::Key_Backspace));
    driver.endEditing();
    *token = "ghp_OTHER";
    host.rebuild();
    driver.settle();
    host.resize(330, 90);
    driver.settle();
    // The plain field beside it is heard as it is typed; once its last
    // key is heard, so is everything sent before it.
    driver.type(Find::text("Name"), "abc");
    const QString plain = pathOf(driver.widget(Find::text("Name")));
    ASSERT_TRUE(listener.hearUntil([&plain](const auto& heard) {
        return std::any_of(heard.begin(), heard.end(), [&plain](const AtSpiListener::Signal& s) {
            return s.path == plain && s.kind == QLatin1String("insert") && s.text == QLatin1String("c");
        });
    }));
    QString typed;
    std::vector<std::string> others;  // text changes of anything else, and any signal with the secret's characters
    for (const AtSpiListener::Signal& s : listener.heard) {
        const std::string said = s.member.toStdString() + " " + s.kind.toStdString() + " \"" + s.text.toStdString() +
                                 "\"";
        if (s.text.contains("ghp") || s.text.contains("SECRE") || s.text.contains("OTHER")) others.push_back(said);
        else if (s.member == QLatin1String("TextChanged") && s.path != plain) others.push_back(said);
        else if (s.member == QLatin1String("TextChanged") && s.kind == QLatin1String("insert")) typed += s.text;
    }
    EXPECT_EQ(others, std::vector<std::string>{});
    EXPECT_EQ(typed.toStdString(), "abc");
    // Nor through the field's interfaces.
    auto* secret = driver.widget<QLineEdit>(Find::text("Personal access token"));
    ASSERT_TRUE(secret);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(secret);
    ASSERT_TRUE(iface->textInterface());
    EXPECT_EQ(iface->textInterface()->text(0, iface->textInterface()->characterCount()), QString());
    EXPECT_FALSE(iface->text(QAccessible::Value).contains("ghp"));
}

// Opens the field's own context menu as the Menu key does and chooses
// `entry` in it; false when it has no such entry enabled.
bool chooseInFieldMenu(QLineEdit& field, const QString& entry) {
    field.setFocus(Qt::OtherFocusReason);
    const QPoint at = field.rect().center();
    QContextMenuEvent open(QContextMenuEvent::Keyboard, at, field.mapToGlobal(at));
    QApplication::sendEvent(&field, &open);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return false;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || QString(action->text()).remove('&').section('\t', 0, 0) != entry) continue;
        if (!action->isEnabled()) break;
        // As the menu does once the entry is chosen (or a screen reader's action on it).
        action->trigger();
        menu->close();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        return true;
    }
    menu->close();
    return false;
}

TEST(ScreenReaderEvents, NoCharacterOfASecretFieldLeavesThroughItsMenu) {
    if (const auto elsewhere = ovellin::testing::runOnTheAccessibilityBridge()) {
        if (!elsewhere->empty()) GTEST_SKIP() << *elsewhere;
        return;
    }
    auto token = std::make_shared<std::string>();
    auto name = std::make_shared<std::string>();
    ViewHost host(VStack(HorizontalAlignment::leading, 6,
                         {SecureField("Personal access token", bound(token)), TextField("Name", bound(name))}));
    host.resize(320, 90);
    host.show();
    ViewDriver driver(host);
    AtSpiListener listener;
    if (const auto why = listener.start()) GTEST_SKIP() << *why;
    auto* secret = driver.widget<QLineEdit>(Find::text("Personal access token"));
    ASSERT_TRUE(secret);

    // The token in the clipboard, pasted through the field's menu, then
    // every other entry that changes the text, and what each leaves in the
    // field. Qt offers no Redo, Cut or Copy in a password field, and Undo
    // only of an insertion: those are tried where offered.
    QApplication::clipboard()->setText("ghp_MENUSECRET");
    const std::string pasted = "ghp_MENUSECRET";
    const struct {
        const char* entry;
        std::string left;
        bool offered;
    } steps[] = {
        {"Paste", pasted, true}, {"Undo", "", true},           {"Redo", pasted, false},
        {"Paste", pasted, true}, {"Select All", pasted, true}, {"Cut", "", false},
        {"Paste", pasted, true}, {"Select All", pasted, true}, {"Delete", "", true},
        {"Paste", pasted, true}, {"Select All", pasted, true}, {"Paste", pasted, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.entry);
        const bool chosen = chooseInFieldMenu(*secret, step.entry);
        EXPECT_TRUE(chosen || !step.offered);
        if (chosen) {
            EXPECT_EQ(secret->text().toStdString(), step.left);
        }
    }
    EXPECT_EQ(*token, "ghp_MENUSECRET");

    // Once the plain field's last key is heard, so is everything before it.
    driver.type(Find::text("Name"), "abc");
    const QString plain = pathOf(driver.widget(Find::text("Name")));
    ASSERT_TRUE(listener.hearUntil([&plain](const auto& heard) {
        return std::any_of(heard.begin(), heard.end(), [&plain](const AtSpiListener::Signal& s) {
            return s.path == plain && s.kind == QLatin1String("insert") && s.text == QLatin1String("c");
        });
    }));
    std::vector<std::string> leaked;  // text changes of the secret field, and any signal with the token's characters
    for (const AtSpiListener::Signal& s : listener.heard)
        if (s.text.contains("ghp") || s.text.contains("MENU") || s.text.contains("SECRET") ||
            (s.member == QLatin1String("TextChanged") && s.path != plain))
            leaked.push_back(s.member.toStdString() + " " + s.kind.toStdString() + " \"" + s.text.toStdString() + "\"");
    EXPECT_EQ(leaked, std::vector<std::string>{});
    // The field is heard again as the focus comes back to it from its menu.
    const QString field = pathOf(secret);
    EXPECT_TRUE(std::any_of(listener.heard.begin(), listener.heard.end(), [&field](const AtSpiListener::Signal& s) {
        return s.path == field && s.kind == QLatin1String("focused") && s.detail1 == 1;
    }));
}

TEST(ScreenReaderEvents, ControlsAreHeardOnlyWhenTheUserChangesThem) {
    if (const auto elsewhere = ovellin::testing::runOnTheAccessibilityBridge()) {
        if (!elsewhere->empty()) GTEST_SKIP() << *elsewhere;
        return;
    }
    // Check boxes in both states and pickers with different choices, which
    // the host measures one after another at every draw.
    auto dashboard = std::make_shared<bool>(false);
    auto atLogin = std::make_shared<bool>(true);
    auto level = std::make_shared<int>(1);
    auto style = std::make_shared<int>(0);
    ViewHost host(VStack(HorizontalAlignment::leading, 6,
                         {Toggle("Desktop dashboard", bound(dashboard)), Toggle("Open at login", bound(atLogin)),
                          Picker<int>("Minimum level", bound(level),
                                      {{"Everything", 0}, {"Warning and up", 1}, {"Critical only", 2}}),
                          Picker<int>("Style", bound(style), {{"Compact", 0}, {"Roomy", 1}})}));
    host.resize(320, 160);
    ViewDriver driver(host);
    AtSpiListener listener;
    if (const auto why = listener.start()) GTEST_SKIP() << *why;
    QWidget* box = driver.widget(Find::text("Desktop dashboard"));
    ASSERT_TRUE(box);

    // Drawn again and again, as each refresh and settings change does, at
    // new sizes; then the user ticks the box, and once that is heard so is
    // everything before it.
    for (int width : {330, 340, 320}) {
        host.rebuild();
        driver.settle();
        host.resize(width, 160);
        driver.settle();
    }
    driver.tap(Find::text("Desktop dashboard"));
    EXPECT_TRUE(*dashboard);
    const QString ticked = pathOf(box);
    ASSERT_TRUE(listener.hearUntil([&ticked](const auto& heard) {
        return std::any_of(heard.begin(), heard.end(), [&ticked](const AtSpiListener::Signal& s) {
            return s.path == ticked && s.kind == QLatin1String("checked");
        });
    }));
    std::vector<std::string> changes;
    for (const AtSpiListener::Signal& s : listener.heard)
        if (s.kind == QLatin1String("checked") || s.kind == QLatin1String("accessible-name"))
            changes.push_back(s.kind.toStdString() + " " + std::to_string(s.detail1) +
                              (s.path == ticked ? " (the box)" : ""));
    EXPECT_EQ(changes, std::vector<std::string>{"checked 1 (the box)"});
}

// The first-run window's token step in small: a field, a button disabled
// while its action runs, and the error the action may leave, a line of its
// own for each failed attempt.
struct SignInForm {
    std::shared_ptr<std::optional<std::string>> error;
    std::shared_ptr<int> failures = std::make_shared<int>(0);
    View body(ViewContext& ctx) const {
        const Binding<std::string> token = ctx.state<std::string>("token", std::string());
        const Binding<bool> working = ctx.state<bool>("working", false);
        std::vector<View> column{Button("Open token page", [] {}), SecureField("Personal access token", token),
                                 Button("Sign in", [token, working] {
                                     token.set(std::string());
                                     working.set(true);
                                 }).disabled(working.get() || token.get().empty())};
        if (*error) column.push_back(Text(**error).accessibilityAlert().id("failure " + std::to_string(*failures)));
        return VStack(HorizontalAlignment::leading, 6, std::move(column));
    }
};

TEST(ScreenReaderEvents, AnAlertIsHeardAsItAppearsAndTheFocusStaysWhereTheUserWas) {
    if (const auto elsewhere = ovellin::testing::runOnTheAccessibilityBridge()) {
        if (!elsewhere->empty()) GTEST_SKIP() << *elsewhere;
        return;
    }
    auto error = std::make_shared<std::optional<std::string>>();
    ViewHost host(SignInForm{error});
    host.resize(320, 140);
    ViewDriver driver(host);
    AtSpiListener listener;
    if (const auto why = listener.start()) GTEST_SKIP() << *why;

    // Return on the button, which its action disables: the focus goes back
    // to the field before it, not to the top of the window.
    driver.type(Find::text("Personal access token"), "ghp_wrong");
    // (On the X server the keys may arrive on a later turn of the event loop.)
    const auto focusReaches = [&driver](const std::string& name) {
        return ovellin::testing::runEventsUntil([&] { return driver.focused() == name; });
    };
    auto* field = driver.widget<QLineEdit>(Find::text("Personal access token"));
    ASSERT_TRUE(field);
    ASSERT_TRUE(ovellin::testing::runEventsUntil([field] { return field->text() == "ghp_wrong"; }));
    driver.press(QKeySequence(Qt::Key_Tab));
    ASSERT_TRUE(focusReaches("Sign in")) << driver.focused();
    driver.press(QKeySequence(Qt::Key_Return));
    EXPECT_TRUE(focusReaches("Personal access token")) << driver.focused();

    // The attempt fails: the error is an alert, heard as it shows.
    const auto alertPath = [&host]() -> QString {
        const auto elements = host.allAccessibilityElements();
        const auto keys = ViewHost::accessibilityKeys(elements);
        for (std::size_t i = 0; i < elements.size(); ++i)
            if (elements[i].role == AccessibilityRole::alert)
                return AtSpiListener::pathOf(accessibleElementInterface(host, keys[i]));
        return {};
    };
    const auto shownAlerts = [&listener, &alertPath] {
        int shown = 0;
        for (const AtSpiListener::Signal& s : listener.heard)
            shown += s.path == alertPath() && s.kind == QLatin1String("showing") && s.detail1 == 1;
        return shown;
    };
    *error = "GitHub rejected the token. Sign in again.";
    host.rebuild();
    driver.settle();
    ASSERT_FALSE(alertPath().isEmpty());
    QAccessibleInterface* alert = nullptr;
    for (const auto& key : ViewHost::accessibilityKeys(host.allAccessibilityElements()))
        if (QAccessibleInterface* iface = accessibleElementInterface(host, key);
            iface && iface->role() == QAccessible::Notification)
            alert = iface;
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(QAccessible::Name).toStdString(), "GitHub rejected the token. Sign in again.");
    ASSERT_TRUE(listener.hearUntil([&](const auto&) { return shownAlerts() >= 1; }));
    EXPECT_EQ(driver.focused(), "Personal access token");

    // Drawn again unchanged: not heard again; another text is.
    host.rebuild();
    driver.settle();
    *error = "GitHub could not be reached. Check the connection.";
    host.rebuild();
    driver.settle();
    ASSERT_TRUE(listener.hearUntil([&](const auto&) { return shownAlerts() >= 2; }));
    EXPECT_EQ(shownAlerts(), 2);
}

// What Orca says as an attempt fails while the focus is back in the token
// field: the error, and each error after it, the same one again included;
// and as the focus is on a drawn element instead (a button), the same.
TEST(ScreenReaderEvents, OrcaSpeaksAnAlertThatAppearsWhereTheFocusIs) {
    if (const auto other = ovellin::testing::OrcaSpeech::besideAnotherOrca()) GTEST_SKIP() << *other;
    if (const auto elsewhere = ovellin::testing::runOnTheAccessibilityBridge()) {
        if (!elsewhere->empty()) GTEST_SKIP() << *elsewhere;
        return;
    }
    auto error = std::make_shared<std::optional<std::string>>();
    const SignInForm form{error};
    ViewHost host(form);
    host.setWindowTitle("Sign in");
    host.resize(320, 140);
    ovellin::testing::OrcaSpeech orca;
    if (const auto why = orca.start()) GTEST_SKIP() << *why;
    // Once a listener that registered after Orca hears the bridge, the
    // bridge sends Orca what it listens for too; then the window opens.
    AtSpiListener listener;
    if (const auto why = listener.start()) GTEST_SKIP() << *why;
    host.show();
    ViewDriver driver(host);
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    ASSERT_TRUE(orca.hears("Sign in frame")) << orca.transcript();

    // (Keys are left out: Orca 43 answers no key that Qt's bridge passes it
    // from a test, which holds each key up until the bridge gives up.)
    const struct {
        const char* focused;
        std::vector<const char*> errors;
    } cases[] = {
        {"Personal access token",
         {"GitHub rejected the token. Sign in again.", "GitHub rejected the token. Sign in again.",
          "GitHub could not be reached. Check the connection."}},
        {"Open token page", {"GitHub rejected the token. Sign in again."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.focused);
        *error = std::nullopt;
        host.rebuild();
        driver.settle();
        if (QWidget* field = driver.widget(Find::text(c.focused))) {
            field->setFocus(Qt::TabFocusReason);
        } else {
            const auto elements = host.allAccessibilityElements();
            const auto keys = ViewHost::accessibilityKeys(elements);
            for (std::size_t i = 0; i < elements.size(); ++i)
                if (elements[i].label == c.focused) {
                    ASSERT_TRUE(host.focusElement(keys[i]));
                }
        }
        ASSERT_TRUE(orca.followsFocusTo(c.focused)) << orca.transcript();
        for (const char* text : c.errors) {
            SCOPED_TRACE(text);
            orca.forget();
            ++*form.failures;
            *error = text;
            host.rebuild();
            driver.settle();
            ASSERT_TRUE(orca.hears(text)) << orca.transcript();
            EXPECT_EQ(driver.focused(), c.focused);
        }
    }
}

// A row that is a text or a button by the model's state, at one place.
struct TextOrButton {
    std::shared_ptr<bool> button;
    View body(ViewContext&) const {
        return VStack(HorizontalAlignment::leading, 6,
                      {*button ? View(Button("Sign in\u2026", [] {})) : View(Text("Sign in\u2026")),
                       Button("Refresh", [] {})});
    }
};

// Screen readers keep the role they read of an object: an element that
// turns from a button into a text and back is a new object each time, the
// one the focus then comes to; drawn again unchanged, it stays the object
// it was.
TEST(ScreenReaderEvents, AnElementWhoseRoleChangesIsANewObject) {
    if (const auto elsewhere = ovellin::testing::runOnTheAccessibilityBridge()) {
        if (!elsewhere->empty()) GTEST_SKIP() << *elsewhere;
        return;
    }
    auto button = std::make_shared<bool>(true);
    ViewHost host(TextOrButton{button});
    host.resize(240, 80);
    host.show();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    ViewDriver driver(host);
    AtSpiListener listener;
    if (const auto why = listener.start()) GTEST_SKIP() << *why;
    // The element's key and its interface as the host shows it now.
    const auto keyOf = [&host](const std::string& label) {
        const auto elements = host.allAccessibilityElements();
        const auto keys = ViewHost::accessibilityKeys(elements);
        for (std::size_t i = 0; i < elements.size(); ++i)
            if (elements[i].label == label) return keys[i];
        return std::string();
    };
    const auto element = [&]() -> std::pair<std::string, QAccessibleInterface*> {
        const std::string key = keyOf("Sign in\u2026");
        return {key, key.empty() ? nullptr : accessibleElementInterface(host, key)};
    };

    std::vector<QString> paths;
    for (const bool asButton : {true, false, true}) {
        SCOPED_TRACE(asButton ? "a button" : "a text");
        *button = asButton;
        host.rebuild();
        driver.settle();
        const auto [key, iface] = element();
        ASSERT_TRUE(iface);
        EXPECT_EQ(iface->role(), asButton ? QAccessible::Button : QAccessible::StaticText);
        const QString path = AtSpiListener::pathOf(iface);
        EXPECT_EQ(std::count(paths.begin(), paths.end(), path), 0) << "the object read before in another role";
        host.rebuild();
        driver.settle();
        EXPECT_EQ(AtSpiListener::pathOf(element().second), path) << "unchanged, it is the object it was";
        paths.push_back(path);
        if (!asButton) continue;
        ASSERT_TRUE(host.focusElement(key));
        ASSERT_TRUE(listener.hearUntil([&path](const auto& heard) {
            return std::any_of(heard.begin(), heard.end(), [&path](const AtSpiListener::Signal& s) {
                return s.path == path && s.kind == QLatin1String("focused") && s.detail1 == 1;
            });
        })) << "the focus comes to the button's object";
        ASSERT_TRUE(host.focusElement(keyOf("Refresh")));
    }
}

TEST(ScreenReaderEvents, AWindowIsAFrameWhoseNameFollowsItsTitle) {
    if (const auto elsewhere = ovellin::testing::runOnTheAccessibilityBridge()) {
        if (!elsewhere->empty()) GTEST_SKIP() << *elsewhere;
        return;
    }
    installWindowAccessibility();
    struct Case {
        const char* window;
        std::function<std::unique_ptr<QWidget>()> make;
    };
    const Case cases[] = {
        // The settings window, whose title follows its tab.
        {"a window of its own", [] { return std::make_unique<QWidget>(); }},
        // A widget on the desktop: a view host that is a window.
        {"a view host that is a window", [] { return std::make_unique<ViewHost>(Text("CI health")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        std::unique_ptr<QWidget> window = c.make();
        window->setWindowTitle("Repositories");
        window->resize(200, 80);
        window->show();
        ASSERT_TRUE(ovellin::testing::runEventsUntil([&] { return window->isVisible(); }));
        AtSpiListener listener;
        if (const auto why = listener.start()) GTEST_SKIP() << *why;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(window.get());
        EXPECT_EQ(iface->role(), QAccessible::Window);

        window->setWindowTitle("Watchers");
        const QString path = AtSpiListener::pathOf(iface);
        EXPECT_TRUE(listener.hearUntil([&path](const auto& heard) {
            return std::any_of(heard.begin(), heard.end(), [&path](const AtSpiListener::Signal& s) {
                return s.path == path && s.kind == QLatin1String("accessible-name");
            });
        }));
        EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), "Watchers");
        // In the task bar (the panel without a tray, after Escape): the same.
        window->showMinimized();
        ASSERT_TRUE(ovellin::testing::runEventsUntil([&] { return window->isMinimized(); }));
        EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), "Watchers");
    }
}

// A menu opened over the active window, and closed, leaves the window as it
// was: a screen reader reads the menu's entry, and then the element the
// focus comes back to, not the window's name again. Going to another window
// and back is still told.
TEST(ScreenReaderEvents, AMenuOpensAndClosesWithoutActivatingItsWindowAgain) {
    if (const auto elsewhere = ovellin::testing::runOnTheAccessibilityBridge()) {
        if (!elsewhere->empty()) GTEST_SKIP() << *elsewhere;
        return;
    }
    ViewHost host(
        HStack({Button("Fix login", [] {})
                    .contextMenu({MenuItem::button("Copy the login link", [] {}), MenuItem::button("Retry", [] {})}),
                Spacer(),
                Menu(Text("More"), {MenuItem::button("Open on GitHub", [] {}), MenuItem::button("Copy link", [] {})})
                    .accessibilityLabel("Item actions")}));
    host.setWindowTitle("Needs me");
    host.resize(320, 40);
    host.show();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    ViewDriver driver(host);
    driver.settle();
    AtSpiListener listener;
    if (const auto why = listener.start(true)) GTEST_SKIP() << *why;
    const QString window = pathOf(&host);
    // What was told of the window's activation since the last time: a new
    // title ends each step, heard after everything before it.
    int step = 0;
    const auto told = [&] {
        host.setWindowTitle(QStringLiteral("Needs me %1").arg(++step));
        EXPECT_TRUE(listener.hearUntil([&window](const auto& heard) {
            return std::any_of(heard.begin(), heard.end(), [&window](const AtSpiListener::Signal& s) {
                return s.path == window && s.kind == QLatin1String("accessible-name");
            });
        }));
        std::vector<std::string> activation;
        for (const AtSpiListener::Signal& s : listener.heard)
            if (s.path == window && (s.member != QLatin1String("StateChanged") || s.kind == QLatin1String("active")) &&
                s.kind != QLatin1String("accessible-name"))
                activation.push_back(s.member.toStdString() + " " + s.kind.toStdString() + " " +
                                     std::to_string(s.detail1));
        listener.heard.clear();
        return activation;
    };
    const auto focus = [&](const std::string& name) {
        // (On the X server a key may arrive on a later turn of the event loop.)
        for (int i = 0; i < 4 && driver.focused() != name; ++i) {
            const std::string before = driver.focused();
            driver.press(QKeySequence(Qt::Key_Tab));
            ovellin::testing::runEventsUntil([&] { return driver.focused() != before; });
        }
        return driver.focused() == name;
    };
    const struct {
        const char* element;
        QKeySequence opens;
        const char* chosen;
    } cases[] = {
        {"Item actions", QKeySequence(Qt::Key_Return), "Open on GitHub"},
        {"Fix login", QKeySequence(Qt::SHIFT | Qt::Key_F10), "Copy the login link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        ASSERT_TRUE(focus(c.element)) << driver.focused();
        told();
        driver.press(c.opens);
        ASSERT_TRUE(ovellin::testing::runEventsUntil([&] { return host.openMenu() && host.openMenu()->isVisible(); }));
        QMenu* menu = host.openMenu();
        ASSERT_TRUE(
            ovellin::testing::runEventsUntil([&] { return QApplication::focusWindow() == menu->windowHandle(); }));
        EXPECT_EQ(menu->activeAction() ? menu->activeAction()->text().toStdString() : "", c.chosen);
        EXPECT_EQ(told(), std::vector<std::string>{}) << "as the menu opened";
        QTest::keyClick(menu, Qt::Key_Escape);
        ASSERT_TRUE(
            ovellin::testing::runEventsUntil([&] { return QApplication::focusWindow() == host.windowHandle(); }));
        EXPECT_EQ(driver.focused(), c.element);
        EXPECT_EQ(told(), std::vector<std::string>{}) << "as the menu closed";
    }

    // Another window of the program takes the keyboard, and gives it back.
    QWidget other;
    other.setWindowTitle("Other");
    other.resize(120, 60);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    const auto away = told();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    const auto back = told();
    // These two steps show that the listener hears activation at all. The
    // window manager may pass the focus through the other window once more
    // on its way back (openbox does on a busy machine): what counts is that
    // each step was heard and where it ended.
    const auto endsWith = [](const std::vector<std::string>& heard, const std::vector<std::string>& last) {
        return heard.size() >= last.size() && std::equal(last.begin(), last.end(), heard.end() - last.size());
    };
    EXPECT_TRUE(endsWith(away, {"Deactivate  0", "StateChanged active 0"})) << ::testing::PrintToString(away);
    EXPECT_TRUE(endsWith(back, {"Activate  0", "StateChanged active 1"})) << ::testing::PrintToString(back);
}

// Orca starts once per user: beside the user's own Orca (here a process of
// the user named "orca") a case that hears Orca skips, and says why, even
// where the test command asks for Orca; it neither fails nor waits.
TEST(ScreenReaderEvents, OrcaCasesSkipBesideTheUsersOwnOrca) {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    if (QStandardPaths::findExecutable("orca").isEmpty()) GTEST_SKIP() << "orca is not installed";
    if (const auto other = ovellin::testing::OrcaSpeech::besideAnotherOrca()) GTEST_SKIP() << *other;
    // No test's Orca runs meanwhile: each takes this lock first.
    const QString lockPath = QDir::temp().filePath(QStringLiteral("ovellin-orca-%1.lock").arg(::getuid()));
    const int lock = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); }
    } unlock{lock};
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString users = bin.filePath("orca");
    ASSERT_TRUE(QFile::link(QStandardPaths::findExecutable("sleep"), users));
    QProcess usersOrca;
    usersOrca.start(users, {"600"});
    ASSERT_TRUE(usersOrca.waitForStarted(30000));
    struct End {
        QProcess& process;
        ~End() {
            process.kill();
            process.waitForFinished(10000);
        }
    } end{usersOrca};

    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("OVELLIN_REQUIRE_ORCA", "1");
    environment.remove("GTEST_TOTAL_SHARDS");
    environment.remove("GTEST_SHARD_INDEX");
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QString::fromStdString(std::filesystem::canonical("/proc/self/exe").string()),
              {"--gtest_filter=ScreenReaderEvents.OrcaSpeaksAnAlertThatAppearsWhereTheFocusIs"});
    ASSERT_TRUE(run.waitForFinished(180000));
    const std::string output = run.readAll().toStdString();
    EXPECT_EQ(run.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  SKIPPED ] 1 test"), std::string::npos) << output;
    EXPECT_NE(output.find("Another screen reader process is already running for this session (orca, process " +
                          std::to_string(usersOrca.processId()) + ")"),
              std::string::npos)
        << output;
}

// What Orca says as a screen reader's press opens a menu over the active
// window, and as the menu closes: the menu's entry, then the element the
// focus comes back to; never the window's name again.
TEST(ScreenReaderEvents, OrcaSaysTheMenusEntryAndNotItsWindowAgain) {
    if (const auto other = ovellin::testing::OrcaSpeech::besideAnotherOrca()) GTEST_SKIP() << *other;
    if (const auto elsewhere = ovellin::testing::runOnTheAccessibilityBridge()) {
        if (!elsewhere->empty()) GTEST_SKIP() << *elsewhere;
        return;
    }
    ViewHost host(
        HStack({Text("Watcher"), Spacer(),
                Menu(Text("More"), {MenuItem::button("Open on GitHub", [] {}), MenuItem::button("Copy link", [] {})})
                    .accessibilityLabel("Item actions")}));
    host.setWindowTitle("Needs me");
    host.resize(320, 40);
    ovellin::testing::OrcaSpeech orca;
    if (const auto why = orca.start()) GTEST_SKIP() << *why;
    AtSpiListener listener;
    if (const auto why = listener.start()) GTEST_SKIP() << *why;
    host.show();
    ViewDriver driver(host);
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    ASSERT_TRUE(orca.hears("Needs me frame")) << orca.transcript();
    const auto elements = host.allAccessibilityElements();
    const auto keys = ViewHost::accessibilityKeys(elements);
    std::string identity;
    for (std::size_t i = 0; i < elements.size(); ++i)
        if (elements[i].label == "Item actions") {
            ASSERT_TRUE(host.focusElement(keys[i]));
            identity = elements[i].identity;
        }
    ASSERT_TRUE(orca.followsFocusTo("Item actions")) << orca.transcript();

    // (Keys are left out, as above.) The next entry chosen: whatever the
    // menu's opening made Orca say has been said before that.
    orca.forget();
    ASSERT_TRUE(host.activateAccessibilityElement(identity));
    ASSERT_TRUE(orca.hears("Open on GitHub")) << orca.transcript();
    QMenu* menu = host.openMenu();
    ASSERT_TRUE(menu);
    menu->setActiveAction(menu->actions().at(1));
    ASSERT_TRUE(orca.hears("Copy link")) << orca.transcript();
    EXPECT_EQ(orca.said, (std::vector<std::string>{"Open on GitHub.", "Copy link."})) << orca.transcript();

    // Closed, the focus is back on the element, in the window (which Orca
    // names as the focus comes back into it), not the window made active.
    orca.forget();
    menu->close();
    ASSERT_TRUE(orca.hears("Item actions")) << orca.transcript();
    for (const std::string& said : orca.said) EXPECT_EQ(said.find("frame"), std::string::npos) << orca.transcript();
}

// A card's header in small: a button, and the one that opens its notes.
struct CardNotes {
    View body(ViewContext& context) const {
        const Binding<bool> shown = context.state<bool>("shown", false);
        return HStack(
            {Button("Refresh", [] {}), Button([shown] { shown.set(!shown.get()); }, Image("info.circle"))
                                           .accessibilityLabel("Notes about Flow health")
                                           .popover(shown, ArrowEdge::bottom,
                                                    VStack({Text("Only the 200 most recently updated PRs are counted"),
                                                            Text("Counts refresh hourly")})
                                                        .frame(FrameSize{240, std::nullopt}))});
    }
};

// What Orca says as a card's notes open in their popover from a screen
// reader's press: the popover's name and each note, once.
TEST(ScreenReaderEvents, OrcaReadsAPopoversNotesOnce) {
    if (const auto elsewhere = ovellin::testing::runOnTheAccessibilityBridge()) {
        if (!elsewhere->empty()) GTEST_SKIP() << *elsewhere;
        return;
    }
    ViewHost host(CardNotes{});
    host.setWindowTitle("Flow health");
    host.resize(200, 30);
    ovellin::testing::OrcaSpeech orca;
    if (const auto why = orca.start()) GTEST_SKIP() << *why;
    AtSpiListener listener;
    if (const auto why = listener.start()) GTEST_SKIP() << *why;
    host.show();
    ViewDriver driver(host);
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    ASSERT_TRUE(orca.hears("Flow health frame")) << orca.transcript();
    const auto elements = host.allAccessibilityElements();
    const auto keys = ViewHost::accessibilityKeys(elements);
    std::string notes, refresh;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (elements[i].label == "Notes about Flow health") {
            ASSERT_TRUE(host.focusElement(keys[i]));
            notes = elements[i].identity;
        }
        if (elements[i].label == "Refresh") refresh = keys[i];
    }
    ASSERT_TRUE(orca.followsFocusTo("Notes about Flow health")) << orca.transcript();

    orca.forget();
    ASSERT_TRUE(host.activateAccessibilityElement(notes));
    driver.settle();
    ASSERT_TRUE(orca.hears("Counts refresh hourly")) << orca.transcript();
    // Closed, and the focus on another element: whatever the popover made
    // Orca say has been said before that.
    ASSERT_FALSE(host.popovers().empty());
    host.popovers().front()->close();
    driver.settle();
    ASSERT_TRUE(host.focusElement(refresh));
    ASSERT_TRUE(orca.followsFocusTo("Refresh")) << orca.transcript();
    for (const char* note : {"Only the 200 most recently updated PRs are counted", "Counts refresh hourly"}) {
        const auto times = std::count_if(orca.said.begin(), orca.said.end(), [note](const std::string& said) {
            return said.find(note) != std::string::npos;
        });
        EXPECT_EQ(times, 1) << note << "\n" << orca.transcript();
    }
}

// The settings window in small: a page of pickers, another without, and the
// tab that chooses between them.
struct PickerPages {
    std::shared_ptr<int> page, level, style;
    View body(ViewContext&) const {
        if (*page == 1) return VStack(HorizontalAlignment::leading, 6, {Text("Accounts")});
        return VStack(HorizontalAlignment::leading, 6,
                      {Picker<int>("Minimum level", bound(level),
                                   {{"Everything", 0}, {"Warning and up", 1}, {"Critical only", 2}}),
                       Picker<int>("Style", bound(style), {{"Compact", 0}, {"Roomy", 1}})});
    }
};

// A picker's list tells screen readers of its selection while it is open,
// as the user moves through it; closed, whatever sets the choice (the
// picker made, as a page opens, filled again, as each refresh draws it, or
// a choice from elsewhere), the list is heard of nowhere: the picker says
// its choice itself.
TEST(ScreenReaderEvents, APickersListTellsItsSelectionOnlyWhileItIsOpen) {
    if (const auto elsewhere = ovellin::testing::runOnTheAccessibilityBridge()) {
        if (!elsewhere->empty()) GTEST_SKIP() << *elsewhere;
        return;
    }
    auto page = std::make_shared<int>(0);
    auto level = std::make_shared<int>(1);
    auto style = std::make_shared<int>(0);
    ViewHost host(PickerPages{page, level, style});
    host.setWindowTitle("Settings");
    host.resize(320, 160);
    host.show();
    ViewDriver driver(host);
    driver.settle();
    AtSpiListener listener;
    if (const auto why = listener.start()) GTEST_SKIP() << *why;
    const QString window = pathOf(&host);
    // The selections told since the last time: a new title ends each step,
    // heard after everything before it.
    int step = 0;
    const auto selections = [&] {
        host.setWindowTitle(QStringLiteral("Settings %1").arg(++step));
        EXPECT_TRUE(listener.hearUntil([&window](const auto& heard) {
            return std::any_of(heard.begin(), heard.end(), [&window](const AtSpiListener::Signal& s) {
                return s.path == window && s.kind == QLatin1String("accessible-name");
            });
        }));
        int told = 0;
        for (const AtSpiListener::Signal& s : listener.heard) told += s.kind == QLatin1String("selected");
        listener.heard.clear();
        return told;
    };

    const struct {
        const char* step;
        std::function<void()> run;
    } quiet[] = {
        {"six turns of the page",
         [&] {
             for (int i = 0; i < 6; ++i) {
                 *page = 1 - *page;
                 host.rebuild();
                 driver.settle();
             }
         }},
        {"a refresh",
         [&] {
             host.rebuild();
             driver.settle();
         }},
        {"a choice from elsewhere",
         [&] {
             *level = 2;
             host.rebuild();
             driver.settle();
         }},
    };
    for (const auto& c : quiet) {
        SCOPED_TRACE(c.step);
        c.run();
        EXPECT_EQ(selections(), 0);
    }

    // Open, its options are heard as the user moves through them.
    auto* box = driver.widget<QComboBox>(Find::text("Minimum level"));
    ASSERT_TRUE(box);
    box->setFocus(Qt::TabFocusReason);
    box->showPopup();
    ASSERT_TRUE(ovellin::testing::runEventsUntil([box] { return box->view()->isVisible(); }));
    selections();
    // (As Up would move it: the keys a test sends reach no popup here.)
    box->view()->setCurrentIndex(box->model()->index(0, 0));
    EXPECT_GE(selections(), 1);
    box->hidePopup();
}

}  // namespace
}  // namespace ovellin::view
