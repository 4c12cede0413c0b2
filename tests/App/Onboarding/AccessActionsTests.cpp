// The access guidance: what it offers per access state, token kind and
// client id, what each action does and records, and the model's three
// members behind it.
#include <gtest/gtest.h>

#include <memory>

#include "Ovellin/Model/ModelEnvironment.h"
#include "Ovellin/Onboarding/AccessActions.h"
#include "Platform/System/Pasteboard.h"
#include "Platform/View/Layout/TextMeasurer.h"
#include "Platform/View/ViewTree.h"
#include "tests/App/Model/AppModelTestSupport.h"

namespace ovellin {
namespace access_actions_tests {

using namespace view;
using State = OrgAccess::State;

// The token kind is told by its prefix, and case counts. In the cases below "gho_" brings the
// OAuth-app step and the "Use a token instead" button, while "ghp_", "github_pat_" and even "GHO_"
// do not.
const std::string kOAuthToken = "gho_abc123";
const std::string kPersonalToken = "ghp_abc123";
const std::string kClientID = "Iv1.0a1b2c";
// Compared whole with the texts in the tree, so a change of wording in the view has to be repeated
// here. The organization's name is part of it, which is why the views are shown for "acme".
const std::string kStepOneDetail =
    "On GitHub, find acme under \u201cOrganization access\u201d and click \u201cRequest\u201d if it's still there.";
const std::string kStepTwoDetail = "Copy a ready-made message with the approval link and send it to an owner.";
const std::string kTokenNote = "Don't want to wait? A personal access token isn't affected by this approval.";

// One usage event together with what the pasteboard held inside the tracking call. The snapshot
// lets a test tell whether an event came before or after a copy.
struct Recorded {
    std::string event;
    JSON props;
    std::optional<std::string> pasteboard;  // what the pasteboard held when it was recorded
};

// A test calls model() first and show() second, because show() hands the view a raw pointer to
// model_. Events, opened addresses and window openings are collected in the three members below
// for the whole test. A second model() call replaces the model but does not empty them.
class AccessActionsTest : public testing::AppModelFixture {
protected:
    std::vector<Recorded> recorded;
    std::vector<std::string> opened;
    int onboardingShown = 0;

    // A model holding `token`; `started` signs it in to "acme" with a scripted engine.
    AppModel& model(std::optional<std::string> token, std::string clientID = kClientID, bool started = false) {
        // The session is stored before the model is made, so that it is in place when the keychain
        // answers. A started model needs a token: the optional is dereferenced here without a
        // check.
        if (started) {
            storeSession(*token, "acme");
            keychain->hold(*token);
        }
        // The dependencies are changed before the model is constructed from them. The tracking
        // callback reads the pasteboard at the moment of the call, as a later read could not show
        // the order of copying and recording.
        AppModel::Dependencies d = dependencies();
        d.usage.track = [this](std::string_view event, JSON props) {
            recorded.push_back({std::string(event), std::move(props), Pasteboard::general().string()});
        };
        d.github.oauthClientID = std::move(clientID);
        // This destroys the model before it. A tree from an earlier show() still points at that
        // one, so use a tree only until the next call of model().
        model_ = std::make_unique<AppModel>(d);
        runtime.runUntilIdle();  // the keychain answers
        AppModel& m = *model_;
        m.showOnboarding = [this] { ++onboardingShown; };
        // The runtime is drained between start() and startEngine(), so that the turns queued by
        // starting have run before the scripted engine is set going.
        if (started) {
            m.start();
            runtime.runUntilIdle();
            AppModelTestAccess::startEngine(m);
        }
        // Written last and directly, so that the wanted token stands whatever the keychain
        // answered. For a model that was not started this is what gives it a token, or with
        // std::nullopt leaves it without one.
        AppModelTestAccess::set(m.token, std::move(token));
        return m;
    }

