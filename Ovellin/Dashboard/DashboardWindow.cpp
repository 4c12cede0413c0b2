#include "Ovellin/Dashboard/DashboardWindow.h"

#include <QDesktopServices>
#include <QEvent>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "Ovellin/Dashboard/DashboardCardKey.h"
#include "Ovellin/Dashboard/DesktopMaterial.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/View/Qt/AccessibleWindow.h"
#include "Ovellin/Model/AppModel.h"
#include "Ovellin/Model/ModelEnvironment.h"
#include "Ovellin/Services/Telemetry.h"
#include "Ovellin/Tray/WindowEnvironment.h"
#include "OvellinUI/WatcherHeader.h"
#include "Platform/Runtime/Runtime.h"
#include "Platform/View/Qt/Appearance.h"
#include "Platform/View/Qt/Painter.h"
#include "Platform/View/Qt/ViewHost.h"
#include "Platform/View/Qt/X11DesktopStates.h"
#include "Platform/View/Qt/X11WindowShape.h"

namespace ovellin {

namespace {

// A length in points as a widget coordinate; sizes that are not finite or
// do not fit an int become 0 or the largest that does.
int dashboardPixels(double points) {
    if (std::isnan(points)) return 0;
    constexpr double limit = 1 << 24;
    return static_cast<int>(std::lround(std::clamp(points, -limit, limit)));
}

}  // namespace

// A view host that keeps its painted image until its key changes: what it
// shows (set with its view), its size, the screen's scale or the appearance.
// The focus ring is drawn over the image.
class DashboardCardHost : public view::ViewHost {
public:
    DashboardCardHost(view::EnvironmentValues environment, std::shared_ptr<int> paints, QWidget* parent)
        : view::ViewHost(view::View(), std::move(environment), parent), paints_(std::move(paints)) {
        setAttribute(Qt::WA_TranslucentBackground);
    }

    // Shows the view `build` makes, unless `content` is what it shows already.
    void present(const std::string& content, const std::function<view::View()>& build) {
        if (shown_ && content_ == content) return;
        content_ = content;
        shown_ = true;
        setRoot(build());
    }

    // The pixels of its image at least half opaque, in device pixels from its corner.
    const QRegion& shape() {
        paintImage();
        return shape_;
    }

protected:
    // The window sizes a card to the height it measured for its width, so
    // the tree's layout from that measurement already fits: no second pass
    // here (a click lays it out for the exact size when it needs to).
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);  // NOLINT(bugprone-parent-virtual-call)
        update();
    }

    void paintEvent(QPaintEvent*) override {
        paintImage();
        QPainter painter(this);
        painter.drawImage(QPointF(0, 0), image_);
        // The ring is no part of the kept image: it moves without painting a card again.
        drawFocusRing(painter);
    }

private:
    // Paints its image again unless its key is the same.
    void paintImage() {
        const double scale = devicePixelRatioF();
        const view::Appearance appearance = view::currentAppearance(palette());
        DashboardCardKey key{content_, width(), height(), scale, appearance};
        if (imageKey_ && *imageKey_ == key) return;
        QImage image(std::max(1, static_cast<int>(std::ceil(width() * scale))),
                     std::max(1, static_cast<int>(std::ceil(height() * scale))), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        // The tree is usually laid out for this size already (measured,
        // then placed): the host is as high as that height rounded up.
        const view::Node* root = tree().root();
        if (!root || tree().needsRebuild() || std::fabs(root->frame.width - width()) > 0.5 ||
            static_cast<int>(std::ceil(root->frame.height)) != height())
            root = tree().layout(view::ProposedSize{double(width()), double(height())});
        if (root) {
            QPainter painter(&image);
            view::paintTree(painter, *root, appearance);
        }
        image_ = std::move(image);
        imageKey_ = std::move(key);
        shape_ = view::opaqueRegion(image_);
        ++*paints_;
    }

    std::shared_ptr<int> paints_;
    std::string content_;
    bool shown_ = false;
    QImage image_;
    std::optional<DashboardCardKey> imageKey_;
    QRegion shape_;
};

