// The first-run window's sign-in attempts: a pasted token handed to the
// model's sign-in, or GitHub's device flow (ask for a code, show it, poll
// until the user approves, then the model's sign-in), each under its own
// attempt generation so that a newer attempt, a cancellation or a closed
// window silently wins over an older one still waiting.
#include <exception>

#include "Ovellin/Model/AppModel.h"
#include "Ovellin/Onboarding/OnboardingView.h"
#include "OvellinCore/GitHub/GitHubHosts.h"
#include "Platform/Foundation/Cancellation.h"
#include "Platform/System/LinkOpener.h"
#include "Platform/System/Pasteboard.h"

namespace ovellin {

namespace {

using OnboardingState = OnboardingView::State;

// Takes the next sign-in attempt generation of the model, as every attempt does.
int takeOnboardingAttemptGeneration(AppModel& model) { return model.beginSignInAttempt(); }

// The model's wish for the token way of signing in, read once.
bool consumeOnboardingTokenPreference(AppModel& model) { return model.takeTokenSignInPreference(); }

JSON onboardingProps(std::string_view name, std::string_view value) {
    JSON::Object props;
    props[std::string(name)] = JSON(value);
    return JSON(std::move(props));
}

// An exception_ptr can't be looked into, so it is rethrown and sorted by the handlers; it must not
// be null. The flow's own failure is caught before the general case, so its localized text is
// used.
std::string onboardingFailureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const DeviceFlow::Failure& e) {
        return e.localizedDescription();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        // An error of no known type carries no text to show.
    }
    return {};
}

bool isOnboardingCancellation(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        // Any other error is a failure, not a cancellation.
    }
    return false;
}

// The two steps of the device flow, each on the worker pool. Made outside
// the coroutine, so the awaited call owns its copy of the flow.
auto askForDeviceCode(DeviceFlow flow) {
    return runBlocking([flow = std::move(flow)](std::stop_token stop) { return flow.start(stop); });
}

auto waitForDeviceApproval(DeviceFlow flow, DeviceFlow::Code code) {
    return runBlocking(
        [flow = std::move(flow), code = std::move(code)](std::stop_token stop) { return flow.poll(code, stop); });
}

}  // namespace

// Called on each build of the window's body, so the same model must return early or its
// subscriptions would pile up. Another model replaces the old one's subscriptions.
void OnboardingState::attach(AppModel& model) {
    if (model_ == &model) return;
    subscriptions_.clear();
    model_ = &model;
    // Read before subscribing, so the first token change already has a state to be compared with.
    hadToken_ = model.token.get().has_value();
    // The callbacks hold the state weakly, so a subscription never keeps a closed window's state
    // alive.
    std::weak_ptr<State> weak = weak_from_this();
    const auto stepMayHaveChanged = [weak](const auto&) {
        if (auto self = weak.lock()) self->trackStep();
    };
    subscriptions_.push_back(model.token.subscribe([weak](const std::optional<std::string>& token) {
        auto self = weak.lock();
        if (!self) return;
        const bool has = token.has_value();
        // Only the change from a token to none counts as a sign-out: had is true and has is false.
        // With nothing remembered yet, the present state counts as the earlier one too, so nothing
        // is reset.
        const bool had = self->hadToken_.value_or(has);
        // Stored before the reset, so a token notification set off by the reset would not count
        // the same sign-out twice.
        self->hadToken_ = has;
        if (had && !has) self->resetAfterSignOut();
        self->trackStep();
    }));
    // With the token above, these are the values OnboardingView::step reads. A new input to step
    // needs a subscription here, or its changes go unrecorded.
    subscriptions_.push_back(model.login.subscribe(stepMayHaveChanged));
    subscriptions_.push_back(model.needsOrgChoice.subscribe(stepMayHaveChanged));
    subscriptions_.push_back(model.settingsObservable().subscribe(stepMayHaveChanged));
}

// An ID in the options wins even when it trims to nothing. An empty result means there is no
// GitHub sign-in: chooseGitHub starts no attempt and the view says so.
std::string OnboardingState::clientID() const {
    if (options_.clientID) return trimmedClientID(*options_.clientID);
    return githubClientID();
}

void OnboardingState::notify() {
    if (changed) changed();
}

