// The widget host with the real plug-in: the built library loaded as the
// host loads it, its timelines made and reloaded (coalesced) from the
// store, a button's intent run off the main thread, the placed widgets'
// file, a reload request (and one to show the widgets) from the
// application reaching a running host program over a real session bus, a
// widget window and a round of them worked with the keyboard (under a
// window manager, on the accessibility bridge), and the program's renders
// of every family, kept in the build tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <map>
#include <set>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "OvellinCore/Store/SharedStore.h"
#include "Platform/Foundation/Files.h"
#include "Platform/View/Qt/QtFonts.h"
#include "Platform/View/ViewTree.h"
#include "Platform/Widgets/PlacedWidgets.h"
#include "Platform/Widgets/Qt/WidgetCenter.h"
#include "Platform/Widgets/Qt/WidgetHost.h"
#include "Platform/Widgets/Qt/WidgetPlugin.h"
#include "Platform/Widgets/Qt/WidgetRender.h"
#include "Platform/Widgets/Qt/WidgetWindow.h"
#include "tests/Foundation/TestSupport.h"
#include "tests/support/AccessibleEvents.h"
#include "tests/support/QtEvents.h"
#include "tests/support/ViewDriver.h"
#include "tests/support/XSession.h"

namespace ovellin::widgethost {
namespace widget_host_tests {

const std::filesystem::path kPluginFile = OVELLIN_WIDGET_PLUGIN_FILE;
const std::filesystem::path kHostProgram = OVELLIN_WIDGET_HOST_PROGRAM;

const WidgetDescription& watcherWidget() {
    static const auto plugin = WidgetPlugin::load(kPluginFile);
    return plugin->bundle().widgets.at(0);
}

// Runs the event loop until `done` holds; false when it still does not
// after a minute (a hung host, not a slow one).
bool runUntil(const std::function<bool()>& done) { return testing::pollUntil(done, std::chrono::minutes(1)); }

// Sets an environment variable until destroyed.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (previous_) ::setenv(name_, previous_->c_str(), 1);
        else ::unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> previous_;
};

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OVELLIN_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(OVELLIN_TEST_SANITIZED)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Uses up every file descriptor the process may open but one, until
// destroyed (under a lower limit, put back then, so that few are needed).
class DescriptorsUsedUp {
public:
    DescriptorsUsedUp() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        struct rlimit lower = saved_;
        lower.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 1024);
        ::setrlimit(RLIMIT_NOFILE, &lower);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held_.push_back(fd);
        if (!held_.empty()) {
            ::close(held_.back());
            held_.pop_back();
        }
    }
    ~DescriptorsUsedUp() {
        for (const int fd : held_) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
    DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;

private:
    struct rlimit saved_ {};
    std::vector<int> held_;
};

// A scratch app-group container, which the plug-in's store finds through
// XDG_DATA_HOME as it does in the host.
class WidgetHostFixture : public ::testing::Test {
protected:
    ovellin::testing::TemporaryDirectory dir;
    std::optional<std::string> savedDataHome;
    std::filesystem::path container;

    void SetUp() override {
        if (const char* value = std::getenv("XDG_DATA_HOME")) savedDataHome = value;
        ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
        container = *appGroupContainer(SharedStore::appGroup);
    }
    void TearDown() override {
        if (savedDataHome) ::setenv("XDG_DATA_HOME", savedDataHome->c_str(), 1);
        else ::unsetenv("XDG_DATA_HOME");
    }

    // Signed in to "acme" with one snapshot per kind given, each with one critical item.
    void signIn(const std::vector<WatcherKind>& kinds) {
        const SharedStore store(container);
        OvellinSettings settings;
        settings.org = "acme";
        store.save(settings);
        store.setSignedIn(true);
        for (WatcherKind kind : kinds) {
            WatcherSnapshot snapshot;
            snapshot.kind = kind;
            snapshot.org = "acme";
            snapshot.generatedAt = systemNow();
            snapshot.headline = std::string(WatcherKinds::rawValue(kind));
            WatchItem item;
            item.id = std::string(WatcherKinds::rawValue(kind)) + "-1";
            item.title = "Item of " + item.id;
            item.severity = Severity::critical;
            snapshot.items.push_back(item);
            store.save(snapshot);
        }
    }
};

TEST(WidgetPlugin, TheBuiltPluginOffersTheWatcherWidget) {
    const auto plugin = WidgetPlugin::load(kPluginFile);
    const WidgetBundle& bundle = plugin->bundle();
    EXPECT_EQ(bundle.abiVersion, widgetABIVersion);
    EXPECT_EQ(bundle.appGroup, SharedStore::appGroup);
    ASSERT_EQ(bundle.widgets.size(), 1u);
    const WidgetDescription& widget = bundle.widgets[0];
    EXPECT_EQ(widget.kind, "app.ovellin.watcher");
    EXPECT_EQ(widget.displayName, "Ovellin");
    EXPECT_EQ(widget.description,
              "Your GitHub org at a glance: what needs you, what you wait on, and what is on fire.");
    const std::vector<std::string> four{"systemSmall", "systemMedium", "systemLarge", "systemExtraLarge"};
    std::vector<std::string> five = four;
    five.push_back("systemExtraLargePortrait");
    EXPECT_EQ(widget.supportedFamilies(26), four);
    EXPECT_EQ(widget.supportedFamilies(widgetHostVersion), five);
    ASSERT_EQ(widget.parameters.size(), 2u);
    EXPECT_EQ(widget.parameters[0].name, "watcher");
    EXPECT_EQ(widget.parameters[0].title, "Watcher");
    EXPECT_EQ(widget.parameters[0].defaultValue, "auto");
    EXPECT_EQ(widget.parameters[1].name, "secondary");
    EXPECT_EQ(widget.parameters[1].title, "Second watcher (extra large)");
    EXPECT_EQ(widget.parameters[1].defaultValue, "globalAttention");
    for (const WidgetParameter& parameter : widget.parameters) {
        ASSERT_EQ(parameter.options.size(), 11u);
        EXPECT_EQ(parameter.options.front().value, "auto");
        EXPECT_EQ(parameter.options.front().title, "Most urgent");
        EXPECT_EQ(parameter.options.back().value, "ciHealth");
    }
    // A second load is the same loaded library.
    EXPECT_EQ(&WidgetPlugin::load(kPluginFile)->bundle(), &bundle);
}

TEST(WidgetPlugin, RefusesWhatIsNoPlugin) {
    ovellin::testing::TemporaryDirectory dir;
    const auto text = dir.path() / "libNotAPlugin.so";
    std::ofstream(text) << "not a library";
    for (const auto& path : {dir.path() / "missing.so", text, std::filesystem::path(kHostProgram)}) {
        SCOPED_TRACE(path.string());
        EXPECT_THROW(WidgetPlugin::load(path), WidgetPluginError);
    }
}

