// What a screen reader hears from this test program, through the real
// AT-SPI bridge: an X server with its window manager (XSession), a private
// D-Bus session and the accessibility bus on it (at-spi2-core's launcher),
// where a case of this program runs in a child with accessibility on, as
// under Orca; and, in that child, the events Qt hands the bridge.
// Where a program is missing, start() says why and the test skips.
#pragma once
#include <gtest/gtest.h>

#include <QAccessible>
#include <QFile>
#include <QProcess>
#include <QString>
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

class ScreenReaderSession {
public:
    ScreenReaderSession() = default;
    ScreenReaderSession(const ScreenReaderSession&) = delete;
    ScreenReaderSession& operator=(const ScreenReaderSession&) = delete;
    ~ScreenReaderSession() {
        // The launcher ends the accessibility bus it started, and its registry with it.
        for (QProcess* process : {&launcher_, &bus_}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->terminate();
            if (!process->waitForFinished(10000)) process->kill();
            process->waitForFinished(10000);
        }
    }

    static constexpr const char* launcherPath = "/usr/libexec/at-spi-bus-launcher";

    // Starts the X server, the session bus and the accessibility bus on it;
    // else the reason it cannot.
    std::optional<std::string> start() {
        if (!QFile::exists(launcherPath)) return "at-spi2-core's bus launcher is not installed";
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) return "dbus-daemon is not installed";
        if (auto why = x_.start()) return why;
        // The daemon writes the bus's address to standard output.
        bus_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        while (!bus_.canReadLine())
            if (!bus_.waitForReadyRead(30000)) return "dbus-daemon did not start";
        address_ = QString::fromUtf8(bus_.readLine()).trimmed();
        launcher_.setProcessEnvironment(environment());
        launcher_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        launcher_.start(launcherPath, {"--launch-immediately"});
        if (!launcher_.waitForStarted(30000)) return "the accessibility bus launcher did not start";
        return std::nullopt;
    }

    // The environment of a Qt program with accessibility on in this session.
    QProcessEnvironment environment() const {
        QProcessEnvironment environment = x_.environment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", address_);
        environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        environment.remove("AT_SPI_BUS_ADDRESS");
        return environment;
    }

    // Whether this process is a case that runTestCase() started.
    static bool inTestCase() { return qEnvironmentVariableIsSet("OVELLIN_TEST_SCREEN_READER_CHILD"); }

    // Runs this program's case `test` in the session to its end; whether it
    // passed. What it printed goes to `output`.
    bool runTestCase(const QString& test, std::string& output) const {
        QProcess child;
        QProcessEnvironment environment = this->environment();
        environment.insert("OVELLIN_TEST_SCREEN_READER_CHILD", "1");
        // The child runs its one case whatever shard this one is.
        environment.remove("GTEST_TOTAL_SHARDS");
        environment.remove("GTEST_SHARD_INDEX");
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QString::fromStdString(std::filesystem::canonical("/proc/self/exe").string()),
                    {"--gtest_filter=" + test});
        const bool ended = child.waitForFinished(120000);
        output = child.readAll().toStdString();
        if (!ended) {
            child.kill();
            child.waitForFinished(10000);
            return false;
        }
        return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
               output.find("[  PASSED  ] 1 test") != std::string::npos;
    }

    // In such a case: whether Qt's bridge came up on the accessibility bus.
    static bool bridgeIsOn() {
        return pollUntil([] { return QAccessible::isActive(); }, std::chrono::seconds(30));
    }

private:
    XSession x_;
    QProcess bus_;
    QProcess launcher_;
    QString address_;
};

// The events of some types (focus events unless told) this process hands
// screen readers while it lives about what shows, each as the role and name
// of what it is about ("Button Refresh", "Pane "), first to last. They go on to the
// bridge as they would without it.
class Heard {
public:
    explicit Heard(std::set<QAccessible::Event> types = {QAccessible::Focus}) : types_(std::move(types)) {
        current_ = this;
        previous_ = QAccessible::installUpdateHandler(&Heard::heard);
    }
    ~Heard() {
        QAccessible::installUpdateHandler(previous_);
        current_ = nullptr;
    }
    Heard(const Heard&) = delete;
    Heard& operator=(const Heard&) = delete;

    std::vector<std::string> events;

    // The events heard since the last call.
    std::vector<std::string> take() { return std::exchange(events, {}); }

    static std::string describe(QAccessibleInterface* iface) {
        if (!iface) return "nothing";
        return roleName(iface->role()) + " " + iface->text(QAccessible::Name).toStdString();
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
        default: return "Role" + std::to_string(static_cast<int>(role));
        }
    }

    static void heard(QAccessibleEvent* event) {
        // What does not show (a widget only measured, never shown) goes unheard.
        QAccessibleInterface* iface = event->accessibleInterface();
        if (current_ && current_->types_.count(event->type()) && !(iface && iface->state().invisible))
            current_->events.push_back(describe(iface));
        // On to the bridge (or whoever listened before).
        const QAccessible::UpdateHandler self = QAccessible::installUpdateHandler(previous_);
        QAccessible::updateAccessibility(event);
        QAccessible::installUpdateHandler(self);
    }

    std::set<QAccessible::Event> types_;
    static inline Heard* current_ = nullptr;
    static inline QAccessible::UpdateHandler previous_ = nullptr;
};

}  // namespace ovellin::testing
