// The accessibility events Qt sends a screen reader, as a test sees them.
// Qt sends none unless the platform's AT-SPI bridge is on, which Qt's
// offscreen platform has not: runOnTheAccessibilityBridge() runs the
// calling test case again in a child process on a private X server (with
// openbox) whose bridge is on, on the test's session bus, as under Orca;
// in that child AccessibleEvents records what Qt sends the bridge while it
// lives, and what a screen reader hears of it.
#pragma once
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/QtEvents.h"
#include "tests/support/XSession.h"

namespace ovellin::testing {

// In the child: nothing, and the case goes on once the bridge is on. In
// the test process: why the case does not go on there, after running it in
// the child (empty: the child's result is reported) or without (the reason
// to skip it).
inline std::optional<std::string> runOnTheAccessibilityBridge() {
    if (qEnvironmentVariableIsSet("OVELLIN_TEST_BRIDGE_CHILD")) {
        // The bridge comes on once it has reached the accessibility bus.
        if (!pollUntil([] { return QAccessible::isActive(); }, std::chrono::minutes(1)))
            ADD_FAILURE() << "the AT-SPI bridge did not come on";
        return std::nullopt;
    }
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return "no session bus (run under dbus-run-session)";
    const QString launcher = QStandardPaths::findExecutable("at-spi-bus-launcher",
                                                            {"/usr/libexec", "/usr/lib/at-spi2-core"});
    if (launcher.isEmpty()) return "at-spi2-core is not installed";
    // One accessibility bus at a time on a session bus: a second launcher
    // finds the bus's name taken, and the first one's end would cut off the
    // bridge of every other test case running beside it.
    const QString lockPath = QDir::temp().filePath(
        QStringLiteral("ovellin-a11y-bus-%1.lock").arg(qHash(qgetenv("DBUS_SESSION_BUS_ADDRESS")), 0, 16));
    const int lock = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) return "cannot open " + lockPath.toStdString();
    struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); }  // closing lets go of the lock
    } unlock{lock};
    while (::flock(lock, LOCK_EX) != 0)
        if (errno != EINTR) return "cannot lock " + lockPath.toStdString();
    XSession x;
    if (const auto why = x.start()) return *why;
    // The accessibility bus, which the bridge looks for on the session bus.
    QProcess bus;
    QProcessEnvironment busEnvironment = x.environment();
    busEnvironment.remove("AT_SPI_BUS_ADDRESS");
    // Whether accessibility is on stays with this launcher, off until Orca
    // turns it on, and out of the user's settings, where Orca would turn it
    // on for good. The child's bridge is on anyway; every other Qt program
    // on an X server (other test cases' included) joins the bus only while
    // the launcher says it is on, and would lose it, as this case ends, in
    // the middle of a call, which aborts it in libdbus.
    busEnvironment.insert("GSETTINGS_BACKEND", "memory");
    bus.setProcessEnvironment(busEnvironment);
    bus.start(launcher, {"--launch-immediately"});
    if (!bus.waitForStarted(30000)) return "at-spi-bus-launcher did not start";
    const ::testing::TestInfo& test = *::testing::UnitTest::GetInstance()->current_test_info();
    QProcessEnvironment environment = x.environment();
    // The bridge looks for the accessibility bus on the session bus, not elsewhere.
    environment.remove("AT_SPI_BUS_ADDRESS");
    environment.insert("OVELLIN_TEST_BRIDGE_CHILD", "1");
    environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    environment.remove("GTEST_TOTAL_SHARDS");
    environment.remove("GTEST_SHARD_INDEX");
    // Under the sanitizers: Qt's libraries keep no frame pointers, so the
    // quick unwinding of an allocation's stack ends in their first frame,
    // above the frame that tests/lsan.supp names for the bridge's own key
    // events. The child unwinds whole stacks, which costs it little.
    const QString sanitizerOptions = environment.value("ASAN_OPTIONS");
    environment.insert("ASAN_OPTIONS",
                       (sanitizerOptions.isEmpty() ? "" : sanitizerOptions + ":") + "fast_unwind_on_malloc=0");
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QString::fromStdString(std::filesystem::canonical("/proc/self/exe").string()),
                {QStringLiteral("--gtest_filter=%1.%2").arg(test.test_suite_name(), test.name())});
    const bool ended = child.waitForFinished(120000);
    const QString output = QString::fromUtf8(child.readAll());
    const bool clean = ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    // The child skips only for a reason of this machine (the user's own
    // Orca started meanwhile); it fails where the test command asks for
    // what it skipped for.
    const bool skipped = clean && output.contains("[  SKIPPED ] 1 test");
    EXPECT_TRUE(skipped || (clean && output.contains("[  PASSED  ] 1 test"))) << "on the bridge:\n"
                                                                              << output.toStdString();
    bus.terminate();
    if (!bus.waitForFinished(10000)) bus.kill();
    bus.waitForFinished(10000);
    if (skipped) return "on the bridge: " + output.section(": Skipped\n", 1).section('\n', 0, 0).toStdString();
    return std::string();
}

