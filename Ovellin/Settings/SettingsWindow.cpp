#include "Ovellin/Settings/SettingsWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include "Ovellin/Model/AppModel.h"
#include "Ovellin/Model/ModelEnvironment.h"
#include "Ovellin/Shell/ViewObservation.h"
#include "Ovellin/Services/Telemetry.h"
#include "Ovellin/Services/Updater.h"
#include "Ovellin/Settings/SettingsEnvironment.h"
#include "Ovellin/Settings/SettingsTabContainer.h"
#include "Ovellin/Tray/WindowEnvironment.h"
#include "Platform/System/Defaults.h"
#include "Platform/View/Qt/Appearance.h"
#include "Platform/View/Qt/ImageRenderer.h"
#include "Platform/View/Qt/Painter.h"
#include "Platform/View/Qt/ViewHost.h"

namespace ovellin {

namespace {

QIcon settingsTabIcon(SettingsTab tab) {
    view::ImageRenderOptions options;
    options.proposal = {22.0, 22.0};
    options.appearance = view::currentAppearance();
    const view::View symbol = view::Image(std::string(SettingsTabs::symbol(tab)))
                                  .font(view::Font::system(18))
                                  .foregroundStyle(view::Color::secondary())
                                  .frame(view::FrameSize{22.0, 22.0});
    return QIcon(QPixmap::fromImage(view::renderImage(symbol, options)));
}

}  // namespace

// The top-level widget: follows the application's appearance.
class SettingsWindow::Window : public QWidget {
public:
    std::function<void()> appearanceChanged;

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ApplicationPaletteChange) {
            setPalette(view::appearancePalette());
            if (appearanceChanged) appearanceChanged();
        }
        return QWidget::event(event);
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
    bar_ = new QToolBar(window_.get());
    bar_->setObjectName(QStringLiteral("settingsTabs"));
    bar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar_->setMovable(false);
    bar_->setFloatable(false);
    bar_->setIconSize(QSize(22, 22));
    stack_ = new QStackedWidget(window_.get());
    layout->addWidget(bar_, 0, Qt::AlignHCenter);
    layout->addWidget(stack_);
    actions_ = new QActionGroup(bar_);
    actions_->setExclusive(true);

    view::EnvironmentValues environment;
    environment.set<AppModelKey>(&model_);
    environment.set<TelemetryKey>(options_.telemetry);
    environment.set<UpdaterKey>(options_.updater);
    if (options_.openLoginItems) environment.set<OpenLoginItemsKey>(options_.openLoginItems);
    environment.openURL = [m = &model_](const URL& url) { m->handle(url); };

    for (SettingsTab tab : SettingsTabs::allCases()) {
        const view::View root = view::View(SettingsTabContainer{SettingsTabs::content(tab, options_.watchersTab)})
                                    .frame(view::FrameSize{double(tabWidth), double(tabHeight)});
        auto* host = new view::ViewHost(root, environment);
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
            .observe(model_.access)
            .observe(model_.engine)
            .observe(model_.repoChoices)
            .observe(model_.loadingRepos)
            .observe(model_.repoLoadError);
        if (options_.telemetry) observation->observe(options_.telemetry->enabled());
        if (options_.updater) observation->observe(options_.updater->canCheckForUpdates());
        observations_.push_back(std::move(observation));

        QAction* action = bar_->addAction(settingsTabIcon(tab), QString::fromStdString(SettingsTabs::title(tab)));
        action->setCheckable(true);
        action->setObjectName(QString::fromStdString(std::string(SettingsTabs::identifier(tab))));
        actions_->addAction(action);
        QObject::connect(action, &QAction::triggered, window_.get(), [this, tab] { select(tab); });
    }
    window_->appearanceChanged = [this] { applyAppearance(); };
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
    window_->setFixedSize(tabWidth, bar_->sizeHint().height() + tabHeight);
}

SettingsWindow::~SettingsWindow() {
    appearanceSubscription_ = {};
    observations_.clear();
    window_.reset();
}

QWidget& SettingsWindow::window() const { return *window_; }

view::ViewHost& SettingsWindow::host(SettingsTab tab) const { return *hosts_.at(tab); }

QToolBar& SettingsWindow::tabBar() const { return *bar_; }

void SettingsWindow::applyAppearance() {
    window_->setPalette(view::appearancePalette());
    for (QAction* action : actions_->actions())
        for (SettingsTab tab : SettingsTabs::allCases())
            if (action->objectName().toStdString() == SettingsTabs::identifier(tab)) action->setIcon(settingsTabIcon(tab));
    window_->update();
}

void SettingsWindow::select(SettingsTab tab) {
    selected_ = tab;
    const auto index = static_cast<int>(std::find(SettingsTabs::allCases().begin(), SettingsTabs::allCases().end(), tab) -
                                        SettingsTabs::allCases().begin());
    stack_->setCurrentIndex(index);
    actions_->actions().at(index)->setChecked(true);
    window_->setWindowTitle(QString::fromStdString(SettingsTabs::title(tab)));
}

void SettingsWindow::show() {
    if (window_->isMinimized()) window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    const bool wasVisible = window_->isVisible();
    window_->show();
    window_->raise();
    window_->activateWindow();
    if (!wasVisible) {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) screen = window_->screen();
        if (screen) {
            const QRect area = screen->availableGeometry();
            const QRect frame = window_->frameGeometry();
            window_->move(area.center().x() - frame.width() / 2, area.center().y() - frame.height() / 2);
        }
    }
}

void SettingsWindow::close() { window_->close(); }

}  // namespace ovellin
