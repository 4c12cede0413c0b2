// A private X server (Xvfb) run by a window manager (openbox) for tests of
// what a real window manager makes of the program's windows, and the EWMH
// states of a window as xprop reads them. Where the machine lacks either
// program, start() says why and the test skips. A test of a screen that
// changes size asks for Xorg with its dummy video driver instead, whose
// screen xrandr -s resizes (Xvfb's keeps its size).
#pragma once
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMargins>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ovellin::testing {

// The window managers a test may ask for: openbox, and those of the common
// desktops (XFCE's, GNOME Flashback's, GNOME's on X11).
enum class WindowManager { openbox, xfwm4, metacity, mutter };

inline const char* windowManagerName(WindowManager manager) {
    switch (manager) {
    case WindowManager::openbox: return "openbox";
    case WindowManager::xfwm4: return "xfwm4";
    case WindowManager::metacity: return "metacity";
    case WindowManager::mutter: return "mutter";
    }
    return "openbox";
}

class XSession {
public:
    XSession() = default;
    explicit XSession(WindowManager manager) : managerKind_(manager) {}
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;
    ~XSession() {
        for (QProcess* process : {&manager_, &managerBus_, &server_}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->terminate();
            if (!process->waitForFinished(10000)) process->kill();
            process->waitForFinished(10000);
        }
    }

    // Starts the server on a free display and the window manager on it, and
    // returns once the window manager runs; else the reason it cannot.
    std::optional<std::string> start() {
        for (const char* program : {"Xvfb", windowManagerName(managerKind_), "xprop", "xwininfo"})
            if (QStandardPaths::findExecutable(program).isEmpty())
                return std::string(program) + " is not installed";
        // The server writes the display it chose to standard output.
        if (!sizes_.empty()) {
            if (const auto why = startResizable()) return why;
        } else {
            server_.start("Xvfb",
                          {"-displayfd", "1", "-screen", "0",
                           QStringLiteral("%1x%2x24").arg(size_.width()).arg(size_.height()), "-nolisten", "tcp"});
        }
        while (!server_.canReadLine())
            if (!server_.waitForReadyRead(30000)) return "the X server did not start";
        display_ = ":" + QString::fromUtf8(server_.readLine()).trimmed();
        if (managerKind_ != WindowManager::openbox) return startDesktopManager();
        // openbox runs its start-up command once it manages the screen.
        manager_.setProcessEnvironment(environment());
        manager_.start("openbox", {"--sm-disable", "--startup", "echo managing"});
        while (!manager_.readAllStandardOutput().contains("managing"))
            if (!manager_.waitForReadyRead(30000)) return "openbox did not start";
        return std::nullopt;
    }

    WindowManager windowManager() const { return managerKind_; }

    const QString& display() const { return display_; }

    // Before start(): the size of the server's screen (screen() unless set).
    void setScreenSize(const QSize& size) { size_ = size; }
    // Before start(): a server whose screen xrandr -s resizes to each of
    // `sizes`, started at the first.
    void setResizable(std::vector<QSize> sizes) { sizes_ = std::move(sizes); }
    // A variable for the programs run on this display (environment()).
    void setVariable(const QString& name, const QString& value) { variables_.insert(name, value); }

    // The environment of a Qt program on this display.
    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display_);
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.remove("WAYLAND_DISPLAY");
        environment.insert(variables_);
        return environment;
    }

    // Whether this process is a test case that showTestCase() started.
    static bool inTestCase() { return qEnvironmentVariableIsSet("OVELLIN_TEST_X_CHILD"); }

    // Runs this test program's case `test` on this display in `child`: a case
    // that shows its windows, prints `marker` and their ids on one line and
    // stays until its standard input ends (endTestCase). The rest of that
    // line, or nothing when the case printed none within a minute.
    std::string showTestCase(QProcess& child, const QString& test, const QString& marker) const {
        QProcessEnvironment environment = this->environment();
        environment.insert("OVELLIN_TEST_X_CHILD", "1");
        // The child runs its one case whatever shard this one is.
        environment.remove("GTEST_TOTAL_SHARDS");
        environment.remove("GTEST_SHARD_INDEX");
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QString::fromStdString(std::filesystem::canonical("/proc/self/exe").string()),
                    {"--gtest_filter=" + test});
        QString output;
        while (child.waitForReadyRead(60000)) {
            output += QString::fromUtf8(child.readAll());
            const auto at = output.indexOf(marker);
            if (at >= 0 && output.indexOf('\n', at) >= 0)
                return output.mid(at + marker.size()).section('\n', 0, 0).trimmed().toStdString();
        }
        // What the case said instead, for the failure the caller reports.
        const bool running = child.state() != QProcess::NotRunning;
        std::cerr << "the case " << test.toStdString() << " printed no \"" << marker.toStdString() << "\" and "
                  << (running                                     ? "still runs"
                      : child.exitStatus() == QProcess::CrashExit ? "crashed"
                                                                  : "ended with " + std::to_string(child.exitCode()))
                  << "; it printed:\n"
                  << output.toStdString() << QString::fromUtf8(child.readAll()).toStdString() << std::endl;
        return {};
    }
    // Lets a case showTestCase() started end; whether it ended well.
    static bool endTestCase(QProcess& child) {
        child.closeWriteChannel();
        return child.waitForFinished(30000) && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    }

    // The windows the window manager manages (_NET_CLIENT_LIST), as "0x…".
    std::vector<std::string> clients() const {
        std::vector<std::string> windows;
        const std::string line = xprop({"-root", "_NET_CLIENT_LIST"});
        for (std::size_t at = line.find("0x"); at != std::string::npos; at = line.find("0x", at + 1))
            windows.push_back(line.substr(at, line.find_first_of(", \n", at) - at));
        return windows;
    }

    struct WindowStates {
        std::set<std::string> states;  // the atoms of _NET_WM_STATE
        std::optional<unsigned long> desktop;  // _NET_WM_DESKTOP
        bool onEveryWorkspace() const { return states.count("_NET_WM_STATE_STICKY") || desktop == 0xFFFFFFFFul; }
    };
    WindowStates states(const std::string& window) const {
        WindowStates result;
        const std::string text = xprop({"-id", QString::fromStdString(window), "_NET_WM_STATE", "_NET_WM_DESKTOP"});
        for (std::size_t at = text.find("_NET_WM_STATE_"); at != std::string::npos;
             at = text.find("_NET_WM_STATE_", at + 1))
            result.states.insert(text.substr(at, text.find_first_of(", \n", at) - at));
        if (const auto at = text.find("_NET_WM_DESKTOP(CARDINAL) = "); at != std::string::npos)
            result.desktop = std::stoul(text.substr(at + 28));
        return result;
    }

    // Where `window` stands on the screen.
    QRect geometry(const std::string& window) const {
        QProcess run;
        run.start("xwininfo", {"-display", display_, "-id", QString::fromStdString(window)});
        run.waitForFinished(30000);
        const std::string text = run.readAllStandardOutput().toStdString();
        const auto number = [&](const char* label) {
            const auto at = text.find(label);
            return at == std::string::npos ? -1 : std::stoi(text.substr(at + std::strlen(label)));
        };
        return QRect(number("Absolute upper-left X:"), number("Absolute upper-left Y:"), number("Width:"),
                     number("Height:"));
    }

    // The frame the window manager put around `window` (_NET_FRAME_EXTENTS),
    // once it has; nothing before.
    std::optional<QMargins> frameExtents(const std::string& window) const {
        const std::string text = xprop({"-id", QString::fromStdString(window), "_NET_FRAME_EXTENTS"});
        const auto at = text.find(" = ");
        if (at == std::string::npos) return std::nullopt;
        int left = 0, right = 0, top = 0, bottom = 0;
        if (std::sscanf(text.c_str() + at + 3, "%d, %d, %d, %d", &left, &right, &top, &bottom) != 4)
            return std::nullopt;
        return QMargins(left, top, right, bottom);
    }

    // The screen the server offers.
    static QRect screen() { return QRect(0, 0, 1024, 600); }

