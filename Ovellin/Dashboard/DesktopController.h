// The windows of the desktop dashboard: one frameless, transparent window
// per screen (every screen or only the first), covering the screen, kept
// under every ordinary window and out of the task bar and the pager, at one
// of two layers: above the desktop's icons (the cards take clicks) or below
// them (clicks go through to the desktop). Follows the user's desktop
// options and the screens: closes the windows when the dashboard is off,
// rebuilds them when the number of screens or a screen's frame changes, and
// otherwise re-applies the layer and hands each window the space panels
// take on its screen (DesktopMargins) whenever it changed.
// The screens and the windows come from a `Platform`, so tests give fakes;
// `qtPlatform()` is the real one, whose windows cover the part of their
// screen the panels leave free and follow it. UI thread only.
#pragma once
#include <QRect>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "OvellinCore/Model/Settings.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Runtime/Observable.h"
#include "Platform/View/Geometry.h"

class QObject;

namespace ovellin {

class AppModel;
class Telemetry;

// How far the panels (top bar, dock, task bar) reach into one screen. The
// window's dashboard reads it; the controller changes it in place, so the
// dashboard follows without a new window. Setting an equal value tells no one.
struct DesktopMargins {
    explicit DesktopMargins(view::EdgeInsets initial) : insets(initial) {}
    Observable<view::EdgeInsets> insets;
};

// One screen as the windowing system reports it, y pointing down.
struct DesktopScreen {
    QRect frame;      // the whole screen
    QRect available;  // the part panels leave free
    friend bool operator==(const DesktopScreen&, const DesktopScreen&) = default;
};

// A dashboard window as the controller drives it.
class DesktopWindowHandle {
public:
    virtual ~DesktopWindowHandle() = default;
    // Above the icons the window takes clicks; below them it lets them through.
    virtual void applyLayer(DesktopOptions::Layer layer) = 0;
    // Shows the window without activating it.
    virtual void orderFront() = 0;
    // Takes the window off the screen.
    virtual void orderOut() = 0;
    // Lifts it above the other windows with the keyboard focus in it, until
    // Escape or another window takes the focus.
    virtual void bringForward() = 0;
};

class DesktopController {
public:
    struct Platform {
        // The screens in the system's order, the primary one first.
        std::function<std::vector<DesktopScreen>()> screens;
        // A window covering `screen`, showing the dashboard with `margins`.
        std::function<std::unique_ptr<DesktopWindowHandle>(const DesktopScreen& screen,
                                                           std::shared_ptr<DesktopMargins> margins)>
            makeWindow;
        // Registers what runs whenever the screens change; nothing: no watching.
        std::function<void(std::function<void()> changed)> observeScreens;
        // Lines for the log; nothing: the system log, category "desktop".
        std::function<void(std::string_view line)> log;
    };

    // The screens of the Qt application and real dashboard windows, whose
    // links are counted and then opened with `openURL`; screen changes come
    // from Qt's screen signals, one queued update each.
    static Platform qtPlatform(AppModel& model, Telemetry* telemetry, std::function<void(const URL&)> openURL);

    // Creates no window; registers the screen observer.
    DesktopController(AppModel& model, Platform platform);
    ~DesktopController();
    DesktopController(const DesktopController&) = delete;
    DesktopController& operator=(const DesktopController&) = delete;

    // Brings the windows in line with the desktop options and the screens.
    void update();
    // For a keyboard user: the primary screen's window comes above the
    // others with the focus in it. False when the dashboard shows no window.
    bool bringForward();

    std::size_t windowCount() const { return windows_.size(); }
    DesktopWindowHandle& window(std::size_t index) { return *windows_.at(index); }
    const std::vector<QRect>& layoutFrames() const { return layoutFrames_; }
    const std::vector<std::shared_ptr<DesktopMargins>>& margins() const { return margins_; }

    // How far the panels reach into `screen`, edge by edge.
    static view::EdgeInsets screenInsets(const DesktopScreen& screen);
    // "{{x, y}, {w, h}}".
    static std::string frameText(const QRect& frame);

private:
    std::vector<DesktopScreen> chosenScreens() const;
    void rebuildWindows();
    void closeWindows();
    void applyLayer(DesktopWindowHandle& window);
    void log(const std::string& line) const;

    AppModel& model_;
    Platform platform_;
    std::vector<std::unique_ptr<DesktopWindowHandle>> windows_;
    std::vector<QRect> layoutFrames_;
    std::vector<std::shared_ptr<DesktopMargins>> margins_;
    Logger logger_{"app.ovellin.mac", "desktop"};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ovellin
