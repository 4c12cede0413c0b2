#include "Ovellin/Settings/SettingsWindow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

#include "Ovellin/Model/AppModel.h"
#include "Ovellin/Model/ModelEnvironment.h"
#include "Ovellin/Shell/ViewObservation.h"
#include "Ovellin/Shell/WindowPlacement.h"
#include "Ovellin/Services/Telemetry.h"
#include "Ovellin/Services/Updater.h"
#include "Ovellin/Settings/SettingsEnvironment.h"
#include "Ovellin/Settings/SettingsTabContainer.h"
#include "Ovellin/Tray/WindowEnvironment.h"
#include "Platform/System/Defaults.h"
#include "Platform/View/Qt/AccessibleWindow.h"
#include "Platform/View/Qt/Appearance.h"
#include "Platform/View/Qt/ImageRenderer.h"
#include "Platform/View/Qt/Painter.h"
#include "Platform/View/Qt/ViewHost.h"

namespace ovellin {

namespace {

constexpr int kTabIconSide = 22;

QPixmap settingsTabSymbol(SettingsTab tab, const view::Color& color) {
    view::ImageRenderOptions options;
    options.proposal = {double(kTabIconSide), double(kTabIconSide)};
    options.appearance = view::currentAppearance();
    const view::View symbol = view::Image(std::string(SettingsTabs::symbol(tab)))
                                  .font(view::Font::system(18))
                                  .foregroundStyle(color)
                                  .frame(view::FrameSize{double(kTabIconSide), double(kTabIconSide)});
    return QPixmap::fromImage(view::renderImage(symbol, options));
}

// The symbol in the secondary colour, and in the accent colour for the selected tab.
QIcon settingsTabIcon(SettingsTab tab) {
    QIcon icon(settingsTabSymbol(tab, view::Color::secondary()));
    icon.addPixmap(settingsTabSymbol(tab, view::Color::accentColor()), QIcon::Selected);
    return icon;
}

// The tabs drawn the way a preferences toolbar shows them, each symbol over
// its title, the selected one in the accent colour on a tinted background
// and a focus ring around it while the bar has the keyboard focus. Being a
// tab bar, it reads as a list of page tabs, takes the focus with Tab, and
// the arrow keys move between the tabs.
class SettingsTabBar : public QTabBar {
public:
    explicit SettingsTabBar(QWidget* parent) : QTabBar(parent) {
        setDrawBase(false);
        setExpanding(false);
        setDocumentMode(true);
        setUsesScrollButtons(false);
        setElideMode(Qt::ElideNone);
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void focusInEvent(QFocusEvent* event) override {
        QTabBar::focusInEvent(event);
        // The focus is on the selected tab, which a screen reader reads out.
        // Qt tells screen readers that the bar itself took the focus once
        // this returns: the tab is told on the next turn instead, so that it
        // is the last thing they hear.
        if (announceQueued_) return;
        announceQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                announceQueued_ = false;
                announceSelectedTab();
            },
            Qt::QueuedConnection);
    }

    QSize tabSizeHint(int index) const override {
        const QFontMetrics metrics(font());
        const int textWidth = metrics.horizontalAdvance(tabText(index));
        return {std::max(textWidth, kTabIconSide) + 2 * kHorizontalPadding,
                kVerticalPadding + kTabIconSide + kIconTextGap + metrics.height() + kVerticalPadding};
    }
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const view::Appearance appearance = view::currentAppearance(palette());
        const QColor accent = view::qtColor(view::Color::accentColor(), appearance);
        for (int i = 0; i < count(); ++i) {
            const QRectF box = QRectF(tabRect(i)).adjusted(2, 2, -2, -2);
            const bool selected = i == currentIndex();
            if (selected) {
                QColor fill = accent;
                fill.setAlphaF(0.14f);
                painter.setPen(Qt::NoPen);
                painter.setBrush(fill);
                painter.drawRoundedRect(box, 6, 6);
                if (hasFocus()) {
                    painter.setPen(QPen(accent, 2));
                    painter.setBrush(Qt::NoBrush);
                    painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 5, 5);
                }
            }
            const QPixmap symbol = tabIcon(i).pixmap(QSize(kTabIconSide, kTabIconSide), devicePixelRatioF(),
                                                     selected ? QIcon::Selected : QIcon::Normal);
            const QRect iconRect(tabRect(i).center().x() - kTabIconSide / 2, tabRect(i).top() + kVerticalPadding,
                                 kTabIconSide, kTabIconSide);
            painter.drawPixmap(iconRect, symbol);
            painter.setPen(selected ? accent : view::qtColor(view::Color::primary(), appearance));
            const QRect textRect(tabRect(i).left(), iconRect.bottom() + 1 + kIconTextGap, tabRect(i).width(),
                                 QFontMetrics(font()).height());
            painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, tabText(i));
        }
    }