    // The state shown comes from the argument and not from the model's own access result, so a
    // test can show a state the model never reached. The tree comes back laid out and appeared,
    // which means its "access_problem_shown" event is already recorded.
    std::unique_ptr<ViewTree> show(State state) {
        EnvironmentValues env;
        env.set<AppModelKey>(model_.get());
        env.openURL = [this](const URL& url) { opened.push_back(url.string()); };
        auto tree = std::make_unique<ViewTree>(View(AccessActions(testing::accessOf("acme", state, now()))),
                                               std::make_shared<FixedTextMeasurer>(), env);
        tree->layout({400.0, std::nullopt});
        tree->appear();
        return tree;
    }

    // Changes in the model or the view are read from the tree only after a rebuild. Calling
    // appear() again for a tree still on screen counts as no new appearance, as
    // EachAppearanceRecordsTheProblemShown checks.
    static void rerender(ViewTree& tree) {
        tree.setNeedsRebuild();
        tree.layout({400.0, std::nullopt});
        tree.appear();
    }

    // The labels keep the order of the accessibility elements, so a comparison with a list also
    // checks the order of the buttons.
    static std::vector<std::string> buttons(const ViewTree& tree) {
        std::vector<std::string> labels;
        for (const auto& e : tree.accessibilityElements())
            if (e.role == AccessibilityRole::button) labels.push_back(e.label);
        return labels;
    }

    // Returns the first button with exactly this label. A missing one throws with a dump of the
    // tree, so the test ends there and says what was shown instead.
    static AccessibilityElement button(const ViewTree& tree, std::string_view label) {
        for (const auto& e : tree.accessibilityElements())
            if (e.role == AccessibilityRole::button && e.label == label) return e;
        throw std::runtime_error("no button " + std::string(label) + " in\n" + tree.root()->dump());
    }

    // The identity is looked up in the tree as it stands, and the rebuild follows the action, so
    // the caller sees the new labels at once. The result is that of the activation, not of what
    // the action did.
    bool press(ViewTree& tree, std::string_view label) {
        const bool acted = tree.activate(button(tree, label).identity);
        rerender(tree);
        return acted;
    }

    // Gives the action and state of each "access_action" event in order, leaving out the
    // "access_problem_shown" events that show() causes. A missing property comes out as an empty
    // string, which then fails the comparison.
    std::vector<std::pair<std::string, std::string>> actions() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& r : recorded)
            if (r.event == "access_action") out.emplace_back(r.props["action"].stringValue().value_or(""), r.props["state"].stringValue().value_or(""));
        return out;
    }

    std::unique_ptr<AppModel> model_;
};

