#include "Ovellin/Onboarding/OnboardingWindow.h"

#include <QEvent>
#include <QHideEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "Ovellin/Model/AppModel.h"
#include "Ovellin/Model/ModelEnvironment.h"
#include "Ovellin/Shell/ViewObservation.h"
#include "Ovellin/Shell/WindowPlacement.h"
#include "Ovellin/Onboarding/LoginItemApprovalNote.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/View/Qt/AccessibleWindow.h"
#include "Platform/View/Qt/Appearance.h"
#include "Platform/View/Qt/Painter.h"
#include "Platform/View/Qt/ViewHost.h"

namespace ovellin {

namespace {

constexpr int kOnboardingWindowWidth = 520;

}  // namespace

OnboardingWindow::OnboardingWindow(AppModel& model, Options options)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint),
      state_(std::make_shared<OnboardingView::State>(std::move(options.signIn))),
      workArea_(std::move(options.workArea)) {
    view::installWindowAccessibility();  // a frame named by its title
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
    // A screen that shrinks, or a dock that grows, leaves the window inside its work area.
    windowPlacement::followWorkArea(*this, workArea_, [this] { fit(); });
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

QRect OnboardingWindow::workArea() const { return windowPlacement::workArea(*this, workArea_); }

void OnboardingWindow::fit() {
    // As tall as the view, up to the work area less the window manager's
    // frame; the step's content scrolls in what is left.
    const QRect area = workArea();
    const int content = std::max(1, host_->heightForWidth(kOnboardingWindowWidth));
    const int height = std::min(content, windowPlacement::heightLimit(*this, area));
    host_->setGeometry(0, 0, kOnboardingWindowWidth, height);
    setFixedSize(kOnboardingWindowWidth, height);
    // Grown by the next step: moved up as far as it takes to stay in the work area.
    if (isVisible()) move(windowPlacement::keptInside(*this, frameGeometry().topLeft(), area));
}

void OnboardingWindow::present() {
    const bool wasVisible = isVisible();
    if (!wasVisible) fit();
    show();
    raise();
    activateWindow();
    if (!wasVisible) windowPlacement::centre(*this, workArea());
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