TEST(WidgetConfigurations, ValuesTheParameterDoesNotOfferKeepTheDefault) {
    const WidgetDescription& widget = watcherWidget();
    struct Case {
        WidgetConfiguration given;
        WidgetConfiguration resolved;
    };
    const std::vector<Case> cases{
        {{}, {{"watcher", "auto"}, {"secondary", "globalAttention"}}},
        {{{"watcher", "ciHealth"}}, {{"watcher", "ciHealth"}, {"secondary", "globalAttention"}}},
        {{{"watcher", "Auto"}, {"secondary", "security"}}, {{"watcher", "auto"}, {"secondary", "security"}}},
        {{{"colour", "red"}}, {{"watcher", "auto"}, {"secondary", "globalAttention"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(widget.resolved(c.given), c.resolved);
}

TEST_F(WidgetHostFixture, PlacedWidgetsSurviveAndABadFileReadsAsNone) {
    const PlacedWidgetStore store(container);
    EXPECT_TRUE(store.load().empty());
    store.update([](std::vector<PlacedWidget>& widgets) {
        widgets.push_back({"a", "app.ovellin.watcher", "systemMedium", {{"watcher", "auto"}}, std::pair{10, 20}});
        widgets.push_back({"b", "app.ovellin.watcher", "systemExtraLarge", {}, std::nullopt});
        widgets.push_back({"c", "another.kind", "systemSmall", {}, std::nullopt});
    });
    const auto loaded = PlacedWidgetStore(container).load();
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[0].position, (std::pair{10, 20}));
    EXPECT_EQ(loaded[0].configuration.at("watcher"), "auto");
    EXPECT_EQ(store.currentFamilies("app.ovellin.watcher"),
              (std::vector<std::string>{"systemMedium", "systemExtraLarge"}));
    EXPECT_EQ(WidgetCenter(kHostProgram, container).currentFamilies(),
              (std::vector<std::string>{"systemMedium", "systemExtraLarge", "systemSmall"}));
}

TEST_F(WidgetHostFixture, AChangeNeverOverwritesPlacedWidgetsThatDoNotRead) {
    const PlacedWidgetStore store(container);
    const auto asideFiles = [&] {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(container))
            if (entry.path().filename().string().starts_with("placed-widgets.json.bad-")) found.push_back(entry.path());
        return found;
    };
    const auto add = [&](const char* id) {
        store.update([id](std::vector<PlacedWidget>& widgets) { widgets.push_back({id, "k", "systemSmall", {}, {}}); });
    };
    std::filesystem::create_directories(container);

    // An entry that does not read (a field of another type, one a newer host
    // wrote) is left out of the list but written back as it stands.
    const std::string odd = R"({"id": "a", "kind": "k", "family": 3})";
    std::ofstream(store.file()) << R"({"widgets": [)" << odd
                                << R"(, {"id": "b", "kind": "k", "family": "systemSmall", "configuration": {}}]})";
    ASSERT_EQ(store.load().size(), 1u);
    add("c");
    EXPECT_EQ(store.load().size(), 2u);
    EXPECT_NE(Files::readAll(store.file())->find(R"("family": 3)"), std::string::npos);
    EXPECT_TRUE(asideFiles().empty());

    // A file that does not read at all reads as none, and the next change
    // keeps it aside before it starts a new one.
    const struct {
        const char* name;
        std::string text;
    } bad[] = {{"not JSON", "{\"widgets\": [{\"id\""}, {"no list", R"({"widgets": {"id": "a"}})"}, {"empty", ""}};
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        for (const auto& aside : asideFiles()) std::filesystem::remove(aside);
        std::ofstream(store.file(), std::ios::trunc) << c.text;
        EXPECT_TRUE(store.load().empty());
        ::testing::internal::CaptureStderr();
        add("d");
        const std::string said = ::testing::internal::GetCapturedStderr();
        const auto aside = asideFiles();
        ASSERT_EQ(aside.size(), 1u);
        // On standard error once, whether or not the log goes there too.
        const std::string keptAs = "kept as " + aside[0].string();
        const auto at = said.find(keptAs);
        EXPECT_NE(at, std::string::npos) << said;
        EXPECT_EQ(said.find(keptAs, at + 1), std::string::npos) << said;
        EXPECT_EQ(Files::readAll(aside[0]), c.text);
        ASSERT_EQ(store.load().size(), 1u);
        EXPECT_EQ(store.load()[0].id, "d");
    }
}

// A file that is there but cannot be read may hold every widget: a change
// fails with the reason and leaves it as it is, and it reads again once the
// fault is gone. Only a file that was read and does not parse is kept aside.
TEST_F(WidgetHostFixture, PlacedWidgetsThatCannotBeReadAreLeftAsTheyAre) {
    const PlacedWidgetStore store(container);
    const auto add = [&] {
        store.update([](std::vector<PlacedWidget>& widgets) { widgets.push_back({"d", "k", "systemSmall", {}, {}}); });
    };
    const auto names = [&] {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(container))
            found.insert(entry.path().filename().string());
        return found;
    };
    struct Case {
        const char* name;
        std::function<std::shared_ptr<void>()> fault;  // holds the fault while alive
    };
    std::vector<Case> cases;
    // The sanitizers' runtime needs descriptors of its own to check the
    // virtual call that words the error, and reports a fault where none is
    // when none is left: the optimised build runs this case.
    if (!kSanitized) cases.push_back({"no file descriptor left", [] { return std::make_shared<DescriptorsUsedUp>(); }});
    // The superuser reads any file.
    if (::geteuid() != 0)
        cases.push_back({"no permission (a file left by another user)", [&]() -> std::shared_ptr<void> {
                             std::filesystem::permissions(store.file(), std::filesystem::perms::none);
                             return std::shared_ptr<void>(nullptr, [&](void*) {
                                 std::filesystem::permissions(store.file(), std::filesystem::perms::owner_read |
                                                                                std::filesystem::perms::owner_write);
                             });
                         }});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(container);
        store.update([](std::vector<PlacedWidget>& widgets) { widgets.push_back({"a", "k", "systemSmall", {}, {}}); });
        const auto before = Files::readAll(store.file());
        const auto files = names();
        std::optional<std::string> failure;
        {
            const auto fault = c.fault();
            try {
                add();
            } catch (const std::system_error& error) {
                failure = error.what();
            }
        }
        ASSERT_TRUE(failure) << "the change went through";
        EXPECT_NE(failure->find(store.file().string()), std::string::npos) << *failure;
        EXPECT_EQ(names(), files) << "nothing kept aside, nothing new";
        EXPECT_EQ(Files::readAll(store.file()), before);
        ASSERT_EQ(store.load().size(), 1u);
        EXPECT_EQ(store.load()[0].id, "a");
    }

    // Something that is no file at all in its place: the program says why it
    // places nothing, and leaves it there.
    std::filesystem::remove_all(container);
    std::filesystem::create_directories(store.file());
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", QString::fromStdString(dir.path().string()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    program.setProcessEnvironment(environment);
    program.start(QString::fromStdString(kHostProgram.string()),
                  {"--plugin", QString::fromStdString(kPluginFile.string()), "--add", "systemSmall"});
    ASSERT_TRUE(program.waitForFinished(60000)) << "the widget was placed and shown";
    const std::string errors = program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitCode(), 1) << errors;
    EXPECT_NE(errors.find("ovellin-widgets: the widget was not placed: cannot read " + store.file().string()),
              std::string::npos)
        << errors;
    EXPECT_TRUE(std::filesystem::is_directory(store.file()));
    EXPECT_EQ(names(), (std::set<std::string>{"placed-widgets.json", "placed-widgets.json.lock"}));
}