private:
    // Xorg with the dummy video driver, a mode for each of `sizes_`. It runs
    // without root rights when started directly rather than through the
    // set-user-id wrapper.
    std::optional<std::string> startResizable() {
        const QString xorg = QStringLiteral("/usr/lib/xorg/Xorg");
        if (!QFileInfo::exists(xorg) || !QFileInfo::exists("/usr/lib/xorg/modules/drivers/dummy_drv.so"))
            return "Xorg's dummy video driver is not installed (xserver-xorg-video-dummy)";
        if (!directory_.isValid()) return "no directory for the X server's files";
        QString modes, names;
        int width = 0, height = 0;
        for (const QSize& size : sizes_) {
            const int w = size.width(), h = size.height();
            // Timings the driver accepts: 60 Hz over a small blanking interval.
            const double clock = (w + 24) * (h + 3) * 60 / 1e6;
            modes += QStringLiteral("    Modeline \"%1x%2\" %3 %1 %4 %5 %6 %2 %7 %8 %9\n")
                         .arg(w)
                         .arg(h)
                         .arg(clock, 0, 'f', 2)
                         .arg(w + 8)
                         .arg(w + 16)
                         .arg(w + 24)
                         .arg(h + 1)
                         .arg(h + 2)
                         .arg(h + 3);
            names += QStringLiteral(" \"%1x%2\"").arg(w).arg(h);
            width = std::max(width, w);
            height = std::max(height, h);
        }
        const QString config = QStringLiteral(
                                   "Section \"Device\"\n    Identifier \"dummy\"\n    Driver \"dummy\"\n"
                                   "    VideoRam %1\nEndSection\n"
                                   "Section \"Monitor\"\n    Identifier \"monitor\"\n    HorizSync 5.0-1000.0\n"
                                   "    VertRefresh 5.0-200.0\n%2EndSection\n"
                                   "Section \"Screen\"\n    Identifier \"screen\"\n    Device \"dummy\"\n"
                                   "    Monitor \"monitor\"\n    DefaultDepth 24\n    SubSection \"Display\"\n"
                                   "        Depth 24\n        Modes%3\n        Virtual %4 %5\n    EndSubSection\n"
                                   "EndSection\n")
                                   .arg(width * height * 4 / 1024 + 4096)
                                   .arg(modes, names)
                                   .arg(width)
                                   .arg(height);
        QFile file(directory_.filePath("xorg.conf"));
        if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) return "cannot write xorg.conf";
        file.close();
        QDir(directory_.path()).mkdir("conf.d");
        // No configuration of the machine's; its log in the directory, not on
        // standard error, which nothing reads.
        server_.setStandardErrorFile(QProcess::nullDevice());
        server_.start(xorg, {"-displayfd", "1", "-config", file.fileName(), "-configdir", directory_.filePath("conf.d"),
                             "-logfile", directory_.filePath("Xorg.log"), "-noreset", "-nolisten", "tcp", "-novtswitch",
                             "-sharevts"});
        return std::nullopt;
    }

    // xfwm4, metacity or mutter (in X11 mode, as GNOME on X11 runs it),
    // without a session bus and with settings in memory; returns once it
    // has taken the screen (_NET_SUPPORTING_WM_CHECK on the root window).
    std::optional<std::string> startDesktopManager() {
        const char* name = windowManagerName(managerKind_);
        if (QStandardPaths::findExecutable("stdbuf").isEmpty()) return "stdbuf is not installed";
        if (!managerHome_.isValid()) return "no directory for the window manager's files";
        QProcessEnvironment environment = this->environment();
        // The test's session bus is not the manager's to use. metacity and
        // mutter run without one (on a bus without their desktop's services
        // mutter waits 25 s for them); xfwm4 ends without a bus, and gets an
        // empty one of its own.
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + managerHome_.filePath("no-bus"));
        if (managerKind_ == WindowManager::xfwm4) {
            if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) return "dbus-daemon is not installed";
            QFile config(managerHome_.filePath("bus.conf"));
            if (!config.open(QIODevice::WriteOnly)) return "cannot write the window manager's bus configuration";
            config.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                        "<auth>EXTERNAL</auth><policy context=\"default\">"
                                        "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                        "<allow own=\"*\"/></policy></busconfig>\n")
                             .arg(managerHome_.path())
                             .toUtf8());
            config.close();
            managerBus_.start("dbus-daemon", {"--nofork", "--print-address=1", "--config-file=" + config.fileName()});
            while (!managerBus_.canReadLine())
                if (!managerBus_.waitForReadyRead(30000)) return "the window manager's bus did not start";
            environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(managerBus_.readLine()).trimmed());
        }
        environment.insert("HOME", managerHome_.path());
        environment.insert("XDG_CONFIG_HOME", managerHome_.filePath("config"));
        environment.insert("XDG_CACHE_HOME", managerHome_.filePath("cache"));
        environment.insert("XDG_DATA_HOME", managerHome_.filePath("data"));
        environment.insert("XDG_RUNTIME_DIR", managerHome_.path());
        environment.insert("GSETTINGS_BACKEND", "memory");
        environment.insert("NO_AT_BRIDGE", "1");
        environment.remove("AT_SPI_BUS_ADDRESS");
        QStringList arguments;
        switch (managerKind_) {
        case WindowManager::xfwm4: arguments = {"--compositor=off", "--sm-client-disable"}; break;
        case WindowManager::metacity: arguments = {"--sm-disable", "--compositor=none"}; break;
        case WindowManager::mutter: arguments = {"--x11", "--replace", "--sm-disable"}; break;
        case WindowManager::openbox: break;
        }
        // Reads the root window's properties as they change, line by line
        // (all of them: one not yet named on the server cannot be watched).
        QProcess check;
        check.start("stdbuf", {"-oL", "xprop", "-display", display_, "-root", "-spy"});
        if (!check.waitForStarted(30000)) return "xprop did not start";
        manager_.setProcessEnvironment(environment);
        // What it says of the desktop it misses (no session, no settings
        // daemon) is of no use here.
        manager_.setStandardOutputFile(QProcess::nullDevice());
        manager_.setStandardErrorFile(QProcess::nullDevice());
        manager_.start(name, arguments);
        QString seen;
        while (!seen.contains("_NET_SUPPORTING_WM_CHECK(WINDOW)"))
            if (!check.waitForReadyRead(30000)) {
                check.kill();
                check.waitForFinished(10000);
                return std::string(name) + " did not start";
            } else {
                seen += QString::fromUtf8(check.readAll());
            }
        check.kill();
        check.waitForFinished(10000);
        return std::nullopt;
    }

    std::string xprop(QStringList arguments) const {
        QProcess run;
        run.start("xprop", QStringList{"-display", display_} + arguments);
        run.waitForFinished(30000);
        return run.readAllStandardOutput().toStdString();
    }

    QProcess server_;
    WindowManager managerKind_ = WindowManager::openbox;
    QTemporaryDir managerHome_;  // the home and settings of a manager other than openbox
    QProcess managerBus_;        // xfwm4's session bus
    QProcess manager_;
    QString display_;
    QSize size_ = screen().size();
    std::vector<QSize> sizes_;
    QProcessEnvironment variables_;
    QTemporaryDir directory_;
};