TEST_F(AccessActionsTest, OffersTheStepsOfEachStateInOrder) {
    // Serves as both the expected texts and the expected buttons, since in these states the only
    // texts are the two buttons' labels.
    const std::vector<std::string> rowOnly{"Check again", "Watch a different org"};
    const struct {
        const char* name;
        State state;
        std::optional<std::string> token;
        std::string clientID;
        std::vector<std::string> texts;
        std::vector<std::string> buttons;
    } cases[] = {
        {"single sign-on: one button and the row, whatever the token", State::ssoRequired, kOAuthToken, kClientID,
         {"Authorize single sign-on for acme", "Check again", "Watch a different org"},
         {"Authorize single sign-on for acme", "Check again", "Watch a different org"}},
        {"awaiting approval, personal token: only the owner step, numbered 1", State::awaitingApproval, kPersonalToken,
         kClientID,
         {"1", "Ask an owner of acme to approve it", kStepTwoDetail, "Copy message for an owner", "Check again",
          "Watch a different org"},
         {"Copy message for an owner", "Check again", "Watch a different org"}},
        {"awaiting approval, OAuth-app token: both steps, the note and three row buttons", State::awaitingApproval,
         kOAuthToken, kClientID,
         {"1", "Make sure access was requested", kStepOneDetail, "Open Ovellin on GitHub", "2",
          "Ask an owner of acme to approve it", kStepTwoDetail, "Copy message for an owner", kTokenNote, "Check again",
          "Use a token instead", "Watch a different org"},
         {"Open Ovellin on GitHub", "Copy message for an owner", "Check again", "Use a token instead",
          "Watch a different org"}},
        {"no repositories behaves as awaiting approval", State::noRepositories, kOAuthToken, kClientID,
         {"1", "Make sure access was requested", kStepOneDetail, "Open Ovellin on GitHub", "2",
          "Ask an owner of acme to approve it", kStepTwoDetail, "Copy message for an owner", kTokenNote, "Check again",
          "Use a token instead", "Watch a different org"},
         {"Open Ovellin on GitHub", "Copy message for an owner", "Check again", "Use a token instead",
          "Watch a different org"}},
        {"OAuth-app token without a client id: the owner step becomes step 1", State::awaitingApproval, kOAuthToken, "",
         {"1", "Ask an owner of acme to approve it", kStepTwoDetail, "Copy message for an owner", kTokenNote,
          "Check again", "Use a token instead", "Watch a different org"},
         {"Copy message for an owner", "Check again", "Use a token instead", "Watch a different org"}},
        {"no token at all", State::noRepositories, std::nullopt, kClientID,
         {"1", "Ask an owner of acme to approve it", kStepTwoDetail, "Copy message for an owner", "Check again",
          "Watch a different org"},
         {"Copy message for an owner", "Check again", "Watch a different org"}},
        {"not a member", State::notMember, kOAuthToken, kClientID, rowOnly, rowOnly},
        {"not found", State::notFound, kOAuthToken, kClientID, rowOnly, rowOnly},
        {"IP allow list", State::ipBlocked, kOAuthToken, kClientID, rowOnly, rowOnly},
        {"ok", State::ok, kOAuthToken, kClientID, rowOnly, rowOnly},
        {"unknown", State::unknown, kPersonalToken, kClientID, rowOnly, rowOnly},
    };
    // Each case makes its own model and tree, and the tree goes at the end of the pass, before the
    // next model() call. The step numbers are texts too: without a client id the owner step moves
    // up and must read "1", not "2".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model(c.token, c.clientID);
        auto tree = show(c.state);
        // The whole list is compared, so a text too many fails a case just as a missing one does.
        EXPECT_EQ(tree->root()->texts(), c.texts) << tree->root()->dump();
        EXPECT_EQ(buttons(*tree), c.buttons);
        EXPECT_EQ(tree->root()->imageNames(), std::vector<std::string>{"arrow.clockwise"});
    }
}

TEST_F(AccessActionsTest, TheOAuthAppPageNeedsAnOAuthAppTokenAndAClientID) {
    const struct {
        std::optional<std::string> token;
        std::string clientID;
        std::optional<std::string> page;
    } cases[] = {
        {kOAuthToken, kClientID, "https://github.com/settings/connections/applications/Iv1.0a1b2c"},
        {kPersonalToken, kClientID, std::nullopt},
        {"github_pat_11ABC", kClientID, std::nullopt},
        {"GHO_abc", kClientID, std::nullopt},
        {std::nullopt, kClientID, std::nullopt},
        {kOAuthToken, "", std::nullopt},
        {kOAuthToken, "not a client id", std::nullopt},  // no valid address
    };
    // The page exists only when both halves fit. A client id with spaces gives no valid address,
    // and the model then answers with nothing instead of a malformed link.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token.value_or("no token") + " / " + c.clientID);
        const AppModel& m = model(c.token, c.clientID);
        const auto page = m.oauthAppSettingsURL();
        EXPECT_EQ(page ? std::optional(page->string()) : std::nullopt, c.page);
    }
}

TEST_F(AccessActionsTest, LinkActionsRecordThenOpenGitHub) {
    // Both trees below are shown over this one model, so the addresses and actions collect in one
    // list each: first the sign-on, then the app page. Each action carries the state of the view
    // it was pressed in.
    model(kOAuthToken);
    auto sso = show(State::ssoRequired);
    EXPECT_TRUE(press(*sso, "Authorize single sign-on for acme"));
    auto steps = show(State::awaitingApproval);
    EXPECT_TRUE(press(*steps, "Open Ovellin on GitHub"));
    EXPECT_EQ(opened, (std::vector<std::string>{"https://github.com/orgs/acme/sso",
                                                "https://github.com/settings/connections/applications/Iv1.0a1b2c"}));
    EXPECT_EQ(actions(), (std::vector<std::pair<std::string, std::string>>{{"authorize_sso", "ssoRequired"},
                                                                           {"open_app_on_github", "awaitingApproval"}}));
}