private:
    void announceSelectedTab() {
        if (!QAccessible::isActive() || !hasFocus() || currentIndex() < 0) return;
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(currentIndex());
        QAccessible::updateAccessibility(&focus);
    }

    bool announceQueued_ = false;
    static constexpr int kHorizontalPadding = 10;
    static constexpr int kVerticalPadding = 6;
    static constexpr int kIconTextGap = 3;
};

// One tab for screen readers: a page tab, selected while it is the current
// one (and focused while the bar has the focus); pressing it selects it.
class AccessibleSettingsTab : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    AccessibleSettingsTab(SettingsTabBar* bar, int index) : bar_(bar), index_(index) {}

    bool isValid() const override { return bar_ && index_ < bar_->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return bar_ ? bar_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(bar_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        return isValid() && t == QAccessible::Name ? bar_->tabText(index_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        return isValid() ? bar_->tabRect(index_).translated(bar_->mapToGlobal(QPoint(0, 0))) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.invisible = !bar_->isVisible();
        s.disabled = !bar_->isEnabled();
        s.selectable = true;
        s.selected = index_ == bar_->currentIndex();
        s.focusable = true;
        s.focused = s.selected && bar_->hasFocus();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && isValid()) bar_->setCurrentIndex(index_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<SettingsTabBar> bar_;
    int index_;
};

// The bar for screen readers: a list of page tabs, and nothing else.
class AccessibleSettingsTabBar : public QAccessibleWidget {
public:
    explicit AccessibleSettingsTabBar(SettingsTabBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
    ~AccessibleSettingsTabBar() override {
        for (QAccessible::Id id : tabs_) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return bar()->count(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= bar()->count()) return nullptr;
        while (static_cast<int>(tabs_.size()) <= index)
            tabs_.push_back(QAccessible::registerAccessibleInterface(
                new AccessibleSettingsTab(bar(), static_cast<int>(tabs_.size()))));
        return QAccessible::accessibleInterface(tabs_[static_cast<std::size_t>(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (std::size_t i = 0; i < tabs_.size(); ++i)
            if (QAccessible::accessibleInterface(tabs_[i]) == child) return static_cast<int>(i);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const int index = bar()->tabAt(bar()->mapFromGlobal(QPoint(x, y)));
        return index >= 0 ? child(index) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        return bar()->hasFocus() && bar()->currentIndex() >= 0 ? child(bar()->currentIndex()) : nullptr;
    }

private:
    SettingsTabBar* bar() const { return static_cast<SettingsTabBar*>(widget()); }

    mutable std::vector<QAccessible::Id> tabs_;
};

// The pages, one shown at a time. Only a layout to the user: a screen
// reader reads the page (a pane named by its tab), not a "layered pane"
// around it, which is what Qt makes of a stack.
class SettingsPages : public QStackedWidget {
public:
    using QStackedWidget::QStackedWidget;
};

QAccessibleInterface* settingsTabBarAccessibility(const QString&, QObject* object) {
    if (auto* bar = dynamic_cast<SettingsTabBar*>(object)) return new AccessibleSettingsTabBar(bar);
    if (auto* pages = dynamic_cast<SettingsPages*>(object)) return new QAccessibleWidget(pages, QAccessible::Pane);
    return nullptr;
}

}  // namespace

// The top-level widget: follows the application's appearance.
class SettingsWindow::Window : public QWidget {
public:
    Window() { view::installWindowAccessibility(); }  // a frame named by its title

    std::function<void()> appearanceChanged;

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ApplicationPaletteChange) {
            setPalette(view::appearancePalette());
            if (appearanceChanged) appearanceChanged();
        }
        return QWidget::event(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Escape that no control inside took closes the window, as closing it by its frame would.
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), view::qtColor(view::Color(view::SemanticColor::windowBackground),
                                               view::currentAppearance(palette())));
    }
};

SettingsWindow::SettingsWindow(AppModel& model, Options options)
    : model_(model), options_(std::move(options)), window_(std::make_unique<Window>()) {
    window_->setObjectName(QStringLiteral("settingsWindow"));
    window_->setPalette(view::appearancePalette());

    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    static const bool accessible = [] {
        QAccessible::installFactory(settingsTabBarAccessibility);
        return true;
    }();
    (void)accessible;
    bar_ = new SettingsTabBar(window_.get());
    bar_->setObjectName(QStringLiteral("settingsTabs"));
    bar_->setAccessibleName(QStringLiteral("Settings"));
    stack_ = new SettingsPages(window_.get());
    layout->addWidget(bar_, 0, Qt::AlignHCenter);
    layout->addWidget(stack_);

    view::EnvironmentValues environment;
    environment.set<AppModelKey>(&model_);
    environment.set<TelemetryKey>(options_.telemetry);
    environment.set<UpdaterKey>(options_.updater);
    environment.set<InTrayKey>(options_.inTray);
    if (options_.openLoginItems) environment.set<OpenLoginItemsKey>(options_.openLoginItems);
    environment.openURL = [m = &model_](const URL& url) { m->handle(url); };

    for (SettingsTab tab : SettingsTabs::allCases()) {
        // As tall as the host: 540 points, less on a short screen.
        const view::View root = view::View(SettingsTabContainer{SettingsTabs::content(tab, options_.watchersTab)})
                                    .frame(view::FrameLimits{.minWidth = double(tabWidth),
                                                             .maxWidth = double(tabWidth),
                                                             .maxHeight = double(tabHeight)});
        auto* host = new view::ViewHost(root, environment);
        // Named by its tab: a screen reader says which page the focus came to.
        host->setAccessibleName(QString::fromStdString(SettingsTabs::title(tab)));
        host->setFixedSize(tabWidth, tabHeight);
        stack_->addWidget(host);
        hosts_[tab] = host;
        auto observation = std::make_unique<ViewObservation>(*host);
        observation->observe(model_.settingsObservable())
            .observe(model_.token)
            .observe(model_.login)
            .observe(model_.orgs)
            .observe(model_.isDemo)
            .observe(model_.snoozed)
            .observe(model_.loginItemStatus)
            .observe(model_.rate)
            .observe(model_.lastRefresh)
            .observe(model_.authError)
            .observe(model_.problem)
            .observe(model_.access)
            .observe(model_.engine)
            .observe(model_.repoChoices)
            .observe(model_.loadingRepos)
            .observe(model_.repoLoadError);
        if (options_.telemetry) observation->observe(options_.telemetry->enabled());
        if (options_.updater) observation->observe(options_.updater->canCheckForUpdates());
        observations_.push_back(std::move(observation));

        bar_->addTab(settingsTabIcon(tab), QString::fromStdString(SettingsTabs::title(tab)));
    }
    // However the tab changes (a click, the arrow keys, a screen reader's
    // press), its page follows.
    QObject::connect(bar_, &QTabBar::currentChanged, window_.get(), [this](int index) {
        if (index >= 0 && index < static_cast<int>(SettingsTabs::allCases().size()))
            select(SettingsTabs::allCases()[static_cast<std::size_t>(index)]);
    });
    // The next and previous tab from anywhere in the window, round the ends.
    const auto step = [this](int by) {
        const int count = static_cast<int>(SettingsTabs::allCases().size());
        bar_->setCurrentIndex((bar_->currentIndex() + by + count) % count);
    };
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)})
        QObject::connect(new QShortcut(keys, window_.get()), &QShortcut::activated, window_.get(), [step] { step(1); });
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
          QKeySequence(Qt::CTRL | Qt::Key_PageUp)})
        QObject::connect(new QShortcut(keys, window_.get()), &QShortcut::activated, window_.get(),
                         [step] { step(-1); });
    window_->appearanceChanged = [this] { applyAppearance(); };
    // A screen that shrinks, or a dock that grows, leaves the window inside its work area.
    windowPlacement::followWorkArea(*window_, options_.workArea, [this] { fit(); });
    // The model applies a new appearance after it stored the settings: follow on the next turn.
    appearanceSubscription_ = model_.settingsObservable().subscribe(
        [this, shown = model_.settings().appearance](const OvellinSettings& settings) mutable {
            if (settings.appearance == shown) return;
            shown = settings.appearance;
            QTimer::singleShot(0, window_.get(), [this] { applyAppearance(); });
        });

    const std::optional<std::string> stored =
        options_.defaults ? options_.defaults->string(SettingsTabs::defaultsKey) : std::nullopt;
    select(SettingsTabs::initial(stored));
    fit();
}

