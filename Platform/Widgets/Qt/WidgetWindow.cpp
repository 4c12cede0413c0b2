#include "Platform/Widgets/Qt/WidgetWindow.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Log.h"
#include "Platform/View/Qt/QtFonts.h"
#include "Platform/View/Qt/X11DesktopStates.h"
#include "Platform/Widgets/Qt/WidgetRender.h"

namespace ovellin::widgethost {

namespace {

const Logger& widgetWindowLog() {
    static const Logger logger("app.ovellin.widgets", "Window");
    return logger;
}

// Moves shorter than this are clicks.
constexpr int kWidgetDragThreshold = 4;

// Where a window of `size` covers the least of the others (and, of places
// that cover as much, keeps the most of their gaps free), within `area`
// less a gap at its edges; of equal places the one furthest right, then
// highest. Between the places where an edge of the window meets an edge of
// another (or of its gap) the covered area changes linearly along each
// axis, so the least is at one of those places or against the area's
// edges: only they are tried. Along one column of places the covered area
// is a sum of ramps that start where an edge meets an edge, so the column
// is walked once from the top, each ramp joining as it is passed: the work
// grows with the square of the windows, not their cube. Nothing when no
// window is taken.
std::optional<QPoint> leastCoveringPlace(const QSize& size, const QRect& area, const std::vector<QRect>& taken,
                                         int gap) {
    if (taken.empty()) return std::nullopt;
    const int right = std::max(area.left(), area.left() + area.width() - gap - size.width());
    const int left = std::min(area.left() + gap, right);
    const int top = area.top() + gap;
    const int bottom = std::max(top, area.top() + area.height() - gap - size.height());
    std::vector<int> xs{left, right};
    std::vector<int> ys{top, bottom};
    for (const QRect& rect : taken) {
        for (const int margin : {0, gap}) {
            const int rectLeft = rect.left() - margin, rectRight = rect.left() + rect.width() + margin;
            const int rectTop = rect.top() - margin, rectBottom = rect.top() + rect.height() + margin;
            for (const int x : {rectLeft - size.width(), rectLeft, rectRight - size.width(), rectRight})
                xs.push_back(std::clamp(x, left, right));
            for (const int y : {rectTop - size.height(), rectTop, rectBottom - size.height(), rectBottom})
                ys.push_back(std::clamp(y, top, bottom));
        }
    }
    std::sort(xs.begin(), xs.end(), std::greater<>());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

    // How far [from, from + length) overlaps [start, end).
    const auto overlap = [](long long from, long long length, long long start, long long end) {
        return std::max(0LL, std::min(from + length, end) - std::max(from, start));
    };
    // The height [y, y + h) shares with [t, b) is, as y grows, the sum of
    // ramps max(0, y - p): +1 at t - h, -1 at t, -1 at b - h, +1 at b.
    struct Ramp {
        long long at;
        int sign;
        std::size_t rect;
        int metric;  // 0: the windows, 1: the windows with their gaps
    };
    std::vector<Ramp> ramps;
    ramps.reserve(8 * taken.size());
    for (std::size_t i = 0; i < taken.size(); ++i) {
        for (const int metric : {0, 1}) {
            const int margin = metric == 0 ? 0 : gap;
            const long long t = taken[i].top() - margin, b = taken[i].top() + taken[i].height() + margin;
            const long long h = size.height();
            ramps.push_back({t - h, +1, i, metric});
            ramps.push_back({t, -1, i, metric});
            ramps.push_back({b - h, -1, i, metric});
            ramps.push_back({b, +1, i, metric});
        }
    }
    std::sort(ramps.begin(), ramps.end(), [](const Ramp& a, const Ramp& b) { return a.at < b.at; });

    std::optional<QPoint> best;
    std::pair<long long, long long> least;
    std::vector<long long> widths(2 * taken.size());  // what the column shares with each window, per metric
    for (const int x : xs) {
        for (std::size_t i = 0; i < taken.size(); ++i) {
            const QRect& rect = taken[i];
            widths[2 * i] = overlap(x, size.width(), rect.left(), rect.left() + rect.width());
            widths[2 * i + 1] = overlap(x, size.width(), rect.left() - gap, rect.left() + rect.width() + gap);
        }
        // Covered area at y: y * slope - offset, over the ramps passed.
        long long slope[2] = {0, 0}, offset[2] = {0, 0};
        std::size_t next = 0;
        for (const int y : ys) {
            for (; next < ramps.size() && ramps[next].at <= y; ++next) {
                const Ramp& ramp = ramps[next];
                const long long weight = ramp.sign * widths[2 * ramp.rect + static_cast<std::size_t>(ramp.metric)];
                slope[ramp.metric] += weight;
                offset[ramp.metric] += weight * ramp.at;
            }
            const std::pair covered{y * slope[0] - offset[0], y * slope[1] - offset[1]};
            if (!best || covered < least) {
                best = QPoint(x, y);
                least = covered;
            }
        }
    }
    return best;
}

}  // namespace

WidgetWindow::WidgetWindow(WidgetHost& host, PlacedWidget widget, std::function<void(const std::optional<URL>&)> open)
    : view::ViewHost(view::View()), host_(host), widget_(std::move(widget)), open_(std::move(open)) {
    setWindowFlags(Qt::FramelessWindowHint | view::desktopWindowFlags(view::DesktopLevel::belowWindows));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_QuitOnClose, false);
    nameAfterCards();
    const view::Size size = widgetFamilySize(widget_.family);
    setFixedSize(static_cast<int>(size.width + 2 * widgetMargin), static_cast<int>(size.height + 2 * widgetMargin));
    if (widget_.position) QWidget::move(widget_.position->first, widget_.position->second);
    view::EnvironmentValues environment;
    environment.openURL = [this](const URL& url) { open_(url); };
    setEnvironment(environment);
}

