// The access check and its recheck, late results after sign-out, the
// organization list, the typed organization and the repository list.
#include "tests/App/Model/AppModelTestSupport.h"

namespace ovellin::testing {
namespace {

using State = OrgAccess::State;

// Sets only the name; the other fields keep their defaults, as these tests look at how lists are
// loaded and dropped rather than at what is in them.
RepoSummary repo(std::string name) {
    RepoSummary r;
    r.name = std::move(name);
    return r;
}

// Starts each test from a model signed in to "acme" and leaves every access check open until the
// test answers it, so that a test can sign out or send a second request in between.
class AccessTest : public AppModelFixture {
protected:
    // Running until idle lets the work queued by signing in finish, so that it does not mix with
    // what the test starts.
    AppModel& watching() {
        AppModel& m = signedIn("acme");
        runtime.runUntilIdle();
        return m;
    }
    // Answers the newest check of the engine passed in, for the organization that check asked
    // about. The engine is a parameter because a block replaces the current one and sign-out
    // leaves none, while a late answer must still reach the old one. A failed assertion here
    // leaves only this helper, not the test.
    void answer(ScriptedEngine& e, State state) {
        ASSERT_FALSE(e.accessCalls.empty());
        e.accessCalls.back()->result.answer(accessOf(e.accessCalls.back()->org, state, now()));
        runtime.runUntilIdle();
    }
};

TEST_F(AccessTest, ABlockedOrganizationIsCheckedEveryTwoMinutesAndApprovalIsAnnounced) {
    AppModel& m = watching();
    AppModelTestAccess::set(m.snapshots, store().allSnapshots());
    // Held by reference because the block below makes a second engine, after which currentEngine()
    // no longer returns this one.
    ScriptedEngine& first = currentEngine();
    spawn(m.checkAccessAndStart());
    runtime.runUntilIdle();
    EXPECT_TRUE(*m.checkingAccess);
    answer(first, State::ssoRequired);

    EXPECT_TRUE(m.accessBlocksCurrentOrg());
    EXPECT_FALSE(*m.checkingAccess);
    EXPECT_FALSE(AppModelTestAccess::loops(m).running());
    EXPECT_TRUE(m.snapshots->empty());
    EXPECT_TRUE(store().allSnapshots().empty());
    EXPECT_EQ(store().access()->state, State::ssoRequired);
    EXPECT_TRUE(first.invalidated);
    ASSERT_EQ(engines.made.size(), 2u);
    ScriptedEngine& second = currentEngine();

    // The recheck is due after 120 seconds: at 119 nothing may have been asked, and the one second
    // more brings exactly one call, on the engine made after the block.
    runtime.advance(119);
    runtime.runUntilIdle();
    EXPECT_TRUE(second.accessCalls.empty());
    runtime.advance(1);
    runtime.runUntilIdle();
    ASSERT_EQ(second.accessCalls.size(), 1u);
    // Approval is announced because the state before was a block. The same answer starts the three
    // loop tasks.
    answer(second, State::ok);
    EXPECT_EQ(approvals, std::vector<std::string>{"acme"});
    EXPECT_EQ(AppModelTestAccess::loops(m).tasks().size(), 3u);
    EXPECT_EQ(store().access()->state, State::ok);
}

TEST_F(AccessTest, UnknownAfterABlockStartsTheLoopsWithoutAnnouncement) {
    AppModel& m = watching();
    // Puts the block in place directly, without a check, so the engine is not replaced and the
    // next check goes to the same one.
    AppModelTestAccess::set(m.access, accessOf("acme", State::notMember, now()));
    spawn(m.checkAccessAndStart());
    runtime.runUntilIdle();
    // An unknown answer lets the loops start just as an approval does, but it does not prove
    // access, so nothing is announced.
    answer(currentEngine(), State::unknown);
    EXPECT_TRUE(approvals.empty());
    EXPECT_EQ(AppModelTestAccess::loops(m).tasks().size(), 3u);
}

TEST_F(AccessTest, RunningLoopsAreLeftAloneAndASecondRequestIsDropped) {
    AppModel& m = watching();
    m.startLoops();
    // A copy of the tasks, not only their number: loops that were stopped and started again would
    // also count three, but would not compare equal.
    const auto loops = AppModelTestAccess::loops(m).tasks();
    spawn(m.checkAccessAndStart());
    spawn(m.checkAccessAndStart());
    runtime.runUntilIdle();
    EXPECT_EQ(currentEngine().accessCalls.size(), 1u);
    answer(currentEngine(), State::ok);
    EXPECT_TRUE(AppModelTestAccess::loops(m).tasks() == loops);
    EXPECT_TRUE(approvals.empty()) << "not blocked before";
}

TEST_F(AccessTest, SignOutDuringTheCheckDropsItsResult) {
    AppModel& m = watching();
    // Taken before sign-out, since the model has no engine afterwards and the late answer has to
    // go to this one.
    ScriptedEngine& e = currentEngine();
    spawn(m.checkAccessAndStart());
    runtime.runUntilIdle();
    m.signOut();
    // A block is the telling answer here: if it were taken in, it would show up in the model and
    // in the store, both of which must stay without an access result.
    answer(e, State::ssoRequired);
    EXPECT_FALSE(m.access->has_value());
    EXPECT_FALSE(*m.checkingAccess);
    EXPECT_FALSE(AppModelTestAccess::loops(m).running());
    EXPECT_FALSE(m.engine.get());
    EXPECT_FALSE(store().access());
    EXPECT_EQ(keychain->deletes, 1);
}

TEST_F(AccessTest, SignOutDuringARepositoryLoadDropsTheList) {
    AppModel& m = watching();
    ScriptedEngine& e = currentEngine();
    spawn(m.loadRepoChoices(false));
    runtime.runUntilIdle();
    EXPECT_TRUE(*m.loadingRepos);
    spawn(m.loadRepoChoices(false));
    runtime.runUntilIdle();
    EXPECT_EQ(e.repoCalls.size(), 1u) << "a second call while loading does nothing";
    m.signOut();
    // The list arrives for a session that has ended. It must not be shown, yet the loading flag
    // still has to fall.
    e.repoCalls[0]->answer({repo("api")});
    runtime.runUntilIdle();
    EXPECT_TRUE(m.repoChoices->empty());
    EXPECT_FALSE(*m.loadingRepos);
}

TEST_F(AccessTest, TheRepositoryListIsReusedUnlessForcedAndItsFailureShown) {
    AppModel& m = watching();
    ScriptedEngine& e = currentEngine();
    spawn(m.loadRepoChoices(false));
    runtime.runUntilIdle();
    e.repoCalls[0]->answer({repo("api")});
    runtime.runUntilIdle();
    EXPECT_EQ(*m.repoChoicesOrg, "acme");
    // The list already held is for "acme", so this unforced call adds no engine call and the count
    // stays at one. Only the forced call below makes the second.
    spawn(m.loadRepoChoices(false));
    runtime.runUntilIdle();
    EXPECT_EQ(e.repoCalls.size(), 1u);
    spawn(m.loadRepoChoices(true));
    runtime.runUntilIdle();
    ASSERT_EQ(e.repoCalls.size(), 2u);
    // The text of the exception becomes the error shown, and the loading flag falls on failure as
    // it does on success.
    e.repoCalls[1]->fail(std::make_exception_ptr(std::runtime_error("GitHub is unreachable.")));
    runtime.runUntilIdle();
    EXPECT_EQ(*m.repoLoadError, std::optional<std::string>("GitHub is unreachable."));
    EXPECT_FALSE(*m.loadingRepos);
}

TEST_F(AccessTest, ChoosingTheSameOrganizationChecksAgain) {
    AppModel& m = watching();
    // The settings do not change, so the engine stays and only a new access check is made.
    // Choosing the organization again is thus a way to ask for a check.
    m.selectOrg("acme");
    runtime.runUntilIdle();
    EXPECT_EQ(events, std::vector<std::string>{"org_selected"});
    EXPECT_EQ(currentEngine().accessCalls.size(), 1u);
    EXPECT_EQ(engines.made.size(), 1u);
}

TEST_F(AppModelFixture, TheOrganizationListAddsRememberedLoginsOnceIgnoringCase) {
    AppModel& m = make();
    // Sets the settings directly, so none of the effects of a settings change run. "ALPHA" matches
    // the remembered "Alpha", which leaves two entries, not three; the remembered spelling is
    // kept, and "Alpha" comes before "beta" although it was remembered second.
    AppModelTestAccess::set(m.settingsObservable(), [] {
        OvellinSettings s;
        s.knownOrgs = {"beta", "Alpha"};
        s.org = "ALPHA";
        return s;
    }());
    m.mergeKnownOrgs();
    ASSERT_EQ(m.orgs->size(), 2u);
    EXPECT_EQ((*m.orgs)[0].login, "Alpha");
    EXPECT_EQ((*m.orgs)[1].login, "beta");
}

// What is typed and the login expected from it, or no value where the input must be refused.
struct TypedCase {
    const char* typed;
    std::optional<std::string> login;
};

class TypedLoginTest : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedLoginTest, KeepsOnlyAGitHubLogin) {
    EXPECT_EQ(AppModel::cleanedOrganizationLogin(GetParam().typed), GetParam().login) << GetParam().typed;
}

// The second case loses its outer spaces and line break, the scheme, the host and the closing
// slash, which leaves "acme-labs". Input with anything else in it is refused whole, not cut to its
// valid part: "acme/../other" gives nothing rather than "acme". Doubled and outer hyphens are
// kept.
INSTANTIATE_TEST_SUITE_P(Cases, TypedLoginTest,
                         ::testing::Values(TypedCase{"acme-labs", "acme-labs"},
                                           TypedCase{"  https://github.com/acme-labs/ \n", "acme-labs"},
                                           TypedCase{"http://GitHub.com/acme", "acme"},
                                           TypedCase{"github.com/acme", "acme"},
                                           TypedCase{"/acme/", "acme"},
                                           TypedCase{"acme labs", std::nullopt},
                                           TypedCase{"   ", std::nullopt},
                                           TypedCase{"", std::nullopt},
                                           TypedCase{"acme/../other", std::nullopt},
                                           TypedCase{"acme?x=1", std::nullopt},
                                           TypedCase{"https://evil.example/acme", std::nullopt},
                                           TypedCase{"github.com/old--org", "old--org"},
                                           TypedCase{"-acme-", "-acme-"},
                                           TypedCase{"acme%2Fother", std::nullopt}));

TEST_F(AppModelFixture, TheTypedOrganizationIsSelectedCleanedAndCancelDoesNothing) {
    AppModel& m = make();
    // No value stands for a cancelled prompt, which must leave the organization empty as it was.
    typedOrganization = std::nullopt;
    m.watchOtherOrganization();
    EXPECT_EQ(m.settings().org, "");
    typedOrganization = " https://github.com/acme-labs/ ";
    m.watchOtherOrganization();
    EXPECT_EQ(m.settings().org, "acme-labs");
    // The space makes this input invalid, and the earlier choice stays instead of being cleared.
    typedOrganization = "acme labs";
    m.watchOtherOrganization();
    EXPECT_EQ(m.settings().org, "acme-labs");
}

TEST_F(AppModelFixture, LeavingSampleDataGoesToTheFirstRunWindowSignedOut) {
    AppModel& m = make();
    // Counted rather than flagged, so that opening the window or closing the settings twice fails
    // as well.
    int onboarding = 0, closed = 0;
    m.showOnboarding = [&] { ++onboarding; };
    m.closeSettings = [&] { ++closed; };
    m.startSampleData();
    m.leaveSampleData();
    EXPECT_FALSE(*m.isDemo);
    EXPECT_TRUE(m.snapshots->empty());
    EXPECT_FALSE(store().isSignedIn());
    EXPECT_EQ(onboarding, 1);
    EXPECT_EQ(closed, 1);
}

}  // namespace
}  // namespace ovellin::testing