TEST_F(WidgetHostFixture, ReloadRequestsInOneTurnBecomeOneReloadAtTheTimelinesDate) {
    signIn({WatcherKind::myActions});
    WidgetHost host(watcherWidget(), PlacedWidgetStore(container));
    std::vector<std::shared_ptr<const WidgetEntry>> entries;
    host.onEntry = [&](const PlacedWidget&, std::shared_ptr<const WidgetEntry> entry) { entries.push_back(entry); };
    const PlacedWidget placed = host.place("systemMedium", {{"watcher", "myActions"}});
    for (int i = 0; i < 5; ++i) host.reloadAllTimelines();
    ASSERT_TRUE(runUntil([&] { return host.reloads() == 1; }));
    // Requests while it ran would have made a second one; none came.
    QCoreApplication::processEvents();
    EXPECT_EQ(host.reloads(), 1);
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_EQ(host.placed().size(), 1u);
    EXPECT_EQ(host.placed()[0].id, placed.id);
    ASSERT_TRUE(host.nextReload());
    EXPECT_NEAR(timeInterval(*host.nextReload(), entries[0]->date()), 900, 5);

    // A reload while the file cannot be read (here: something that is no
    // file in its place) keeps the widget on screen.
    std::vector<std::string> removed;
    host.onRemoved = [&](const std::string& id) { removed.push_back(id); };
    const std::filesystem::path aside = container / "placed-widgets.json.moved";
    std::filesystem::rename(PlacedWidgetStore(container).file(), aside);
    std::filesystem::create_directories(PlacedWidgetStore(container).file());
    host.reloadAllTimelines();
    ASSERT_TRUE(runUntil([&] { return host.reloads() == 2; }));
    EXPECT_TRUE(removed.empty());
    ASSERT_EQ(host.placed().size(), 1u);
    EXPECT_TRUE(host.nextReload());
    std::filesystem::remove(PlacedWidgetStore(container).file());
    std::filesystem::rename(aside, PlacedWidgetStore(container).file());

    // Removing the last widget reports it gone and stops the timer.
    host.remove(placed.id);
    ASSERT_TRUE(runUntil([&] { return host.reloads() == 3; }));
    EXPECT_EQ(removed, std::vector<std::string>{placed.id});
    EXPECT_FALSE(host.nextReload());
}

TEST_F(WidgetHostFixture, AButtonsIntentRunsOffTheMainThreadHoldingTheStoresLockThenReloads) {
    signIn({WatcherKind::myActions, WatcherKind::myWaiting});
    WidgetHost host(watcherWidget(), PlacedWidgetStore(container));
    std::shared_ptr<const WidgetEntry> latest;
    host.onEntry = [&](const PlacedWidget&, std::shared_ptr<const WidgetEntry> entry) { latest = entry; };
    host.place("systemLarge", {{"watcher", "myActions"}});
    ASSERT_TRUE(runUntil([&] { return host.reloads() == 1; }));
    ASSERT_TRUE(latest);

    std::optional<bool> offMainThread;
    QThread* const mainThread = QThread::currentThread();
    const WidgetDrawing drawing{"systemLarge", view::sharedQtTextMeasurer(), [&](std::function<void()> work) {
                                    host.runIntent([&offMainThread, mainThread, work] {
                                        offMainThread = QThread::currentThread() != mainThread;
                                        work();
                                    });
                                }};
    view::ViewTree tree(framedWidget(*latest, drawing), view::sharedQtTextMeasurer());
    const view::Size size = widgetFamilySize("systemLarge");
    tree.layout({size.width + 2 * widgetMargin, size.height + 2 * widgetMargin});
    const view::Node* next = tree.root()->findImage("arrow.left.arrow.right.circle.fill");
    ASSERT_TRUE(next);
    ASSERT_TRUE(tree.click({next->frame.midX(), next->frame.midY()}));
    // The intent stores the next watcher and asks for a reload, which comes.
    ASSERT_TRUE(runUntil([&] { return host.reloads() == 2; }));
    EXPECT_EQ(offMainThread, true);
    const auto choices = SharedStore(container).widgetChoices();
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices.begin()->first, "systemLarge|0|myActions");
    EXPECT_EQ(choices.begin()->second, WatcherKind::myWaiting);
}

TEST_F(WidgetHostFixture, AWidgetWindowReadsAsAFrameNamedAfterItsCard) {
    signIn({WatcherKind::myActions, WatcherKind::ciHealth});
    WidgetHost host(watcherWidget(), PlacedWidgetStore(container));
    std::map<std::string, std::shared_ptr<const WidgetEntry>> latest;
    host.onEntry = [&](const PlacedWidget& placed, std::shared_ptr<const WidgetEntry> entry) {
        latest[placed.configuration.at("watcher")] = entry;
    };
    const PlacedWidget first = host.place("systemSmall", {{"watcher", "myActions"}});
    const PlacedWidget second = host.place("systemSmall", {{"watcher", "ciHealth"}});
    ASSERT_TRUE(runUntil([&] { return latest.size() == 2; }));
    for (const auto& [placed, kind] :
         {std::pair{first, WatcherKind::myActions}, std::pair{second, WatcherKind::ciHealth}}) {
        WidgetWindow window(host, placed, [](const std::optional<URL>&) {});
        window.setEntry(latest.at(placed.configuration.at("watcher")), placed);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&window);
        ASSERT_TRUE(iface);
        // A frame, told apart from the dashboard, the panel and the other widgets.
        EXPECT_EQ(iface->role(), QAccessible::Window);
        EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), "Ovellin widget: " + WatcherKinds::title(kind));
    }
}

