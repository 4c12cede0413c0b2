#include "Ovellin/Tray/MenuBarExtra.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "Ovellin/Model/AppModel.h"
#include "Ovellin/Model/ModelEnvironment.h"
#include "Ovellin/Shell/ViewObservation.h"
#include "Ovellin/Shell/WindowPlacement.h"
#include "Ovellin/Tray/BrandMark.h"
#include "Ovellin/Tray/MenuBarView.h"
#include "Ovellin/Tray/StatusNotifierItem.h"
#include "Ovellin/Tray/WindowEnvironment.h"
#include "Platform/View/Qt/AccessibleWindow.h"
#include "Platform/View/Qt/Appearance.h"
#include "Platform/View/Qt/ImageRenderer.h"
#include "Platform/View/Qt/Painter.h"
#include "Platform/View/Qt/ScreenWorkArea.h"
#include "Platform/View/Qt/ViewHost.h"

namespace ovellin {

namespace {

constexpr int kPanelWidth = static_cast<int>(MenuBarView::width);
constexpr int kScreenMargin = 8;  // between the panel and the screen's edges
constexpr int kIconGap = 4;       // between the panel and the icon
// What a window manager's title bar takes at most, before the window is
// mapped and its frame known.
constexpr int kTitleBarAllowance = 40;
// A click on the icon that took the focus from the open panel closed it;
// the same click must not open it again.
constexpr qint64 kReopenGuardMilliseconds = 300;

// The icon's drawing at `side` pixels: the mark, smaller and at the top left
// when a badge with the number takes the lower right corner.
view::View iconView(const MenuBarLabel::Content& label, double side) {
    using namespace view;
    const Color ink = brandColor();
    const double markSide = label.count ? side * 0.78 : side;
    const View mark = label.symbolName() ? Image(*label.symbolName()).font(Font::system(markSide)).foregroundStyle(ink)
                                         : Path(brandMarkPath()).fill(ink);
    std::vector<View> layers{
        mark.frame(FrameSize{markSide, markSide}).frame(FrameSize{side, side, Alignment::topLeading()})};
    if (label.count) {
        // Long numbers get a smaller font, so the badge stays inside the icon
        // (a digit is about 0.6 of the font size wide).
        const double height = std::round(side * 0.56);
        const double padding = std::max(1.0, side * 0.08);
        const double characters = static_cast<double>(
            std::count_if(label.count->begin(), label.count->end(), [](char c) { return (c & 0xC0) != 0x80; }));
        const double fontSize = std::min(height * 0.78, (side - 2 * padding) / (0.6 * characters));
        layers.push_back(Text(*label.count)
                             .font(Font::system(fontSize, FontWeight::bold))
                             .foregroundStyle(Color::white())
                             .lineLimit(1)
                             .padding(Edges::horizontal, padding)
                             .frame(FrameLimits{.minWidth = height, .minHeight = height, .maxHeight = height})
                             .fixedSize(true, false)
                             .background(Capsule().fill(ink))
                             .frame(FrameSize{side, side, Alignment::bottomTrailing()}));
    }
    return ZStack(Alignment::center(), std::move(layers)).frame(FrameSize{side, side});
}

}  // namespace

// The panel: the menu-bar view in a frameless window that closes when it
// loses the focus, or in an ordinary window without a tray. Its height
// follows the content, up to `heightLimit`.
class MenuBarExtra::Panel : public QWidget {
public:
    Panel(AppModel& model, bool asWindow, view::EnvironmentValues environment, std::function<void()> lostFocus)
        : QWidget(nullptr, asWindow ? Qt::Window : Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
          asWindow_(asWindow),
          lostFocus_(std::move(lostFocus)) {
        view::installWindowAccessibility();  // a frame named by its title
        setObjectName(QStringLiteral("menuBarPanel"));
        setWindowTitle(QStringLiteral("Ovellin"));
        setPalette(view::appearancePalette());
        host_ = new view::ViewHost(MenuBarView(), std::move(environment), this);
        observation_ = std::make_unique<ViewObservation>(*host_);
        observation_->observe(model.snapshots)
            .observe(model.snoozed)
            .observe(model.token)
            .observe(model.authError)
            .observe(model.problem)
            .observe(model.refreshing)
            .observe(model.rate)
            .observe(model.access)
            .observe(model.isDemo)
            .observe(model.needsOrgChoice)
            .observe(model.engine)
            .observe(model.settingsObservable());
        // The appearance is applied as the settings change; the palette follows on the next turn.
        subscription_ = model.settingsObservable().subscribe([self = QPointer<Panel>(this)](const OvellinSettings&) {
            QTimer::singleShot(0, [self] {
                if (self) self->setPalette(view::appearancePalette());
            });
        });
        fit();
    }

    view::ViewHost* host() const { return host_; }
    std::function<void()> resized;
    std::function<int()> heightLimit;

    void fit() {
        const int content = std::max(1, host_->heightForWidth(kPanelWidth));
        const int height = heightLimit ? std::clamp(heightLimit(), 1, content) : content;
        host_->setGeometry(0, 0, kPanelWidth, height);
        if (asWindow_) setFixedSize(kPanelWidth, height);
        else resize(kPanelWidth, height);
        if (resized) resized();
    }
    // The window was closed (by the user or the desktop); nothing: a popup's close.
    std::function<void()> closed;

protected:
    bool event(QEvent* event) override {
        switch (event->type()) {
        case QEvent::LayoutRequest: fit(); break;
        case QEvent::WindowDeactivate:
            if (!asWindow_ && isVisible() && lostFocus_) lostFocus_();
            break;
        case QEvent::ApplicationPaletteChange: setPalette(view::appearancePalette()); break;
        default: break;
        }
        return QWidget::event(event);
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            // The popup closes. The window is the application itself without
            // a tray, and closing it would quit: it goes to the task bar.
            if (asWindow_) showMinimized();
            else if (lostFocus_) lostFocus_();
            return;
        }
        QWidget::keyPressEvent(event);
    }

    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        if (event->isAccepted() && closed) closed();
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const view::Appearance appearance = view::currentAppearance(palette());
        painter.fillRect(rect(), view::qtColor(view::Color(view::SemanticColor::windowBackground), appearance));
        if (!asWindow_) {
            painter.setPen(view::qtColor(view::Color(view::SemanticColor::separator), appearance));
            painter.drawRect(rect().adjusted(0, 0, -1, -1));
        }
    }

private:
    bool asWindow_;
    std::function<void()> lostFocus_;
    view::ViewHost* host_ = nullptr;
    std::unique_ptr<ViewObservation> observation_;
    Subscription subscription_;
};

