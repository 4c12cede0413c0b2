// The first-run window, "Welcome to Ovellin": hosts one OnboardingView for
// the life of the window, with the model in the view environment, renders
// it again whenever the model state it reads changes, and sizes itself to
// the view. Closing it hides it (the view and its state stay for the next
// opening) and ends a sign-in attempt the view is running.
#pragma once
#include <QWidget>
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
    };

    OnboardingWindow(AppModel& model, Options options = {});
    ~OnboardingWindow() override;

    // Shows the window (centred when it was not visible) and brings it to the front.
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

    std::shared_ptr<OnboardingView::State> state_;
    view::ViewHost* host_ = nullptr;  // a child
    std::unique_ptr<ViewObservation> observation_;
    Subscription appearance_;
};

}  // namespace ovellin
