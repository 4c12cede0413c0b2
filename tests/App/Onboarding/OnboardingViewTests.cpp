// The first-run window's view laid out with the fixed text measurer over a
// model on the manual runtime: the step it shows for each model state, its
// usage events, the token guide's rules, the sign-in attempts (a pasted
// token and the device flow against the fake GitHub) with their late
// results, the organization list and the access and setup step.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "Ovellin/Model/ModelEnvironment.h"
#include "Ovellin/Onboarding/LoginItemApprovalNote.h"
#include "Ovellin/Onboarding/OnboardingView.h"
#include "Ovellin/Onboarding/SignInGuides.h"
#include "OvellinCore/GitHub/GitHubHosts.h"
#include "OvellinCore/HTTP/CurlTransport.h"
#include "Platform/System/Pasteboard.h"
#include "Platform/View/Layout/TextMeasurer.h"
#include "Platform/View/ViewTree.h"
#include "tests/App/Model/AppModelTestAccess.h"
#include "tests/App/Model/AppModelTestSupport.h"
#include "tests/fakes/FakeGitHub.h"

namespace ovellin {
namespace {

using fakes::FakeResponse;
using nlohmann::json;
using view::AccessibilityRole;
using Method = OnboardingView::Method;

// The two endpoints of the device flow on the fake server: the first hands out the code, the
// second is polled for the token.
constexpr const char* kCodePath = "/login/device/code";
constexpr const char* kTokenPath = "/login/oauth/access_token";
// The four characters of the prefix and sixteen more. The token guide's cases cut it to 19
// characters or double it to 40 to get on either side of the limit, so its length must stay 20.
const std::string kTwentyCharacters = "ghp_0123456789abcdef";  // 20

// The device code is made from the user code, so two answers with different user codes differ in
// both. The verification address lies on the fake server, which is the web host in use in these
// tests. The default of 900 seconds is what the view shows as 15m.
json onboardingCodeAnswer(const fakes::FakeGitHub& github, const std::string& userCode = "ABCD-1234",
                          int expiresIn = 900) {
    return {{"device_code", "dev-" + userCode},
            {"user_code", userCode},
            {"verification_uri", github.url("/login/device")},
            {"expires_in", expiresIn},
            {"interval", 5}};
}

// An account "octo" with one organization and no picture. The sign-in tests use it as GitHub's
// acceptance of a token.
json viewerAnswer() {
    return {{"data",
             {{"viewer",
               {{"login", "octo"},
                {"organizations", {{"nodes", json::array({{{"login", "acme"}, {"name", "Acme"}, {"avatarUrl", nullptr}}})}}}}}}}};
}

class OnboardingViewTest : public testing::AppModelFixture {
protected:
    // Requests go over real HTTP to this server, so their answers arrive from worker threads.
    // Draining the runtime with runUntilIdle() runs only the model's queued turns. To see an
    // answer, a test has to use runUntil(). A stalled answer is held by the server until
    // releaseStalled(), which fixes the order of events.
    fakes::FakeGitHub github;
    std::shared_ptr<RecordingSleeper> sleeper = std::make_shared<RecordingSleeper>();
    // Shared by the sleeper's callback and the flow's clock, each of which holds its own
    // reference, so it lives as long as either. It is atomic because a flow may sleep and read the
    // clock away from the test's thread.
    std::shared_ptr<std::atomic<long long>> slept = std::make_shared<std::atomic<long long>>(0);  // µs
    std::vector<std::string> pages;
    int closes = 0;
    OnboardingView::State::Options signInOptions;
    std::shared_ptr<OnboardingView::State> state;
    std::unique_ptr<view::ViewTree> tree;

    OnboardingViewTest() {
        // The hosts are a global setting. Both the API and the web address point at the fake
        // server before any model or sign-in can send a request, and the destructor puts the
        // standard ones back.
        GitHubHosts::setCurrent(GitHubHosts{*URL::parse(github.baseURL()), *URL::parse(github.baseURL())});
        clientOptions.transport = std::make_shared<CurlTransport>();
        auto moved = slept;
        // Each sleep moves the flow's clock by its own length, so a five-second wait adds
        // 5,000,000 microseconds.
        sleeper->onSleep = [moved](double s) { moved->fetch_add(static_cast<long long>(s * 1e6)); };
        signInOptions.clientID = "Iv1.test";
        signInOptions.deviceFlowEnvironment = [this] {
            DeviceFlow::Environment environment;
            environment.transport = std::make_shared<CurlTransport>();
            environment.webBase = *URL::parse(github.baseURL());
            // The starting time is taken when the environment is asked for. From then on the clock
            // uses only its own copies and moves only with the sleeps: advancing the runtime does
            // not make a code expire inside the flow.
            const Date start = runtime.wallNow();
            environment.clock = [start, moved = slept] { return start + std::chrono::microseconds(moved->load()); };
            environment.sleeper = sleeper;
            return environment;
        };
        state = std::make_shared<OnboardingView::State>(signInOptions);
    }
    ~OnboardingViewTest() override {
        // The tree goes first, since its environment holds a raw pointer to the model and its view
        // uses the state. The hosts are restored last, when nothing that could use the fake
        // server's address is left.
        tree.reset();
        state.reset();
        model.reset();
        GitHubHosts::setCurrent(GitHubHosts::standard());
    }

    // The model, signed out, with `org` chosen when one is given.
    AppModel& makeModel(const std::string& org = {}) {
        AppModel& m = make();
        // With no name given the settings are left untouched, which is how the tests get a model
        // that still has to choose an organization.
        if (!org.empty()) m.updateSettings([&](OvellinSettings& s) { s.org = org; });
        return m;
    }

    // The one place that sets the model's state directly, as sign-in and the
    // access check leave it.
    struct Session {
        std::optional<std::string> token;
        std::optional<std::string> login;
        bool needsOrgChoice = false;
        std::vector<OrgChoice> orgs;
        // Nothing here means that no check has answered yet, which the setup step shows as still
        // checking.
        std::optional<OrgAccess> access;
        bool checkingAccess = false;
        std::optional<std::string> authError;
    };
    // Writes every field, the defaulted ones too, so each call replaces the session before it as a
    // whole. The order matters to the step events: with the token written before the login, the
    // step stays "sign_in" until both are there and then changes once.
    void setSession(const Session& s) {
        AppModelTestAccess::set(model->token, s.token);
        AppModelTestAccess::set(model->login, s.login);
        AppModelTestAccess::set(model->needsOrgChoice, s.needsOrgChoice);
        AppModelTestAccess::set(model->orgs, s.orgs);
        AppModelTestAccess::set(model->access, s.access);
        AppModelTestAccess::set(model->checkingAccess, s.checkingAccess);
        AppModelTestAccess::set(model->authError, s.authError);
    }
    static Session sessionOf(std::optional<std::string> token, std::optional<std::string> login,
                             bool needsOrgChoice = false) {
        Session s;
        s.token = std::move(token);
        s.login = std::move(login);
        s.needsOrgChoice = needsOrgChoice;
        return s;
    }
    Session signedIn() const { return sessionOf("tok", "octo"); }

    // Draws whatever `state` and `model` are at this moment. A test that needs other sign-in
    // options replaces `state` before the call, and one that makes a new model drops the old tree
    // first.
    view::ViewTree& show() {
        view::EnvironmentValues environment;
        environment.set<AppModelKey>(model.get());
        environment.openURL = [this](const URL& url) { pages.push_back(url.string()); };
        tree = std::make_unique<view::ViewTree>(view::View(OnboardingView([this] { ++closes; }, state)),
                                                std::make_shared<view::FixedTextMeasurer>(), environment);
        render();
        return *tree;
    }
    // Rebuilds by hand, so tests may set the state's members directly and still see them drawn.
    // The repeated appear() adds no step event while the view stays on screen.
    void render() {
        tree->setNeedsRebuild();
        tree->layout({560.0, std::nullopt});
        tree->appear();
    }

