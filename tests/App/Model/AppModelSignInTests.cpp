// Token sign-in against the fake GitHub: the organization list, what a
// sign-in keeps or clears of the stored state, each failure with and without
// the user, attempts overtaken at their suspensions, and the saved-session retry.
#include <nlohmann/json.hpp>

#include "OvellinCore/GitHub/GitHubError.h"
#include "OvellinCore/GitHub/GitHubHosts.h"
#include "OvellinCore/GitHub/Queries.h"
#include "tests/App/Model/AppModelTestSupport.h"
#include "tests/fakes/FakeGitHub.h"

namespace ovellin::testing {
namespace {

using fakes::FakeRequest;
using fakes::FakeResponse;
using nlohmann::json;

const std::string samlMessage =
    "Resource protected by organization SAML enforcement. You must grant your Personal Access token access to this "
    "organization.";
const std::string ipMessage =
    "Although you appear to have the correct authorization credentials, the `closed` organization has an IP allow "
    "list enabled, and your IP address is not permitted to access this resource.";
const std::string oauthMessage =
    "Although you appear to have the correct authorization credentials, the `policy` organization has enabled OAuth "
    "App access restrictions, meaning that data access to third-parties is limited.";

// With no errors given, the "errors" key is left out of the body altogether instead of being sent
// as null, so rows without a message look like a plain successful answer.
json viewerAnswer(json nodes, json errors = nullptr) {
    json body = {{"data", {{"viewer", {{"login", "mona"}, {"organizations", {{"nodes", std::move(nodes)}}}}}}}};
    if (!errors.is_null()) body["errors"] = std::move(errors);
    return body;
}

// A missing name goes out as JSON null, not as an absent key. The list tests expect it back as
// std::nullopt, as for "beta".
json org(const std::string& login, json name = nullptr) {
    return {{"login", login}, {"name", std::move(name)}, {"avatarUrl", "https://avatars.example/" + login}};
}

// A membership carries a login but no display name, so a choice known only from this list ends up
// with std::nullopt as its name.
json membership(const std::string& login) { return {{"state", "active"}, {"organization", {{"login", login}}}}; }

// The last path element is the index into the nodes array: error(samlMessage, 1) belongs to the
// second entry. Keep the two in step when a row's nodes are reordered.
json error(const std::string& message, int node) {
    return {{"type", "FORBIDDEN"}, {"message", message}, {"path", {"viewer", "organizations", "nodes", node}}};
}

// Keeps the order of the list and drops the names, so a comparison with it still checks the
// sorting.
std::vector<std::string> loginsOf(const std::vector<OrgChoice>& orgs) {
    std::vector<std::string> logins;
    for (const OrgChoice& choice : orgs) logins.push_back(choice.login);
    return logins;
}

// Runs a real AppModel against an HTTP fake. Two sides have to move: the runtime's queued work and
// clock, which the test drives by hand, and the fake's answers, which arrive in real time or wait
// as stalled until released.
class SignInTest : public AppModelFixture {
protected:
    fakes::FakeGitHub github;
    std::shared_ptr<RecordingSleeper> sleeper = std::make_shared<RecordingSleeper>();
    // Counts the calls of showOnboarding. It belongs to the fixture, not to the model, so it would
    // add up over several build() calls in one test.
    int onboardings = 0;

    // Both hosts point at the fake and are set for the whole process, which is why the destructor
    // has to put the standard ones back. The base fixture's client options are changed here,
    // before a test calls build().
    SignInTest() {
        const URL base = *URL::parse(github.baseURL());
        GitHubHosts::setCurrent(GitHubHosts{base, base});
        clientOptions.transport = nullptr;  // real HTTP to the fake
        clientOptions.sleeper = sleeper;
        // The default answers let a sign-in succeed with the single organization "acme" and no
        // memberships. A test that needs something else replaces the answer before it starts the
        // attempt.
        github.graphQLAnswer("ViewerOrgs", FakeResponse::json(viewerAnswer(json::array({org("acme", "Acme")}))));
        github.answer("GET", "/user/memberships/orgs", FakeResponse::json(json::array()));
    }
    // The model lives in the base class, so without the reset here it would outlive this class's
    // members, among them the fake and the counter its callback increments. It goes before the
    // stalled answers are released, so that none of them can still reach a live model.
    ~SignInTest() override {
        model.reset();
        github.releaseStalled();
        GitHubHosts::setCurrent(GitHubHosts::standard());
    }

    AppModel& build() {
        AppModel& m = make();
        // The callback captures the fixture, so the model must not outlive it; the destructor's
        // first step sees to that.
        m.showOnboarding = [this] { ++onboardings; };
        return m;
    }
    // Starts an attempt as its callers do: the counter first.
    SharedTask<void> begin(AppModel& m, const std::string& token, bool interactive) {
        const int generation = AppModelTestAccess::newSignInAttempt(m);
        // The attempt carries the number it was given at its start. Once the counter moves on,
        // that number is stale, which is how the overtaken cases make an attempt lose its right to
        // change anything.
        return spawn(m.signIn(token, interactive, generation));
    }
    // A fatal assertion returns only from this helper. If the attempt never ends, the failure is
    // recorded but the calling test goes on with its next line.
    void finish(const SharedTask<void>& attempt) {
        ASSERT_TRUE(runtime.runUntil([&] { return attempt.isDone(); }));
    }
    void signIn(AppModel& m, const std::string& token, bool interactive) { finish(begin(m, token, interactive)); }

    // Runs the main thread's work until a request waits at the fake GitHub.
    bool runUntilStalled() {
        // The request leaves only after the runtime has done its queued work, and it reaches the
        // fake in real time, so the loop alternates between the two. With 10 ms a turn it gives up
        // after about ten seconds of waiting and returns false, which callers must assert on.
        for (int turn = 0; turn < 1000; ++turn) {
            runtime.runUntilIdle();
            if (github.waitForStalled(1, std::chrono::milliseconds(10))) return true;
        }
        return false;
    }