DashboardWindow::DashboardWindow(AppModel& model, std::shared_ptr<DesktopMargins> margins, Options options)
    : QWidget(nullptr, baseFlags()), model_(model), margins_(std::move(margins)), options_(std::move(options)) {
    setObjectName(QStringLiteral("desktopDashboard"));
    view::installWindowAccessibility();  // a frame named by its title
    // Its name for screen readers, apart from the panel's and the widgets'.
    setWindowTitle(QString::fromStdString(L10n::text("Ovellin dashboard", "Name of the desktop dashboard's window")));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The dashboard never keeps the application running by itself.
    setAttribute(Qt::WA_QuitOnClose, false);
    trims_.changed = [this] { trimsChanged_ = true; };

    header_ = makeHost();
    restartTimeline();
    minute_.setInterval(60 * 1000);
    QObject::connect(&minute_, &QTimer::timeout, this, [this] { tick(Runtime::current().wallNow()); });
    minute_.start();

    auto changed = [this](const auto&) { scheduleRelayout(); };
    subscriptions_.push_back(model_.snapshots.subscribe(changed));
    subscriptions_.push_back(model_.snoozed.subscribe(changed));
    subscriptions_.push_back(model_.token.subscribe(changed));
    subscriptions_.push_back(model_.authError.subscribe(changed));
    subscriptions_.push_back(model_.access.subscribe(changed));
    subscriptions_.push_back(model_.isDemo.subscribe(changed));
    subscriptions_.push_back(model_.orgs.subscribe(changed));
    subscriptions_.push_back(model_.lastRefresh.subscribe(changed));
    subscriptions_.push_back(model_.keychainUnavailable.subscribe(changed));
    subscriptions_.push_back(model_.keychainHeldTokenAtLaunch.subscribe(changed));
    subscriptions_.push_back(model_.settingsObservable().subscribe(changed));
    if (margins_) {
        subscriptions_.push_back(margins_->insets.subscribe([this](const view::EdgeInsets&) {
            restartTimeline();
            scheduleRelayout();
        }));
    }
    // Laid out once it has its size.
    scheduleRelayout();
}

DashboardWindow::~DashboardWindow() { subscriptions_.clear(); }

Qt::WindowFlags DashboardWindow::baseFlags() {
    return Qt::FramelessWindowHint | view::desktopWindowFlags(view::DesktopLevel::desktop);
}

QRect DashboardWindow::windowGeometry(const QRect& frame, const view::EdgeInsets& insets) {
    const auto pixels = [](double inset) { return std::max(0, static_cast<int>(std::lround(inset))); };
    QRect free = frame.adjusted(pixels(insets.leading), pixels(insets.top), -pixels(insets.trailing),
                                -pixels(insets.bottom));
    if (free.isEmpty()) free = frame;
    if (free == frame && free.height() > 1) free.setHeight(free.height() - 1);
    return free;
}

void DashboardWindow::applyLayer(DesktopOptions::Layer layer) {
    layer_ = layer;
    // Brought forward it takes the keyboard and clicks whatever its layer;
    // the layer comes back with it.
    if (forward_) return;
    setInputTransparency(layer == DesktopOptions::Layer::belowIcons);
}

void DashboardWindow::setInputTransparency(bool transparent, bool showAgain) {
    setAttribute(Qt::WA_TransparentForMouseEvents, transparent);
    if (windowFlags().testFlag(Qt::WindowTransparentForInput) == transparent) return;
    // Changing a window's flags takes it off the screen: it comes back as it was.
    const bool shown = isVisible();
    view::settleDesktopWindow(*this);
    setWindowFlag(Qt::WindowTransparentForInput, transparent);
    if (shown && showAgain) {
        view::settleDesktopWindow(*this);
        orderFront();
    }
    // The flag sets what takes clicks anew.
    applyShape();
}

bool DashboardWindow::isTransparentForInput() const {
    return windowFlags().testFlag(Qt::WindowTransparentForInput) && testAttribute(Qt::WA_TransparentForMouseEvents);
}

void DashboardWindow::orderFront() {
    view::prepareX11DesktopWindow(*this, view::DesktopLevel::desktop);
    if (!compositing_) {
        compositing_ = view::followCompositing(*this, [this](bool composited) {
            composited_ = composited;
            applyShape();
            update();
        });
        composited_ = view::windowIsComposited(*this);
    }
    // Shaped before it shows: no frame of black between the cards.
    if (pending_) relayout();
    else applyShape();
    show();
    view::applyX11DesktopStates(*this);
}