void WidgetWindow::setEntry(std::shared_ptr<const WidgetEntry> entry, const PlacedWidget& widget) {
    entry_ = std::move(entry);
    widget_.configuration = widget.configuration;
    if (!entry_) return;
    WidgetDrawing drawing{widget_.family, view::sharedQtTextMeasurer(),
                          [&host = host_](std::function<void()> work) { host.runIntent(std::move(work)); }};
    setRoot(framedWidget(*entry_, drawing));
    nameAfterCards();
}

void WidgetWindow::nameAfterCards() {
    std::string cards;
    for (const view::AccessibilityElement& e : allAccessibilityElements())
        if (e.role == view::AccessibilityRole::group && e.parent < 0 && !e.label.empty())
            cards += (cards.empty() ? "" : ", ") + e.label;
    const std::string& widget = host_.widget().displayName;
    const std::string name =
        cards.empty()
            ? L10n::format("%@ widget", "Name of a widget's window; the argument is the widget's name", {widget})
            : L10n::format("%@ widget: %@",
                           "Name of a widget's window: the widget's name, then the titles of its cards",
                           {widget, cards});
    setWindowTitle(QString::fromStdString(name));
}

void WidgetWindow::setVisible(bool visible) {
    const bool mapping = visible && !isVisible();
    if (mapping) view::prepareX11DesktopWindow(*this, view::DesktopLevel::belowWindows);
    view::ViewHost::setVisible(visible);
    if (mapping) view::applyX11DesktopStates(*this);
}

QPoint WidgetWindow::firstPlace(const QSize& size, const QRect& area, const std::vector<QRect>& taken) {
    constexpr int gap = 16;
    const int right = area.left() + area.width() - gap - size.width();
    const int top = area.top() + gap;
    const QPoint fallback(std::max(area.left(), right), top);
    // Candidates: against the right edge or left of a window, at the top or under one.
    std::vector<int> xs{right};
    std::vector<int> ys{top};
    for (const QRect& rect : taken) {
        xs.push_back(rect.left() - gap - size.width());
        ys.push_back(rect.top() + rect.height() + gap);
    }
    std::sort(xs.begin(), xs.end(), std::greater<>());
    std::sort(ys.begin(), ys.end());
    // A place is free when it keeps a gap to every window: a window blocks
    // the places whose x and y both lie in spans of its own.
    struct Blocked {
        long long xFrom, xTo, yFrom, yTo;  // inclusive
    };
    std::vector<Blocked> blocked;
    blocked.reserve(taken.size());
    for (const QRect& rect : taken) {
        if (size.isEmpty()) continue;
        const long long l = rect.left(), t = rect.top(), w = rect.width(), h = rect.height();
        blocked.push_back({l - gap - size.width() + 2, l + w + gap - 2, t - gap - size.height() + 2, t + h + gap - 2});
    }
    std::sort(blocked.begin(), blocked.end(), [](const Blocked& a, const Blocked& b) { return a.yFrom < b.yFrom; });
    std::vector<const Blocked*> column;
    column.reserve(blocked.size());
    for (int x : xs) {
        if (x > right || x < area.left()) continue;
        // The windows beside this column, in the order their spans start;
        // walking the places from the top, a place is free while no span
        // that started at or above it reaches it.
        column.clear();
        for (const Blocked& b : blocked)
            if (x >= b.xFrom && x <= b.xTo) column.push_back(&b);
        std::size_t next = 0;
        long long reach = std::numeric_limits<long long>::min();
        for (int y : ys) {
            if (y < top || y + size.height() > area.top() + area.height()) continue;
            for (; next < column.size() && column[next]->yFrom <= y; ++next) reach = std::max(reach, column[next]->yTo);
            if (reach < y) return QPoint(x, y);
        }
    }
    return leastCoveringPlace(size, area, taken, gap).value_or(fallback);
}