    // Counts by the exact bearer header, which tells requests made with the launch token "tok"
    // from those of the user's own attempt with another token.
    std::size_t viewerRequests(const std::string& token) const {
        std::size_t count = 0;
        for (const FakeRequest& r : github.graphQLRequests("ViewerOrgs"))
            if (r.header("Authorization") == "Bearer " + token) ++count;
        return count;
    }
};

// MARK: The organization list

TEST_F(SignInTest, ListsGraphQLAndMembershipOrganizationsOnceSortedIgnoringCase) {
    // The null entry at index 1 is paired with a message for the same index. It must vanish from
    // the list without failing the sign-in, which leaves three organizations from this answer.
    github.graphQLAnswer("ViewerOrgs",
                         FakeResponse::json(viewerAnswer(
                             json::array({org("zeta", "Zeta Inc"), nullptr, org("Acme", "Acme Co"), org("beta")}),
                             json::array({error(samlMessage, 1)}))));
    // Four pages are on offer, to show that reading stops after three: "late" must not appear.
    // "Acme" is already known and is dropped, while "acme", "Zeta" and "Beta" differ in case and
    // stay. "delta" comes twice and counts once, and the two entries without a login are skipped.
    // That adds four to the three from GraphQL.
    github.paged("/user/memberships/orgs", {json::array({membership("acme"), membership("Acme"),
                                                         json{{"organization", json::object()}}, json{{"x", 1}}}),
                                            json::array({membership("Zeta"), membership("delta")}),
                                            json::array({membership("Beta"), membership("delta")}),
                                            json::array({membership("late")})});
    AppModel& m = build();
    signIn(m, "new-token", true);

    // Memberships are compared exactly; the sort ignores case and keeps the order of equals.
    const std::vector<OrgChoice> expected{{"Acme", "Acme Co"}, {"acme", std::nullopt}, {"beta", std::nullopt},
                                          {"Beta", std::nullopt}, {"delta", std::nullopt}, {"zeta", "Zeta Inc"},
                                          {"Zeta", std::nullopt}};
    EXPECT_EQ(*m.orgs, expected);

    const auto graph = github.graphQLRequests("ViewerOrgs");
    // The size is asserted fatally because the lines below index the first request; the same holds
    // for the other ASSERT_EQ checks on sizes in this test.
    ASSERT_EQ(graph.size(), 1u);
    EXPECT_EQ(graph[0].header("Authorization"), "Bearer new-token");
    EXPECT_EQ(json::parse(graph[0].body)["query"], Queries::viewerOrgs());
    EXPECT_EQ(graph[0].graphQLVariables, json::object());
    const auto pages = github.requests("/user/memberships/orgs");
    ASSERT_EQ(pages.size(), 3u) << "at most three pages";
    // The whole map is compared, so the first request must carry these two items and nothing else,
    // not even a page number.
    EXPECT_EQ(pages[0].queryItems(), (std::map<std::string, std::string>{{"state", "active"}, {"per_page", "100"}}));

    EXPECT_EQ(*m.login, std::optional<std::string>("mona"));
    EXPECT_EQ(*m.token, std::optional<std::string>("new-token"));
    EXPECT_FALSE(m.authError->has_value());
    EXPECT_EQ(keychain->saves, std::vector<std::string>{"new-token"});
    // What the store keeps for comparison is a digest of the token; the token itself is expected
    // in the keychain's saves. Later sign-ins are matched against this digest to decide whether
    // the stored data is still theirs.
    EXPECT_EQ(store().credentialDigest(), std::optional<std::string>(tokenDigest("new-token")));
    EXPECT_TRUE(store().isSignedIn());
    ASSERT_EQ(engines.made.size(), 1u);
    ASSERT_TRUE(currentEngine().client());
    EXPECT_EQ(currentEngine().client()->apiBase().string(), URL::parse(github.baseURL())->string());
    EXPECT_TRUE(currentEngine().accessCalls.empty()) << "the user chooses the organization first";
    EXPECT_TRUE(*m.needsOrgChoice);
    EXPECT_EQ(onboardings, 1);
    ASSERT_EQ(events, std::vector<std::string>{"sign_in_finished"});
    EXPECT_EQ(eventProps[0]["result"].stringValue(), "ok");
    // Three organizations from GraphQL and four more from the memberships, counted after
    // duplicates are removed.
    EXPECT_EQ(eventProps[0]["orgs_visible"].intValue(), 7);
}

// The signed-in account's client times a limit's hold on the runtime's
// timers, whose clock goes on while the computer sleeps: a hold whose time
// passed during a suspend is over at the wake, not its remainder later. Its
// errors name times of the runtime's wall clock.
TEST_F(SignInTest, TheAccountsLimitHoldRunsOnTheRuntimesClocks) {
    github.answer("GET", "/orgs/acme", FakeResponse::secondaryRateLimit(60));
    AppModel& m = build();
    signIn(m, "new-token", true);
    ASSERT_EQ(engines.made.size(), 1u);
    const std::shared_ptr<GitHubClient> client = currentEngine().client();
    try {
        // Called on the client directly, not through the model. The call has to throw; the next
        // line is reached only if it returned and then fails the test.
        client->rest("orgs/acme");
        ADD_FAILURE() << "no limit";
    } catch (const GitHubError& error) {
        // The test clock stands still during the real HTTP exchange, so the reset time can be
        // compared exactly as now plus 60 seconds.
        EXPECT_EQ(error.resetAt(), addingSeconds(now(), 60));
    }
    EXPECT_EQ(client->apiHoldEnd(), addingSeconds(now(), 60));
    runtime.advance(59);
    // The end of the hold is a fixed instant. After 59 of 60 seconds it lies one second ahead of
    // the moved clock, which is the same moment as before.
    EXPECT_EQ(client->apiHoldEnd(), addingSeconds(now(), 1));
    runtime.advance(1);
    // The boundary counts as over: at exactly 60 seconds there is no hold left, not one of zero
    // length.
    EXPECT_EQ(client->apiHoldEnd(), std::nullopt);
}

TEST_F(SignInTest, AFailedMembershipListLeavesTheGraphQLOrganizations) {
    // The viewer answer keeps the fixture's default, so "acme" is the one organization expected.
    // Even a rate-limit refusal of the membership list must neither show an error nor keep the
    // engine from being made.
    github.answer("GET", "/user/memberships/orgs", FakeResponse::message(403, "API rate limit exceeded for user ID 1."));
    AppModel& m = build();
    signIn(m, "new-token", true);
    EXPECT_EQ(*m.orgs, (std::vector<OrgChoice>{{"acme", "Acme"}}));
    EXPECT_FALSE(m.authError->has_value());
    EXPECT_EQ(engines.made.size(), 1u);
}

// Organizations that do not let this app read them come back as null (or
// without their login) next to a message: the user still signs in.
TEST_F(SignInTest, ReadsTheViewerAnswerLeavingOutOrganizationsThatRefuse) {
    // Each row sets exactly one of logins and failure. Compare the rows on incomplete entries: a
    // null entry is skipped even without a message, but an object without a login is skipped only
    // in the row that has a message beside it; without one the whole answer counts as invalid.
    const struct {
        const char* name;
        json answer;
        std::optional<std::vector<std::string>> logins;  // signed in with these, or
        std::optional<std::string> failure;              // failed with this text
    } cases[] = {
        {"an organization behind single sign-on is null",
         viewerAnswer(json::array({org("acme"), nullptr}), json::array({error(samlMessage, 1)})),
         std::vector<std::string>{"acme"}, std::nullopt},
        {"an organization behind an IP allow list has no login",
         viewerAnswer(json::array({json{{"name", "Closed"}}, org("acme")}), json::array({error(ipMessage, 0)})),
         std::vector<std::string>{"acme"}, std::nullopt},
        {"the only organizations have an OAuth app policy",
         viewerAnswer(json::array({nullptr, nullptr}), json::array({error(oauthMessage, 0), error(oauthMessage, 1)})),
         std::vector<std::string>{}, std::nullopt},
        {"a null entry without a message", viewerAnswer(json::array({nullptr, org("acme")})),
         std::vector<std::string>{"acme"}, std::nullopt},
        {"a message that names no organization", viewerAnswer(json::array({org("acme")}), json::array({{{"message", "Something went wrong"}}})),
         std::vector<std::string>{"acme"}, std::nullopt},
        {"an entry without a login and without a message breaks the list",
         viewerAnswer(json::array({org("acme"), json{{"name", "Nameless"}}})), std::nullopt,
         GitHubError::invalidResponse().errorDescription()},
        {"messages and no viewer",
         json{{"data", {{"viewer", nullptr}}}, {"errors", json::array({{{"message", "Something went wrong"}}})}},
         std::nullopt, GitHubError::graphQL({"Something went wrong"}).errorDescription()},
        {"a viewer without an organization list", json{{"data", {{"viewer", {{"login", "mona"}}}}}}, std::nullopt,
         GitHubError::invalidResponse().errorDescription()},
        {"a restriction and no data at all",
         json{{"data", nullptr}, {"errors", json::array({{{"message", samlMessage}}})}}, std::nullopt,
         GitHubError::orgAccess(samlMessage).errorDescription()},
    };
    // The rows share one fixture, and each builds a new model. Events, engines and the keychain's
    // next read are reset first, since the checks below count from zero and would otherwise see
    // the previous row's results.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        eventProps.clear();
        engines.made.clear();
        keychain->next = TokenRead{};  // no launch token, so no retry outlives the row's model
        // The membership list stays the empty default, so the logins compared below come from the
        // viewer answer alone.
        github.graphQLAnswer("ViewerOrgs", FakeResponse::json(c.answer));
        AppModel& m = build();
        signIn(m, "new-token", true);
        ASSERT_EQ(events, std::vector<std::string>{"sign_in_finished"});
        if (c.logins) {
            EXPECT_EQ(loginsOf(*m.orgs), *c.logins);
            EXPECT_EQ(*m.login, std::optional<std::string>("mona"));
            EXPECT_FALSE(m.authError->has_value());
            EXPECT_EQ(engines.made.size(), 1u);
            EXPECT_EQ(eventProps[0]["result"].stringValue(), "ok");
        } else {
            EXPECT_EQ(*m.authError, c.failure);
            EXPECT_FALSE(m.login->has_value());
            // A failed answer must leave no engine behind and no login, even where the answer did
            // name the viewer, as in the row without an organization list.
            EXPECT_TRUE(engines.made.empty());
            EXPECT_EQ(eventProps[0]["result"].stringValue(), "github_error");
        }
    }
}

// MARK: What a sign-in keeps of the stored state

enum class Before { sameTokenIdle, sameTokenWithEngine, noDigest, otherToken, sampleData };

// The first fields describe the stored state and the attempt, the rest what must be true
// afterwards. In the table, snapshotsKept and generationBumped are always opposites, as are
// accessChecked and an onboarding.
struct KeepCase {
    const char* name;
    Before before;
    const char* token;
    bool interactive;
    // expected
    bool snapshotsKept;
    bool accountKept;  // snoozes and the chosen organization
    // Whether the store's watch generation rose. It does in each row that drops the snapshots,
    // including the one that keeps the account.
    bool generationBumped;
    // Whether the new engine was asked about access. That takes a launch sign-in with an
    // organization still chosen: the launch row without a digest loses its organization and gets
    // the onboarding instead.
    bool accessChecked;
    int onboardings;
};

class SignInKeepTest : public SignInTest, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(SignInKeepTest, ClearsWhatNoLongerBelongsToTheSession) {
    const KeepCase& c = GetParam();
    storeSession("tok", "acme");
    keychain->hold("tok");
    // Without the digest nothing proves that the stored data belongs to this token, so even the
    // same "tok" must start from an empty state.
    if (c.before == Before::noDigest) store().clearCredentialDigest();
    AppModel& m = build();
    std::shared_ptr<ScriptedEngine> old;
    // An engine already runs on the same token. The account's snoozes and organization may stay,
    // but the snapshots go and the old engine must be invalidated; it is held here so that this
    // can be checked after the model has replaced it.
    if (c.before == Before::sameTokenWithEngine) {
        AppModelTestAccess::set(m.token, std::string("tok"));
        AppModelTestAccess::startEngine(m);
        old = engines.made.back();
    }
    if (c.before == Before::sampleData) m.startSampleData();
    // Leaves the mark of an earlier sign-out on disk, so that the check below proves the sign-in
    // removes it and does not merely find it absent.
    if (c.before == Before::otherToken) store().write(JSON(JSON::Object()), AppModel::signedOutMarkFile);
    // Both values are read after the setup, because the setup may already have made an engine.
    // Only what the sign-in itself adds is to be measured.
    const std::uint64_t generation = store().watchGeneration();
    const std::size_t made = engines.made.size();