    // The texts are joined with line breaks, so shows() finds a phrase only when it lies within a
    // single text of the tree.
    std::string shown() {
        render();
        std::string all;
        for (const auto& text : tree->root()->texts()) all += text + "\n";
        return all;
    }
    bool shows(std::string_view text) { return shown().find(text) != std::string::npos; }
    // Whether a screen reader reads `text` as a heading.
    bool readsAsHeading(std::string_view text) {
        render();
        for (const auto& e : tree->accessibilityElements())
            if (e.role == AccessibilityRole::heading && e.label == text) return true;
        return false;
    }

    // What a screen reader reads out as it shows: the alerts.
    std::vector<std::string> alerts() {
        render();
        std::vector<std::string> found;
        for (const auto& e : tree->accessibilityElements())
            if (e.role == AccessibilityRole::alert) found.push_back(e.label);
        return found;
    }

    // The label must match exactly. The two sign-in cards are read as title and description joined
    // by a comma, hence the long labels passed to press(). The element is returned as a copy and
    // stays usable after another render.
    std::optional<view::AccessibilityElement> button(std::string_view label) {
        render();
        for (const auto& e : tree->accessibilityElements())
            if (e.role == AccessibilityRole::button && e.label == label) return e;
        return std::nullopt;
    }
    // False for a button that is missing as well as for one that is disabled.
    bool enabled(std::string_view label) {
        const auto found = button(label);
        return found && found->enabled;
    }
    void press(std::string_view label) {
        // An ASSERT failure leaves only this helper and not the calling test. After the action the
        // model's turns are run and the view redrawn, but no answer from a worker is waited for.
        const auto found = button(label);
        ASSERT_TRUE(found) << "no button " << label << " in\n" << tree->root()->dump();
        EXPECT_TRUE(tree->activate(found->identity)) << label;
        runtime.runUntilIdle();
        render();
    }
    // The token field's binding and submit action.
    const view::TextFieldControl& tokenField() {
        // The reference returned below points into the tree as drawn by this render, so tests call
        // this anew for each use and do not keep the result.
        render();
        const view::Node* field = tree->root()->find([](const view::Node& n) {
            const auto* control = n.as<view::ControlData>();
            return control && control->as<view::TextFieldControl>();
        });
        // Thrown because ASSERT_TRUE returns without a value and cannot be used in a function that
        // returns a reference.
        if (!field) throw std::runtime_error("no token field in\n" + tree->root()->dump());
        return *field->as<view::ControlData>()->as<view::TextFieldControl>();
    }

    // The events and their properties are two lists with matching positions. A property that is
    // missing or no string gives an empty string.
    std::vector<std::string> eventsNamed(std::string_view name, std::string_view property) const {
        std::vector<std::string> values;
        for (std::size_t i = 0; i < events.size(); ++i)
            if (events[i] == name) values.push_back(eventProps[i][std::string(property)].stringValue().value_or(""));
        return values;
    }

    // Runs the model's turns until `done`, waiting for the workers.
    bool runUntil(const std::function<bool()>& done) {
        // Drawn again even when the condition was not reached, so a failure message that prints
        // the view shows its latest state.
        const bool reached = runtime.runUntil(done);
        render();
        return reached;
    }
};

// MARK: - Frame

TEST_F(OnboardingViewTest, TheStepFollowsTheModel) {
    const struct {
        const char* name;
        std::string org;
        Session session;
        std::string step;
        std::string headline;
        bool heading;  // the step's title, which screen readers read as a heading
        // Read out as the step comes: its heading and the sign-in's result,
        // then, an alert of its own, a problem the step shows.
        std::vector<std::string> announced;
    } cases[] = {
        {"signed out", "", Session{}, "sign_in", "1. Sign in to GitHub", true, {}},
        {"a token but no login", "acme", sessionOf("tok", std::nullopt), "sign_in", "1. Sign in to GitHub", true, {}},
        {"a login but no token", "acme", sessionOf(std::nullopt, "octo"), "sign_in", "1. Sign in to GitHub", true, {}},
        {"signed in, no organization",
         "",
         sessionOf("tok", "octo"),
         "choose_org",
         "2. Choose the organization to watch",
         true,
         {"2. Choose the organization to watch. Signed in as octo. Ovellin watches one organization; you can switch "
          "later in Settings.",
          "This account belongs to no organizations, or the token lacks the read:org scope."}},
        {"signed in, organization, a choice asked for",
         "acme",
         sessionOf("tok", "octo", true),
         "choose_org",
         "2. Choose the organization to watch",
         true,
         {"2. Choose the organization to watch. Signed in as octo. Ovellin watches one organization; you can switch "
          "later in Settings.",
          "This account belongs to no organizations, or the token lacks the read:org scope."}},
        {"signed in with an organization",
         "acme",
         sessionOf("tok", "octo", false),
         "ready",
         "Checking that Ovellin can read acme\u2026",
         false,
         {}},
    };
    // The tree is dropped before the state and the model it draws from. The directory is cleared
    // once the old model is gone, so nothing kept there reaches the next case: the fourth wants no
    // organization, right after two cases that chose "acme".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tree.reset();
        state = std::make_shared<OnboardingView::State>(signInOptions);
        model.reset();
        std::filesystem::remove_all(dir / "group");
        makeModel(c.org);
        setSession(c.session);
        // The step is worked out from the model alone, so it is checked before any view is shown.
        // Both the token and the login are needed to leave "sign_in"; a requested choice then wins
        // over an organization already known.
        EXPECT_EQ(OnboardingView::step(*model), c.step);
        show();
        EXPECT_TRUE(shows(c.headline)) << shown();
        EXPECT_EQ(readsAsHeading(c.headline), c.heading);
        // Compared as a whole list, so the sign-in and checking steps must announce nothing. In
        // the choice step the empty list of organizations is a second alert beside the heading.
        EXPECT_EQ(alerts(), c.announced);
        tree.reset();
    }
}

// The setup step is read out as it comes: its heading, then whether the
// organization can be watched.
TEST_F(OnboardingViewTest, TheSetupStepIsReadOutByItsHeadingAndTheCheck) {
    const struct {
        const char* name;
        OrgAccess::State access;
        std::string announced;
    } cases[] = {
        {"passed", OrgAccess::State::ok,
         "3. Put it where you'll see it. Watching acme. The first full refresh takes about a minute."},
        {"the check failed", OrgAccess::State::unknown,
         "3. Put it where you'll see it. Can't check access to acme: GitHub didn't answer the access check. Ovellin "
         "keeps trying."},
    };
    // One model and one tree serve both cases. The second result replaces the first in the same
    // window, as it would while the user is looking at it.
    makeModel("acme");
    show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session session = signedIn();
        session.access = testing::accessOf("acme", c.access, now());
        setSession(session);
        // Exactly one alert: the heading and the result of the check are joined into one label, so
        // a screen reader gets them together.
        EXPECT_EQ(alerts(), std::vector<std::string>{c.announced});
    }
}