MenuBarExtra::MenuBarExtra(AppModel& model, Options options)
    : model_(model), options_(std::move(options)), context_(std::make_unique<QObject>()) {
    if (!options_.trayAvailable) options_.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    if (!options_.terminate) options_.terminate = [] { QCoreApplication::quit(); };
}

MenuBarExtra::~MenuBarExtra() {
    subscriptions_.clear();
    if (panel_) panel_->closed = nullptr;  // going with the program is no request to quit
    delete panel_.data();
    item_.reset();
    context_.reset();
}

QWidget* MenuBarExtra::panel() const { return panel_.data(); }

view::ViewHost* MenuBarExtra::panelContent() const { return panel_ ? panel_->host() : nullptr; }

void MenuBarExtra::start() {
    if (started_) return;
    started_ = true;
    auto changed = [this](const auto&) { updateLabel(); };
    subscriptions_.push_back(model_.snapshots.subscribe(changed));
    subscriptions_.push_back(model_.snoozed.subscribe(changed));
    subscriptions_.push_back(model_.access.subscribe(changed));
    subscriptions_.push_back(model_.settingsObservable().subscribe(changed));

    if (options_.trayAvailable() && options_.statusNotifierBus &&
        StatusNotifierItem::available(*options_.statusNotifierBus)) {
        item_ = std::make_unique<StatusNotifierItem>(*options_.statusNotifierBus);
        item_->activated = [this](std::optional<QPoint> at) {
            clickedAt_ = at;
            togglePanel();
        };
        item_->contextMenuRequested = [this](std::optional<QPoint> at) {
            if (!options_.contextMenu) {
                clickedAt_ = at;
                togglePanel();
                return;
            }
            const QPoint point = at.value_or(anchorScreenPoint());
            options_.contextMenu->popup(point);
        };
        updateLabel();
        if (!item_->start()) {
            // The bus refused the item: Qt's tray icon instead.
            item_.reset();
            itemLabelled_ = false;
            startTrayIcon();
            return;
        }
        QGuiApplication::setQuitOnLastWindowClosed(false);
    } else if (options_.trayAvailable()) {
        startTrayIcon();
    } else {
        updateLabel();
        // Without a tray the panel window is the application: closing it ends
        // it, whatever other windows are open. Qt's own rule stays off: it
        // would also quit as any other window closes while the panel is not
        // counted, and keep running when the panel closes beside another.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        Panel* window = makePanel(true);
        if (options_.windowBehind) {
            window->setAttribute(Qt::WA_ShowWithoutActivating);
            window->show();
            window->setAttribute(Qt::WA_ShowWithoutActivating, false);
            return;
        }
        window->show();
        window->raise();
        window->activateWindow();
    }
}