TEST_F(AccessActionsTest, CopyingPutsTheOwnerMessageOnThePasteboardEachTime) {
    model(kPersonalToken);
    auto tree = show(State::awaitingApproval);
    // Built from the same organization, state and time as the view's own access value, so the
    // message expected here can be compared word for word.
    const OrgAccess access = testing::accessOf("acme", State::awaitingApproval, now());
    const std::string message = access.ownerRequest(OrgAccess::ownerApprovalURL("acme"));

    // The pasteboard is given other content before each press. Without that, the message left by
    // the first copy would make the second one pass even if it copied nothing.
    Pasteboard::general().setString("something else");
    EXPECT_TRUE(press(*tree, "Copy message for an owner"));
    EXPECT_EQ(Pasteboard::general().string(), message);
    EXPECT_EQ(buttons(*tree), (std::vector<std::string>{"Copied", "Check again", "Watch a different org"}));

    Pasteboard::general().setString("something else");
    // After a copy the button is called "Copied" but still works, so it is looked up by its new
    // label and has to copy again.
    EXPECT_TRUE(press(*tree, "Copied"));
    EXPECT_EQ(Pasteboard::general().string(), message);
    EXPECT_EQ(buttons(*tree).front(), "Copied");

    // An entry of "something else" in this list would mean that the event was recorded before the
    // copy was made.
    std::vector<std::optional<std::string>> heldWhenRecorded;
    for (const auto& r : recorded)
        if (r.event == "access_action") heldWhenRecorded.push_back(r.pasteboard);
    // Recorded after the copy, once per copy.
    EXPECT_EQ(heldWhenRecorded, (std::vector<std::optional<std::string>>{message, message}));
    EXPECT_EQ(actions(), (std::vector<std::pair<std::string, std::string>>{
                             {"copy_owner_message", "awaitingApproval"}, {"copy_owner_message", "awaitingApproval"}}));

    // A view made afresh starts with the button's own label.
    auto fresh = show(State::awaitingApproval);
    EXPECT_EQ(buttons(*fresh).front(), "Copy message for an owner");
}

TEST_F(AccessActionsTest, CheckAgainShowsProgressAndIsDisabledWhileTheCheckRuns) {
    // The check runs through the engine, so this test needs a started model. The scripted engine
    // holds the call open until the test answers it, which leaves time to look at the running
    // state.
    AppModel& m = model(kOAuthToken, kClientID, /*started=*/true);
    auto tree = show(State::awaitingApproval);
    EXPECT_TRUE(press(*tree, "Check again"));
    EXPECT_TRUE(currentEngine().accessCalls.empty());  // the check starts as a task of its own
    runtime.runUntilIdle();
    ASSERT_EQ(currentEngine().accessCalls.size(), 1u);
    ASSERT_TRUE(m.checkingAccess.get());

    rerender(*tree);
    const auto elements = tree->accessibilityElements();
    // Guards the size() - 3 below, which would wrap round to a huge index if fewer than three
    // elements were there.
    ASSERT_GE(elements.size(), 3u);
    // The row: the check button (its label a progress indicator), then the other two.
    const auto& check = elements[elements.size() - 3];
    EXPECT_FALSE(check.enabled);
    // The progress indicator takes the place of the text, so the button has no label while the
    // check runs. That is why it is found by its position and not by button().
    EXPECT_EQ(check.label, "");
    EXPECT_FALSE(tree->root()->findText("Check again"));
    EXPECT_TRUE(tree->root()->find([](const Node& n) {
        const auto* c = n.as<ControlData>();
        return c && c->kind == ControlKind::progress && c->size == ControlSize::small;
    }));
    // A disabled button refuses the activation. The runtime is drained further down and the call
    // count is read again, to show that no second check was queued either.
    EXPECT_FALSE(tree->activate(check.identity));
    EXPECT_TRUE(button(*tree, "Use a token instead").enabled);
    EXPECT_TRUE(button(*tree, "Watch a different org").enabled);
    runtime.runUntilIdle();
    EXPECT_EQ(currentEngine().accessCalls.size(), 1u);

    // The answer brings the same state as before. The button comes back because the check has
    // ended, not because the result changed.
    currentEngine().accessCalls.front()->result.answer(testing::accessOf("acme", State::awaitingApproval, now()));
    runtime.runUntilIdle();
    rerender(*tree);
    EXPECT_TRUE(button(*tree, "Check again").enabled);
    // One action only: the refused press on the disabled button recorded nothing.
    EXPECT_EQ(actions(), (std::vector<std::pair<std::string, std::string>>{{"check_again", "awaitingApproval"}}));
}