TEST_F(OnboardingViewTest, RecordsTheStepWhenFirstShownAndOncePerChange) {
    makeModel("acme");
    show();
    // Further draws of the same step must not be counted again.
    render();
    render();
    EXPECT_EQ(eventsNamed("onboarding_step", "step"), std::vector<std::string>{"sign_in"});

    setSession(signedIn());  // token and login: the organization is known, so step 3
    render();
    render();
    EXPECT_EQ(eventsNamed("onboarding_step", "step"), (std::vector<std::string>{"sign_in", "ready"}));

    // Three changes with no render between them. All three are recorded, so the event follows the
    // model's change and not the next drawing; the render-driven helpers would hide this.
    AppModelTestAccess::set(model->needsOrgChoice, true);
    AppModelTestAccess::set(model->needsOrgChoice, false);
    AppModelTestAccess::set(model->needsOrgChoice, true);
    EXPECT_EQ(eventsNamed("onboarding_step", "step"),
              (std::vector<std::string>{"sign_in", "ready", "choose_org", "ready", "choose_org"}));

    // Shown again without a change: nothing new.
    tree->disappear();
    render();
    EXPECT_EQ(eventsNamed("onboarding_step", "step").size(), 5u);
}

TEST_F(OnboardingViewTest, APreferenceForTheTokenIsAppliedWhenShownAndConsumed) {
    makeModel();
    setSession(signedIn());
    model->useTokenInstead();  // signs out and asks for the token way
    runtime.runUntilIdle();
    // Makes sure there is a preference to consume, as the check after show() would otherwise pass
    // on a flag that was never set.
    ASSERT_TRUE(model->preferTokenSignIn.get());
    show();
    EXPECT_EQ(state->method, Method::token);
    // The view clears the flag when it applies it, so the token guide is not forced on the user
    // the next time the window opens.
    EXPECT_FALSE(model->preferTokenSignIn.get());
    EXPECT_TRUE(shows("Open GitHub's new token page")) << shown();
}

TEST_F(OnboardingViewTest, ASignOutBringsBackTheChoiceWithoutCodeOrError) {
    makeModel("acme");
    setSession(signedIn());
    show();
    // Fills in what a running device flow and an earlier failure leave behind, without starting an
    // attempt. The sign-out has to clear all three.
    state->method = Method::github;
    state->code = DeviceFlow::Code{"d", "ABCD-1234", *URL::parse("https://github.com/login/device"), {}, 5};
    state->error = "old";
    model->signOut();
    // The sign-out is carried through in queued turns, so the state is read only after they have
    // run.
    runtime.runUntilIdle();
    EXPECT_FALSE(state->method);
    EXPECT_FALSE(state->code);
    EXPECT_FALSE(state->error);
    EXPECT_TRUE(shows("Choose one way to sign in:")) << shown();
}

// MARK: - Sign-in step

TEST_F(OnboardingViewTest, TheSampleDataRowStartsSampleDataAndClosesUnlessItIsOn) {
    makeModel();
    show();
    press("Try with sample data");
    EXPECT_TRUE(model->isDemo.get());
    // Starting sample data closes the window once. The view is still there for the test to look
    // at, now without the row.
    EXPECT_EQ(closes, 1);
    ASSERT_NE(std::find(events.begin(), events.end(), "demo_started"), events.end());
    // The position in the list of events is also the position in the list of properties.
    const JSON& props = eventProps[std::find(events.begin(), events.end(), "demo_started") - events.begin()];
    ASSERT_EQ(props.kind(), JSON::Kind::object);
    EXPECT_TRUE(props.object().empty());
    EXPECT_FALSE(shows("Just looking?")) << "no sample-data row in sample-data mode";
}

TEST_F(OnboardingViewTest, WithoutAClientIDTheGitHubWaySaysSoAndAsksNothing) {
    makeModel();
    // A client id of blanks counts as none. The state is replaced before show(), because the view
    // takes the one it is given there. The empty second option is never called, as no flow starts.
    state = std::make_shared<OnboardingView::State>(OnboardingView::State::Options{std::string("  "), {}});
    show();
    press("Authorize Ovellin app in GitHub, Enter a short code on github.com and approve. An organization owner may "
          "need to allow Ovellin once.");
    EXPECT_TRUE(shows("This copy of Ovellin can't sign in through GitHub. Use a personal access token instead."));
    EXPECT_EQ(eventsNamed("sign_in_method_chosen", "method"), std::vector<std::string>{"github"});
    // The choice is recorded although the way leads nowhere, but no task is started and no request
    // leaves.
    EXPECT_FALSE(state->signInTask);
    EXPECT_TRUE(github.requests().empty());
}

// A token is taken as the user sees it: trimmed, and counted in characters
// as shown, not in bytes or code points.
TEST(TokenGuide, TakesATrimmedTokenOfTwentyCharactersOrMore) {
    const std::string forty = kTwentyCharacters + kTwentyCharacters;
    const struct {
        const char* name;
        std::string typed;
        bool working;
        bool enabled;
        std::optional<std::string> saved;  // by Return in the field
    } cases[] = {
        {"19 characters", kTwentyCharacters.substr(0, 19), false, false, std::nullopt},
        {"20 characters", kTwentyCharacters, false, true, kTwentyCharacters},
        {"19 after trimming spaces", "  " + kTwentyCharacters.substr(0, 19) + " \t", false, false, std::nullopt},
        {"40 and a trailing line break", forty + "\n", false, true, forty},
        {"surrounding white space and CR LF", " \t" + forty + "\r\n", false, true, forty},
        {"19 characters, one an e with a combining accent (20 code points)",
         kTwentyCharacters.substr(0, 18) + "e\u0301", false, false, std::nullopt},
        {"20 characters, one an e with a combining accent",
         kTwentyCharacters.substr(0, 19) + "e\u0301", false, true, kTwentyCharacters.substr(0, 19) + "e\u0301"},
        {"while a sign-in runs: disabled, Return still submits", kTwentyCharacters, true, false, kTwentyCharacters},
    };
    // The accent cases tell the ways of counting apart. Eighteen plain characters and an e with a
    // combining accent are 21 bytes and 20 code points, but 19 characters as shown, so the token
    // is refused. One plain character more makes 20 and it is taken, with the accent kept as
    // typed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> saved;
        view::ViewTree tree(view::View(TokenGuide(c.working, [&](std::string t) { saved.push_back(std::move(t)); })),
                            std::make_shared<view::FixedTextMeasurer>());
        tree.layout({480.0, std::nullopt});
        // The field is looked up again for each use, since a layout after a change may have
        // rebuilt the nodes an earlier reference pointed into.
        auto field = [&]() -> const view::TextFieldControl& {
            const view::Node* n = tree.root()->find([](const view::Node& node) {
                const auto* control = node.as<view::ControlData>();
                return control && control->as<view::TextFieldControl>();
            });
            return *n->as<view::ControlData>()->as<view::TextFieldControl>();
        };
        EXPECT_EQ(field().prompt, "ghp_\u2026");
        field().text.set(c.typed);
        tree.layout({480.0, std::nullopt});
        // Starts as false, so a missing button fails the cases that expect an enabled one.
        bool signInEnabled = false;
        for (const auto& e : tree.accessibilityElements())
            if (e.role == AccessibilityRole::button && e.label == "Sign in") signInEnabled = e.enabled;
        EXPECT_EQ(signInEnabled, c.enabled);

        // Return does not go through the button, so the action has to refuse a short token by
        // itself. It does not look at the running sign-in, which is why the last case saves
        // although its button is disabled.
        ASSERT_TRUE(field().onSubmit);
        field().onSubmit();
        tree.layout({480.0, std::nullopt});
        if (c.saved) {
            EXPECT_EQ(saved, std::vector<std::string>{*c.saved});
            EXPECT_EQ(field().text.get(), "") << "emptied at once";
        } else {
            EXPECT_TRUE(saved.empty());
            EXPECT_EQ(field().text.get(), c.typed) << "kept for the user to finish";
        }
    }
}

