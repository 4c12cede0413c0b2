// The first-run window's view: a header, the content of the step the model
// is in, and an error line. The step is never stored: it follows the model
// at every render (1 sign in, 2 choose the organization, 3 access and
// setup), so a sign-in, a choice or an access result made anywhere moves
// the window on and a sign-out brings it back. Given less height than it
// takes, the step's content scrolls between the header and the error line.
// What the view keeps is its own sign-in attempts (the device flow or a
// pasted token), in an `OnboardingView::State` that its host keeps for the
// life of the window. The model comes from the view environment (AppModelKey).
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Ovellin/Services/DeviceFlow.h"
#include "Platform/Runtime/Observable.h"
#include "Platform/Runtime/Task.h"
#include "Platform/View/View.h"

namespace ovellin {

class AppModel;

struct OnboardingView {
    enum class Method { github, token };

    // The view's sign-in attempts and its step events. An attempt is
    // current while `authAttempt` equals the generation it took and its task
    // is not cancelled; whatever an attempt does after an await, it does
    // only while it is current.
    class State : public std::enable_shared_from_this<State> {
    public:
        struct Options {
            // The OAuth client id of the device flow; nothing: this build's own.
            std::optional<std::string> clientID;
            // Where the device flow reaches GitHub; nothing: the standard environment.
            std::function<DeviceFlow::Environment()> deviceFlowEnvironment;
        };
        explicit State(Options options = {}) : options_(std::move(options)) {}

        std::optional<DeviceFlow::Code> code;
        SharedTask<void> signInTask;
        std::optional<int> authAttempt;
        std::optional<std::string> error;
        std::optional<Method> method;
        bool working = false;
        // The failed attempts so far.
        int failures = 0;

        // Run after every change of the fields above (the host renders again).
        std::function<void()> changed;

        // Follows `model` from now on: the step events and the sign-out reset.
        void attach(AppModel& model);
        AppModel* model() const { return model_; }
        std::string clientID() const;

        // The view came on screen / went off it (the window closed).
        void appeared();
        void disappeared();

        void cancelSignIn();
        void applyPreferredMethod();
        void resetAfterSignOut();

        void chooseGitHub();
        void chooseToken();
        void backToMethods();
        void startTokenSignIn(std::string token);
        void startDeviceFlow();
        void cancelDeviceFlow();
        // Puts the user code on the pasteboard and opens the verification
        // page through `open` when it is a page of the GitHub web host in use.
        void copyCodeAndOpen(const DeviceFlow::Code& code, const view::OpenURLAction& open);

    private:
        static Task<> runDeviceFlow(std::weak_ptr<State> weak, AppModel* model, DeviceFlow flow, int generation);
        static Task<> runTokenSignIn(std::weak_ptr<State> weak, AppModel* model, std::string token, int generation);
        bool isCurrent(int generation, const std::stop_token& stop) const;
        void trackStep();
        void notify();

        Options options_;
        AppModel* model_ = nullptr;
        std::vector<Subscription> subscriptions_;
        bool shown_ = false;
        std::optional<std::string> trackedStep_;
        std::optional<bool> hadToken_;
    };

    std::function<void()> close;
    std::shared_ptr<State> state;

    explicit OnboardingView(std::function<void()> closeValue,
                            std::shared_ptr<State> stateValue = std::make_shared<State>())
        : close(std::move(closeValue)), state(std::move(stateValue)) {}
    view::View body(view::ViewContext& context) const;

    // "sign_in", "choose_org" or "ready", by the model's state now.
    static std::string step(const AppModel& model);
    // The page the device-code screen may open: the code's verification
    // address when it is a page of the GitHub web host in use (https, or
    // http on the loopback as the host rule allows); otherwise nothing, and
    // the address is shown as text to copy.
    static std::optional<URL> verificationPage(const DeviceFlow::Code& code);
    // The setup step's content by the model's access state.
    enum class SetupContent { blocked, checking, setup };
    static SetupContent setupContent(const AppModel& model);

private:
    view::View signInStep(AppModel& model, const view::OpenURLAction& open) const;
    view::View deviceCodeScreen(const DeviceFlow::Code& code, const view::OpenURLAction& open) const;
    view::View organizationStep(AppModel& model) const;
    view::View accessStep(AppModel& model) const;
};

}  // namespace ovellin