void DashboardWindow::bringForward() {
    if (!isVisible()) return;
    if (pending_) relayout();
    forward_ = true;
    // A window transparent for input is one the window manager gives no
    // keyboard: under the icons the dashboard takes it while forward. The
    // flag change takes the window off the screen; bringing it forward maps
    // it again (on X11; elsewhere it is shown here).
    setInputTransparency(false, false);
    previousActive_ = view::bringDesktopWindowForward(*this);
    if (!isVisible()) {
        show();
        raise();
        activateWindow();
    }
    // The first element of the chain: the header's, else the message's or the first card's.
    std::vector<view::ViewHost*> chain{header_, message_.data()};
    for (const auto& column : layout_)
        for (const DashboardLayout::Slot& slot : column) chain.push_back(card(slot.kind));
    for (view::ViewHost* host : chain)
        if (host && host->focusFirst()) break;
}

void DashboardWindow::sendBack() { sendBack(std::exchange(previousActive_, 0)); }

void DashboardWindow::sendBack(std::uint32_t previous) {
    if (!std::exchange(forward_, false)) return;
    // The layer's input first: sending the window back maps it again (on
    // X11; elsewhere it is shown here).
    setInputTransparency(layer_ == DesktopOptions::Layer::belowIcons, false);
    view::sendDesktopWindowBack(*this, previous);
    if (!isVisible()) orderFront();
}

void DashboardWindow::keyPressEvent(QKeyEvent* event) {
    if (forward_ && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        sendBack();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

view::ViewHost* DashboardWindow::header() const { return header_; }

view::ViewHost* DashboardWindow::message() const { return message_.data(); }

view::ViewHost* DashboardWindow::card(WatcherKind kind) const {
    auto it = cards_.find(kind);
    return it == cards_.end() ? nullptr : it->second;
}

void DashboardWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    restartTimeline();
    scheduleRelayout();
}

void DashboardWindow::paintEvent(QPaintEvent*) {
    if (composited_) return;
    // Without a compositing manager nothing blends the cards' translucent
    // tint with the desktop: the server would show it over black. Each
    // card lies on its material's colour, opaque; the shape leaves out the
    // rest.
    const view::Appearance appearance = view::currentAppearance(palette());
    QColor base = view::qtColor(DesktopMaterial::color(appearance), appearance);
    base.setAlphaF(1);
    QPainter painter(this);
    for (QWidget* host : {static_cast<QWidget*>(header_), static_cast<QWidget*>(message_.data())})
        if (host) painter.fillRect(host->geometry(), base);
    for (const auto& [kind, host] : cards_) painter.fillRect(host->geometry(), base);
}

void DashboardWindow::applyShape() {
    const double scale = devicePixelRatioF();
    const auto corner = [scale](const QWidget* host) {
        return QPoint(static_cast<int>(std::lround(host->x() * scale)),
                      static_cast<int>(std::lround(host->y() * scale)));
    };
    QRegion shape = header_->shape().translated(corner(header_));
    for (const auto& [kind, host] : cards_) shape += host->shape().translated(corner(host));
    if (message_) shape += view::opaqueRegion(message_->grab().toImage(), corner(message_));
    shape_ = shape;
    // With a compositing manager the window shows all it draws, its
    // translucent edges too. Clicks go to the cards alone, or under the
    // icons to none: there Qt gives the window an empty input shape, which
    // window managers that frame it (openbox, xfwm4) do not copy to the
    // frame, whose background then takes the clicks; one pixel outside the
    // window they copy.
    const bool takesClicks = !windowFlags().testFlag(Qt::WindowTransparentForInput);
    view::setX11WindowShape(*this, composited_ ? std::nullopt : std::optional<QRegion>(shape_),
                            takesClicks ? shape_ : QRegion(-1, -1, 1, 1));
}

bool DashboardWindow::event(QEvent* event) {
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange) {
        update();
        // The cards are painted anew in the other appearance first.
        QTimer::singleShot(0, this, [this] { applyShape(); });
    }
    // Another window took the keyboard (a click elsewhere, a window the dashboard opened).
    if (event->type() == QEvent::WindowDeactivate && forward_) {
        previousActive_ = 0;
        sendBack(0);
    }
    return QWidget::event(event);
}

void DashboardWindow::scheduleRelayout() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (pending_) relayout();
    });
}