TEST(TokenGuide, OpensTheNewTokenPageWithTheScopesAndDescription) {
    std::vector<std::string> opened;
    view::EnvironmentValues environment;
    environment.openURL = [&](const URL& url) { opened.push_back(url.string()); };
    view::ViewTree tree(view::View(TokenGuide(false, [](std::string) {})), std::make_shared<view::FixedTextMeasurer>(),
                        environment);
    tree.layout({480.0, std::nullopt});
    for (const auto& e : tree.accessibilityElements())
        if (e.label == "Open token page") tree.activate(e.identity);
    // Checked before the address is read, and it also shows that only one element carries this
    // label and opens one page.
    ASSERT_EQ(opened.size(), 1u);
    // Only the path and the query are compared, which leaves the host open.
    EXPECT_EQ(URL::parse(opened[0])->path(), "/settings/tokens/new");
    EXPECT_EQ(URL::parse(opened[0])->query(), "scopes=repo,read:org,read:user&description=Ovellin");
}

TEST_F(OnboardingViewTest, ALateTokenSignInLeavesTheViewAlone) {
    makeModel();
    // The first request is held back and would succeed once released, so only the abandonment can
    // keep its token out. The second answer is there for any later request.
    github.graphQLSequence("ViewerOrgs", {FakeResponse::json(viewerAnswer()).stalled(), FakeResponse::json(viewerAnswer())});
    show();
    press("Use a personal access token, Create a token on GitHub and paste it here. Works even where an organization "
          "restricts OAuth apps.");
    tokenField().text.set("ghp_first_token_0123456789");
    tokenField().onSubmit();
    render();
    // The running attempt shows at once, before the runtime has run a turn, and it disables the
    // sample-data row as well.
    EXPECT_TRUE(state->working);
    EXPECT_FALSE(enabled("Sign in"));
    EXPECT_FALSE(enabled("Try with sample data"));
    // A handle of its own, because the test has to wait for this attempt after the state has let
    // go of it.
    SharedTask<void> first = state->signInTask;
    runtime.runUntilIdle();
    // Waits until the request has reached the server, so that Back really comes in the middle of
    // it.
    ASSERT_TRUE(github.waitForStalled(1));

    // Back while it runs: the choice shows at once, both cards usable.
    press("Back to sign-in options");
    // Back does not wait for the attempt to end: the state is free again while the answer is still
    // held by the server.
    EXPECT_FALSE(state->working);
    EXPECT_FALSE(state->method);
    EXPECT_TRUE(enabled("Try with sample data"));
    github.releaseStalled();
    // Only when the task has ended can the checks below say that its result was dropped and not
    // merely late.
    ASSERT_TRUE(runUntil([&] { return first.isDone(); }));
    EXPECT_FALSE(model->token.get()) << "the abandoned sign-in was dropped";
    EXPECT_FALSE(model->authError.get());
    EXPECT_FALSE(state->method);
    EXPECT_FALSE(state->authAttempt);
}

// Each refused attempt, the same refusal again included, is shown anew:
// its line goes while the attempt runs and comes back as another alert.
TEST_F(OnboardingViewTest, ARepeatedRefusalGoesWhileTheAttemptRunsAndComesBackAsANewAlert) {
    makeModel();
    // The second refusal is held back, which gives the test a moment with the attempt running and
    // the line gone.
    github.graphQLSequence("ViewerOrgs", {FakeResponse::message(401, "Bad credentials"),
                                          FakeResponse::message(401, "Bad credentials").stalled()});
    show();
    state->chooseToken();
    const std::string refused = "GitHub rejected the token. Sign in again.";
    // Finds the refusal among the alerts and returns its identity. The text is the same both
    // times, so the identity is the only thing that tells a new alert from the old one.
    const auto alert = [&]() -> std::optional<std::string> {
        render();
        for (const auto& e : tree->accessibilityElements())
            if (e.role == view::AccessibilityRole::alert && e.label == refused) return e.identity;
        return std::nullopt;
    };
    state->startTokenSignIn("ghp_first_token_0123456789");
    ASSERT_TRUE(runUntil([&] { return !state->working; }));
    const std::optional<std::string> first = alert();
    ASSERT_TRUE(first) << shown();

    // The same token again: even an unchanged entry starts a new attempt and takes the old line
    // away.
    state->startTokenSignIn("ghp_first_token_0123456789");
    runtime.runUntilIdle();
    ASSERT_TRUE(github.waitForStalled(1));
    EXPECT_FALSE(alert()) << "the refusal before stays while the attempt runs";
    github.releaseStalled();
    ASSERT_TRUE(runUntil([&] { return !state->working; }));
    const std::optional<std::string> second = alert();
    ASSERT_TRUE(second) << shown();
    EXPECT_NE(*second, *first) << "the same element: no reader is told of it again";
}

TEST_F(OnboardingViewTest, ANewerTokenWinsOverAnOlderOneStillRunning) {
    makeModel();
    // The older attempt gets a refusal and the newer one a success. Were the older one still
    // listened to, its late answer would show up as an error or a lost token.
    github.graphQLSequence("ViewerOrgs", {FakeResponse::message(401, "Bad credentials").stalled(),
                                          FakeResponse::json(viewerAnswer())});
    show();
    state->chooseToken();
    state->startTokenSignIn("ghp_first_token_0123456789");
    SharedTask<void> first = state->signInTask;
    runtime.runUntilIdle();
    ASSERT_TRUE(github.waitForStalled(1));
    state->startTokenSignIn("ghp_second_token_0123456789");
    // Each attempt is a task of its own. The newer one does not wait for the older and finishes
    // while that is still held.
    ASSERT_NE(state->signInTask, first);
    SharedTask<void> second = state->signInTask;
    ASSERT_TRUE(runUntil([&] { return second.isDone(); }));
    EXPECT_EQ(model->token.get(), std::optional<std::string>("ghp_second_token_0123456789"));
    EXPECT_FALSE(state->working);

    // Now the refusal arrives last. The token, the error and the working flag are read again to
    // show that it changed none of them.
    github.releaseStalled();
    ASSERT_TRUE(runUntil([&] { return first.isDone(); }));
    EXPECT_EQ(model->token.get(), std::optional<std::string>("ghp_second_token_0123456789"));
    EXPECT_FALSE(model->authError.get()) << "the older refusal came too late";
    EXPECT_FALSE(state->working);
    EXPECT_FALSE(state->authAttempt);
    // No organization was chosen for this model, so a successful sign-in leads to the choice.
    EXPECT_TRUE(shows("2. Choose the organization to watch")) << shown();
}

// MARK: - Device flow

TEST_F(OnboardingViewTest, BackWhileAskingForACodeDropsTheAnswer) {
    makeModel();
    // The request for the code is held, which keeps the view in the short state before any code is
    // there.
    github.answer("POST", kCodePath, FakeResponse::json(onboardingCodeAnswer(github)).stalled());
    show();
    state->chooseGitHub();
    EXPECT_TRUE(shows("Asking GitHub for a code\u2026"));
    // Copied before Back is pressed, so that the abandoned attempt can be waited for below.
    SharedTask<void> attempt = state->signInTask;
    runtime.runUntilIdle();
    ASSERT_TRUE(github.waitForStalled(1));
    press("Back to sign-in options");
    github.releaseStalled();
    ASSERT_TRUE(runUntil([&] { return attempt.isDone(); }));
    EXPECT_FALSE(state->code);
    EXPECT_FALSE(state->error);
    // Leaving is not a failure: an attempt the user gave up records no result at all.
    EXPECT_TRUE(eventsNamed("sign_in_finished", "result").empty());
    EXPECT_TRUE(shows("Choose one way to sign in:"));
}