// Records a step once per change, however many notifications arrive. A token without a login still
// reads "sign_in" and adds nothing; the login that follows moves the step and is recorded.
void OnboardingState::trackStep() {
    if (!shown_ || !model_) return;
    const std::string now = OnboardingView::step(*model_);
    if (trackedStep_ == now) return;
    trackedStep_ = now;
    model_->recordUsage("onboarding_step", onboardingProps("step", now));
}

void OnboardingState::appeared() {
    applyPreferredMethod();
    // Must come before trackStep, which ignores all steps until the window has been shown.
    shown_ = true;
    trackStep();
}

// A device flow counts as running while its attempt is open or its code is on screen; dropping it
// also returns the window to the choice of methods. Otherwise the chosen method is kept and only
// the attempt ends.
void OnboardingState::disappeared() {
    // A closed window keeps no device-flow attempt: its code would be dead
    // when the window is opened again.
    if (method == OnboardingView::Method::github && (code || authAttempt)) cancelDeviceFlow();
    else cancelSignIn();
}

// Ends the attempt but leaves code, method and error alone; each caller clears the ones its screen
// needs gone.
void OnboardingState::cancelSignIn() {
    if (signInTask) {
        signInTask.cancel();
        signInTask = {};
    }
    // Needs authAttempt, so it comes before the reset. When the model has handed out a newer
    // generation, that attempt is in charge and no retry is scheduled from here.
    if (authAttempt && model_ && *authAttempt == model_->currentSignInAttempt()) model_->scheduleSavedSessionRetry(0);
    // From here on isCurrent is false for the old task, so even a result that arrives in spite of
    // the cancellation is ignored.
    authAttempt.reset();
    working = false;
    notify();
}

// Reading the preference uses it up, so the model is tested first and the method changes only when
// the wish was there.
void OnboardingState::applyPreferredMethod() {
    if (!model_ || !consumeOnboardingTokenPreference(*model_)) return;
    method = OnboardingView::Method::token;
    notify();
}

void OnboardingState::resetAfterSignOut() {
    cancelSignIn();
    code.reset();
    method.reset();
    error.reset();
    // Has to follow the reset of the method, which would otherwise wipe out the preference just
    // taken.
    applyPreferredMethod();
    notify();
}

void OnboardingState::chooseGitHub() {
    method = OnboardingView::Method::github;
    if (model_) model_->recordUsage("sign_in_method_chosen", onboardingProps("method", "github"));
    // Without a client ID the method is still set, and the view then explains that this way is not
    // available.
    if (!clientID().empty()) startDeviceFlow();
    notify();
}

void OnboardingState::chooseToken() {
    method = OnboardingView::Method::token;
    if (model_) model_->recordUsage("sign_in_method_chosen", onboardingProps("method", "token"));
    notify();
}

// The code needs no clearing, because the link that leads here is not offered while a code is
// shown.
void OnboardingState::backToMethods() {
    cancelSignIn();
    method.reset();
    error.reset();
    notify();
}

// Clears the code as well, since the view shows the code screen for as long as there is one.
void OnboardingState::cancelDeviceFlow() {
    cancelSignIn();
    code.reset();
    method.reset();
    notify();
}

// Both tests are needed: the stop token tells of a cancelled task, the generation of an attempt
// that was replaced or ended. An empty authAttempt equals no generation.
bool OnboardingState::isCurrent(int generation, const std::stop_token& stop) const {
    return !stop.stop_requested() && authAttempt == generation;
}

void OnboardingState::startTokenSignIn(std::string token) {
    if (!model_) return;
    const int generation = takeOnboardingAttemptGeneration(*model_);
    // Set before the task is spawned, because the task's first act is to check that it is current.
    authAttempt = generation;
    working = true;
    error.reset();
    signInTask = spawn(runTokenSignIn(weak_from_this(), model_, std::move(token), generation));
    notify();
}

// The tasks may outlive the window's state: they hold it weakly.
Task<> OnboardingState::runTokenSignIn(std::weak_ptr<State> weak, AppModel* model, std::string token,
                                       int generation) {
    const std::stop_token stop = co_await currentStopToken();
    {
        // The strong reference lives only in this block. Held across the sign-in below, it would
        // keep the state of a closed window alive for the whole wait.
        auto self = weak.lock();
        if (!self || !self->isCurrent(generation, stop)) co_return;
    }
    co_await model->signIn(std::move(token), true, generation);
    auto self = weak.lock();
    if (!self || !self->isCurrent(generation, stop)) co_return;
    // A failed sign-in is read from the model's authError. The count gives the view a new identity
    // for the error line, and the method stays, so the user can try another token.
    if (model->authError.get()) ++self->failures;
    self->working = false;
    self->authAttempt.reset();
    self->signInTask = {};
    self->notify();
}

