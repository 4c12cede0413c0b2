#include "Platform/Widgets/Qt/WidgetWindow.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <algorithm>
#include <functional>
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

// How much of the windows of `taken`, each grown by `margin`, `candidate` covers.
long long coveredArea(const QRect& candidate, const std::vector<QRect>& taken, int margin) {
    long long covered = 0;
    for (const QRect& rect : taken) {
        const QRect overlap = rect.adjusted(-margin, -margin, margin, margin).intersected(candidate);
        if (!overlap.isEmpty()) covered += static_cast<long long>(overlap.width()) * overlap.height();
    }
    return covered;
}

// Where a window of `size` covers the least of the others (and, of places
// that cover as much, keeps the most of their gaps free), within `area`
// less a gap at its edges; of equal places the one furthest right, then
// highest. Between the places where an edge of the window meets an edge of
// another (or of its gap) the covered area changes linearly along each
// axis, so the least is at one of those places or against the area's
// edges: only they are tried. Nothing when no window is taken.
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
    std::optional<QPoint> best;
    std::pair<long long, long long> least;
    for (const int x : xs) {
        for (const int y : ys) {
            const QRect candidate(QPoint(x, y), size);
            const std::pair covered{coveredArea(candidate, taken, 0), coveredArea(candidate, taken, gap)};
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
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnBottomHint);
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
    for (int x : xs) {
        if (x > right || x < area.left()) continue;
        for (int y : ys) {
            if (y < top || y + size.height() > area.top() + area.height()) continue;
            const QRect candidate(QPoint(x, y), size);
            const bool free = std::none_of(taken.begin(), taken.end(), [&](const QRect& rect) {
                return rect.adjusted(-gap + 1, -gap + 1, gap - 1, gap - 1).intersects(candidate);
            });
            if (free) return candidate.topLeft();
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

void WidgetWindow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    const WidgetDescription& widget = host_.widget();
    const WidgetConfiguration current = widget.resolved(widget_.configuration);
    for (const WidgetParameter& parameter : widget.parameters) {
        QMenu* choices = menu.addMenu(QString::fromStdString(parameter.title));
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
    menu.addSeparator();
    QAction* remove = menu.addAction(QString::fromStdString(L10n::text("Remove Widget", "Widget context menu item")));
    QObject::connect(remove, &QAction::triggered, this, [this] {
        try {
            host_.remove(widget_.id);
        } catch (const std::exception& error) {
            widgetWindowLog().error(std::string("The widget was not removed: ") + error.what());
        }
    });
    menu.exec(event->globalPos());
}

}  // namespace ovellin::widgethost