TEST_F(OnboardingViewTest, CancelWhilePollingNeverUsesALaterApproval) {
    makeModel();
    // The code comes at once, but the first poll is held and carries an approval. Cancel therefore
    // falls between the user's approval on GitHub and its arrival here.
    github.answer("POST", kCodePath, FakeResponse::json(onboardingCodeAnswer(github)));
    github.answer("POST", kTokenPath, FakeResponse::json({{"access_token", "gho_late"}}).stalled());
    show();
    state->chooseGitHub();
    SharedTask<void> attempt = state->signInTask;
    ASSERT_TRUE(runUntil([&] { return state->code.has_value(); }));
    EXPECT_TRUE(shows("ABCD-1234")) << shown();
    EXPECT_TRUE(shows("Waiting for approval\u2026 the code is valid for 15m.")) << shown();
    // The poll must be at the server before Cancel is pressed, otherwise there would be no late
    // token to ignore.
    ASSERT_TRUE(github.waitForStalled(1));
    press("Cancel");
    EXPECT_FALSE(state->code);
    EXPECT_FALSE(state->method);
    github.releaseStalled();
    ASSERT_TRUE(runUntil([&] { return attempt.isDone(); }));
    // A token that reached the model would be tried with a GraphQL request, so the absence of one
    // shows that it was dropped before.
    EXPECT_TRUE(github.requests("/graphql").empty()) << "the late token never reached the model";
    EXPECT_FALSE(model->token.get());
    EXPECT_FALSE(state->error);
}

// The time left on a code is rounded up: a fresh 15-minute code never
// reads 14m, and the last seconds count down to 1s.
TEST_F(OnboardingViewTest, TheTimeLeftOnACodeIsRoundedUp) {
    makeModel();
    github.answer("POST", kCodePath, FakeResponse::json(onboardingCodeAnswer(github)));
    // The held poll keeps the attempt waiting, so the code stays on screen while the time is
    // moved.
    github.answer("POST", kTokenPath, FakeResponse::json({{"access_token", "gho_late"}}).stalled());
    show();
    state->chooseGitHub();
    ASSERT_TRUE(runUntil([&] { return state->code.has_value(); }));
    // Read from the code itself, so each case can set the time left exactly, whatever the clock
    // stands at.
    const Date expires = state->code->expiresAt;
    // The time is rounded up to whole seconds first and then, from a minute on, to whole minutes.
    // So 60.5 becomes 61 seconds and shows 2m, 59.2 becomes 60 and shows 1m, and 58.5 stays below
    // a minute as 59s. The values must fall from case to case, because the clock is only moved
    // forward.
    const struct {
        double left;
        const char* shown;
    } cases[] = {{899.5, "15m"}, {840.0, "14m"}, {839.5, "14m"}, {60.5, "2m"},
                 {59.2, "1m"},   {58.5, "59s"},  {0.3, "1s"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        // Advances by the time now left less the time wanted: with 899.5 seconds left, reaching
        // 840 takes a step of 59.5. Only the view's countdown follows the runtime; the flow has a
        // clock of its own.
        runtime.advance(timeInterval(expires, runtime.wallNow()) - c.left);
        EXPECT_TRUE(shows(std::string("Waiting for approval… the code is valid for ") + c.shown + ".")) << shown();
    }
    ASSERT_TRUE(github.waitForStalled(1));
    // Cancelled first and released after, so the approval in the held answer comes too late to
    // sign anyone in.
    press("Cancel");
    github.releaseStalled();
}

// The two ways to sign in have "or" between them on a line as tall as the
// row, and the sample-data and Cancel buttons are drawn as buttons.
TEST_F(OnboardingViewTest, TheChoiceHasAFullHeightSeparatorAndBorderedButtons) {
    makeModel();
    github.answer("POST", kCodePath, FakeResponse::json(onboardingCodeAnswer(github)));
    github.answer("POST", kTokenPath, FakeResponse::json({{"access_token", "gho_late"}}).stalled());
    show();
    const view::Node* separator = tree->root()->find([](const view::Node& n) { return n.viewId == "or"; });
    ASSERT_TRUE(separator) << tree->root()->dump();
    std::vector<view::Rect> lines;
    // Gathers the shapes one point wide below the separator, in tree order: the line above "or"
    // and the one beneath it.
    std::function<void(const view::Node&)> collect = [&](const view::Node& n) {
        if (n.as<view::ShapeData>() && n.frame.width == 1) lines.push_back(n.frame);
        for (const auto& child : n.children) collect(*child);
    };
    collect(*separator);
    ASSERT_EQ(lines.size(), 2u) << separator->dump();
    // Starting from the infinities, top and bottom take on the outer edges of the cards found. If
    // none is found, top stays above bottom and the ASSERT_LT below stops the test.
    double top = HUGE_VAL, bottom = -HUGE_VAL;
    for (const auto& e : tree->accessibilityElements()) {
        if (e.label.find("Authorize Ovellin app in GitHub") == std::string::npos &&
            e.label.find("Use a personal access token") == std::string::npos)
            continue;
        top = std::min(top, e.frame.minY());
        bottom = std::max(bottom, e.frame.maxY());
    }
    ASSERT_LT(top, bottom) << "the two cards";
    // Exact equality: the upper line starts where the cards start and the lower one ends where
    // they end. Being of equal height, the two leave "or" in the middle.
    EXPECT_EQ(lines[0].minY(), top) << "from the top of the row";
    EXPECT_EQ(lines[1].maxY(), bottom) << "to its bottom";
    EXPECT_GT(lines[0].height, 20);
    EXPECT_EQ(lines[0].height, lines[1].height);

    // Finds the node that carries the action, because that is where the button style is kept. The
    // pointer belongs to the current tree, so Cancel is looked up only after the code has been
    // drawn.
    auto buttonShowing = [&](std::string_view title) {
        return tree->root()->find([title](const view::Node& n) { return n.action && n.findText(title); });
    };
    const view::Node* sample = buttonShowing("Try with sample data");
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->buttonStyle, view::ButtonStyle::bordered);
    state->chooseGitHub();
    ASSERT_TRUE(runUntil([&] { return state->code.has_value(); }));
    const view::Node* cancel = buttonShowing("Cancel");
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->buttonStyle, view::ButtonStyle::bordered);
    ASSERT_TRUE(github.waitForStalled(1));
    press("Cancel");
    github.releaseStalled();
}

// The two sign-in cards are equally tall, though their texts differ in
// length, and the whole card answers a click: just above its lower edge
// too, where the shorter card's own content has long ended.
TEST_F(OnboardingViewTest, TheSignInCardsAreEquallyTallAndClickableToTheirFoot) {
    makeModel();
    // Without a client id, choosing GitHub starts no request, so the clicks below can pick either
    // method with no attempt to clean up. The check at the end confirms that none was sent.
    state = std::make_shared<OnboardingView::State>(OnboardingView::State::Options{std::string(), {}});
    show();
    auto card = [&](std::string_view title) {
        return tree->root()->find([title](const view::Node& n) { return n.action && n.findText(title); });
    };
    const view::Node* githubCard = card("Authorize Ovellin app in GitHub");
    const view::Node* tokenCard = card("Use a personal access token");
    ASSERT_TRUE(githubCard && tokenCard) << tree->root()->dump();
    EXPECT_EQ(githubCard->frame.minY(), tokenCard->frame.minY());
    EXPECT_EQ(githubCard->frame.height, tokenCard->frame.height);
    EXPECT_GT(githubCard->frame.width, 100);
    EXPECT_EQ(githubCard->frame.width, tokenCard->frame.width);

    const struct {
        std::string title;
        Method method;
    } cases[] = {{"Authorize Ovellin app in GitHub", Method::github}, {"Use a personal access token", Method::token}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Each case starts from the choice again. The card is then found anew, since its frame
        // must come from the latest layout.
        state->backToMethods();
        render();
        const view::Node* chosen = card(c.title);
        ASSERT_TRUE(chosen);
        // Three points above the lower edge, in the middle of the width. A card that answered only
        // over its own content would miss this click.
        EXPECT_TRUE(tree->click({chosen->frame.midX(), chosen->frame.maxY() - 3}));
        runtime.runUntilIdle();
        EXPECT_EQ(state->method, c.method);
    }
    EXPECT_TRUE(github.requests().empty());
}