TEST_F(WidgetHostFixture, AWidgetWindowIsWorkedWithTheKeyboard) {
    signIn({WatcherKind::myActions, WatcherKind::myWaiting});
    WidgetHost host(watcherWidget(), PlacedWidgetStore(container));
    std::shared_ptr<const WidgetEntry> latest;
    host.onEntry = [&](const PlacedWidget&, std::shared_ptr<const WidgetEntry> entry) { latest = entry; };
    const PlacedWidget placed = host.place("systemLarge", {{"watcher", "myActions"}});
    ASSERT_TRUE(runUntil([&] { return host.reloads() == 1; }));
    ASSERT_TRUE(latest);
    WidgetWindow window(host, placed, [](const std::optional<URL>&) {});
    window.setEntry(latest, placed);
    ovellin::testing::ViewDriver driver(window);
    // The focus starts on the first element that acts, and Tab reaches each of them.
    std::vector<std::string> chain;
    for (const view::AccessibilityElement& e : window.allAccessibilityElements())
        if (e.focusable()) chain.push_back(e.label);
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(driver.focused(), chain.front());
    std::vector<std::string> walk = driver.tabWalk();
    std::rotate(walk.begin(), walk.end() - 1, walk.end());
    EXPECT_EQ(walk, chain);
    // Return on the button to the next watcher runs its intent, which reloads.
    for (std::size_t i = 0; i < chain.size() && driver.focused() != "Show the next watcher"; ++i)
        driver.press(QKeySequence(Qt::Key_Tab));
    ASSERT_EQ(driver.focused(), "Show the next watcher");
    driver.press(QKeySequence(Qt::Key_Return));
    EXPECT_TRUE(runUntil([&] { return host.reloads() == 2; }));

    // The Menu key and Shift+F10 open the widget's menu below the focused
    // element, its first entry chosen at once (a screen reader reads it).
    const auto focusedFrame = driver.element(ovellin::testing::Find::text("Show the next watcher"))->frame;
    struct Opened {
        QStringList entries;
        QString chosen;
        int top = 0;
    };
    const auto menuOpenedBy = [&](const std::function<void()>& keys) {
        Opened opened;
        QTimer closer;  // reads and closes the menu once it shows (from inside its loop, should it have one)
        QObject::connect(&closer, &QTimer::timeout, [&opened, &closer] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            for (QAction* action : menu->actions()) opened.entries.push_back(action->text());
            if (menu->activeAction()) opened.chosen = menu->activeAction()->text();
            opened.top = menu->geometry().top();
            menu->close();
            closer.stop();
        });
        closer.start(0);
        keys();
        driver.settle();
        // The offscreen platform gives the menu the activation and leaves
        // none once it closes (an X11 menu never takes it): back to the widget.
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        return opened;
    };
    const Opened byMenuKey = menuOpenedBy([&] {
        // What the X11 platform sends for the Menu key: at the pointer.
        QWidget* focus = QApplication::focusWidget();
        const QPoint at = focus->mapFromGlobal(QPoint(0, 0));
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, at, QPoint(0, 0));
        QApplication::sendEvent(focus, &menuKey);
    });
    const Opened byShiftF10 = menuOpenedBy([&] { driver.press(QKeySequence(Qt::SHIFT | Qt::Key_F10)); });
    for (const auto& [keys, opened] : {std::pair{"Menu key", byMenuKey}, std::pair{"Shift+F10", byShiftF10}}) {
        SCOPED_TRACE(keys);
        EXPECT_TRUE(opened.entries.contains("Remove Widget")) << opened.entries.join(", ").toStdString();
        ASSERT_FALSE(opened.entries.isEmpty());
        EXPECT_EQ(opened.chosen.toStdString(), opened.entries.front().toStdString());
        EXPECT_GE(opened.top, window.mapToGlobal(QPoint(0, 0)).y() + static_cast<int>(focusedFrame.maxY()));
    }
    EXPECT_EQ(byShiftF10.entries, byMenuKey.entries);
    // A right click opens it where the pointer is, nothing chosen.
    const QPoint pointer = window.mapToGlobal(QPoint(30, 30));
    const Opened byMouse = menuOpenedBy([&] {
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(30, 30), pointer);
        QApplication::sendEvent(&window, &click);
    });
    EXPECT_EQ(byMouse.entries, byMenuKey.entries);
    EXPECT_TRUE(byMouse.chosen.isEmpty());
    EXPECT_EQ(byMouse.top, pointer.y());
}

// The _NET_WM_STATE atoms of `window` on this process's X display.
std::set<std::string> windowStates(const QWidget& window) {
    QProcess run;
    run.start("xprop", {"-id", QString::number(window.winId()), "_NET_WM_STATE"});
    run.waitForFinished(30000);
    const std::string text = run.readAllStandardOutput().toStdString();
    std::set<std::string> states;
    for (std::size_t at = text.find("_NET_WM_STATE_"); at != std::string::npos;
         at = text.find("_NET_WM_STATE_", at + 1))
        states.insert(text.substr(at, text.find_first_of(", \n", at) - at));
    return states;
}