void MenuBarExtra::startTrayIcon() {
    tray_ = std::make_unique<QSystemTrayIcon>();
    QObject::connect(
        tray_.get(), &QSystemTrayIcon::activated, context_.get(), [this](QSystemTrayIcon::ActivationReason reason) {
            // Without a menu a right click opens the panel too.
            if (reason == QSystemTrayIcon::Trigger || (reason == QSystemTrayIcon::Context && !options_.contextMenu))
                togglePanel();
        });
    if (options_.contextMenu) tray_->setContextMenu(options_.contextMenu);
    updateLabel();
    tray_->show();
    // The application lives in the tray: closing its windows does not end it.
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

void MenuBarExtra::updateLabel() {
    MenuBarLabel::Content now = MenuBarLabel::content(model_);
    const bool first = (!tray_ || tray_->icon().isNull()) && !itemLabelled_;
    if (!first && now == label_) return;
    label_ = std::move(now);
    if (item_) {
        item_->setIcon(icon(label_));
        item_->setToolTip(tooltip(label_));
        itemLabelled_ = true;
    }
    if (!tray_) return;
    tray_->setIcon(icon(label_));
    tray_->setToolTip(tooltip(label_));
}

MenuBarExtra::Panel* MenuBarExtra::makePanel(bool asWindow) {
    view::EnvironmentValues environment;
    environment.set<AppModelKey>(&model_);
    environment.set<TelemetryKey>(options_.telemetry);
    environment.set<TerminateKey>([this] { quit(); });
    // Without a tray the window is the way in: it stays open.
    if (!asWindow) environment.set<DismissKey>([this] { closePanel(); });
    auto* panel = new Panel(model_, asWindow, std::move(environment), [this] {
        // A panel closed some other way loses the focus as it goes: that
        // is no click on the icon to guard against.
        if (!panel_) return;
        closedAt_.start();
        closePanel();
    });
    panel_ = panel;
    panel->heightLimit = [this] { return panelHeightLimit(); };
    if (!asWindow) panel->resized = [this] { placePanel(); };
    panel->fit();
    if (asWindow) {
        panel->closed = [this] { quit(); };
        // A screen that shrinks, or a dock that grows, leaves the window
        // inside its work area, as tall as that allows.
        windowPlacement::followWorkArea(*panel, options_.workArea, [panel] { panel->fit(); });
    }
    return panel;
}

void MenuBarExtra::quit() {
    // Quitting closes every window, the panel too: that close asks nothing more.
    if (quitting_) return;
    quitting_ = true;
    options_.terminate();
    quitting_ = false;
}

void MenuBarExtra::togglePanel() {
    if (panel_ && panel_->isVisible()) {
        closePanel();
        return;
    }
    if (closedAt_.isValid() && closedAt_.elapsed() < kReopenGuardMilliseconds) return;
    openPanel();
}

void MenuBarExtra::openPanel() {
    if (!usesTray()) {
        // The window: shown again where it was.
        if (!panel_) makePanel(true);
        if (panel_->isMinimized()) panel_->setWindowState(panel_->windowState() & ~Qt::WindowMinimized);
        panel_->show();
        panel_->raise();
        panel_->activateWindow();
        return;
    }
    if (panel_ && panel_->isVisible()) return;
    // Built anew at every opening, which runs the panel's appear actions.
    Panel* panel = makePanel(false);
    placePanel();
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void MenuBarExtra::closePanel() {
    if (!usesTray() || !panel_) return;
    Panel* panel = panel_.data();
    panel_.clear();
    panel->hide();
    // A button of the panel may be what closes it: it goes once that is done.
    panel->deleteLater();
}

QRect MenuBarExtra::workArea(const QPoint& at) const {
    if (options_.workArea) return options_.workArea(at);
    return view::workAreaAt(at);
}

QRect MenuBarExtra::anchor() const {
    if (tray_) return tray_->geometry();
    if (item_ && clickedAt_) return QRect(*clickedAt_, QSize(1, 1));
    return {};
}

QPoint MenuBarExtra::anchorScreenPoint() const {
    const QRect rect = anchor();
    if (rect.isValid()) return rect.center();
    QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry().center() : QPoint();
}

int MenuBarExtra::panelHeightLimit() const {
    if (!usesTray()) {
        // The window: its screen, less the frame the window manager adds.
        const bool shown = panel_ && panel_->isVisible();
        const QPoint at = shown ? panel_->geometry().center() : anchorScreenPoint();
        const int frame = shown ? panel_->frameGeometry().height() - panel_->height() : 0;
        return workArea(at).height() - 2 * kScreenMargin - std::max(frame, kTitleBarAllowance);
    }
    return workArea(anchorScreenPoint()).height() - 2 * kScreenMargin;
}

void MenuBarExtra::placePanel() {
    if (!panel_ || !usesTray()) return;
    panel_->move(panelPosition(anchor(), panel_->size(), workArea(anchorScreenPoint())));
}

QPoint MenuBarExtra::panelPosition(const QRect& icon, const QSize& size, const QRect& area) {
    const int left = area.left() + kScreenMargin;
    const int right = std::max(left, area.left() + area.width() - kScreenMargin - size.width());
    const int top = area.top() + kScreenMargin;
    const int bottom = std::max(top, area.top() + area.height() - kScreenMargin - size.height());
    if (!icon.isValid() || icon.isEmpty()) return {right, top};
    const int x = icon.x() + icon.width() / 2 - size.width() / 2;
    const bool upperHalf = icon.y() + icon.height() / 2 < area.y() + area.height() / 2;
    const int y = upperHalf ? icon.y() + icon.height() + kIconGap : icon.y() - kIconGap - size.height();
    return {std::clamp(x, left, right), std::clamp(y, top, bottom)};
}

QString MenuBarExtra::tooltip(const MenuBarLabel::Content& label) {
    QString text = QStringLiteral("Ovellin");
    if (label.count) text += QStringLiteral(" · ") + QString::fromStdString(*label.count);
    return text;
}

QIcon MenuBarExtra::icon(const MenuBarLabel::Content& label) {
    QIcon result;
    for (int side : {16, 22, 24, 32, 48, 64}) {
        view::ImageRenderOptions options;
        options.proposal = {double(side), double(side)};
        options.scale = 1;
        options.appearance = view::currentAppearance();
        QImage image = view::renderImage(iconView(label, side), options);
        image.setDevicePixelRatio(1);
        result.addPixmap(QPixmap::fromImage(std::move(image)));
    }
    return result;
}

}  // namespace ovellin