// Closing the window ends a device-flow attempt as "Cancel" does, so the
// window, opened again, shows the choice and never a dead code.
TEST_F(OnboardingViewTest, ClosingTheWindowEndsTheDeviceFlowAttempt) {
    makeModel();
    github.answer("POST", kCodePath, FakeResponse::json(onboardingCodeAnswer(github)));
    github.answer("POST", kTokenPath, FakeResponse::json({{"access_token", "gho_late"}}).stalled());
    show();
    // Cancellation comes from closing alone here; the code is on screen and a poll with an
    // approval is held at the server.
    state->chooseGitHub();
    SharedTask<void> attempt = state->signInTask;
    ASSERT_TRUE(runUntil([&] { return state->code.has_value(); }));
    ASSERT_TRUE(github.waitForStalled(1));

    // Calls what the closing of the window triggers. The attempt is cancelled and the state is
    // cleared at once, without waiting for the held poll.
    state->disappeared();
    EXPECT_TRUE(attempt.isCancelled());
    EXPECT_FALSE(state->code);
    EXPECT_FALSE(state->method);
    EXPECT_FALSE(state->authAttempt);
    github.releaseStalled();
    ASSERT_TRUE(runUntil([&] { return attempt.isDone(); }));
    // The tree goes off screen, and the shows() on the next line draws it and makes it appear
    // again, which stands for opening the window a second time.
    tree->disappear();
    EXPECT_TRUE(shows("Choose one way to sign in:")) << shown();
    EXPECT_FALSE(shows("ABCD-1234"));
    EXPECT_FALSE(model->token.get());
}

TEST_F(OnboardingViewTest, ClosingTheWindowDuringATokenSignInStopsWorking) {
    makeModel();
    github.graphQLAnswer("ViewerOrgs", FakeResponse::json(viewerAnswer()).stalled());
    show();
    state->chooseToken();
    state->startTokenSignIn("ghp_first_token_0123456789");
    SharedTask<void> attempt = state->signInTask;
    runtime.runUntilIdle();
    ASSERT_TRUE(github.waitForStalled(1));
    state->disappeared();
    // Working ends with the window although the request is still held. Otherwise the guide would
    // open next time with its button disabled.
    EXPECT_FALSE(state->working);
    // Here closing differs from the device flow: there is no code that could go stale, so the
    // chosen way is kept.
    EXPECT_EQ(state->method, Method::token) << "the guide stays for the next opening";
    github.releaseStalled();
    ASSERT_TRUE(runUntil([&] { return attempt.isDone(); }));
    // The held answer was a success, yet it arrived for an attempt that had ended, so no token is
    // taken.
    EXPECT_FALSE(model->token.get());
}

TEST_F(OnboardingViewTest, AnExpiredCodeShowsTheErrorAndIsRecordedOnce) {
    makeModel();
    // A code valid for 12 seconds that is never approved. Each poll gets "authorization_pending",
    // and a few sleeps of the 5-second interval carry the flow's clock past the limit.
    github.answer("POST", kCodePath, FakeResponse::json(onboardingCodeAnswer(github, "ABCD-1234", 12)));
    github.answer("POST", kTokenPath, FakeResponse::json({{"error", "authorization_pending"}}));
    // The model's error is put there first, so that both errors exist when the code expires and
    // the order of showing them can be checked.
    Session withError;
    withError.authError = "the model's error";
    setSession(withError);
    show();
    state->chooseGitHub();
    SharedTask<void> attempt = state->signInTask;
    ASSERT_TRUE(runUntil([&] { return attempt.isDone(); }));
    const std::string expired = "The code expired before it was approved. Start again.";
    EXPECT_EQ(state->error, expired);
    EXPECT_FALSE(state->code);
    // An expired code leads back to the choice of ways, with the error shown there.
    EXPECT_FALSE(state->method);
    EXPECT_EQ(eventsNamed("sign_in_finished", "result"), std::vector<std::string>{"device_flow_failed"});
    // The view's own error goes first; once cleared, the model's shows.
    EXPECT_TRUE(shows(expired));
    EXPECT_FALSE(shows("the model's error"));
    // Going into the token guide and back clears the view's own error. The model's error was only
    // covered by it and shows again.
    state->chooseToken();
    press("Back to sign-in options");
    EXPECT_TRUE(shows("the model's error")) << shown();
}

TEST_F(OnboardingViewTest, ALaterAttemptWinsOverAnEarlierOneStillAsking) {
    makeModel();
    // Counts the requests for a code. It is shared and atomic because the route's handler runs for
    // the server, not on the test's own turns.
    auto asked = std::make_shared<std::atomic<int>>(0);
    // The first request gets a held answer and each later one an immediate answer with another
    // code, so the code on screen tells which attempt supplied it.
    github.route("POST", kCodePath, [this, asked](const fakes::FakeRequest&) {
        if (asked->fetch_add(1) == 0) return FakeResponse::json(onboardingCodeAnswer(github, "AAAA-1111")).stalled();
        return FakeResponse::json(onboardingCodeAnswer(github, "BBBB-2222"));
    });
    github.answer("POST", kTokenPath, FakeResponse::json({{"error", "authorization_pending"}}).stalled());
    show();
    state->chooseGitHub();
    SharedTask<void> first = state->signInTask;
    runtime.runUntilIdle();
    ASSERT_TRUE(github.waitForStalled(1));
    state->backToMethods();
    state->chooseGitHub();
    ASSERT_TRUE(runUntil([&] { return state->code.has_value(); }));
    EXPECT_EQ(state->code->userCode, "BBBB-2222");
    // Two requests are held now: the first attempt's request for a code and the second attempt's
    // first poll. The release below lets both go.
    ASSERT_TRUE(github.waitForStalled(2));
    github.releaseStalled();
    // Waits for the older attempt to end, so that its code AAAA-1111 has had its chance to replace
    // the newer one.
    ASSERT_TRUE(runUntil([&] { return first.isDone(); }));
    ASSERT_TRUE(state->code);
    EXPECT_EQ(state->code->userCode, "BBBB-2222");
    EXPECT_FALSE(state->error);
    SharedTask<void> second = state->signInTask;
    state->cancelDeviceFlow();
    // The second attempt was told to keep waiting and may have polled again, with that poll held
    // as well. After the cancel it has to be released too, or the task might not end.
    github.releaseStalled();
    ASSERT_TRUE(runUntil([&] { return second.isDone(); }));
}