// Widgets brought forward for a keyboard user, under a window manager and
// on the accessibility bridge: the first takes the activation and the
// focus on its first element, which is heard; Tab past its last element
// goes on to the next widget's first (past one with nothing to act on),
// Shift+Tab back to the previous one's last; Shift+F10 opens the menu with its first entry heard; Escape sends
// both back below the others and the activation to the window that had it.
TEST_F(WidgetHostFixture, TheKeyboardGoesRoundTheWidgetsBroughtForward) {
    if (const auto elsewhere = ovellin::testing::runOnTheAccessibilityBridge()) {
        if (!elsewhere->empty()) GTEST_SKIP() << *elsewhere;
        return;
    }
    signIn({WatcherKind::myActions, WatcherKind::myWaiting});
    WidgetHost host(watcherWidget(), PlacedWidgetStore(container));
    std::map<std::string, std::shared_ptr<const WidgetEntry>> entries;
    host.onEntry = [&](const PlacedWidget& placed, std::shared_ptr<const WidgetEntry> entry) {
        entries[placed.id] = entry;
    };
    const PlacedWidget first = host.place("systemMedium", {{"watcher", "myActions"}});
    const PlacedWidget second = host.place("systemSmall", {{"watcher", "myWaiting"}});
    ASSERT_TRUE(runUntil([&] { return entries.size() == 2; }));
    WidgetWindow one(host, first, [](const std::optional<URL>&) {});
    WidgetWindow two(host, second, [](const std::optional<URL>&) {});
    one.setEntry(entries[first.id], first);
    two.setEntry(entries[second.id], second);
    // Between them a widget with nothing to act on yet (its entry still to come).
    WidgetWindow blank(host, second, [](const std::optional<URL>&) {});
    one.move(600, 20);
    blank.move(400, 20);
    two.move(600, 250);
    WidgetWindowRound round([&] { return std::vector<WidgetWindow*>{&one, &blank, &two}; });
    for (WidgetWindow* w : {&one, &blank, &two}) {
        w->setRound(&round);
        w->show();
    }
    QWidget other;
    other.setWindowTitle("Editor");
    other.resize(300, 200);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    const auto below = [](const QWidget& w) { return windowStates(w).count("_NET_WM_STATE_BELOW") == 1; };
    ASSERT_TRUE(runUntil([&] { return below(one) && below(two); }));

    // The focused element's name in `window`, and what was heard last.
    const auto focusedIn = [](WidgetWindow& window) {
        const auto elements = window.allAccessibilityElements();
        const auto keys = view::ViewHost::accessibilityKeys(elements);
        for (std::size_t i = 0; i < elements.size(); ++i)
            if (keys[i] == window.focusedKey()) return elements[i].label;
        return std::string();
    };
    ovellin::testing::AccessibleEvents heard;
    const auto heardLast = [&](const std::string& name) {
        runUntil([&] { return !heard.focusNames().empty() && heard.focusNames().back() == name; });
        return heard.focusNames().empty() ? std::string("nothing") : heard.focusNames().back();
    };
    const auto firstElement = [](WidgetWindow& window) {
        for (const view::AccessibilityElement& e : window.allAccessibilityElements())
            if (e.focusable()) return e.label;
        return std::string();
    };

    round.bringForward();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&one)) << "the window manager did not activate the first widget";
    EXPECT_TRUE(runUntil([&] { return !below(one) && !below(two); })) << "both stand above the others";
    EXPECT_EQ(focusedIn(one), firstElement(one));
    EXPECT_EQ(heardLast(firstElement(one)), firstElement(one));

    // Tab to the end of the first widget, then on through the blank one to the third.
    for (int i = 0; i < 20 && !one.focusAtEnd(true); ++i) QTest::keyClick(&one, Qt::Key_Tab);
    ASSERT_TRUE(one.focusAtEnd(true));
    QTest::keyClick(&one, Qt::Key_Tab);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&blank)) << "Tab did not go on to the next widget";
    QTest::keyClick(&blank, Qt::Key_Tab);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&two)) << "Tab did not go on past a widget with nothing to act on";
    EXPECT_EQ(focusedIn(two), firstElement(two));
    EXPECT_EQ(heardLast(firstElement(two)), firstElement(two));
    EXPECT_TRUE(round.isForward()) << "passing between widgets keeps them forward";
    QTest::keyClick(&two, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&blank));
    QTest::keyClick(&blank, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&one));
    EXPECT_TRUE(one.focusAtEnd(true));

    // The menu from the keyboard: its first entry heard at once.
    QTest::keyClick(&one, Qt::Key_F10, Qt::ShiftModifier);
    QMenu* menu = nullptr;
    ASSERT_TRUE(runUntil([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }));
    ASSERT_FALSE(menu->actions().isEmpty());
    const std::string entry = menu->actions().front()->text().toStdString();
    EXPECT_EQ(heardLast(entry), entry);
    QTest::keyClick(menu, Qt::Key_Escape);
    ASSERT_TRUE(runUntil([] { return !QApplication::activePopupWidget(); }));
    EXPECT_TRUE(round.isForward()) << "the menu keeps the widgets forward";

    QTest::keyClick(&one, Qt::Key_Escape);
    EXPECT_TRUE(runUntil([&] { return below(one) && below(two); }));
    EXPECT_TRUE(QTest::qWaitForWindowActive(&other)) << "the activation goes back";
    EXPECT_FALSE(round.isForward());
}

// The host program, started as the desktop starts it, on the session bus
// of the test run (a private one under dbus-run-session).
class RunningHost {
public:
    explicit RunningHost(const std::filesystem::path& dataHome) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", QString::fromStdString(dataHome.string()));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            while (process.canReadLine()) lines.push_back(process.readLine().trimmed().toStdString());
        });
        process.start(QString::fromStdString(kHostProgram.string()),
                      {"--plugin", QString::fromStdString(kPluginFile.string()), "--trace-reloads"});
    }
    ~RunningHost() {
        process.terminate();
        process.waitForFinished(10000);
    }
    QProcess process;
    std::vector<std::string> lines;
};

TEST_F(WidgetHostFixture, ARequestFromTheApplicationReachesTheRunningHost) {
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    signIn({WatcherKind::myActions});
    PlacedWidgetStore(container).update([](std::vector<PlacedWidget>& widgets) {
        widgets.push_back({"w1", "app.ovellin.watcher", "systemMedium", {}, std::nullopt});
    });
    RunningHost running(dir.path());
    // Its first reload comes once it owns its name on the bus.
    ASSERT_TRUE(runUntil([&] { return !running.lines.empty(); })) << "the host did not start";
    EXPECT_EQ(running.lines.front(), "reloaded 1");

    WidgetCenter center(kHostProgram, container);
    std::optional<bool> answered;
    center.reloadAllTimelines([&](bool delivered) { answered = delivered; });
    // The answer and the host's line travel apart; both come.
    ASSERT_TRUE(runUntil([&] { return running.lines.size() >= 2 && answered.has_value(); }))
        << "the request did not reach the host";
    EXPECT_EQ(running.lines[1], "reloaded 1");
    EXPECT_EQ(answered, true);
    // The request to bring the widgets forward for the keyboard is taken too.
    std::optional<bool> shown;
    center.showWidgets([&](bool delivered) { shown = delivered; });
    ASSERT_TRUE(runUntil([&] { return shown.has_value(); }));
    EXPECT_EQ(shown, true);
    // A second host hands its request to the first and ends.
    QProcess second;
    second.setProcessEnvironment(running.process.processEnvironment());
    second.start(QString::fromStdString(kHostProgram.string()),
                 {"--plugin", QString::fromStdString(kPluginFile.string())});
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(runUntil([&] { return running.lines.size() >= 3; }));
    EXPECT_EQ(running.process.state(), QProcess::Running);
}