    // A launch sign-in goes on into the access check, which the engine leaves pending.
    const SharedTask<void> attempt = begin(m, c.token, c.interactive);
    ASSERT_TRUE(runtime.runUntil([&] {
        // The size is compared first: until a new engine exists, back() would be the old engine
        // or, on an empty list, undefined behaviour.
        return attempt.isDone() || (engines.made.size() > made && !engines.made.back()->accessCalls.empty());
    }));

    EXPECT_EQ(*m.token, std::optional<std::string>(c.token));
    EXPECT_FALSE(*m.isDemo);
    EXPECT_TRUE(store().isSignedIn());
    EXPECT_FALSE(store().isDemo());
    EXPECT_EQ(store().credentialDigest(), std::optional<std::string>(tokenDigest(c.token)));
    EXPECT_FALSE(std::filesystem::exists(store().root() / AppModel::signedOutMarkFile));
    ASSERT_EQ(engines.made.size(), made + 1);
    if (old) {
        EXPECT_TRUE(old->invalidated);
    }

    // The stored session has two snapshots and one active snooze. The store and the model are
    // checked separately, since clearing only one of them would bring old data back or keep it on
    // show.
    EXPECT_EQ(store().allSnapshots().size(), c.snapshotsKept ? 2u : 0u);
    EXPECT_EQ(m.snapshots->size(), c.snapshotsKept ? 2u : 0u);
    EXPECT_EQ(store().activeSnoozeIDs(now()).size(), c.accountKept ? 1u : 0u);
    EXPECT_EQ(m.snoozed->size(), c.accountKept ? 1u : 0u);
    EXPECT_EQ(m.settings().org, c.accountKept ? "acme" : "");
    EXPECT_EQ(store().watchGeneration() > generation, c.generationBumped);
    EXPECT_EQ(currentEngine().accessCalls.size(), c.accessChecked ? 1u : 0u);
    EXPECT_EQ(onboardings, c.onboardings);
    // The flag follows who signed in, not whether an organization is set: the launch row without a
    // digest has lost its organization and shows the onboarding, yet the flag stays false.
    EXPECT_EQ(*m.needsOrgChoice, c.interactive);
    // The launch token may be restored later only if the session still uses it. Signing in with
    // "new" or going through the sample data gives it up, while "tok" keeps it even when its
    // digest was missing.
    EXPECT_EQ(AppModelTestAccess::attempts(m).mayRestoreLaunchToken(),
              c.before != Before::sampleData && std::string(c.token) == "tok");
}

// The four booleans after interactive are, in order, snapshotsKept, accountKept, generationBumped
// and accessChecked; the last number is onboardings. The case name becomes part of the test name,
// so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignInKeepTest,
    ::testing::Values(
        KeepCase{"SameTokenNothingRunning", Before::sameTokenIdle, "tok", false, true, true, false, true, 0},
        KeepCase{"SameTokenAgainByTheUser", Before::sameTokenIdle, "tok", true, true, true, false, false, 1},
        KeepCase{"SameTokenWhileAnEngineRuns", Before::sameTokenWithEngine, "tok", false, false, true, true, true, 0},
        KeepCase{"NoStoredDigest", Before::noDigest, "tok", false, false, false, true, false, 1},
        KeepCase{"AnotherToken", Before::otherToken, "new", true, false, false, true, false, 1},
        KeepCase{"FromSampleData", Before::sampleData, "new", true, false, false, true, false, 1}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// MARK: Failures

enum class Failure { rejected, github, network, keychain };

// One failure seen from one side: interactive is the user's own attempt with "new", otherwise it
// is the launch's attempt with the saved "tok".
struct FailureCase {
    const char* name;
    Failure failure;
    bool interactive;
    // expected
    std::string authError;
    // Empty for the launch's attempts, which must send no event at all when they fail.
    std::optional<std::string> result;  // of "sign_in_finished"
    bool signedOut;
    // Seconds until the launch token is tried again: 0 means at once, within the failed attempt's
    // own end, and no value means that no retry may ever start.
    std::optional<double> retryAfter;  // of the launch token
    const char* logged = nullptr;      // a notice of the launch's failure
};

class SignInFailureTest : public SignInTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SignInFailureTest, ReportsAndRetriesOrSignsOut) {
    const FailureCase& c = GetParam();
    // The launch token "tok" is in the keychain; the user's own attempts use "new".
    const std::string failing = c.interactive ? "new" : "tok";
    // Starts as a successful answer and stays one for the keychain failure, so that this attempt
    // passes GitHub and fails only when the token is to be saved.
    FakeResponse refusal = FakeResponse::json(viewerAnswer(json::array({org("acme")})));
    if (c.failure == Failure::rejected) refusal = FakeResponse::message(401, "Bad credentials");
    if (c.failure == Failure::github) refusal = FakeResponse::fixture("graphql/errors-only.json");
    if (c.failure == Failure::network) clientOptions.transport = std::make_shared<OfflineTransport>();
    if (c.failure == Failure::keychain) keychain->refusal = -25308;
    // The handler copies the token and the answer, as it runs later, when requests arrive. In the
    // user's cases "tok" is not the failing token, so its immediate retry stalls. Without that
    // stall the retry could succeed and clear authError before the checks below have read it.
    github.graphQL("ViewerOrgs", [=](const FakeRequest& r) {
        if (r.header("Authorization") == "Bearer " + failing) return refusal;
        // The launch token's retry waits until the test lets it through.
        return FakeResponse::json(viewerAnswer(json::array({org("acme")}))).stalled();
    });
    storeSession("tok", "acme");
    keychain->hold("tok");
    AppModel& m = build();

