// Menus in the Qt host on the offscreen platform: a menu's label opens a
// native menu of its entries (dividers, symbols, titles as plain text), an
// entry runs its action, a right-click opens a context menu (the Menu key
// and Shift+F10 that of the focused element), and a disabled menu stays shut.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/View/Qt/Appearance.h"
#include "Platform/View/Qt/ViewHost.h"
#include "tests/support/ViewDriver.h"

namespace ovellin::view {
namespace {

using ovellin::testing::Find;
using ovellin::testing::ViewDriver;

// An item's menu: open and copy only with an address, then the snoozes.
View itemMenu(std::vector<std::string>& ran, bool withAddress) {
    // The actions hold the caller's vector by reference, so it has to be declared before the host
    // that keeps the menu. Each one appends a tag of its own, which lets a test tell which entry
    // ran and how often.
    std::vector<MenuItem> items;
    if (withAddress) {
        items.push_back(MenuItem::button("Open on GitHub", [&ran] { ran.push_back("open"); }));
        items.push_back(MenuItem::button("Copy link", [&ran] { ran.push_back("copy"); }));
    }
    items.push_back(MenuItem::button("Snooze for a day", [&ran] { ran.push_back("snooze 24"); }));
    items.push_back(MenuItem::button("Snooze for a week", [&ran] { ran.push_back("snooze 168"); }));
    // The label is a bare symbol without text, so the accessibility label is the name by which the
    // tests find this menu.
    return Menu(Image("ellipsis").foregroundStyle(Color::tertiary()), std::move(items)).accessibilityLabel("Item actions");
}

// A separator becomes a dash in the list, so one comparison covers titles, order and the places of
// the dividers. The text is the raw action text, so an escaped ampersand shows up doubled here.
QStringList entries(const QMenu& menu) {
    QStringList list;
    for (QAction* action : menu.actions()) list.push_back(action->isSeparator() ? "—" : action->text());
    return list;
}

TEST(Menu, ALabelOpensItsEntriesAndAnEntryRunsItsAction) {
    std::vector<std::string> ran;
    ViewHost host(HStack({Text("Fix login"), Spacer(), itemMenu(ran, true)}));
    host.resize(300, 30);
    ViewDriver driver(host);
    const auto label = driver.element(Find::text("Item actions"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->role, AccessibilityRole::menuButton);

    QMenu* menu = driver.openMenu(Find::text("Item actions"));
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(entries(*menu), QStringList({"Open on GitHub", "Copy link", "Snooze for a day", "Snooze for a week"}));
    // Below its label.
    EXPECT_GE(menu->geometry().top(), host.mapToGlobal(QPoint(0, 0)).y() + static_cast<int>(label->frame.maxY()));
    driver.chooseMenuItem("Snooze for a week");
    // One tag and no more: the chosen entry ran once, and opening the menu or closing it ran
    // nothing else.
    EXPECT_EQ(ran, (std::vector<std::string>{"snooze 168"}));
    EXPECT_FALSE(host.openMenu());
}

TEST(Menu, AMenuOpensInTheChosenAppearance) {
    std::vector<std::string> ran;
    ViewHost host(HStack({Text("Fix login"), Spacer(), itemMenu(ran, true)}));
    host.resize(300, 30);
    ViewDriver driver(host);
    // Both passes use the same host and the same view. The second one therefore shows that a menu
    // opened after the setting changes takes the new palette, not the one of the menu opened
    // before.
    for (const AppearanceSetting setting : {AppearanceSetting::dark, AppearanceSetting::light}) {
        SCOPED_TRACE(setting == AppearanceSetting::dark ? "dark" : "light");
        setApplicationAppearanceSetting(setting);
        QMenu* menu = driver.openMenu(Find::text("Item actions"));
        ASSERT_TRUE(menu);
        EXPECT_EQ(paletteIsDark(menu->palette()), setting == AppearanceSetting::dark);
        menu->close();
    }
    // The setting belongs to the whole application, so it goes back to following the system before
    // another test runs.
    setApplicationAppearanceSetting(AppearanceSetting::system);
}

// How far the farthest pixel of `area` lies from the colour at its right
// edge (where no text reaches), in summed RGB steps: the strength of the text.
int inkIn(const QImage& image, const QRect& area) {
    // The background is sampled from the entry's own row, at mid-height just inside the right
    // edge, so the same measure serves a light and a dark menu.
    const QColor paper = image.pixelColor(area.right() - 2, area.center().y());
    int most = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The three channel differences are added up, so black on white would give 3 × 255 =
            // 765 and a row of one flat colour gives 0.
            most = std::max(most, std::abs(c.red() - paper.red()) + std::abs(c.green() - paper.green()) +
                                      std::abs(c.blue() - paper.blue()));
        }
    }
    return most;
}

TEST(Menu, ADisabledEntryIsDrawnFadedInEitherAppearance) {
    for (const AppearanceSetting setting : {AppearanceSetting::light, AppearanceSetting::dark}) {
        SCOPED_TRACE(setting == AppearanceSetting::dark ? "dark" : "light");
        setApplicationAppearanceSetting(setting);
        // The tray icon's menu, with the same words enabled and not.
        QMenu menu;
        // This menu is built without a host, so the test hands it the palette of the chosen
        // appearance itself.
        menu.setPalette(appearancePalette());
        QAction* enabled = menu.addAction("Check for Updates\u2026");
        QAction* disabled = menu.addAction("Check for Updates\u2026");
        disabled->setEnabled(false);
        // The menu is never shown. It has to be given its size here, so that the grab has room for
        // both rows and the rectangles of the two actions match what is drawn.
        menu.adjustSize();
        const QImage image = menu.grab().toImage();
        const int full = inkIn(image, menu.actionGeometry(enabled));
        const int faded = inkIn(image, menu.actionGeometry(disabled));
        // The limits for the faded text are relative to the full one. With a full strength of 600,
        // the disabled entry has to lie above 150 and below 400, so neither an unfaded nor an
        // invisible text passes.
        EXPECT_GT(full, 300) << "the enabled entry stands out";
        EXPECT_LT(faded, full * 2 / 3) << "the disabled entry is fainter";
        EXPECT_GT(faded, full / 4) << "but still readable";
    }
    setApplicationAppearanceSetting(AppearanceSetting::system);
}

TEST(Menu, DividersSymbolsAndTitlesShowAsGiven) {
    std::vector<std::string> chosen;
    const std::vector<std::string> orgs{"acme", "R&D-labs"};
    std::vector<MenuItem> items;
    for (const auto& org : orgs) {
        // The name is captured by value, so each action keeps its own copy to report, while the
        // list of results is shared by reference.
        auto choose = [&chosen, org] { chosen.push_back(org); };
        // Only the first entry gets a symbol. The icon checks below rely on this: index 0 has an
        // icon and index 1 has none.
        items.push_back(org == "acme" ? MenuItem::button(org, "checkmark", choose) : MenuItem::button(org, choose));
    }
    // The divider counts as an action of the native menu and takes index 2, which puts the
    // disabled entry at index 4.
    items.push_back(MenuItem::separator());
    items.push_back(MenuItem::button("Other organization…", [&chosen] { chosen.push_back("other"); }));
    MenuItem unavailable = MenuItem::button("Check for Updates…", [&chosen] { chosen.push_back("updates"); });
    unavailable.disabled = true;
    items.push_back(unavailable);
    ViewHost host(Menu(HStack(VerticalAlignment::center, 4, {Text("acme"), Image("chevron.up.chevron.down")}), items)
                      .help("Watch another organization"));
    host.resize(200, 30);
    ViewDriver driver(host);
    QMenu* menu = driver.openMenu(Find::text("acme"));
    ASSERT_TRUE(menu);
    // In the text of a Qt action a single ampersand marks the shortcut letter and is not drawn.
    // "R&D-labs" must therefore reach the menu as "R&&D-labs" to be read with its ampersand.
    EXPECT_EQ(entries(*menu), QStringList({"acme", "R&&D-labs", "—", "Other organization…", "Check for Updates…"}));
    EXPECT_FALSE(menu->actions()[0]->icon().isNull());
    EXPECT_TRUE(menu->actions()[1]->icon().isNull());
    EXPECT_FALSE(menu->actions()[4]->isEnabled());
    // The driver is given the title as the view spelled it, with one ampersand, although the
    // native action holds two.
    driver.chooseMenuItem("R&D-labs");
    EXPECT_EQ(chosen, (std::vector<std::string>{"R&D-labs"}));
}

TEST(Menu, ARightClickOpensTheContextMenuOfTheViewUnderIt) {
    std::vector<std::string> ran;
    ViewHost host(VStack({Text("Fix login").contextMenu({MenuItem::button("Copy link", [&ran] { ran.push_back("copy"); })}),
                          Text("No menu here")}));
    host.resize(200, 60);
    ViewDriver driver(host);
    // The text without a menu comes first, while no menu has been opened yet, so a null result
    // can't be confused with one that was just closed.
    EXPECT_FALSE(driver.openContextMenu(Find::text("No menu here")));
    QMenu* menu = driver.openContextMenu(Find::text("Fix login"));
    ASSERT_TRUE(menu);
    EXPECT_EQ(entries(*menu), QStringList({"Copy link"}));
    driver.chooseMenuItem("Copy link");
    EXPECT_EQ(ran, (std::vector<std::string>{"copy"}));
}

// What Qt does with the Menu key (the X11 platform turns it into this; the
// offscreen one does not): a context menu event for the focused widget, at
// the middle of its input method's cursor rectangle.
void pressMenuKey() {
    QWidget* focus = QApplication::focusWidget();
    // A fatal assertion returns from this helper only. The calling test goes on and then fails on
    // its own check for an open menu.
    ASSERT_TRUE(focus);
    const QPoint at = focus->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    // The event carries the same point twice, in the widget's coordinates and in those of the
    // screen. The keyboard reason is what sets it apart from a right-click.
    QContextMenuEvent event(QContextMenuEvent::Keyboard, at, focus->mapToGlobal(at));
    QApplication::sendEvent(focus, &event);
    QApplication::processEvents();
}

TEST(Menu, TheMenuKeyAndShiftF10OpenTheContextMenuOfTheFocusedElement) {
    std::vector<std::string> ran;
    // The entry is captured as a pointer, which stays valid because the callers pass string
    // literals. The same text is the title and the tag that the action appends.
    const auto withMenu = [&ran](const char* title, const char* entry) {
        return Button(title, [] {}).contextMenu({MenuItem::button(entry, [&ran, entry] { ran.push_back(entry); })});
    };
    std::string typed;
    ViewHost host(VStack({withMenu("Fix login", "Copy the login link"), Button("No menu here", [] {}),
                          withMenu("Retry upload", "Copy the upload link"),
                          TextField("Title pattern", Binding<std::string>([&typed] { return typed; },
                                                                          [&typed](std::string s) { typed = s; }))}));
    host.resize(200, 120);
    ViewDriver driver(host);
    const struct {
        const char* focused;
        std::vector<std::string> entries;  // of the menu that opens; none: no menu
    } cases[] = {
        {"Fix login", {"Copy the login link"}},
        {"No menu here", {}},  // the middle of the host, where the Menu key used to look
        {"Retry upload", {"Copy the upload link"}},
    };
    for (const bool shiftF10 : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(shiftF10 ? "Shift+F10" : "Menu key") + " on " + c.focused);
            // Tab moves on until the wanted element has the focus. The second round starts at
            // "Retry upload" and has to pass the end to get back to "Fix login". The limit of ten,
            // more than the four controls here, makes an unreachable element fail the assertion
            // below instead of looping forever.
            for (int i = 0; i < 10 && driver.focused() != c.focused; ++i) driver.press(QKeySequence(Qt::Key_Tab));
            ASSERT_EQ(driver.focused(), c.focused);
            if (shiftF10) driver.press(QKeySequence(Qt::SHIFT | Qt::Key_F10));
            else pressMenuKey();
            QMenu* menu = host.openMenu();
            if (c.entries.empty()) {
                // Both outcomes count as no menu: the host has none at all, or it still has one
                // that is not visible.
                EXPECT_FALSE(menu && menu->isVisible());
                continue;
            }
            ASSERT_TRUE(menu && menu->isVisible());
            std::vector<std::string> shown;
            for (QAction* action : menu->actions()) shown.push_back(action->text().toStdString());
            EXPECT_EQ(shown, c.entries);
            // Below the element it belongs to.
            const auto element = driver.element(Find::text(c.focused));
            ASSERT_TRUE(element);
            EXPECT_GE(menu->geometry().top(),
                      host.mapToGlobal(QPoint(0, 0)).y() + static_cast<int>(element->frame.maxY()));
            driver.chooseMenuItem(c.entries.front());
            // The tags pile up over both rounds and are not cleared, so only the last one is
            // compared. After the first round there are already two.
            EXPECT_EQ(ran.back(), c.entries.front());
        }
    }

    // A native field keeps its own menu, which Shift+F10 opens too.
    while (driver.focused() != "Title pattern") driver.press(QKeySequence(Qt::Key_Tab));
    driver.press(QKeySequence(Qt::SHIFT | Qt::Key_F10));
    // The field's menu is not looked for through the host but as the application's active popup.
    // The cast gives null when there is no popup or when it is not a menu.
    auto* fieldMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(fieldMenu);
    EXPECT_FALSE(fieldMenu->actions().isEmpty());
    // The menu is closed without choosing an entry, so that no popup is left open when the test
    // ends.
    fieldMenu->close();
    QApplication::processEvents();
}

