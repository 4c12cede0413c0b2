/*
 * Feeds raw state texts into the GitHub and service status records and checks the enumeration
 * value and the yes/no answers derived from them. The records keep the text as it came, and the
 * tests set that text and then call the accessors, so no parsing of JSON is involved. Most tables
 * end with a spelling that differs in case or a word that is not known, because the records differ
 * in how they treat those. The tests are independent of each other.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "OvellinCore/GitHub/Activity.h"
#include "OvellinCore/GitHub/Checks.h"
#include "OvellinCore/GitHub/PullRequest.h"
#include "OvellinCore/GitHub/Delivery.h"
#include "OvellinCore/GitHub/Security.h"
#include "OvellinCore/Watchers/ServiceStatus.h"

// GitHub's state texts are read into enumerations in one place per record;
// each table pins the spelling that is recognised and the fallback for a
// text GitHub may add later.
namespace ovellin {
namespace {

using std::nullopt;

// A pull request without any check state counts as passing, while an unrecognised text is neither
// failing, pending nor passing. The three answers are therefore not complements: not failing does
// not imply passing.
TEST(PullRequestStates, CombinedCheckStateDecidesFailingPendingAndPassing) {
    struct Case {
        std::optional<std::string> checkState;
        bool failing;
        bool pending;
        bool passing;
    } cases[] = {
        {nullopt, false, false, true},    {"SUCCESS", false, false, true}, {"FAILURE", true, false, false},
        {"ERROR", true, false, false},    {"PENDING", false, true, false}, {"EXPECTED", false, true, false},
        {"failure", false, false, false},  // exact spelling only
        {"NEUTRAL", false, false, false},  // a state GitHub might add
    };
    for (const Case& c : cases) {
        PullRequest pr;
        pr.checkState = c.checkState;
        // Only labels the failure message, so that a row without a state can still be told apart.
        const std::string name = c.checkState.value_or("(none)");
        EXPECT_EQ(pr.hasFailingChecks(), c.failing) << name;
        EXPECT_EQ(pr.hasPendingChecks(), c.pending) << name;
        EXPECT_EQ(pr.hasPassingChecks(), c.passing) << name;
    }
}

TEST(PullRequestStates, StateMergeableAndDecisionFallBackForUnknownTexts) {
    using S = PullRequest::State;
    // Only the first entry spells out std::pair; the loop's element type is deduced from it and
    // the braced entries after it are converted to that type.
    for (auto [text, state] : {std::pair{"OPEN", S::open},
                               {"CLOSED", S::closed},
                               {"MERGED", S::merged},
                               {"open", S::other},
                               {"QUEUED", S::other}}) {
        PullRequest pr;
        pr.state = text;
        EXPECT_EQ(pr.stateValue(), state) << text;
        // The helpers must agree with the enumeration, so the lower-case "open" is not an open
        // pull request.
        EXPECT_EQ(pr.isOpen(), state == S::open) << text;
        EXPECT_EQ(pr.isMerged(), state == S::merged) << text;
    }
    using M = PullRequest::Mergeable;
    // There is no separate fallback value here: unknown stands both for GitHub's own UNKNOWN and
    // for a text that is not recognised. As a result "conflicting" in lower case reports no
    // conflict.
    for (auto [text, value] : {std::pair{"MERGEABLE", M::mergeable},
                               {"CONFLICTING", M::conflicting},
                               {"UNKNOWN", M::unknown},
                               {"conflicting", M::unknown},
                               {"", M::unknown}}) {
        PullRequest pr;
        pr.mergeable = text;
        EXPECT_EQ(pr.mergeableValue(), value) << text;
        EXPECT_EQ(pr.hasConflicts(), value == M::conflicting) << text;
    }
    using D = PullRequest::ReviewDecision;
    // One object serves the whole block. Its decision has to be read before the loop first assigns
    // one, since that is the only moment it is still empty.
    PullRequest pr;
    EXPECT_EQ(pr.reviewDecisionValue(), nullopt);
    // A decision that is present but not recognised gives other, which keeps it distinct from
    // nullopt, the answer when there is no decision at all.
    for (auto [text, value] : {std::pair{"APPROVED", D::approved},
                               {"CHANGES_REQUESTED", D::changesRequested},
                               {"REVIEW_REQUIRED", D::reviewRequired},
                               {"approved", D::other}}) {
        pr.reviewDecision = text;
        EXPECT_EQ(pr.reviewDecisionValue(), value) << text;
    }
}

TEST(ReviewStates, ReadExactly) {
    using S = Review::State;
    for (auto [text, state] : {std::pair{"APPROVED", S::approved},
                               {"CHANGES_REQUESTED", S::changesRequested},
                               {"COMMENTED", S::commented},
                               {"DISMISSED", S::dismissed},
                               {"PENDING", S::pending},
                               {"pending", S::other}}) {
        // The extra parentheses are required: the preprocessor does not treat braces as grouping,
        // so the commas in the initializer would otherwise split the macro's arguments.
        EXPECT_EQ((Review{"octo", text, nullopt}.stateValue()), state) << text;
    }
}

// The spelling must match exactly, in lower case. "FAILURE" becomes other and is then not a
// failure, whereas check contexts below accept either case.
TEST(WorkflowRunStates, ConclusionsAreReadInGitHubsLowerCase) {
    using C = WorkflowRun::Conclusion;
    // An empty conclusion stays empty instead of becoming other. Timeouts and startup failures
    // count as failures, but action_required does not.
    struct Case {
        std::optional<std::string> conclusion;
        std::optional<C> value;
        bool failure;
    } cases[] = {
        {nullopt, nullopt, false},
        {"success", C::success, false},
        {"failure", C::failure, true},
        {"timed_out", C::timedOut, true},
        {"startup_failure", C::startupFailure, true},
        {"action_required", C::actionRequired, false},
        {"cancelled", C::cancelled, false},
        {"skipped", C::skipped, false},
        {"neutral", C::neutral, false},
        {"stale", C::stale, false},
        {"FAILURE", C::other, false},
        {"exploded", C::other, false},
    };
    for (const Case& c : cases) {
        WorkflowRun run;
        run.conclusion = c.conclusion;
        const std::string name = c.conclusion.value_or("(none)");
        EXPECT_EQ(run.conclusionValue(), c.value) << name;
        EXPECT_EQ(run.isFailure(), c.failure) << name;
        // Comparing an empty optional with a value is false, so a run without a conclusion is
        // expected to be neither successful, skipped nor cancelled.
        EXPECT_EQ(run.isSuccess(), c.value == C::success) << name;
        EXPECT_EQ(run.isSkipped(), c.value == C::skipped) << name;
        EXPECT_EQ(run.isCancelled(), c.value == C::cancelled) << name;
    }
}

// Case is ignored here, as the mixed "Timed_Out" shows. The set of failures is also wider than for
// workflow runs: action_required is included, and so is error.
TEST(CheckContextStates, ConclusionsAreReadIgnoringCase) {
    using C = CheckContext::Conclusion;
    struct Case {
        const char* text;
        C value;
        bool failure;
    } cases[] = {
        {"SUCCESS", C::success, false},     {"failure", C::failure, true},
        {"Timed_Out", C::timedOut, true},   {"STARTUP_FAILURE", C::startupFailure, true},
        {"error", C::error, true},          {"ACTION_REQUIRED", C::actionRequired, true},
        {"PENDING", C::pending, false},     {"EXPECTED", C::expected, false},
        {"cancelled", C::cancelled, false}, {"SKIPPED", C::skipped, false},
        {"NEUTRAL", C::neutral, false},     {"STALE", C::stale, false},
        {"SOMETHING_NEW", C::other, false}, {"", C::other, false},
    };
    for (const Case& c : cases) {
        // The static conversion and the member are checked with the same text, so that the
        // classification and the failure answer cannot drift apart.
        EXPECT_EQ(CheckContext::conclusionFromRaw(c.text), c.value) << c.text;
        CheckContext check;
        check.conclusion = c.text;
        EXPECT_EQ(check.isFailed(), c.failure) << c.text;
    }
    // A context whose conclusion was never set must not be reported as failed.
    EXPECT_FALSE(CheckContext{}.isFailed());
}

// A failed deployment is also a finished one, and an inactive one is finished without having
// failed. A state that is missing or not recognised leaves the deployment unfinished: IN_PROGRESS
// has no value of its own and reads as other, and so does "success" in lower case.
TEST(DeploymentStates, LatestStateDecidesFinishedAndFailed) {
    using S = Deployment::State;
    struct Case {
        std::optional<std::string> state;
        std::optional<S> value;
        bool finished;
        bool failed;
    } cases[] = {
        {nullopt, nullopt, false, false},        {"SUCCESS", S::success, true, false},
        {"ACTIVE", S::active, true, false},      {"INACTIVE", S::inactive, true, false},
        {"FAILURE", S::failure, true, true},     {"ERROR", S::error, true, true},
        {"IN_PROGRESS", S::other, false, false}, {"success", S::other, false, false},
    };
    for (const Case& c : cases) {
        Deployment deployment;
        deployment.state = c.state;
        const std::string name = c.state.value_or("(none)");
        EXPECT_EQ(deployment.stateValue(), c.value) << name;
        EXPECT_EQ(deployment.isFinished(), c.finished) << name;
        EXPECT_EQ(deployment.failed(), c.failed) << name;
    }
}

// A force push has its own kind but still answers yes to isPush. Creating or deleting a branch
// does not, nor does a merge from the merge queue, which reads as other.
TEST(ActivityEventKinds, TypesTheWatchersTellApart) {
    using K = ActivityEvent::Kind;
    for (auto [type, kind, push] : {std::tuple{"push", K::push, true},
                                    {"force_push", K::forcePush, true},
                                    {"branch_creation", K::branchCreation, false},
                                    {"branch_deletion", K::branchDeletion, false},
                                    {"merge_queue_merge", K::other, false},
                                    {"Push", K::other, false}}) {
        ActivityEvent event;
        event.type = type;
        EXPECT_EQ(event.kind(), kind) << type;
        EXPECT_EQ(event.isPush(), push) << type;
    }
}

// Words from different vocabularies are folded into four levels: error ranks with high, moderate
// and warning with medium, and note with low. Case is ignored for "CRITICAL". An empty severity
// gives low, so an alert without one still has a level.
TEST(SecurityAlertLevels, SeverityWordsOnOneScale) {
    using L = SecurityAlert::Level;
    for (auto [word, level] : {std::pair{"critical", L::critical},
                               {"CRITICAL", L::critical},
                               {"high", L::high},
                               {"error", L::high},
                               {"medium", L::medium},
                               {"moderate", L::medium},
                               {"warning", L::medium},
                               {"low", L::low},
                               {"note", L::low},
                               {"", L::low}}) {
        SecurityAlert alert;
        alert.severity = word;
        EXPECT_EQ(alert.level(), level) << word;
    }
}

// Only the exact "operational" counts as working. Maintenance and degraded performance do not, and
// neither does a text that is not recognised, so an unfamiliar status is never taken for good
// news.
TEST(ServiceStatusStates, ActionsComponentStatus) {
    using S = ServiceStatus::State;
    for (auto [text, state] : {std::pair{"operational", S::operational},
                               {"degraded_performance", S::degradedPerformance},
                               {"partial_outage", S::partialOutage},
                               {"major_outage", S::majorOutage},
                               {"under_maintenance", S::underMaintenance},
                               {"Operational", S::other}}) {
        const ServiceStatus status{text, nullopt};
        EXPECT_EQ(status.actionsState(), state) << text;
        EXPECT_EQ(status.isOperational(), state == S::operational) << text;
    }
}

}  // namespace
}  // namespace ovellin