    // The base for the retry checks: the attempt itself raises the counter by one, and a retry
    // with the launch token by one more.
    const int before = AppModelTestAccess::attempts(m).current();
    ::testing::internal::CaptureStderr();
    signIn(m, failing, c.interactive);
    const std::string log = ::testing::internal::GetCapturedStderr();
    if (c.logged && !log.empty()) {
        // Where the system log does not take the lines, they reach standard error.
        EXPECT_NE(log.find(std::string("notice: [app.ovellin.mac:auth] ") + c.logged), std::string::npos) << log;
    }

    EXPECT_EQ(*m.authError, std::optional<std::string>(c.authError));
    if (c.result) {
        ASSERT_EQ(events, std::vector<std::string>{"sign_in_finished"});
        // A failure reports its kind and nothing else; in particular there is no orgs_visible as
        // there is on success.
        EXPECT_EQ(eventProps[0].object().size(), 1u);
        EXPECT_EQ(eventProps[0]["result"].stringValue(), c.result);
    } else {
        EXPECT_TRUE(events.empty());
    }
    // Holds for the keychain failure too: a refused save leaves no entry, and the model must not
    // go on as if the token had been stored.
    EXPECT_TRUE(keychain->saves.empty());
    EXPECT_FALSE(m.login->has_value());
    EXPECT_TRUE(engines.made.empty());
    // Only a rejection at launch deletes the token, as there the refused token is the saved one.
    // When the user's "new" is rejected, "tok" was not the one refused and has to survive.
    EXPECT_EQ(keychain->deletes, c.signedOut ? 1 : 0);
    if (c.signedOut) {
        EXPECT_FALSE(m.token->has_value());
        EXPECT_FALSE(store().isSignedIn());
        EXPECT_FALSE(store().credentialDigest());
        // The window says why; deleting the token never asked to unlock the
        // keychain (the launch's own read was the one call that could).
        EXPECT_EQ(*m.problem, std::optional<std::string>(AppModel::tokenRefusedAtLaunchText()));
        EXPECT_EQ(keychain->prompting, 1);
    } else {
        EXPECT_FALSE(m.problem->has_value());
        // Nothing of the failed attempt stays; the launch session is untouched.
        EXPECT_EQ(*m.token, std::optional<std::string>("tok"));
        EXPECT_EQ(keychain->next.value(), std::optional<std::string>("tok"));
        EXPECT_EQ(store().credentialDigest(), std::optional<std::string>(tokenDigest("tok")));
        EXPECT_EQ(m.settings().org, "acme");
        EXPECT_EQ(store().allSnapshots().size(), 2u);
    }