// Expects a client ID that is not empty; chooseGitHub checks that first.
void OnboardingState::startDeviceFlow() {
    if (!model_) return;
    error.reset();
    const int generation = takeOnboardingAttemptGeneration(*model_);
    authAttempt = generation;
    DeviceFlow flow{clientID(), {"repo", "read:org", "read:user"},
                    options_.deviceFlowEnvironment ? options_.deviceFlowEnvironment()
                                                   : DeviceFlow::Environment::standard()};
    signInTask = spawn(runDeviceFlow(weak_from_this(), model_, std::move(flow), generation));
    notify();
}

Task<> OnboardingState::runDeviceFlow(std::weak_ptr<State> weak, AppModel* model, DeviceFlow flow, int generation) {
    const std::stop_token stop = co_await currentStopToken();

    // A failure of start or poll: reported only while the attempt is current.
    const auto failed = [weak, model, generation, stop](const std::exception_ptr& failure) {
        // Whoever cancelled has already put the state in order, so there is nothing to report.
        if (isOnboardingCancellation(failure)) return;
        auto self = weak.lock();
        if (!self || !self->isCurrent(generation, stop)) return;
        // The saved session is tried again only if no newer attempt has started in the model
        // meanwhile.
        if (generation == model->currentSignInAttempt()) model->scheduleSavedSessionRetry(0);
        model->recordUsage("sign_in_finished", onboardingProps("result", "device_flow_failed"));
        self->error = onboardingFailureText(failure);
        ++self->failures;
        self->code.reset();
        self->method.reset();
        self->authAttempt.reset();
        self->signInTask = {};
        self->notify();
    };

    std::exception_ptr failure;
    std::optional<DeviceFlow::Code> code;
    try {
        code = co_await askForDeviceCode(flow);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        failed(failure);
        co_return;
    }
    {
        auto self = weak.lock();
        if (!self || !self->isCurrent(generation, stop)) co_return;
        // The state gets a copy for the screen. The coroutine polls with its own, which a
        // cancellation can't clear under it.
        self->code = code;
        self->notify();
    }

    std::string token;
    try {
        token = co_await waitForDeviceApproval(flow, *code);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        failed(failure);
        co_return;
    }
    {
        // An approval may arrive just after the user cancelled, and its token must then not sign
        // anyone in.
        auto self = weak.lock();
        if (!self || !self->isCurrent(generation, stop)) co_return;
    }
    co_await model->signIn(std::move(token), true, generation);
    auto self = weak.lock();
    if (!self || !self->isCurrent(generation, stop)) co_return;
    // The code has served its purpose whether or not the sign-in worked, so both outcomes leave
    // the code screen. A failure shows through the model's authError.
    self->code.reset();
    self->method.reset();
    self->authAttempt.reset();
    self->signInTask = {};
    self->notify();
}

// The code is copied first and in any case, so it is on the pasteboard even when the page is not
// one to open.
void OnboardingState::copyCodeAndOpen(const DeviceFlow::Code& shown, const view::OpenURLAction& open) {
    Pasteboard& pasteboard = Pasteboard::general();
    pasteboard.clearContents();
    pasteboard.setString(shown.userCode);
    const std::optional<URL> page = OnboardingView::verificationPage(shown);
    if (!page) return;
    if (open) open(*page);
    else LinkOpener().open(page->string());
}

// The address comes from the server's reply, so it must pass the host check and also share its
// origin with the web address in use. Nothing means that the view shows it as text and no button
// opens it.
std::optional<URL> OnboardingView::verificationPage(const DeviceFlow::Code& code) {
    const std::optional<URL> accepted = GitHubHosts::acceptedAddress(code.verificationURL.string());
    if (!accepted || !accepted->sameOrigin(GitHubHosts::current().web)) return std::nullopt;
    return accepted;
}

}  // namespace ovellin
