#include "Ovellin/Onboarding/OnboardingWindow.h"

#include <QEvent>
#include <QHideEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include "Ovellin/Model/AppModel.h"
#include "Ovellin/Model/ModelEnvironment.h"
#include "Ovellin/Shell/ViewObservation.h"
#include "Ovellin/Onboarding/LoginItemApprovalNote.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/View/Qt/Appearance.h"
#include "Platform/View/Qt/Painter.h"
#include "Platform/View/Qt/ViewHost.h"

namespace ovellin {

namespace {

constexpr int kOnboardingWindowWidth = 520;

}  // namespace

OnboardingWindow::OnboardingWindow(AppModel& model, Options options)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint),
      state_(std::make_shared<OnboardingView::State>(std::move(options.signIn))) {
    setObjectName(QStringLiteral("onboardingWindow"));
    setWindowTitle(QString::fromStdString(L10n::text("Welcome to Ovellin", "Title of the sign-in and setup window")));
    view::EnvironmentValues environment;
    environment.set<AppModelKey>(&model);
    environment.openURL = std::move(options.openURL);
    QPointer<OnboardingWindow> self(this);
    host_ = new view::ViewHost(OnboardingView([self] {
                                   if (self) self->close();
                               }, state_),
                               std::move(environment), this);
    state_->changed = [self] {
        if (self && self->host_) self->host_->rebuild();
    };
    observation_ = std::make_unique<ViewObservation>(*host_);
    observation_->observe(model.token)
        .observe(model.login)
        .observe(model.orgs)
        .observe(model.needsOrgChoice)
        .observe(model.authError)
        .observe(model.access)
        .observe(model.checkingAccess)
        .observe(model.isDemo)
        .observe(model.loginItemStatus)
        .observe(model.preferTokenSignIn)
        .observe(model.settingsObservable());
    // The appearance is applied as the settings change; the palette follows on the next turn.
    appearance_ = model.settingsObservable().subscribe([self](const OvellinSettings&) {
        QTimer::singleShot(0, [self] {
            if (self) self->applyAppearance();
        });
    });
    applyAppearance();
    fit();
}

void OnboardingWindow::applyAppearance() {
    // Native controls draw with the widget palette: give them the colours
    // of the appearance the window is drawn in.
    setPalette(view::appearancePalette());
    setAutoFillBackground(true);
    if (host_) host_->rebuild();
}

OnboardingWindow::~OnboardingWindow() {
    state_->changed = nullptr;
    state_->cancelSignIn();
}

void OnboardingWindow::fit() {
    const int height = host_->heightForWidth(kOnboardingWindowWidth);
    host_->setGeometry(0, 0, kOnboardingWindowWidth, height);
    setFixedSize(kOnboardingWindowWidth, height);
}

void OnboardingWindow::present() {
    const bool wasVisible = isVisible();
    show();
    raise();
    activateWindow();
    if (!wasVisible) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
    }
}

void OnboardingWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Closed, not minimized: the attempt ends.
    if (!event->spontaneous()) state_->disappeared();
}

bool OnboardingWindow::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) fit();
    if (event->type() == QEvent::ApplicationPaletteChange) applyAppearance();
    return QWidget::event(event);
}

}  // namespace ovellin