// Records the accessibility events Qt sends while it lives, and hands them
// on to the bridge (or whoever listened before) as they would go without
// it. One at a time.
class AccessibleEvents {
public:
    struct Event {
        QAccessible::Event type = QAccessible::InvalidEvent;
        QAccessible::Role role = QAccessible::NoRole;
        std::string name;                            // of the interface the event is about, when it came
        std::string description;                     // the same
        bool shown = true;                           // whether that interface showed then
        std::vector<std::string> ancestors;          // the names of its parents, nearest first, up to its window
        std::vector<QAccessibleInterface*> parents;  // those parents
        QAccessibleInterface* iface = nullptr;       // that interface; dangles once its object is gone

        // As a screen reader says it: role and name ("Button Refresh", "Pane ").
        std::string said() const {
            if (!iface) return "nothing";
            return roleName(role) + " " + name;
        }
    };

    AccessibleEvents() {
        recorder() = this;
        previous_ = QAccessible::installUpdateHandler(&AccessibleEvents::record);
    }
    ~AccessibleEvents() {
        QAccessible::installUpdateHandler(previous_);
        recorder() = nullptr;
    }
    AccessibleEvents(const AccessibleEvents&) = delete;
    AccessibleEvents& operator=(const AccessibleEvents&) = delete;

    std::vector<Event> events;

    // The Focus events, in order.
    std::vector<Event> focus() const {
        std::vector<Event> found;
        for (const Event& e : events)
            if (e.type == QAccessible::Focus) found.push_back(e);
        return found;
    }
    // The names of the Focus events' interfaces, in order.
    std::vector<std::string> focusNames() const {
        std::vector<std::string> names;
        for (const Event& e : focus()) names.push_back(e.name);
        return names;
    }
    // What a screen reader hears of the events of `types` (focus events
    // unless told): each about what showed, as it says it, in order. What
    // does not show (a widget only measured, never shown) goes unheard.
    std::vector<std::string> heard(const std::set<QAccessible::Event>& types = {QAccessible::Focus}) const {
        std::vector<std::string> said;
        for (const Event& e : events)
            if (types.count(e.type) && e.shown) said.push_back(e.said());
        return said;
    }
    // The same, forgetting every event recorded so far.
    std::vector<std::string> take(const std::set<QAccessible::Event>& types = {QAccessible::Focus}) {
        std::vector<std::string> said = heard(types);
        events.clear();
        return said;
    }

private:
    static std::string roleName(QAccessible::Role role) {
        switch (role) {
        case QAccessible::Pane: return "Pane";
        case QAccessible::Button: return "Button";
        case QAccessible::Link: return "Link";
        case QAccessible::CheckBox: return "CheckBox";
        case QAccessible::ComboBox: return "ComboBox";
        case QAccessible::RadioButton: return "RadioButton";
        case QAccessible::ListItem: return "ListItem";
        case QAccessible::ButtonMenu: return "ButtonMenu";
        case QAccessible::EditableText: return "EditableText";
        case QAccessible::PageTab: return "PageTab";
        case QAccessible::PageTabList: return "PageTabList";
        case QAccessible::Window: return "Window";
        case QAccessible::Dialog: return "Dialog";
        case QAccessible::AlertMessage:
        case QAccessible::Notification: return "Alert";
        default: return "Role" + std::to_string(static_cast<int>(role));
        }
    }

    static AccessibleEvents*& recorder() {
        static AccessibleEvents* current = nullptr;
        return current;
    }
    static void record(QAccessibleEvent* event) {
        AccessibleEvents* self = recorder();
        if (!self) return;
        Event seen;
        seen.type = event->type();
        seen.iface = event->accessibleInterface();
        if (seen.iface && seen.iface->isValid()) {
            seen.role = seen.iface->role();
            seen.name = seen.iface->text(QAccessible::Name).toStdString();
            seen.description = seen.iface->text(QAccessible::Description).toStdString();
            seen.shown = !seen.iface->state().invisible;
            QAccessibleInterface* up = seen.iface->parent();
            for (int depth = 0; up && up->role() != QAccessible::Application && depth < 64;
                 ++depth, up = up->parent()) {
                seen.ancestors.push_back(up->text(QAccessible::Name).toStdString());
                seen.parents.push_back(up);
            }
        }
        self->events.push_back(std::move(seen));
        // On to the bridge.
        const QAccessible::UpdateHandler recording = QAccessible::installUpdateHandler(self->previous_);
        QAccessible::updateAccessibility(event);
        QAccessible::installUpdateHandler(recording);
    }

    QAccessible::UpdateHandler previous_ = nullptr;
};

}  // namespace ovellin::testing