// A desktop program that draws the wallpaper and the icons in a window of
// the desktop's type (XFCE's xfdesktop, LXDE's pcmanfm --desktop), run on
// the display of an XSession with a session bus, a home and settings of
// its own. Stopped and started again as a user's session restarts it.
class DesktopProgram {
public:
    explicit DesktopProgram(QString name) : name_(std::move(name)) {}
    DesktopProgram(const DesktopProgram&) = delete;
    DesktopProgram& operator=(const DesktopProgram&) = delete;
    ~DesktopProgram() {
        stop();
        if (bus_.state() != QProcess::NotRunning) {
            bus_.terminate();
            if (!bus_.waitForFinished(10000)) bus_.kill();
            bus_.waitForFinished(10000);
        }
    }

    const QString& name() const { return name_; }

    // Starts it on `session`'s display; else the reason it cannot.
    std::optional<std::string> start(const XSession& session) {
        for (const QString& program : {name_, QStringLiteral("dbus-daemon")})
            if (QStandardPaths::findExecutable(program).isEmpty()) return program.toStdString() + " is not installed";
        if (!home_.isValid()) return "no directory for the desktop program's files";
        QProcessEnvironment environment = session.environment();
        if (bus_.state() == QProcess::NotRunning) {
            bus_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
            while (!bus_.canReadLine())
                if (!bus_.waitForReadyRead(30000)) return "the desktop program's bus did not start";
            address_ = QString::fromUtf8(bus_.readLine()).trimmed();
        }
        environment.insert("DBUS_SESSION_BUS_ADDRESS", address_);
        environment.insert("HOME", home_.path());
        environment.insert("XDG_CONFIG_HOME", home_.filePath("config"));
        environment.insert("XDG_CACHE_HOME", home_.filePath("cache"));
        environment.insert("XDG_DATA_HOME", home_.filePath("data"));
        environment.insert("XDG_RUNTIME_DIR", home_.path());
        environment.insert("NO_AT_BRIDGE", "1");
        environment.remove("AT_SPI_BUS_ADDRESS");
        environment.remove("QT_QPA_PLATFORM");
        process_.setProcessEnvironment(environment);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        if (name_ == QLatin1String("pcmanfm")) process_.start(name_, {"--desktop"});
        else process_.start(name_, {"--disable-wm-check"});
        if (!process_.waitForStarted(30000)) return name_.toStdString() + " did not start";
        return std::nullopt;
    }

    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(10000)) process_.kill();
        process_.waitForFinished(10000);
    }

    // Its process, as its windows name it (_NET_WM_PID); 0 when it does not run.
    qint64 processId() const { return process_.processId(); }

private:
    QString name_;
    QTemporaryDir home_;
    QProcess bus_;
    QString address_;
    QProcess process_;
};

}  // namespace ovellin::testing