// Opened by the keyboard or a screen reader, a menu has its first entry
// chosen (which a screen reader then reads); opened by the mouse, none.
TEST(Menu, FromTheKeyboardAMenuOpensWithItsFirstEntryChosen) {
    std::vector<std::string> ran;
    ViewHost host(
        HStack({Button("Fix login", [] {})
                    .contextMenu({MenuItem::button("Copy the login link", [] {}), MenuItem::button("Retry", [] {})}),
                Spacer(), itemMenu(ran, true)}));
    host.resize(300, 30);
    ViewDriver driver(host);
    // Brings the keyboard focus to the element of that name before a key is sent. The assertion
    // inside ends only this lambda, so the key is still pressed after a failure and the case goes
    // on to its own checks.
    const auto focus = [&](const std::string& name) {
        // The offscreen platform leaves no window active once a menu closes.
        host.activateWindow();
        driver.settle();
        for (int i = 0; i < 10 && driver.focused() != name; ++i) driver.press(QKeySequence(Qt::Key_Tab));
        ASSERT_EQ(driver.focused(), name);
    };
    const struct {
        const char* how;
        std::function<void()> open;
        QString chosen;  // empty: none
    } cases[] = {
        {"a click", [&driver] { driver.tap(Find::text("Item actions")); }, {}},
        {"a right-click", [&driver] { driver.openContextMenu(Find::text("Fix login")); }, {}},
        {"Return",
         [&] {
             focus("Item actions");
             driver.press(QKeySequence(Qt::Key_Return));
         },
         "Open on GitHub"},
        {"Space",
         [&] {
             focus("Item actions");
             driver.press(QKeySequence(Qt::Key_Space));
         },
         "Open on GitHub"},
        {"a screen reader's press",
         [&] { host.activateAccessibilityElement(driver.element(Find::text("Item actions"))->identity); },
         "Open on GitHub"},
        {"the Menu key",
         [&] {
             focus("Fix login");
             pressMenuKey();
         },
         "Copy the login link"},
        {"Shift+F10",
         [&] {
             focus("Fix login");
             driver.press(QKeySequence(Qt::SHIFT | Qt::Key_F10));
         },
         "Copy the login link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        c.open();
        QMenu* menu = host.openMenu();
        ASSERT_TRUE(menu && menu->isVisible());
        // A menu without a chosen entry has no active action, which is turned into an empty string
        // here. The mouse cases, whose expected text is empty, can then share this comparison with
        // the others.
        EXPECT_EQ((menu->activeAction() ? menu->activeAction()->text() : QString()).toStdString(),
                  c.chosen.toStdString());
        // Closing the menu before the next case keeps a leftover from being taken for the menu
        // that case opens. Nothing is chosen on the way, hence the empty list at the end.
        menu->close();
        driver.settle();
    }
    EXPECT_TRUE(ran.empty());
}

// A screen reader chooses an entry through its action, not a key or a
// click: the entry runs and the menu closes as it would for either, in the
// host's own menus and a text field's (plain or secret).
TEST(Menu, AnEntryAScreenReaderChoosesClosesTheMenu) {
    std::vector<std::string> ran;
    auto field = std::make_shared<std::string>();
    auto token = std::make_shared<std::string>();
    // The getter and the setter each hold a share of the string, so the binding stays valid on its
    // own and the test can read what was written through the same pointer.
    const auto bound = [](const std::shared_ptr<std::string>& text) {
        return Binding<std::string>([text] { return *text; }, [text](std::string v) { *text = std::move(v); });
    };
    ViewHost host(VStack({HStack({Text("Fix login"), Spacer(), itemMenu(ran, true)}), TextField("Name", bound(field)),
                          SecureField("Token", bound(token))}));
    host.resize(300, 120);
    host.show();
    host.activateWindow();
    ViewDriver driver(host);
    // Both fields are tested with Paste, and their checks look for exactly this text. The field's
    // string starts out empty, so a match proves that the entry ran.
    QApplication::clipboard()->setText("ghp_pasted");
    // Opens the menu, as its label or the Menu key in a field does.
    const auto fieldMenu = [&driver](const char* name) -> QMenu* {
        // Null stands for a missing widget as well as for a menu that did not open. The assertion
        // on the result catches both.
        QWidget* widget = driver.widget(Find::text(name));
        if (!widget) return nullptr;
        widget->setFocus(Qt::OtherFocusReason);
        const QPoint at = widget->rect().center();
        QContextMenuEvent open(QContextMenuEvent::Keyboard, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &open);
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    };
    const struct {
        const char* menu;
        std::function<QMenu*()> open;
        QString entry;
        std::function<bool()> ran;
    } cases[] = {
        {"the host's menu", [&driver] { return driver.openMenu(Find::text("Item actions")); }, "Copy link",
         [&ran] { return ran == std::vector<std::string>{"copy"}; }},
        {"a text field's", [&] { return fieldMenu("Name"); }, "Paste", [field] { return *field == "ghp_pasted"; }},
        {"a secret field's", [&] { return fieldMenu("Token"); }, "Paste", [token] { return *token == "ghp_pasted"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.menu);
        // The menu may be deleted once its entry has run. The guarded pointer turns null in that
        // case, so the later check for a hidden menu does not touch a destroyed object.
        QPointer<QMenu> menu = c.open();
        ASSERT_TRUE(menu);
        ASSERT_TRUE(menu->isVisible());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(menu.data());
        ASSERT_TRUE(iface);
        QAccessibleInterface* entry = nullptr;
        // Accessible names can carry a shortcut mark and, after a tab, the key. Both are stripped
        // before comparing: "&Paste\tCtrl+V" becomes "Paste\tCtrl+V" and then "Paste".
        for (int i = 0; i < iface->childCount(); ++i)
            if (QString(iface->child(i)->text(QAccessible::Name)).remove('&').section('\t', 0, 0) == c.entry)
                entry = iface->child(i);
        ASSERT_TRUE(entry && entry->actionInterface());
        entry->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        driver.settle();
        EXPECT_TRUE(c.ran());
        EXPECT_TRUE(!menu || !menu->isVisible());
        // This looks beyond the one menu: no popup of any kind may be left open in the
        // application.
        EXPECT_FALSE(QApplication::activePopupWidget());
    }
}

TEST(Menu, ADisabledMenuStaysShut) {
    std::vector<std::string> ran;
    ViewHost host(itemMenu(ran, false).disabled(true));
    host.resize(100, 30);
    ViewDriver driver(host);
    EXPECT_FALSE(driver.openMenu(Find::text("Item actions")));
    // The tree is asked directly as well, without opening a native menu. The entry does exist in
    // the menu without an address, so the refusal comes from the disabled state and not from an
    // unknown title.
    EXPECT_FALSE(host.tree().performMenuItem(driver.element(Find::text("Item actions"))->identity, "Snooze for a day"));
    EXPECT_TRUE(ran.empty());
}

}  // namespace
}  // namespace ovellin::view
