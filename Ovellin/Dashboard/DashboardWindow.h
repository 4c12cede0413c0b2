// One desktop dashboard window: frameless, transparent, kept under every
// ordinary window and out of the task bar, covering its screen. It lays out
// the header, then either a message card or the columns of watcher cards
// (DashboardLayout), measures each column's rendered cards and trims rows
// until the columns fit. Each card is its own view host that keeps its
// painted image while its key (DashboardCardKey) stays the same, so a
// refresh that changes one card paints one card. The dates of the cards
// move on once a minute. UI thread only.
#pragma once
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "Ovellin/Dashboard/DashboardLayout.h"
#include "Ovellin/Dashboard/DashboardView.h"
#include "Ovellin/Dashboard/DesktopController.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Runtime/Observable.h"

namespace ovellin {

namespace view {
class ViewHost;
}

class DashboardCardHost;

class DashboardWindow : public QWidget {
public:
    struct Options {
        Telemetry* telemetry = nullptr;
        // Opens an address the cards link to, after it was counted; nothing: the desktop's browser.
        std::function<void(const URL&)> openURL;
        double minColumnWidth = 380;
        double gap = 16;
    };

    DashboardWindow(AppModel& model, std::shared_ptr<DesktopMargins> margins, Options options);
    ~DashboardWindow() override;

    // Frameless, at the desktop level under every other window (view::desktopWindowFlags).
    static Qt::WindowFlags baseFlags();
    // Where the window of a screen with `frame` stands while panels reach
    // `insets` into it: the part they leave free, so that the window
    // manager, which keeps a window clear of the panels, has nothing to
    // move. A window as large as its whole monitor leaves out the last row
    // of pixels (the dashboard's gap keeps it empty anyway): a frameless
    // window exactly the size of its monitor counts as an old-style
    // full-screen window to window managers (openbox among them), which
    // lift it over every other window, docks included, whenever the focus
    // is on another monitor, whatever state it asks for.
    static QRect windowGeometry(const QRect& frame, const view::EdgeInsets& insets);
    // Above the icons the window takes clicks; below them it is transparent for input.
    void applyLayer(DesktopOptions::Layer layer);
    bool isTransparentForInput() const;
    // Shows the window without activating it (and, on X11, makes it a
    // window of the desktop's type, sticky, below the others and out of the
    // task bar and the pager).
    void orderFront();

    // For a keyboard user: lifts the shown window above the others, makes
    // it the active window and puts the keyboard focus on its first element
    // (the window manager is asked: see bringDesktopWindowForward). Escape,
    // or the window losing the activation, sends it back below the others
    // and hands the activation back to the window that had it.
    void bringForward();
    void sendBack();
    bool isForward() const { return forward_; }

    // Lays the window out now (otherwise it does on the next turn after a change).
    void relayout();
    // The minute of the time-line: the cards' dates move on to `date`, in
    // the columns and trims of the last layout pass (it runs none).
    void tick(Date date);

    const DashboardLayout::Columns& columns() const { return layout_; }
    const DashboardLayout::Trims& trims() const { return trims_.trims(); }
    DashboardView::Content shownContent() const { return content_; }
    int columnCount() const { return columnCount_; }
    double availableHeight() const { return availableHeight_; }
    // Measure-and-trim passes of the last layout.
    int lastPasses() const { return lastPasses_; }
    // Layout passes run since the window was made.
    int layoutPasses() const { return layoutPasses_; }
    // Card and header images painted since the window was made.
    int imagesPainted() const { return *paints_; }
    view::ViewHost* header() const;
    view::ViewHost* message() const;
    view::ViewHost* card(WatcherKind kind) const;
    // The pixels the header, the message and the cards draw, in device
    // pixels of the window: under X11 all that shows of the window without
    // a compositing manager, and all that takes clicks above the icons,
    // so that between the cards the desktop shows and takes its own.
    const QRegion& shape() const { return shape_; }
    // Whether a compositing manager blends the cards' tint with the
    // desktop; without one the cards are drawn opaque.
    bool isComposited() const { return composited_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void sendBack(std::uint32_t previous);
    // Lets clicks through (and gives no keyboard) or takes them; a change
    // takes the shown window off the screen, and shows it again with `showAgain`.
    void setInputTransparency(bool transparent, bool showAgain = true);
    void scheduleRelayout();
    // Takes the shape of what the window draws now, and gives it to the native window.
    void applyShape();
    void restartTimeline();
    view::EnvironmentValues hostEnvironment();
    DashboardCardHost* makeHost();
    void updateHeader(double x, double y, double width);
    // Places the cards of `layout`; returns each column's measured height.
    DashboardLayout::ColumnHeights placeCards(const DashboardLayout::Columns& layout, double x, double y, double width);

    AppModel& model_;
    std::shared_ptr<DesktopMargins> margins_;
    Options options_;
    DashboardTrimCycle trims_;
    std::optional<DashboardLayout::ColumnHeights> measured_;
    bool trimsChanged_ = false;
    DashboardLayout::Columns layout_;
    DashboardView::Content content_ = DashboardView::Content::signedOut;
    int columnCount_ = 1;
    double availableHeight_ = 0;
    int lastPasses_ = 0;
    int layoutPasses_ = 0;
    // Where the last layout pass put the header and the cards.
    double contentX_ = 0, contentY_ = 0, contentWidth_ = 0;
    Date timelineDate_{};
    QTimer minute_;
    std::shared_ptr<int> paints_ = std::make_shared<int>(0);
    DashboardCardHost* header_ = nullptr;
    QPointer<view::ViewHost> message_;
    std::map<WatcherKind, DashboardCardHost*> cards_;
    bool pending_ = false;
    bool forward_ = false;
    DesktopOptions::Layer layer_ = DesktopOptions::Layer::aboveIcons;
    std::uint32_t previousActive_ = 0;  // the window that was active before bringForward
    QRegion shape_;
    bool composited_ = true;
    std::shared_ptr<void> compositing_;  // follows the compositing manager once the window is shown
    std::vector<Subscription> subscriptions_;
};

// The real window behind the controller's handle.
class DashboardWindowHandle : public DesktopWindowHandle {
public:
    explicit DashboardWindowHandle(std::unique_ptr<DashboardWindow> window, Subscription follow = {})
        : window_(std::move(window)), follow_(std::move(follow)) {}
    void applyLayer(DesktopOptions::Layer layer) override { window_->applyLayer(layer); }
    void orderFront() override { window_->orderFront(); }
    void orderOut() override { window_->hide(); }
    void bringForward() override { window_->bringForward(); }
    DashboardWindow& window() { return *window_; }

private:
    std::unique_ptr<DashboardWindow> window_;
    Subscription follow_;  // what keeps the window's geometry in line; ends before the window
};

}  // namespace ovellin