// The verification page opens only on the GitHub web host in use; any
// other address is shown as text to copy.
TEST_F(OnboardingViewTest, OpensTheVerificationPageOnlyOnTheWebHostInUse) {
    makeModel();
    const std::string own = github.url("/login/device");
    const struct {
        const char* name;
        std::string address;
        bool opens;
    } cases[] = {
        {"the web host in use (http on the loopback)", own, true},
        {"another port of the loopback", "http://127.0.0.1:1/login/device", false},
        {"the loopback by another name", github.localhostBaseURL() + "/login/device", false},
        {"https elsewhere", "https://example.com/login/device", false},
    };
    show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both the opened pages and the pasteboard are emptied for each case, since each one
        // copies the same code and a leftover would pass for a new copy.
        pages.clear();
        Pasteboard::general().clearContents();
        const DeviceFlow::Code code{"d", "WXYZ-9876", *URL::parse(c.address), runtime.wallNow(), 5};
        EXPECT_EQ(OnboardingView::verificationPage(code).has_value(), c.opens);
        // The method and the code are set directly, with no attempt running, so nothing but the
        // address differs between the cases.
        state->method = Method::github;
        state->code = code;
        render();
        EXPECT_EQ(shows(c.address), !c.opens) << "the address is shown only when it does not open";
        // The label follows the same rule as the address: the button promises to open GitHub only
        // when it will. The code is copied either way.
        press(c.opens ? "Copy code and open GitHub" : "Copy code");
        EXPECT_EQ(Pasteboard::general().string(), std::optional<std::string>("WXYZ-9876"));
        EXPECT_EQ(pages, c.opens ? std::vector<std::string>{c.address} : std::vector<std::string>{});
    }
    // With the standard hosts back in place the answers turn round: github.com opens, and the fake
    // server's own page, accepted a moment ago, does not. The rule asks for the host in use at the
    // time of the call.
    GitHubHosts::setCurrent(GitHubHosts::standard());
    EXPECT_TRUE(OnboardingView::verificationPage(
        DeviceFlow::Code{"d", "C", *URL::parse("https://github.com/login/device"), {}, 5}));
    EXPECT_FALSE(OnboardingView::verificationPage(
        DeviceFlow::Code{"d", "C", *URL::parse(own), {}, 5}))
        << "a loopback page is no page of github.com";
}

// MARK: - Organization choice

// The list is as tall as the rows it shows, five at most, whatever their
// height (one line, or two with a display name), so no row is cut; once it
// scrolls, its scroll bar leaves the rows' chevrons clear.
TEST_F(OnboardingViewTest, TheOrganizationListShowsFiveWholeRowsAtMost) {
    const struct {
        std::size_t count;
        bool scrolls;
    } cases[] = {{0, false}, {1, false}, {4, false}, {5, false}, {7, true}};
    // One model and one tree are used for all counts, so the list also has to grow with the
    // organizations while it is on screen.
    makeModel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        Session session = signedIn();
        // Every second organization has a display name, which mixes rows of one line and of two. A
        // list sized by a fixed row height would cut one of them.
        for (std::size_t i = 0; i < c.count; ++i)
            session.orgs.push_back({"org" + std::to_string(i),
                                    i % 2 ? std::optional<std::string>("Org " + std::to_string(i)) : std::nullopt});
        setSession(session);
        if (!tree) show();
        // Besides checking the message, shows() draws the tree, so the nodes looked up below
        // belong to this case.
        EXPECT_EQ(shows("This account belongs to no organizations, or the token lacks the read:org scope."),
                  c.count == 0);
        const view::Node* list = tree->root()->find([](const view::Node& n) { return n.viewId == "organizations"; });
        ASSERT_TRUE(list) << tree->root()->dump();
        if (c.count == 0) {
            EXPECT_EQ(list->frame.height, 0);
            continue;
        }
        // A row is found by the organization's login as its view id, together with an action, so
        // that only the clickable node matches.
        auto row = [&](std::size_t i) {
            const std::string id = "org" + std::to_string(i);
            return tree->root()->find([&](const view::Node& n) { return n.viewId == id && n.action; });
        };
        // With seven organizations the fifth row, org4, is the last one shown, and the list must
        // end exactly at its lower edge.
        const std::size_t shownRows = std::min<std::size_t>(c.count, 5);
        ASSERT_TRUE(row(0) && row(shownRows - 1));
        EXPECT_EQ(list->frame.minY(), row(0)->frame.minY());
        EXPECT_EQ(list->frame.maxY(), row(shownRows - 1)->frame.maxY()) << "the last row shown is whole";
        const auto* scroll = list->as<view::ScrollData>();
        ASSERT_TRUE(scroll) << list->dump();
        // A positive offset means there is something to scroll to. Five organizations still fit,
        // seven do not.
        EXPECT_EQ(scroll->maximumOffset(list->frame.height) > 0, c.scrolls);
        if (c.scrolls) {
            // At least 16 points stay free at the right of the rows, and only once the list
            // scrolls is this asked for.
            EXPECT_LE(row(0)->frame.maxX(), list->frame.maxX() - 16) << "room for the scroll bar";
            EXPECT_GT(row(6)->frame.minY(), list->frame.maxY()) << "the rest is reached by scrolling";
        }
    }
}

TEST_F(OnboardingViewTest, OrganizationRowsMarkTheEarlierOneAndChooseOnAClick) {
    makeModel("acme");
    Session session = signedIn();
    // Needed because "acme" is already chosen: without the request for a choice the model would go
    // straight to the last step.
    session.needsOrgChoice = true;
    // Two logins that differ only in case. The earlier organization is "acme", so only that row is
    // marked as watched before, and "Acme" is not. The third has no display name at all.
    session.orgs = {{"Acme", std::string("Acme")}, {"acme", std::string("Acme Inc")}, {"beta", std::nullopt}};
    setSession(session);
    show();
    std::vector<std::string> rows;
    for (const auto& e : tree->accessibilityElements())
        if (e.role == AccessibilityRole::button) rows.push_back(e.label);
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Acme"), rows.end()) << "a name equal to the login shows once";
    EXPECT_NE(std::find(rows.begin(), rows.end(), "acme, Acme Inc, watched before"), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), "beta"), rows.end());
    EXPECT_TRUE(shows("Signed in as octo. Ovellin watches one organization; you can switch later in Settings."));

    // A click in the row's empty middle chooses it.
    const view::Node* row = tree->root()->find([](const view::Node& n) { return n.viewId == "beta"; });
    ASSERT_TRUE(row);
    // The middle of the row holds no text, so this click fails if only the labels react.
    EXPECT_TRUE(tree->click({row->frame.midX(), row->frame.midY()}));
    runtime.runUntilIdle();
    EXPECT_EQ(model->settings().org, "beta");
    // Choosing also clears the request for a choice. If it stayed set, the step would remain
    // "choose_org" despite the new organization.
    EXPECT_FALSE(model->needsOrgChoice.get());
    EXPECT_EQ(OnboardingView::step(*model), "ready");
}

// MARK: - Access and setup