SettingsWindow::~SettingsWindow() {
    appearanceSubscription_ = {};
    observations_.clear();
    window_.reset();
}

QWidget& SettingsWindow::window() const { return *window_; }

view::ViewHost& SettingsWindow::host(SettingsTab tab) const { return *hosts_.at(tab); }

QTabBar& SettingsWindow::tabBar() const { return *bar_; }

void SettingsWindow::applyAppearance() {
    window_->setPalette(view::appearancePalette());
    for (std::size_t i = 0; i < SettingsTabs::allCases().size(); ++i)
        bar_->setTabIcon(static_cast<int>(i), settingsTabIcon(SettingsTabs::allCases()[i]));
    window_->update();
}

void SettingsWindow::select(SettingsTab tab) {
    selected_ = tab;
    const auto index = static_cast<int>(
        std::find(SettingsTabs::allCases().begin(), SettingsTabs::allCases().end(), tab) -
        SettingsTabs::allCases().begin());
    window_->setWindowTitle(QString::fromStdString(SettingsTabs::title(tab)));
    // The bar's change comes back here (currentChanged), which turns the page.
    if (bar_->currentIndex() != index) bar_->setCurrentIndex(index);
    if (stack_->currentIndex() != index) showPage(tab);
}

void SettingsWindow::showPage(SettingsTab tab) {
    view::ViewHost& next = host(tab);
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !stack_->isAncestorOf(focus)) {
        stack_->setCurrentIndex(stack_->indexOf(&next));
        return;
    }
    // The focus was on the old page: it goes to the new page's first
    // element (else to its tab, which the bar reads out) before the old
    // page hides, which would otherwise pass it on inside the hidden page.
    next.show();
    const bool focused = next.focusFirst();
    stack_->setCurrentIndex(stack_->indexOf(&next));
    if (!focused) bar_->setFocus(Qt::OtherFocusReason);
}

QRect SettingsWindow::workArea() const { return windowPlacement::workArea(*window_, options_.workArea); }

void SettingsWindow::fit() {
    const int bar = bar_->sizeHint().height();
    const int page = std::clamp(windowPlacement::heightLimit(*window_, workArea()) - bar, 1, tabHeight);
    for (const auto& [tab, host] : hosts_) host->setFixedSize(tabWidth, page);
    window_->setFixedSize(tabWidth, bar + page);
}

void SettingsWindow::show() {
    if (window_->isMinimized()) window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    const bool wasVisible = window_->isVisible();
    if (!wasVisible) fit();
    window_->show();
    window_->raise();
    window_->activateWindow();
    if (!wasVisible) {
        windowPlacement::centre(*window_, workArea());
        // The page's first element takes the focus; the tab bar above it is
        // one Shift+Tab away, and Ctrl+Tab turns the page from anywhere.
        host(selected_).focusFirst();
    }
}

void SettingsWindow::close() { window_->close(); }

}  // namespace ovellin