TEST_F(AccessActionsTest, UseATokenInsteadSignsOutAndOpensTheTokenSignIn) {
    AppModel& m = model(kOAuthToken, kClientID, /*started=*/true);
    auto tree = show(State::noRepositories);
    EXPECT_TRUE(press(*tree, "Use a token instead"));
    runtime.runUntilIdle();  // the keychain answers
    EXPECT_TRUE(m.preferTokenSignIn.get());
    EXPECT_EQ(m.token.get(), std::nullopt);
    EXPECT_EQ(m.engine.get(), nullptr);
    // At least one deletion is asked for and not an exact number, so the test does not depend on
    // how many keychain entries a sign-out removes.
    EXPECT_GE(keychain->deletes, 1);
    EXPECT_EQ(onboardingShown, 1);
    EXPECT_EQ(actions(), (std::vector<std::pair<std::string, std::string>>{{"use_token", "noRepositories"}}));
}

TEST_F(AccessActionsTest, WatchADifferentOrgClearsTheOrganizationAndOpensTheFirstRunWindow) {
    AppModel& m = model(kPersonalToken, kClientID, /*started=*/true);
    // Read before the press, because the check below needs a value to compare with: the generation
    // has to grow, by however much.
    const auto generation = m.store.watchGeneration();
    auto tree = show(State::notMember);
    EXPECT_TRUE(press(*tree, "Watch a different org"));
    // The model's own settings change at once. The store is read only after flushSettings(), which
    // writes out the pending change.
    EXPECT_EQ(m.settings().org, "");
    m.flushSettings();
    EXPECT_EQ(m.store.settings().org, "");  // the change went through the settings handling
    EXPECT_GT(m.store.watchGeneration(), generation);
    EXPECT_EQ(onboardingShown, 1);

    // With no organization left it still opens the first-run window.
    m.watchDifferentOrg();
    EXPECT_EQ(m.settings().org, "");
    EXPECT_EQ(onboardingShown, 2);
    // Two openings but one action: the second call went straight to the model, and the event
    // belongs to the button.
    EXPECT_EQ(actions(), (std::vector<std::pair<std::string, std::string>>{{"different_org", "notMember"}}));
}

TEST_F(AccessActionsTest, EachAppearanceRecordsTheProblemShown) {
    model(kOAuthToken);
    auto tree = show(State::ssoRequired);
    rerender(*tree);  // drawn again while on screen: no new appearance
    tree->disappear();
    tree->appear();
    model(kPersonalToken);
    auto other = show(State::ipBlocked);

    std::vector<std::string> shown;
    for (const auto& r : recorded) {
        // Nothing was pressed, so any other kind of event here is an error.
        ASSERT_EQ(r.event, "access_problem_shown");
        shown.push_back(r.props["state"].stringValue().value_or("") +
                        (r.props["oauth_app"].boolValue() == true ? " oauth" : " pat"));
    }
    // Three appearances: the first view shown, the same view after it went away and came back, and
    // the second view. The redraw in between adds none.
    EXPECT_EQ(shown, (std::vector<std::string>{"ssoRequired oauth", "ssoRequired oauth", "ipBlocked pat"}));
}

}  // namespace access_actions_tests
}  // namespace ovellin