TEST_F(OnboardingViewTest, TheAccessStepShowsCheckingBlockedOrSetup) {
    using State = OrgAccess::State;
    // Adds an optional detail to the shared helper's result, which is what the warning line quotes
    // when the check failed.
    const auto accessOf = [this](std::string org, State accessState, std::optional<std::string> detail = {}) {
        OrgAccess access = testing::accessOf(std::move(org), accessState, now());
        access.detail = std::move(detail);
        return access;
    };
    const std::string watching = "Watching acme. The first full refresh takes about a minute.";
    // The cases fix the order of the rules. A running check wins even over a passed result, and a
    // result for another organization counts as none. A refusal blocks the step, but a check that
    // could not be made lets the user go on to the setup with a warning.
    const struct {
        const char* name;
        std::optional<OrgAccess> access;
        bool checking;
        OnboardingView::SetupContent content;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"no result yet", std::nullopt, false, OnboardingView::SetupContent::checking,
         {"Checking that Ovellin can read acme\u2026"}, {watching}},
        {"a result of another organization", accessOf("other", State::ssoRequired), false,
         OnboardingView::SetupContent::checking, {"Checking that Ovellin can read acme\u2026"}, {"3. Get access to other"}},
        {"a passed organization checked again", accessOf("acme", State::ok), true,
         OnboardingView::SetupContent::checking, {"Checking that Ovellin can read acme\u2026"}, {watching}},
        {"blocked", accessOf("acme", State::ssoRequired), false, OnboardingView::SetupContent::blocked,
         {"3. Get access to acme"}, {watching, "Done"}},
        {"passed", accessOf("acme", State::ok), false, OnboardingView::SetupContent::setup,
         {"3. Put it where you'll see it", watching}, {}},
        {"the check failed: orange, with its detail", accessOf("acme", State::unknown, "The network is offline."),
         false, OnboardingView::SetupContent::setup,
         {"3. Put it where you'll see it", "Can't check access to acme: The network is offline."}, {watching}},
        {"the check failed without a detail", accessOf("acme", State::unknown), false,
         OnboardingView::SetupContent::setup,
         {"Can't check access to acme: GitHub didn't answer the access check. Ovellin keeps trying."}, {watching}},
    };
    makeModel("acme");
    show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh session for each case, so a result or a running check from the case before does
        // not carry over.
        Session session = signedIn();
        session.access = c.access;
        session.checkingAccess = c.checking;
        setSession(session);
        EXPECT_EQ(OnboardingView::setupContent(*model), c.content);
        const std::string all = shown();
        for (const auto& text : c.present) EXPECT_NE(all.find(text), std::string::npos) << text << "\n" << all;
        for (const auto& text : c.absent) EXPECT_EQ(all.find(text), std::string::npos) << text << "\n" << all;
        // The step's title (it starts with its number) reads as a heading.
        for (const auto& text : c.present) {
            // True only when the text begins with "3. ", so the other expected texts are not asked
            // to be headings.
            if (text.rfind("3. ", 0) == 0) {
                EXPECT_TRUE(readsAsHeading(text)) << text;
            }
        }
        if (c.access && c.access->state == State::unknown) {
            // A check that failed gets the warning sign and must not have the check mark of a
            // passed one beside it.
            EXPECT_TRUE(tree->root()->findImage("exclamationmark.triangle"));
            EXPECT_FALSE(tree->root()->findImage("checkmark.circle.fill"));
        }
    }
}

// Every step speaks of the Linux desktop: the system tray, the keyring, and
// the command that places a widget, never of places another system has.
TEST_F(OnboardingViewTest, TheStepsNameTheLinuxDesktopsPlaces) {
    makeModel("acme");
    show();
    // The texts of all three steps go into one string, so each phrase below is looked for in the
    // choice, the token guide and the setup at once.
    std::string all = shown();  // the choice
    state->chooseToken();
    all += shown();  // the token guide
    Session session = signedIn();
    session.access = testing::accessOf("acme", OrgAccess::State::ok, now());
    setSession(session);
    all += shown();  // the setup step
    // Makes sure the setup step was really reached. Otherwise the search for foreign words would
    // pass simply because its text is missing.
    ASSERT_NE(all.find("3. Put it where you'll see it"), std::string::npos) << all;

    for (const char* foreign : {"menu bar", "keychain", "widget host", "Every size is available"})
        EXPECT_EQ(all.find(foreign), std::string::npos) << foreign << "\n" << all;
    for (const char* said : {"Your org's pulse on the desktop, in widgets and in the system tray.",
                             "Stored in your keyring.", "ovellin-widgets --add systemMedium"})
        EXPECT_NE(all.find(said), std::string::npos) << said << "\n" << all;
}

TEST_F(OnboardingViewTest, DoneRecordsTheSwitchesAndClosesReturnIncluded) {
    makeModel("acme");
    Session session = signedIn();
    session.access = testing::accessOf("acme", OrgAccess::State::ok, now());
    setSession(session);
    // The fake login item answers a registration with a request for approval, so turning the
    // switch on does not end in "enabled".
    loginItem->onRegister = LoginItemStatus::requiresApproval;
    show();
    // Checked before the switch is touched, so that the note found later is known to come from the
    // registration.
    EXPECT_FALSE(shows("Open Login Items"));
    const view::Node* atLogin = tree->root()->find([](const view::Node& n) {
        const auto* control = n.as<view::ControlData>();
        return control && control->label == "Open Ovellin at login, so widgets stay fresh";
    });
    ASSERT_TRUE(atLogin);
    // Goes through the control's binding as a click on the switch would, and the model registers
    // the login item in response.
    atLogin->as<view::ControlData>()->isOn.set(true);  // flipped by the user
    render();
    EXPECT_EQ(model->loginItemStatus.get(), LoginItemStatus::requiresApproval);
    EXPECT_TRUE(button("Open Login Items")) << shown();

    // The default action is the Return key. It has to reach the Done button and close the window,
    // just as a click does.
    EXPECT_TRUE(tree->performShortcut(view::KeyboardShortcut::defaultAction()));
    EXPECT_EQ(closes, 1);
    const auto done = std::find(events.begin(), events.end(), "onboarding_completed");
    ASSERT_NE(done, events.end());
    const JSON& props = eventProps[done - events.begin()];
    EXPECT_EQ(props["desktop_dashboard"].boolValue(), false);
    EXPECT_EQ(props["open_at_login"].boolValue(), true) << "waiting for approval counts as on";
    // Done only records the switches. The desktop setting still has its default value, as nobody
    // turned the dashboard on.
    EXPECT_EQ(model->settings().desktop.allScreens, OvellinSettings().desktop.allScreens);
}

TEST_F(OnboardingViewTest, TheApprovalNoteShowsOnlyWhileApprovalIsAwaited) {
    makeModel();
    // Counts over the whole loop. The expected 1 holds because only one case, the last, shows the
    // note and presses its button.
    int openedLoginItems = 0;
    const struct {
        LoginItemStatus status;
        bool shows;
    } cases[] = {{LoginItemStatus::enabled, false},
                 {LoginItemStatus::notRegistered, false},
                 {LoginItemStatus::notFound, false},
                 {LoginItemStatus::requiresApproval, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        loginItem->current = c.status;
        // The model keeps its own copy of the status, so changing the fake has no effect until it
        // is asked to read again.
        model->refreshLoginItemStatus();
        view::EnvironmentValues environment;
        environment.set<AppModelKey>(model.get());
        environment.set<OpenLoginItemsKey>([&] { ++openedLoginItems; });
        view::ViewTree note(view::View(LoginItemApprovalNote()), std::make_shared<view::FixedTextMeasurer>(),
                            environment);
        note.layout({400.0, std::nullopt});
        // A note that draws nothing may leave the tree without a root, which is read here as
        // having no texts.
        const auto texts = note.root() ? note.root()->texts() : std::vector<std::string>{};
        EXPECT_EQ(!texts.empty(), c.shows);
        if (!c.shows) continue;
        // The Linux way: the autostart entry, not another system's settings pane.
        EXPECT_NE(texts.front().find("autostart entry"), std::string::npos) << texts.front();
        EXPECT_EQ(texts.front().find("System Settings"), std::string::npos) << texts.front();
        for (const auto& e : note.accessibilityElements())
            if (e.label == "Open Login Items") note.activate(e.identity);
        EXPECT_EQ(openedLoginItems, 1);
    }
}

}  // namespace
}  // namespace ovellin