void DashboardWindow::restartTimeline() {
    timelineDate_ = Runtime::current().wallNow();
    minute_.start();
}

void DashboardWindow::tick(Date date) {
    timelineDate_ = date;
    if (layoutPasses_ == 0) return;  // the first pass draws with this date
    updateHeader(contentX_, contentY_, contentWidth_);
    if (content_ == DashboardView::Content::columns)
        placeCards(layout_, contentX_, contentY_ + DashboardLayout::headerHeight + options_.gap, contentWidth_);
    applyShape();
}

view::EnvironmentValues DashboardWindow::hostEnvironment() {
    view::EnvironmentValues environment;
    AppModel* model = &model_;
    environment.set<AppModelKey>(model);
    environment.set<TelemetryKey>(options_.telemetry);
    Telemetry* telemetry = options_.telemetry;
    std::function<void(const URL&)> open = options_.openURL;
    environment.openURL = [telemetry, open](const URL& url) {
        if (telemetry) telemetry->count("item_opens", Runtime::current().wallNow());
        if (open) open(url);
        else QDesktopServices::openUrl(QUrl(QString::fromStdString(url.string())));
    };
    ui::setShowAllWatcher(environment, ui::ShowAllHandler([model](WatcherKind kind) { model->showAll(kind); }));
    return environment;
}

DashboardCardHost* DashboardWindow::makeHost() {
    auto* host = new DashboardCardHost(hostEnvironment(), paints_, this);
    host->show();
    return host;
}

void DashboardWindow::updateHeader(double x, double y, double width) {
    const AppModel& m = model_;
    std::string key = "tint=" + std::to_string(m.settings().desktop.cardOpacity) + ";org=" + m.settings().org +
                      ";demo=" + (m.isDemo.get() ? "1" : "0") + ";token=" + (m.token.get() ? "1" : "0") +
                      ";updated=" + DashboardView::updatedText(m, timelineDate_) + ";orgs=";
    for (const OrgChoice& choice : m.orgs.get()) key += choice.login + ",";
    header_->present(key, [this] { return DashboardView::header(model_, options_.telemetry, timelineDate_); });
    header_->setGeometry(dashboardPixels(x), dashboardPixels(y), dashboardPixels(width),
                         dashboardPixels(DashboardLayout::headerHeight));
}

void DashboardWindow::relayout() {
    pending_ = false;
    ++layoutPasses_;
    const view::EdgeInsets insets = margins_ ? margins_->insets.get() : view::EdgeInsets{};
    const double gap = options_.gap;
    const double w = width(), h = height();
    columnCount_ = DashboardLayout::columnCount(w, insets, options_.minColumnWidth, gap);
    availableHeight_ = DashboardLayout::availableHeight(h, insets, gap);

    DashboardLayout::Input input;
    input.kinds = model_.settings().enabledWatchers();
    input.mode = model_.settings().desktop.layout;
    input.gap = gap;
    for (WatcherKind kind : input.kinds)
        if (std::optional<WatcherSnapshot> shown = model_.visibleSnapshot(kind))
            input.visible.emplace(kind, std::move(*shown));

    // A new signature starts the cycle again: the first measurement counts.
    if (trims_.follow(DashboardLayout::layoutSignature(input, columnCount_, availableHeight_))) measured_.reset();

    const double x = insets.leading + gap;
    const double y = insets.top + gap;
    const double contentWidth = std::max(0.0, w - insets.leading - insets.trailing - 2 * gap);
    contentX_ = x;
    contentY_ = y;
    contentWidth_ = contentWidth;
    updateHeader(x, y, contentWidth);
    const double areaTop = y + DashboardLayout::headerHeight + gap;

    content_ = DashboardView::content(model_);
    if (content_ != DashboardView::Content::columns) {
        for (auto& [kind, host] : cards_) delete host;
        cards_.clear();
        layout_.clear();
        lastPasses_ = 0;
        if (!message_) {
            message_ = new view::ViewHost(view::View(), hostEnvironment(), this);
            message_->setAttribute(Qt::WA_TranslucentBackground);
            message_->show();
        }
        message_->setRoot(DashboardView::message(model_, content_));
        const int messageWidth = dashboardPixels(contentWidth);
        message_->setGeometry(dashboardPixels(x), dashboardPixels(areaTop), messageWidth,
                              message_->heightForWidth(messageWidth));
        applyShape();
        return;
    }
    delete message_.data();

    // Lay out from the estimates, measure, trim the columns that overflow,
    // and again, until the measured heights stop changing. Every change
    // takes a row away, so the rows of the first layout bound the passes.
    DashboardLayout::Columns previous;
    const DashboardLayout::Columns untrimmed = DashboardLayout::layoutColumns(input, columnCount_, availableHeight_);
    int bound = 2;
    for (const auto& column : untrimmed)
        for (const auto& slot : column) bound += slot.maxItems;
    lastPasses_ = 0;
    for (int pass = 0; pass < bound; ++pass) {
        layout_ = DashboardLayout::applyTrims(untrimmed, trims_.trims());
        if (pass > 0 && layout_ == previous) break;
        previous = layout_;
        ++lastPasses_;
        const DashboardLayout::ColumnHeights heights = placeCards(layout_, x, areaTop, contentWidth);
        if (measured_ && *measured_ == heights) break;
        measured_ = heights;
        trimsChanged_ = false;
        trims_.record(heights, availableHeight_);
        if (!trimsChanged_) break;
    }
    applyShape();
}

