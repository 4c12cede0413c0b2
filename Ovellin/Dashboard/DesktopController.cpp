#include "Ovellin/Dashboard/DesktopController.h"

#include <QObject>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "Ovellin/Dashboard/DashboardWindow.h"
#include "Ovellin/Model/AppModel.h"
#include "Platform/View/Qt/ScreenWorkArea.h"

namespace ovellin {

namespace {

std::string desktopNumberText(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", value);
    // The C locale may use a decimal comma once Qt set the user's locale.
    for (char* p = buffer; *p; ++p)
        if (*p == ',') *p = '.';
    return buffer;
}

// Keeps a dashboard window on the frame it asked for. A window manager
// may put it elsewhere as it maps it (openbox moves a frameless window
// asked for at exactly 0,0 clear of a top strut anywhere on the screen,
// even one over another monitor): where the window system then says it
// stands is checked, and the frame asked for once more. A manager that
// insists is left alone after a few tries, until the program gives the
// window another frame (a move or resize of its own, which is no event
// of the window system's) or maps it again (Show Dashboard and Escape map
// it each time, and the manager may move it each time).
class DesktopFrameKeeper : public QObject {
public:
    explicit DesktopFrameKeeper(QWidget& window) : QObject(&window), window_(window), frame_(window.geometry()) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &window_) return false;
        const QEvent::Type type = event->type();
        const bool moved = type == QEvent::Move || type == QEvent::Resize;
        if (moved && !event->spontaneous()) {
            if (!correcting_) {
                frame_ = window_.geometry();
                tries_ = 0;
            }
        } else if (moved || type == QEvent::Show) {
            if (type == QEvent::Show && !event->spontaneous()) tries_ = 0;
            check();
        }
        return false;
    }

private:
    static constexpr int kTries = 3;

    void check() {
        if (pending_ || !window_.isVisible() || window_.geometry() == frame_ || tries_ >= kTries) return;
        pending_ = true;
        QTimer::singleShot(0, this, [this] {
            pending_ = false;
            if (!window_.isVisible() || window_.geometry() == frame_ || tries_ >= kTries) return;
            ++tries_;
            correcting_ = true;
            window_.setGeometry(frame_);
            correcting_ = false;
        });
    }

    QWidget& window_;
    QRect frame_;
    int tries_ = 0;
    bool pending_ = false;
    bool correcting_ = false;
};

}  // namespace

DesktopController::Platform DesktopController::qtPlatform(AppModel& model, Telemetry* telemetry,
                                                          std::function<void(const URL&)> openURL) {
    Platform platform;
    platform.screens = [] {
        // The primary screen first, each with its work area.
        std::vector<DesktopScreen> screens;
        for (const view::ScreenArea& screen : view::desktopScreens())
            screens.push_back({screen.frame, screen.available});
        return screens;
    };
    AppModel* m = &model;
    platform.makeWindow = [m, telemetry,
                           openURL](const DesktopScreen& screen,
                                    std::shared_ptr<DesktopMargins> margins) -> std::unique_ptr<DesktopWindowHandle> {
        DashboardWindow::Options options;
        options.telemetry = telemetry;
        options.openURL = openURL;
        // The window covers the part of the screen the panels leave free
        // and follows it as the panels change: the dashboard inside needs
        // no margins of its own.
        auto own = std::make_shared<DesktopMargins>(view::EdgeInsets{});
        auto window = std::make_unique<DashboardWindow>(*m, std::move(own), std::move(options));
        window->setGeometry(DashboardWindow::windowGeometry(screen.frame, margins->insets.get()));
        new DesktopFrameKeeper(*window);
        DashboardWindow* shown = window.get();
        Subscription follow = margins->insets.subscribe([shown, frame = screen.frame](const view::EdgeInsets& insets) {
            shown->setGeometry(DashboardWindow::windowGeometry(frame, insets));
        });
        return std::make_unique<DashboardWindowHandle>(std::move(window), std::move(follow));
    };
    auto context = std::make_shared<std::unique_ptr<QObject>>();
    platform.observeScreens = [context](std::function<void()> changed) {
        *context = std::make_unique<QObject>();
        view::observeScreens(context->get(), changed);
    };
    return platform;
}