bool WidgetWindow::onInteractiveView(QPointF point) {
    if (!tree().root()) return false;
    return tree().hitTest({point.x(), point.y()}).interactive != nullptr;
}

void WidgetWindow::mousePressEvent(QMouseEvent* event) {
    dragged_ = false;
    dragFrom_.reset();
    if (event->button() == Qt::LeftButton && !onInteractiveView(event->position())) {
        dragFrom_ = event->globalPosition().toPoint();
        windowFrom_ = pos();
    }
    view::ViewHost::mousePressEvent(event);
}

void WidgetWindow::mouseMoveEvent(QMouseEvent* event) {
    if (dragFrom_ && (event->buttons() & Qt::LeftButton)) {
        const QPoint delta = event->globalPosition().toPoint() - *dragFrom_;
        if (dragged_ || delta.manhattanLength() >= kWidgetDragThreshold) {
            dragged_ = true;
            QWidget::move(windowFrom_ + delta);
            return;
        }
    }
    view::ViewHost::mouseMoveEvent(event);
}

void WidgetWindow::mouseReleaseEvent(QMouseEvent* event) {
    const bool tap = dragFrom_ && !dragged_ && event->button() == Qt::LeftButton;
    const bool moved = dragFrom_ && dragged_;
    dragFrom_.reset();
    dragged_ = false;
    if (moved) {
        try {
            host_.move(widget_.id, pos().x(), pos().y());
        } catch (const std::exception& error) {
            widgetWindowLog().error(std::string("The widget's place was not stored: ") + error.what());
        }
        return;
    }
    view::ViewHost::mouseReleaseEvent(event);
    if (!tap || !entry_ || !tree().root()) return;
    const QPointF at = event->position();
    open_(entry_->tapURL(*tree().root(), {at.x(), at.y()}));
}

bool WidgetWindow::focusAtEnd(bool last) {
    const std::vector<view::AccessibilityElement> elements = allAccessibilityElements();
    const std::vector<std::string> keys = accessibilityKeys(elements);
    std::string end;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (!elements[i].focusable()) continue;
        end = keys[i];
        if (!last) break;
    }
    // A widget with nothing to act on (signed out, a placeholder) is at both ends.
    return end.empty() || end == focusedKey();
}

bool WidgetWindow::focusNextPrevChild(bool next) {
    if (round_ && round_->isForward() && focusAtEnd(next) && round_->pass(*this, next)) return true;
    return view::ViewHost::focusNextPrevChild(next);
}

void WidgetWindow::keyPressEvent(QKeyEvent* event) {
    if (round_ && round_->isForward() && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        round_->sendBack(true);
        event->accept();
        return;
    }
    view::ViewHost::keyPressEvent(event);
}

bool WidgetWindow::event(QEvent* event) {
    if (round_ && event->type() == QEvent::WindowActivate) round_->activated(*this);
    if (round_ && event->type() == QEvent::WindowDeactivate) round_->deactivated(*this);
    return view::ViewHost::event(event);
}