DashboardLayout::ColumnHeights DashboardWindow::placeCards(const DashboardLayout::Columns& layout, double x, double y,
                                                           double width) {
    const double gap = options_.gap;
    const double count = static_cast<double>(std::max<std::size_t>(layout.size(), 1));
    const double columnWidth = std::max(1.0, (width - (count - 1) * gap) / count);
    const int pixelWidth = dashboardPixels(columnWidth);
    const double tint = model_.settings().desktop.cardOpacity;
    const std::string placeholder = model_.token.get() ? "loading" : "signed-out";

    // The rows' menus are named apart across the cards too.
    std::map<WatcherKind, std::optional<WatcherSnapshot>> visible;
    std::vector<std::pair<const WatcherSnapshot*, int>> showing;
    for (const auto& column : layout)
        for (const DashboardLayout::Slot& slot : column) {
            const auto& snapshot = visible[slot.kind] = model_.visibleSnapshot(slot.kind);
            showing.emplace_back(snapshot ? &*snapshot : nullptr, slot.maxItems);
        }
    const std::set<std::string> sharedTitles = DashboardView::sharedRowTitles(showing);

    std::map<WatcherKind, DashboardCardHost*> kept;
    DashboardLayout::ColumnHeights heights;
    // The keyboard goes through the cards as they read: column by column, each from the top.
    QWidget* previous = header_;
    for (std::size_t c = 0; c < layout.size(); ++c) {
        double top = y;
        double measured = 0;
        for (std::size_t i = 0; i < layout[c].size(); ++i) {
            const DashboardLayout::Slot slot = layout[c][i];
            DashboardCardHost* host = nullptr;
            if (auto it = cards_.find(slot.kind); it != cards_.end()) {
                host = it->second;
                cards_.erase(it);
            } else {
                host = makeHost();
            }
            kept[slot.kind] = host;
            if (previous) QWidget::setTabOrder(previous, host);
            previous = host;
            const std::optional<WatcherSnapshot>& shown = visible[slot.kind];
            // The titles this card shares with others name its rows' menus.
            std::set<std::string> shared;
            std::string sharedKey;
            if (shown)
                for (const WatchItem& item : shown->items)
                    if (sharedTitles.count(item.title) && shared.insert(item.title).second)
                        sharedKey += ";shared=" + item.title;
            const std::string key = DashboardCardKey::contentOf(shown, slot.maxItems, timelineDate_, tint, placeholder,
                                                                model_.isDemo.get()) +
                                    sharedKey;
            host->present(key, [this, slot, shared = std::move(shared)] {
                return DashboardView::card(model_, slot, timelineDate_, shared);
            });
            const int cardHeight = host->heightForWidth(pixelWidth);
            host->setGeometry(dashboardPixels(x + static_cast<double>(c) * (columnWidth + gap)), dashboardPixels(top),
                              pixelWidth, cardHeight);
            if (i > 0) measured += gap;
            measured += cardHeight;
            top += cardHeight + gap;
        }
        heights[static_cast<int>(c)] = measured;
    }
    for (auto& [kind, host] : cards_) delete host;
    cards_ = std::move(kept);
    return heights;
}

}  // namespace ovellin