// Qt's raster engine waits on the GUI thread for parts of its work that it
// hands to Qt's thread pool; a pool thread that cannot be made when it is
// needed hangs the host. So the running host has made every one of them
// at start, before it drew anything, and keeps them.
TEST_F(WidgetHostFixture, TheRunningHostHasMadeQtsPoolThreadsAtStart) {
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    signIn({WatcherKind::myActions});
    PlacedWidgetStore(container).update([](std::vector<PlacedWidget>& widgets) {
        widgets.push_back({"w1", "app.ovellin.watcher", "systemMedium", {}, std::nullopt});
    });
    RunningHost running(dir.path());
    ASSERT_TRUE(runUntil([&] { return !running.lines.empty(); })) << "the host did not start";
    ASSERT_EQ(running.process.state(), QProcess::Running);
    int pooled = 0;
    const auto tasks = std::filesystem::path("/proc") / std::to_string(running.process.processId()) / "task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name == "Thread (pooled)") ++pooled;  // Qt's global pool (the host's own is named)
    }
    EXPECT_EQ(pooled, QThread::idealThreadCount());
}

// Under each window manager of the common desktops.
class WidgetsUnderAWindowManager : public WidgetHostFixture,
                                   public ::testing::WithParamInterface<ovellin::testing::WindowManager> {};