DesktopController::DesktopController(AppModel& model, Platform platform)
    : model_(model), platform_(std::move(platform)) {
    if (platform_.observeScreens) {
        std::weak_ptr<bool> alive = alive_;
        platform_.observeScreens([this, alive] {
            if (!alive.expired()) update();
        });
    }
}

DesktopController::~DesktopController() {
    *alive_ = false;
    closeWindows();
}

view::EdgeInsets DesktopController::screenInsets(const DesktopScreen& screen) {
    // Qt's rectangles are y-down and their right and bottom are inclusive;
    // the edges are compared as x + width and y + height.
    const QRect& f = screen.frame;
    const QRect& v = screen.available;
    return view::EdgeInsets{
        .top = double(v.y() - f.y()),
        .leading = double(v.x() - f.x()),
        .bottom = double((f.y() + f.height()) - (v.y() + v.height())),
        .trailing = double((f.x() + f.width()) - (v.x() + v.width())),
    };
}

std::string DesktopController::frameText(const QRect& frame) {
    return "{{" + std::to_string(frame.x()) + ", " + std::to_string(frame.y()) + "}, {" +
           std::to_string(frame.width()) + ", " + std::to_string(frame.height()) + "}}";
}

std::vector<DesktopScreen> DesktopController::chosenScreens() const {
    std::vector<DesktopScreen> screens = platform_.screens ? platform_.screens() : std::vector<DesktopScreen>{};
    if (!model_.settings().desktop.allScreens && screens.size() > 1) screens.resize(1);
    return screens;
}

void DesktopController::update() {
    if (!model_.settings().desktop.enabled) {
        closeWindows();
        return;
    }
    const std::vector<DesktopScreen> screens = chosenScreens();
    std::vector<QRect> frames;
    for (const DesktopScreen& screen : screens) frames.push_back(screen.frame);

    if (windows_.size() == screens.size() && frames == layoutFrames_) {
        for (auto& window : windows_) applyLayer(*window);
        for (std::size_t i = 0; i < margins_.size() && i < screens.size(); ++i) {
            const view::EdgeInsets now = screenInsets(screens[i]);
            const view::EdgeInsets& kept = margins_[i]->insets.get();
            // Every change, however small: a panel that grew by a few
            // pixels would otherwise cover the window's edge.
            if (now == kept) continue;
            log("desktop margins changed to bottom " + desktopNumberText(now.bottom) + " leading " +
                desktopNumberText(now.leading) + " trailing " + desktopNumberText(now.trailing));
            margins_[i]->insets.set(now);
        }
        return;
    }

    std::string list;
    for (const QRect& frame : frames) list += (list.empty() ? "" : " ") + frameText(frame);
    log("rebuilding desktop windows: " + std::to_string(screens.size()) + " screens, frames " + list);
    rebuildWindows();
}

bool DesktopController::bringForward() {
    if (windows_.empty()) return false;
    windows_.front()->bringForward();
    return true;
}

void DesktopController::rebuildWindows() {
    closeWindows();
    if (!model_.settings().desktop.enabled || !platform_.makeWindow) return;
    for (const DesktopScreen& screen : chosenScreens()) {
        auto margins = std::make_shared<DesktopMargins>(screenInsets(screen));
        margins_.push_back(margins);
        layoutFrames_.push_back(screen.frame);
        std::unique_ptr<DesktopWindowHandle> window = platform_.makeWindow(screen, margins);
        applyLayer(*window);
        window->orderFront();
        windows_.push_back(std::move(window));
    }
}

void DesktopController::closeWindows() {
    for (auto& window : windows_) window->orderOut();
    windows_.clear();
    margins_.clear();
    layoutFrames_.clear();
}

void DesktopController::applyLayer(DesktopWindowHandle& window) { window.applyLayer(model_.settings().desktop.layer); }

void DesktopController::log(const std::string& line) const {
    if (platform_.log) platform_.log(line);
    else logger_.notice(line);
}

}  // namespace ovellin