    if (!c.retryAfter) {
        const int after = AppModelTestAccess::attempts(m).current();
        // An hour is far beyond the 60 seconds of the other launch failures, so a retry planned by
        // mistake would show up in the counter.
        runtime.advance(3600);
        EXPECT_EQ(AppModelTestAccess::attempts(m).current(), after) << "no retry";
        EXPECT_EQ(viewerRequests("tok"), 1u);
    } else if (*c.retryAfter == 0) {
        EXPECT_EQ(AppModelTestAccess::attempts(m).current(), before + 2) << "the launch token is tried again at once";
        // With the offline transport the retry fails as well and no request reaches the fake, so
        // waiting for a stalled one would only time out.
        if (c.failure == Failure::network) return;
        ASSERT_TRUE(github.waitForStalled(1));
        github.releaseStalled();
        // The released answer completes the retry: the launch session is back, the user's error is
        // gone, and "tok" was not saved again because it came from the keychain.
        ASSERT_TRUE(runtime.runUntil([&] { return m.login->has_value(); }));
        EXPECT_FALSE(m.authError->has_value());
        EXPECT_TRUE(keychain->saves.empty());
        EXPECT_EQ(viewerRequests("tok"), 1u);
    } else {
        EXPECT_EQ(AppModelTestAccess::attempts(m).current(), before + 1);
        // Goes to one second before the due time and then onto it, so a retry that is early or
        // late fails the test. For 60 that is 59 and then 1.
        runtime.advance(*c.retryAfter - 1);
        EXPECT_EQ(AppModelTestAccess::attempts(m).current(), before + 1) << "not yet";
        runtime.advance(1);
        EXPECT_EQ(AppModelTestAccess::attempts(m).current(), before + 2) << "the launch token is tried again";
    }
}

// The pattern of the table: after the user's own failure the launch token is tried at once, after
// a launch failure in 60 seconds, and after a rejection at launch not at all. The keychain failure
// has no launch row, since a launch sign-in does not save its token.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignInFailureTest,
    ::testing::Values(
        FailureCase{"RejectedByTheUser", Failure::rejected, true, "GitHub rejected the token. Sign in again.",
                    "unauthorized", false, 0},
        FailureCase{"RejectedAtLaunch", Failure::rejected, false, "GitHub rejected the token. Sign in again.",
                    std::nullopt, true, std::nullopt, "GitHub refused the saved token"},
        FailureCase{"GitHubErrorByTheUser", Failure::github, true,
                    GitHubError::graphQL({"Could not resolve to an Organization with the login of 'acme'.",
                                          "Something went wrong while executing your query."})
                        .errorDescription(),
                    "github_error", false, 0},
        FailureCase{"GitHubErrorAtLaunch", Failure::github, false,
                    GitHubError::graphQL({"Could not resolve to an Organization with the login of 'acme'.",
                                          "Something went wrong while executing your query."})
                        .errorDescription(),
                    std::nullopt, false, 60, "Could not restore the saved sign-in (github_error"},
        FailureCase{"NetworkByTheUser", Failure::network, true,
                    TransportError(TransportError::Code::cannotFindHost).localizedDescription(), "network", false, 0},
        FailureCase{"NetworkAtLaunch", Failure::network, false,
                    TransportError(TransportError::Code::cannotFindHost).localizedDescription(), std::nullopt, false,
                    60, "Could not restore the saved sign-in (network"},
        FailureCase{"KeychainRefusesTheSave", Failure::keychain, true,
                    "Could not save the token to the keyring (-25308).", "failed", false, 0}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The kind of the exception decides, never its text or status: a 401 made by http() is still
// "github_error", and a plain runtime_error that says "unauthorized" is "failed".
TEST(AuthFailureResult, NamesTheKindOfError) {
    const struct {
        std::exception_ptr error;
        const char* result;
    } cases[] = {
        {std::make_exception_ptr(GitHubError::unauthorized()), "unauthorized"},
        {std::make_exception_ptr(GitHubError::forbidden("Bad credentials")), "github_error"},
        {std::make_exception_ptr(GitHubError::http(401, "GitHub rejected the token")), "github_error"},
        {std::make_exception_ptr(GitHubError::rateLimited(std::nullopt)), "github_error"},
        {std::make_exception_ptr(TransportError(TransportError::Code::timedOut)), "network"},
        {std::make_exception_ptr(KeychainError(-25308)), "failed"},
        {std::make_exception_ptr(std::runtime_error("unauthorized")), "failed"},
    };
    for (const auto& c : cases) EXPECT_EQ(AppModel::authFailureResult(c.error), c.result);
}

// MARK: Attempts overtaken while they wait

enum class Overtaker { newerAttempt, signOut, sampleData, cancelled };
// The request whose answer is held back while the attempt is overtaken. The other request keeps
// its immediate answer.
enum class WaitingOn { viewer, memberships };

struct OvertakenCase {
    const char* name;
    WaitingOn waitingOn;
    // Used only while waiting on the viewer; the memberships branch of the test ignores it.
    bool rejected;  // the answer that arrives late
    bool interactive;
    Overtaker by;
};

class SignInOvertakenTest : public SignInTest, public ::testing::WithParamInterface<OvertakenCase> {};

// The attempt is suspended at a stalled request, overtaken, and then given its answer. The state
// is recorded between the last two steps, so the comparison shows what the late answer did and not
// what the overtaker did.
TEST_P(SignInOvertakenTest, EndsWithoutAnyEffect) {
    const OvertakenCase& c = GetParam();
    if (c.waitingOn == WaitingOn::viewer) {
        FakeResponse late = c.rejected ? FakeResponse::message(401, "Bad credentials")
                                       : FakeResponse::json(viewerAnswer(json::array({org("beta")})));
        github.graphQLAnswer("ViewerOrgs", late.stalled());
    } else {
        github.answer("GET", "/user/memberships/orgs",
                      FakeResponse::json(json::array({membership("beta")})).stalled());
    }
    storeSession("tok", "acme");
    keychain->hold("tok");
    AppModel& m = build();
    const SharedTask<void> attempt = begin(m, c.interactive ? "new" : "tok", c.interactive);
    // Without this the overtaker could act before the request was sent, and the test would pass
    // without covering a resumption after the wait.
    ASSERT_TRUE(runUntilStalled());

    switch (c.by) {
    // Only the counter moves here and no second sign-in is started, so any change seen later must
    // come from the old attempt.
    case Overtaker::newerAttempt: AppModelTestAccess::newSignInAttempt(m); break;
    case Overtaker::signOut: m.signOut(); break;
    case Overtaker::sampleData: m.startSampleData(); break;
    // The one case that leaves the counter alone: the attempt still holds the current number and
    // has to stop because its task was cancelled.
    case Overtaker::cancelled: attempt.cancel(); break;
    }
    // Lets the overtaker finish its own work first. A sign-out may itself delete the token and
    // change the store, and that belongs in the recorded values, not in the difference.
    runtime.runUntilIdle();
    const int generation = AppModelTestAccess::attempts(m).current();
    const std::optional<std::string> token = *m.token;
    const bool demo = *m.isDemo;
    const std::string org = m.settings().org;
    const std::uint64_t watchGeneration = store().watchGeneration();
    const std::optional<std::string> digest = store().credentialDigest();
    const int deletes = keychain->deletes;

    github.releaseStalled();
    finish(attempt);
    // A rejected or failed launch attempt could have planned a retry; an hour gives it time to
    // start and so to raise the counter.
    runtime.advance(3600);

    EXPECT_EQ(AppModelTestAccess::attempts(m).current(), generation) << "no retry";
    EXPECT_EQ(*m.token, token);
    EXPECT_EQ(*m.isDemo, demo);
    EXPECT_EQ(m.settings().org, org);
    EXPECT_FALSE(m.login->has_value());
    EXPECT_TRUE(m.orgs->empty());
    EXPECT_FALSE(m.authError->has_value());
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(engines.made.empty());
    EXPECT_TRUE(keychain->saves.empty());
    EXPECT_EQ(keychain->deletes, deletes) << "a late rejection signs nobody out";
    EXPECT_EQ(store().watchGeneration(), watchGeneration);
    EXPECT_EQ(store().credentialDigest(), digest);
    EXPECT_EQ(onboardings, 0);
    EXPECT_FALSE(*m.needsOrgChoice);
}

// The two booleans are rejected and then interactive. The late rejections use the launch token,
// because that is where a rejection would otherwise delete the saved token and sign the user out.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignInOvertakenTest,
    ::testing::Values(
        OvertakenCase{"ViewerAfterANewerAttempt", WaitingOn::viewer, false, true, Overtaker::newerAttempt},
        OvertakenCase{"RejectionAfterANewerAttempt", WaitingOn::viewer, true, false, Overtaker::newerAttempt},
        OvertakenCase{"RejectionAfterSignOut", WaitingOn::viewer, true, false, Overtaker::signOut},
        OvertakenCase{"ViewerAfterSignOut", WaitingOn::viewer, false, true, Overtaker::signOut},
        OvertakenCase{"ViewerAfterSampleData", WaitingOn::viewer, false, true, Overtaker::sampleData},
        OvertakenCase{"ViewerOfACancelledAttempt", WaitingOn::viewer, false, false, Overtaker::cancelled},
        OvertakenCase{"MembershipsAfterANewerAttempt", WaitingOn::memberships, false, true, Overtaker::newerAttempt},
        OvertakenCase{"MembershipsAfterSignOut", WaitingOn::memberships, false, false, Overtaker::signOut},
        OvertakenCase{"MembershipsAfterSampleData", WaitingOn::memberships, false, true, Overtaker::sampleData},
        OvertakenCase{"MembershipsOfACancelledAttempt", WaitingOn::memberships, false, true, Overtaker::cancelled}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// MARK: The saved-session retry

enum class Hindrance {
    // The one value with which the retry must run; each of the others has to stop it without a
    // request to GitHub.
    none,
    keychainEmpty,
    otherTokenInKeychain,
    engineRuns,
    sampleData,
    launchTokenGivenUp,
    // This and the next value come up after 30 of the 60 seconds. They show that the conditions
    // are checked when the wait ends, not only when the retry is planned.
    keychainChangesWhileWaiting,
    attemptStartsWhileWaiting,
};

struct RetryCase {
    const char* name;
    Hindrance hindrance;
};

class SavedSessionRetryTest : public SignInTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(SavedSessionRetryTest, SignsInWithTheLaunchTokenOnlyWhileItIsStillTheSession) {
    const Hindrance h = GetParam().hindrance;
    storeSession("tok", "acme");
    keychain->hold("tok");
    AppModel& m = build();
    switch (h) {
    case Hindrance::keychainEmpty: keychain->next = TokenRead{}; break;
    case Hindrance::otherTokenInKeychain: keychain->hold("other"); break;
    case Hindrance::engineRuns: AppModelTestAccess::startEngine(m); break;
    case Hindrance::sampleData: m.startSampleData(); break;
    case Hindrance::launchTokenGivenUp: AppModelTestAccess::forbidRestore(m); break;
    // Covers the case without a hindrance and the two that arise only during the wait.
    default: break;
    }
    m.scheduleSavedSessionRetry(60);
    runtime.advance(30);
    if (h == Hindrance::keychainChangesWhileWaiting) keychain->hold("other");
    if (h == Hindrance::attemptStartsWhileWaiting) AppModelTestAccess::newSignInAttempt(m);
    // Read after the hindrance, which may have raised the counter itself, so that any further step
    // can only be the retry's.
    const int generation = AppModelTestAccess::attempts(m).current();

    // 30 seconds have passed already: 29 more make 59, where nothing may happen yet, and the last
    // one makes the retry due.
    runtime.advance(29);
    EXPECT_EQ(AppModelTestAccess::attempts(m).current(), generation);
    runtime.advance(1);
    if (h != Hindrance::none) {
        EXPECT_EQ(AppModelTestAccess::attempts(m).current(), generation);
        // The counter alone would not show a request sent under an old number, so the queued work
        // is run and the fake is asked too.
        runtime.runUntilIdle();
        EXPECT_EQ(github.graphQLRequests("ViewerOrgs").size(), 0u);
        return;
    }
    EXPECT_EQ(AppModelTestAccess::attempts(m).current(), generation + 1);
    // Waits for the access call and not for the attempt's end, because the scripted engine leaves
    // that call unanswered.
    ASSERT_TRUE(runtime.runUntil([&] { return !engines.made.empty() && !currentEngine().accessCalls.empty(); }));
    EXPECT_EQ(viewerRequests("tok"), 1u);
    EXPECT_EQ(*m.login, std::optional<std::string>("mona"));
    EXPECT_EQ(currentEngine().accessCalls[0]->org, "acme") << "a restored session checks access at once";
    EXPECT_TRUE(keychain->saves.empty()) << "its token came from the keychain";
    EXPECT_TRUE(events.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, SavedSessionRetryTest,
                         ::testing::Values(RetryCase{"Runs", Hindrance::none},
                                           RetryCase{"KeychainEmpty", Hindrance::keychainEmpty},
                                           RetryCase{"OtherTokenInKeychain", Hindrance::otherTokenInKeychain},
                                           RetryCase{"EngineRuns", Hindrance::engineRuns},
                                           RetryCase{"SampleData", Hindrance::sampleData},
                                           RetryCase{"LaunchTokenGivenUp", Hindrance::launchTokenGivenUp},
                                           RetryCase{"KeychainChangesWhileWaiting",
                                                     Hindrance::keychainChangesWhileWaiting},
                                           RetryCase{"AttemptStartsWhileWaiting", Hindrance::attemptStartsWhileWaiting}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A read that comes back after the model is gone ends the attempt without
// touching it (the sanitizer build catches any use of the freed model).
TEST_F(SignInTest, AnAnswerAfterTheModelIsGoneIsDropped) {
    github.graphQLAnswer("ViewerOrgs", FakeResponse::json(viewerAnswer(json::array({org("acme")}))).stalled());
    AppModel& m = build();
    const SharedTask<void> attempt = begin(m, "new-token", true);
    ASSERT_TRUE(runUntilStalled());
    // The model is destroyed while its request is in flight. The test's own task handle keeps the
    // attempt reachable, so it can still be awaited after the answer is released.
    model.reset();
    github.releaseStalled();
    finish(attempt);
    EXPECT_TRUE(keychain->saves.empty()) << "nothing of the attempt was kept";
}

// A sign-in while the keychain was locked at launch: the keychain took the
// new token, so the pending read must not come back later and sign in
// again with what it then finds.
TEST_F(SignInTest, SigningInWhileTheKeychainWasLockedEndsTheWaitForIt) {
    storeSession("tok", "acme");
    keychain->lock();
    AppModel& m = build();
    m.start();
    runtime.runUntilIdle();
    ASSERT_TRUE(*m.keychainUnavailable);

    // The keychain can be read again and holds the old token. A wait left over from the launch
    // would now find "tok" and replace the new session with it.
    keychain->hold("tok");
    signIn(m, "new-token", true);
    EXPECT_FALSE(*m.keychainUnavailable);
    const std::size_t made = engines.made.size();
    const int reads = keychain->reads;
    // Twice the one-minute interval at which a locked keychain is asked again, so a wait that was
    // still running would show as another read.
    runtime.advance(120);
    runtime.runUntilIdle();
    EXPECT_EQ(engines.made.size(), made) << "the engine of the new sign-in stays";
    EXPECT_EQ(keychain->reads, reads);
    EXPECT_EQ(*m.token, std::optional<std::string>("new-token"));
}

// The notice of a sign-out that left its token behind goes once a sign-in
// replaced that token.
TEST_F(SignInTest, ASignInClearsTheNoticeOfATokenLeftBehind) {
    AppModel& m = build();
    // The sign-out cannot remove the token and has to say so in problem. Deleting is allowed again
    // before the sign-in, which then has to clear both the notice and the mark on disk.
    keychain->deletable = false;
    m.signOut();
    runtime.runUntilIdle();
    ASSERT_TRUE(m.problem->has_value());
    keychain->deletable = true;
    signIn(m, "new-token", true);
    EXPECT_FALSE(m.problem->has_value());
    EXPECT_FALSE(std::filesystem::exists(store().root() / AppModel::signedOutMarkFile));
}

TEST_F(SignInTest, OnlyTheLastScheduledRetryRuns) {
    storeSession("tok", "acme");
    keychain->hold("tok");
    AppModel& m = build();
    const int generation = AppModelTestAccess::attempts(m).current();
    m.scheduleSavedSessionRetry(10);
    m.scheduleSavedSessionRetry(60);
    // At 59 seconds the first retry, planned for 10, would long have raised the counter. That it
    // has not shows that the second call replaced the first instead of adding to it.
    runtime.advance(59);
    EXPECT_EQ(AppModelTestAccess::attempts(m).current(), generation);
    runtime.advance(1);
    EXPECT_EQ(AppModelTestAccess::attempts(m).current(), generation + 1);
    ASSERT_TRUE(runtime.runUntil([&] { return m.login->has_value(); }));
    // After the sign-in no timer may be left over: ten more minutes bring neither a new attempt
    // nor another request.
    runtime.advance(600);
    EXPECT_EQ(AppModelTestAccess::attempts(m).current(), generation + 1);
    EXPECT_EQ(viewerRequests("tok"), 1u);
}

TEST_F(SignInTest, ALaunchFailureIsRetriedEveryMinuteUntilGitHubAnswers) {
    github.graphQLSequence("ViewerOrgs", {FakeResponse::message(500, "Internal error"),
                                          FakeResponse::message(500, "Internal error"),
                                          FakeResponse::json(viewerAnswer(json::array({org("acme")})))});
    storeSession("tok", "acme");
    keychain->hold("tok");
    AppModel& m = build();
    m.start();
    ASSERT_TRUE(runtime.runUntil([&] { return m.authError->has_value(); }));
    EXPECT_FALSE(m.login->has_value());
    // A handle names one planned retry. It is kept because the second failure leaves the same
    // authError in place, so only a different handle tells that the next retry has been planned.
    const AppModel::TaskHandle first = AppModelTestAccess::attempts(m).savedSessionRetry();
    runtime.advance(59);
    EXPECT_EQ(viewerRequests("tok"), 1u);
    runtime.advance(1);
    // The second attempt fails as well and plans the next one.
    ASSERT_TRUE(runtime.runUntil([&] { return !(AppModelTestAccess::attempts(m).savedSessionRetry() == first); }));
    EXPECT_EQ(viewerRequests("tok"), 2u);
    EXPECT_FALSE(m.login->has_value());
    // Must come after the new handle was seen. Advancing the clock before the second failure had
    // planned its retry would let the minute pass with no timer to fire.
    runtime.advance(60);
    ASSERT_TRUE(runtime.runUntil([&] { return m.login->has_value(); }));
    EXPECT_FALSE(m.authError->has_value());
    EXPECT_EQ(viewerRequests("tok"), 3u);
    // One attempt by start() and one for each of the two retries.
    EXPECT_EQ(AppModelTestAccess::attempts(m).current(), 3);
    EXPECT_EQ(keychain->reads, 3) << "each retry checks the launch token";
    EXPECT_EQ(keychain->prompting, 1) << "only the launch's read may ask to unlock";
}

// A keychain locked meanwhile cannot confirm the launch token: the retry asks
// it again every minute, without a prompt, and signs in once it answers.
TEST_F(SignInTest, ARetryWaitsForALockedKeychainWithoutAskingToUnlockIt) {
    storeSession("tok", "acme");
    keychain->hold("tok");
    AppModel& m = build();
    // Locked only after build(), whose own read was answered and is the one prompting read counted
    // below.
    keychain->lock();
    m.scheduleSavedSessionRetry(60);
    runtime.advance(60);
    // The first minute makes the planned retry read the locked keychain and plan itself again; the
    // second repeats that. With the launch's read that makes three reads, and no request goes out.
    runtime.advance(60);
    runtime.runUntilIdle();
    EXPECT_EQ(keychain->reads, 3);
    EXPECT_EQ(github.graphQLRequests("ViewerOrgs").size(), 0u);
    keychain->hold("tok");
    runtime.advance(60);
    ASSERT_TRUE(runtime.runUntil([&] { return m.login->has_value(); }));
    EXPECT_EQ(viewerRequests("tok"), 1u);
    EXPECT_EQ(keychain->prompting, 1) << "only the launch's read";

    // The user's own retry may ask once.
    AppModelTestAccess::stopEngine(m);
    // The engine was stopped first because a running one would hinder the retry. The delay of 0
    // makes it due at once, and its permission to prompt adds exactly one prompting read.
    m.scheduleSavedSessionRetry(0, KeychainPrompt::allowed);
    runtime.runUntilIdle();
    EXPECT_EQ(keychain->prompting, 2);
}

}  // namespace
}  // namespace ovellin::testing
