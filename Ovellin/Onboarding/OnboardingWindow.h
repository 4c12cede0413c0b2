// The first-run window, "Welcome to Ovellin": hosts one OnboardingView for
// the life of the window, with the model in the view environment, renders
// it again whenever the model state it reads changes, and sizes itself to
// the view, never taller than its screen's work area (less a title bar): on
// a short screen the step's content scrolls. Closing it hides it (the view
// and its state stay for the next opening) and ends a sign-in attempt the
// view is running.
#pragma once
#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>

#include "Ovellin/Onboarding/OnboardingView.h"
#include "Platform/Runtime/Observable.h"
#include "Platform/View/Environment.h"

namespace ovellin {

class AppModel;
class ViewObservation;

namespace view {
class ViewHost;
}

class OnboardingWindow : public QWidget {
public:
    struct Options {
        OnboardingView::State::Options signIn;
        // Opens addresses (the token page, the verification page); nothing: the browser.
        view::OpenURLAction openURL;
        // The work area of the screen at a point (of the window); nothing:
        // that of Qt's screen there, else the primary one.
        std::function<QRect(const QPoint&)> workArea;
    };

    OnboardingWindow(AppModel& model, Options options = {});
    ~OnboardingWindow() override;

    // Shows the window (centred in the work area when it was not visible,
    // and kept inside it) and brings it to the front.
    void present();
    view::ViewHost& host() { return *host_; }
    // Gives the native controls the colours of the appearance in force.
    void applyAppearance();
    OnboardingView::State& state() { return *state_; }

protected:
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    void fit();
    // The work area of the window's screen (the primary one before it shows).
    QRect workArea() const;

    std::shared_ptr<OnboardingView::State> state_;
    view::ViewHost* host_ = nullptr;  // a child
    std::unique_ptr<ViewObservation> observation_;
    Subscription appearance_;
    std::function<QRect(const QPoint&)> workArea_;
};

}  // namespace ovellin