TEST_P(WidgetsUnderAWindowManager, TheyStayOnTheDesktopWhereTheyFit) {
    ovellin::testing::XSession x(GetParam());
    if (const auto why = x.start()) GTEST_SKIP() << *why;
    const auto run = [&](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(x.environment());
        process.start(program, arguments);
        process.waitForFinished(30000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed().toStdString();
    };
    const auto property = [&](const std::string& window, const char* name) {
        return run("xprop", {"-display", x.display(), "-id", QString::fromStdString(window), name});
    };
    // The desktop's window, which a desktop program draws the icons in.
    ovellin::testing::DesktopProgram desktopProgram("xfdesktop");
    if (const auto why = desktopProgram.start(x)) GTEST_SKIP() << *why;
    std::string desktop;
    ASSERT_TRUE(runUntil([&] {
        for (const std::string& client : x.clients())
            if (property(client, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DESKTOP") != std::string::npos)
                desktop = client;
        return !desktop.empty();
    })) << "xfdesktop showed no window";
    // Where the manager stacks `window`, from the bottom up; -1: nowhere.
    const auto stackingPlace = [&](const std::string& window) {
        const std::string line = run("xprop", {"-display", x.display(), "-root", "_NET_CLIENT_LIST_STACKING"});
        int place = 0;
        for (std::size_t at = line.find("0x"); at != std::string::npos; at = line.find("0x", at + 1), ++place)
            if (line.substr(at, line.find_first_of(", \n", at) - at) == window) return place;
        return -1;
    };
    signIn({WatcherKind::myActions});
    // One widget the user moved, and two of different heights the host places.
    PlacedWidgetStore(container).update([](std::vector<PlacedWidget>& widgets) {
        widgets.push_back({"w1", "app.ovellin.watcher", "systemSmall", {}, std::pair{100, 100}});
        widgets.push_back({"w2", "app.ovellin.watcher", "systemLarge", {}, std::nullopt});
        widgets.push_back({"w3", "app.ovellin.watcher", "systemMedium", {}, std::nullopt});
    });
    QProcess host;
    QProcessEnvironment environment = x.environment();
    environment.insert("XDG_DATA_HOME", QString::fromStdString(dir.path().string()));
    // Off the test run's session bus, where another test's host may run.
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    host.setProcessEnvironment(environment);
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.start(QString::fromStdString(kHostProgram.string()),
               {"--plugin", QString::fromStdString(kPluginFile.string())});

    const auto widgetWindows = [&] {
        std::vector<std::string> widgets = x.clients();
        std::erase(widgets, desktop);
        return widgets;
    };
    ASSERT_TRUE(runUntil([&] { return widgetWindows().size() == 3 || host.state() == QProcess::NotRunning; }))
        << "the widgets' windows were never managed";
    const std::vector<std::string> windows = widgetWindows();
    ASSERT_EQ(windows.size(), 3u);
    // Under the other windows, out of the task bar and the pager, and on
    // every workspace (which openbox shows by the desktop, not by a state).
    const std::set<std::string> wanted{"_NET_WM_STATE_BELOW", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"};
    for (const std::string& window : windows) {
        SCOPED_TRACE(window);
        ovellin::testing::XSession::WindowStates states;
        runUntil([&] {
            states = x.states(window);
            return std::includes(states.states.begin(), states.states.end(), wanted.begin(), wanted.end()) &&
                   states.onEveryWorkspace();
        });
        for (const std::string& state : wanted) EXPECT_TRUE(states.states.count(state)) << state;
        EXPECT_TRUE(states.onEveryWorkspace());
        EXPECT_FALSE(states.states.count("_NET_WM_STATE_DEMANDS_ATTENTION"));
        // A transient stays above its leader's windows, whatever it asks
        // for: a widget is transient for the desktop's window only.
        const auto leader = [&] {
            const std::string line = property(window, "WM_TRANSIENT_FOR");
            const auto at = line.find("window id # ");
            return at == std::string::npos ? std::string("none") : line.substr(at + 12);
        };
        EXPECT_TRUE(runUntil([&] { return leader() == desktop; })) << "transient for " << leader();
    }
    // All on the screen, none over another.
    std::vector<QRect> frames;
    for (const std::string& window : windows) frames.push_back(x.geometry(window));
    for (std::size_t a = 0; a < frames.size(); ++a) {
        EXPECT_TRUE(x.screen().contains(frames[a])) << windows[a];
        for (std::size_t b = a + 1; b < frames.size(); ++b)
            EXPECT_FALSE(frames[a].intersects(frames[b])) << windows[a] << " and " << windows[b];
    }
    EXPECT_TRUE(std::count(frames.begin(), frames.end(), QRect(100, 100, 170, 170))) << "the moved one stays";

    // Switching from a workspace with an active window to an empty one: the
    // manager gives the focus to none of the widgets, which nobody asked for.
    if (!QStandardPaths::findExecutable("xdotool").isEmpty() && !QStandardPaths::findExecutable("xmessage").isEmpty()) {
        const auto active = [&] {
            const std::string line = run("xprop", {"-display", x.display(), "-root", "_NET_ACTIVE_WINDOW"});
            const auto at = line.find("0x");
            return at == std::string::npos ? std::string("none") : line.substr(at, line.find_first_of(", \n", at) - at);
        };
        QProcess editor;
        editor.setProcessEnvironment(x.environment());
        editor.start("xmessage", {"-geometry", "+400+400", "an ordinary window"});
        std::string shown;
        ASSERT_TRUE(runUntil([&] {
            const std::vector<std::string> now = x.clients();
            for (const std::string& client : now)
                if (client != desktop && std::find(windows.begin(), windows.end(), client) == windows.end())
                    shown = client;
            return !shown.empty();
        }));
        const auto activate = [&] {
            run("xdotool", {"windowactivate", QString::number(std::stoul(shown, nullptr, 16))});
            return runUntil([&] { return active() == shown; });
        };
        ASSERT_TRUE(activate()) << active();
        // Above the desktop's window, under the ordinary one, transient or not.
        for (const std::string& window : windows) {
            EXPECT_TRUE(runUntil([&] { return stackingPlace(desktop) < stackingPlace(window); }))
                << window << " under the desktop's window";
            EXPECT_LT(stackingPlace(window), stackingPlace(shown)) << window << " over the ordinary window";
        }

        // "Show desktop" hides the ordinary window and leaves the widgets,
        // where the manager lets a window other than the desktop's stay.
        // openbox hides every window but the desktop's, the docks and the
        // splash screens, and a widget of either of those types would no
        // longer stand under the other windows.
        if (x.windowManager() != ovellin::testing::WindowManager::openbox &&
            !QStandardPaths::findExecutable("wmctrl").isEmpty()) {
            const auto viewable = [&](const std::string& window) {
                const std::string info = run("xwininfo",
                                             {"-display", x.display(), "-id", QString::fromStdString(window)});
                return info.find("IsViewable") != std::string::npos &&
                       !x.states(window).states.count("_NET_WM_STATE_HIDDEN");
            };
            run("wmctrl", {"-k", "on"});
            ASSERT_TRUE(runUntil([&] { return !viewable(shown); })) << "the desktop was not shown";
            for (const std::string& window : windows) EXPECT_TRUE(viewable(window)) << window << " hidden";
            run("wmctrl", {"-k", "off"});
            ASSERT_TRUE(runUntil([&] { return viewable(shown); })) << "the ordinary window did not come back";
            ASSERT_TRUE(activate()) << active();
        }

        run("xdotool", {"set_desktop", "1"});
        EXPECT_TRUE(runUntil([&] { return active() != shown; })) << "still on the first workspace";
        const std::string now = active();
        EXPECT_EQ(std::count(windows.begin(), windows.end(), now), 0) << "a widget took the focus: " << now;
        editor.kill();
        editor.waitForFinished(30000);
    }
    host.terminate();
    EXPECT_TRUE(host.waitForFinished(30000));
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, WidgetsUnderAWindowManager,
                         ::testing::Values(ovellin::testing::WindowManager::openbox,
                                           ovellin::testing::WindowManager::xfwm4,
                                           ovellin::testing::WindowManager::metacity,
                                           ovellin::testing::WindowManager::mutter),
                         [](const ::testing::TestParamInfo<ovellin::testing::WindowManager>& manager) {
                             return std::string(ovellin::testing::windowManagerName(manager.param));
                         });

TEST_F(WidgetHostFixture, TheProgramRendersEveryFamily) {
    const auto artifacts = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "artifacts" /
                           "widget-host";
    std::filesystem::create_directories(artifacts);
    signIn({WatcherKind::myActions, WatcherKind::globalAttention});
    for (const std::string& family : watcherWidget().supportedFamilies(widgetHostVersion)) {
        for (const char* mode : {"--placeholder", ""}) {
            const std::string name = family + (*mode ? "-placeholder" : "-timeline") + ".png";
            SCOPED_TRACE(name);
            const auto out = artifacts / name;
            std::filesystem::remove(out);
            QProcess render;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("XDG_DATA_HOME", QString::fromStdString(dir.path().string()));
            render.setProcessEnvironment(environment);
            QStringList arguments{"--plugin", QString::fromStdString(kPluginFile.string()),
                                  "--render", QString::fromStdString(family),
                                  "--out",    QString::fromStdString(out.string())};
            if (*mode) arguments << mode;
            render.start(QString::fromStdString(kHostProgram.string()), arguments);
            ASSERT_TRUE(render.waitForFinished(60000));
            ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
            const QImage image(QString::fromStdString(out.string()));
            ASSERT_FALSE(image.isNull());
            const view::Size size = widgetFamilySize(family);
            EXPECT_EQ(image.width(), static_cast<int>((size.width + 2 * widgetMargin) * 2));
            EXPECT_EQ(image.height(), static_cast<int>((size.height + 2 * widgetMargin) * 2));
        }
    }
    // A family or parameter the widget does not have is refused.
    for (const QStringList& wrong :
         {QStringList{"--render", "systemHuge", "--out", "x.png"},
          QStringList{"--render", "systemSmall", "--config", "watcher=nobody", "--out", "x.png"}}) {
        QProcess render;
        render.start(QString::fromStdString(kHostProgram.string()),
                     QStringList{"--plugin", QString::fromStdString(kPluginFile.string())} + wrong);
        ASSERT_TRUE(render.waitForFinished(60000));
        EXPECT_EQ(render.exitCode(), 2);
    }
}

TEST_F(WidgetHostFixture, TheProgramReadsItsOwnOptionsBeforeItLooksForAScreen) {
    const std::filesystem::path copy = dir.path() / "copied-plugin.so";
    std::filesystem::copy_file(kPluginFile, copy);
    const std::string plugin = kPluginFile.string();
    const struct {
        const char* name;
        QStringList arguments;
        bool display;  // whether the run may reach a screen
        int exitCode;
        const char* says;  // on standard error; nothing: empty
    } cases[] = {
        {"--plugin is not Qt's -plugin",
         {"--plugin", plugin.c_str(), "--render", "systemSmall", "--out", "small.png"},
         true,
         0,
         nullptr},
        {"a relative --plugin is found from the working directory",
         {"--plugin", "copied-plugin.so", "--help"},
         true,
         0,
         nullptr},
        {"--add with an unknown family, no display",
         {"--plugin", plugin.c_str(), "--add", "systemHuge"},
         false,
         2,
         "the widget has no family systemHuge"},
        {"--add with an unknown choice, no display",
         {"--plugin", plugin.c_str(), "--add", "systemSmall", "--config", "watcher=nobody"},
         false,
         2,
         "offers no value nobody"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", QString::fromStdString(dir.path().string()));
        if (!c.display)
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(name);
        run.setProcessEnvironment(environment);
        run.setWorkingDirectory(QString::fromStdString(dir.path().string()));
        run.start(QString::fromStdString(kHostProgram.string()), c.arguments);
        ASSERT_TRUE(run.waitForFinished(60000));
        const std::string errors = run.readAllStandardError().toStdString();
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << errors;
        EXPECT_EQ(run.exitCode(), c.exitCode) << errors;
        EXPECT_EQ(errors.find("No such plugin"), std::string::npos) << errors;
        if (c.says) {
            EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
        }
    }
}

// The help speaks of this host only: it has no gallery of widgets.
TEST_F(WidgetHostFixture, TheHelpDescribesEveryOptionOfThisHost) {
    QProcess run;
    run.start(QString::fromStdString(kHostProgram.string()),
              {"--plugin", QString::fromStdString(kPluginFile.string()), "--help"});
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitCode(), 0);
    const std::string help = run.readAllStandardOutput().toStdString();
    for (const char* option : {"--add", "--render", "--out", "--preview", "--placeholder", "--config", "--plugin"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    EXPECT_EQ(help.find("gallery"), std::string::npos) << help;
}

// A choice read from the placed widgets' file is logged once, whatever it
// holds: controls a terminal or a text view would act on reach the log escaped.
TEST_F(WidgetHostFixture, APlacedChoiceTheWidgetDoesNotOfferIsLoggedOnceAndEscaped) {
    const auto logFile = dir.path() / "widgets.log";
    const ScopedVariable logTo("OVELLIN_LOG_FILE", logFile.string());
    signIn({WatcherKind::myActions});
    // ESC, the C1 control CSI (U+009B) and RIGHT-TO-LEFT OVERRIDE (U+202E).
    const std::string chosen = "nobody\x1B[2J\u009B31m\u202Eyddub";
    PlacedWidgetStore(container).update([&](std::vector<PlacedWidget>& widgets) {
        widgets.push_back({"w1", "app.ovellin.watcher", "systemMedium", {{"watcher", chosen}}, std::nullopt});
    });
    WidgetHost host(watcherWidget(), PlacedWidgetStore(container));
    host.reloadAllTimelines();
    ASSERT_TRUE(runUntil([&] { return host.reloads() == 1; }));
    host.reloadAllTimelines();
    ASSERT_TRUE(runUntil([&] { return host.reloads() == 2; }));
    const std::string log = Files::readAll(logFile).value_or("");
    const std::string said = R"(w1 chose watcher=nobody\x1B[2J\u009B31m\u202Eyddub, which the widget does not offer; )"
                             R"(it shows watcher=auto.)";
    const auto at = log.find(said);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(said, at + 1), std::string::npos) << "once, not at every reload";
    for (const std::string raw : {"\x1B", "\u009B", "\u202E"})
        EXPECT_EQ(log.find(raw), std::string::npos) << "a control reached the log: " << log;
}

TEST(WidgetWindow, ANewWidgetStandsWhereItFitsBesideTheOthers) {
    const QRect screen(0, 24, 1366, 744);  // a top bar of 24
    const QSize medium(364, 170), large(364, 382), extraLarge(716, 382), small(170, 170);
    const struct {
        const char* name;
        QSize size;
        QRect area;
        std::vector<QRect> taken;
        QPoint expected;
    } cases[] = {
        {"the first: at the top right", medium, screen, {}, QPoint(986, 40)},
        {"the next under it", large, screen, {QRect(986, 40, 364, 170)}, QPoint(986, 226)},
        {"one too tall for what is left: the next column",
         extraLarge,
         screen,
         {QRect(986, 40, 364, 170), QRect(986, 226, 364, 382)},
         QPoint(254, 40)},
        {"a gap between two fits a small one",
         small,
         screen,
         {QRect(986, 40, 364, 170), QRect(986, 412, 364, 170)},
         QPoint(1180, 226)},
        {"beside one the user moved to the top right", medium, screen, {QRect(1000, 30, 364, 382)}, QPoint(986, 428)},
        {"taller than the screen: at the top right", QSize(364, 900), screen, {}, QPoint(986, 40)},
        // Where nothing is free: where it covers the least of the others.
        {"nowhere free on 1024 × 600 with panels of 28 and 40: the bottom left, over parts of two",
         extraLarge,
         QRect(0, 28, 1024, 532),
         {QRect(838, 44, 170, 170), QRect(644, 230, 364, 170), QRect(264, 44, 364, 382)},
         QPoint(16, 162)},
        {"nowhere free beside one at the top right: down and to the left of it",
         extraLarge,
         QRect(0, 0, 1000, 600),
         {QRect(620, 16, 364, 382)},
         QPoint(16, 202)},
        {"one over the whole area: at the top right",
         extraLarge,
         QRect(0, 0, 800, 400),
         {QRect(0, 0, 800, 400)},
         QPoint(68, 16)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint at = WidgetWindow::firstPlace(c.size, c.area, c.taken);
        EXPECT_EQ(at, c.expected);
    }
}

// Where nothing is free, the place a new widget takes covers the least of
// the others of every place in the area (then keeps the most of their gaps
// free), and of places that cover as much it is the one furthest right,
// then highest: checked against every place of a small, crowded area.
TEST(WidgetWindow, WhereNothingIsFreeANewWidgetCoversTheLeastOfAnyPlace) {
    constexpr int gap = 16;
    const QRect area(0, 20, 260, 180);
    const QSize size(90, 60);
    unsigned seed = 7;
    const auto next = [&seed](int below) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<unsigned>(below));
    };
    const auto covered = [](const QRect& candidate, const std::vector<QRect>& taken, int margin) {
        long long sum = 0;
        for (const QRect& rect : taken) {
            const QRect overlap = rect.adjusted(-margin, -margin, margin, margin).intersected(candidate);
            if (!overlap.isEmpty()) sum += static_cast<long long>(overlap.width()) * overlap.height();
        }
        return sum;
    };
    int crowded = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::vector<QRect> taken;
        const int count = 4 + next(6);
        for (int i = 0; i < count; ++i)
            taken.emplace_back(next(area.width()) - 40, area.top() + next(area.height()) - 30, 30 + next(90),
                               20 + next(70));
        // Only areas with no free place at all test the fallback.
        bool free = false;
        for (int x = area.left(); x + size.width() <= area.left() + area.width() && !free; ++x)
            for (int y = area.top(); y + size.height() <= area.top() + area.height() && !free; ++y)
                free = covered(QRect(QPoint(x, y), size), taken, gap - 1) == 0;
        if (free) continue;
        ++crowded;
        std::optional<QPoint> best;
        std::pair<long long, long long> least;
        for (int x = area.left() + area.width() - gap - size.width(); x >= area.left() + gap; --x) {
            for (int y = area.top() + gap; y + size.height() <= area.top() + area.height() - gap; ++y) {
                const QRect candidate(QPoint(x, y), size);
                const std::pair now{covered(candidate, taken, 0), covered(candidate, taken, gap)};
                if (!best || now < least) {
                    best = QPoint(x, y);
                    least = now;
                }
            }
        }
        EXPECT_EQ(WidgetWindow::firstPlace(size, area, taken), best);
    }
    EXPECT_GE(crowded, 10) << "too few crowded areas to tell";
}

}  // namespace widget_host_tests
}  // namespace ovellin::widgethost