void WidgetWindow::contextMenuEvent(QContextMenuEvent* event) {
    QPoint at = event->globalPos();
    const bool fromKeyboard = event->reason() == QContextMenuEvent::Keyboard;
    if (fromKeyboard) {
        // Below the focused element, else inside the widget's top left corner.
        QPoint below(static_cast<int>(widgetMargin), static_cast<int>(widgetMargin));
        const std::vector<view::AccessibilityElement> elements = allAccessibilityElements();
        const std::vector<std::string> keys = accessibilityKeys(elements);
        for (std::size_t i = 0; i < elements.size(); ++i)
            if (!keys[i].empty() && keys[i] == focusedKey())
                below = QPointF(elements[i].frame.minX(), elements[i].frame.maxY() + 2).toPoint();
        at = mapToGlobal(below);
    }
    event->accept();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const WidgetDescription& widget = host_.widget();
    const WidgetConfiguration current = widget.resolved(widget_.configuration);
    for (const WidgetParameter& parameter : widget.parameters) {
        QMenu* choices = menu->addMenu(QString::fromStdString(parameter.title));
        for (const WidgetOption& option : parameter.options) {
            QAction* action = choices->addAction(QString::fromStdString(option.title));
            if (!option.subtitle.empty()) action->setToolTip(QString::fromStdString(option.subtitle));
            action->setCheckable(true);
            const auto chosen = current.find(parameter.name);
            action->setChecked(chosen != current.end() && chosen->second == option.value);
            QObject::connect(action, &QAction::triggered, this, [this, name = parameter.name, value = option.value] {
                WidgetConfiguration changed = host_.widget().resolved(widget_.configuration);
                changed[name] = value;
                try {
                    host_.configure(widget_.id, changed);
                } catch (const std::exception& error) {
                    widgetWindowLog().error(std::string("The widget's choice was not stored: ") + error.what());
                }
            });
        }
        choices->setToolTipsVisible(true);
    }
    menu->addSeparator();
    QAction* remove = menu->addAction(QString::fromStdString(L10n::text("Remove Widget", "Widget context menu item")));
    QObject::connect(remove, &QAction::triggered, this, [this] {
        try {
            host_.remove(widget_.id);
        } catch (const std::exception& error) {
            widgetWindowLog().error(std::string("The widget was not removed: ") + error.what());
        }
    });
    menu->popup(at);
    // Opened from the keyboard, its first entry is chosen at once (as Down
    // would choose it), so a screen reader reads the menu as it opens.
    if (fromKeyboard) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(menu, &down);
    }
}

WidgetWindowRound::WidgetWindowRound(std::function<std::vector<WidgetWindow*>()> windows)
    : windows_(std::move(windows)) {}

void WidgetWindowRound::bringForward() {
    std::vector<WidgetWindow*> windows = windows_();
    std::erase_if(windows, [](WidgetWindow* w) { return !w || !w->isVisible(); });
    if (windows.empty()) return;
    // The others first, so the active one is lifted last and stands on top.
    for (std::size_t i = windows.size(); i-- > 1;) view::bringDesktopWindowForward(*windows[i], false);
    const std::uint32_t previous = view::bringDesktopWindowForward(*windows.front());
    if (!forward_) previous_ = previous;
    forward_ = true;
    passing_ = false;
    windows.front()->focusFirst();
}

void WidgetWindowRound::sendBack(bool handBack) {
    if (!std::exchange(forward_, false)) return;
    passing_ = false;
    const std::uint32_t previous = std::exchange(previous_, 0);
    const std::vector<WidgetWindow*> windows = windows_();
    for (std::size_t i = 0; i < windows.size(); ++i)
        if (windows[i]) view::sendDesktopWindowBack(*windows[i], handBack && i + 1 == windows.size() ? previous : 0);
}

bool WidgetWindowRound::pass(WidgetWindow& from, bool next) {
    std::vector<WidgetWindow*> windows = windows_();
    std::erase_if(windows, [&](WidgetWindow* w) { return !w || (!w->isVisible() && w != &from); });
    const auto at = std::find(windows.begin(), windows.end(), &from);
    if (at == windows.end() || windows.size() < 2) return false;
    const std::size_t index = static_cast<std::size_t>(at - windows.begin());
    WidgetWindow* to = windows[(index + (next ? 1 : windows.size() - 1)) % windows.size()];
    passing_ = true;
    view::bringDesktopWindowForward(*to);
    to->focusFirst(!next);
    // Should the window manager refuse it, nothing of the round keeps the
    // activation: the round goes back as when another window takes it.
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(std::chrono::seconds(2), [this, alive] {
        if (alive.expired() || !passing_) return;
        passing_ = false;
        const std::vector<WidgetWindow*> now = windows_();
        if (std::find(now.begin(), now.end(), QApplication::activeWindow()) == now.end()) sendBack(false);
    });
    return true;
}

void WidgetWindowRound::activated(WidgetWindow&) { passing_ = false; }

void WidgetWindowRound::deactivated(WidgetWindow&) {
    if (!forward_ || passing_) return;
    // On the next turn: the activation may be coming to another widget of the round.
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, [this, alive] {
        if (alive.expired() || !forward_ || passing_) return;
        const std::vector<WidgetWindow*> now = windows_();
        if (std::find(now.begin(), now.end(), QApplication::activeWindow()) == now.end()) sendBack(false);
    });
}

}  // namespace ovellin::widgethost
