// Deploy detection: where each repository's deploys come from, which failed,
// how soon they were repaired, and the lead times of merged changes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "OvellinCore/Watchers/DeployDetection.h"
#include "tests/Core/Watchers/WatcherBuilders.h"

namespace ovellin {
namespace deploy_detection_tests {

using namespace ovellin::testing;
using DeliveryWatcher::Deploy;

// Only the repositories are filled in. A test adds the deployments, releases or merges it needs,
// and lists left empty offer no source of deploys.
DeliveryData dataFor(std::vector<RepoInfo> repos) {
    DeliveryData data;
    data.repos = std::move(repos);
    return data;
}

PullRequest mergedInto(const std::string& repo, const std::string& base, Date mergedAt, const std::string& title,
                       const std::string& head = "topic") {
    // The change is created one hour before its merge: for a merge 6 hours ago, 21600 + 3600 s
    // gives a creation 7 hours ago. The number is 1 for every change, so tests tell them apart by
    // title, base and date.
    PullRequest p = merged(pr(repo, 1, "amy", secondsAgo(timeInterval(kNow, mergedAt) + 3600)), mergedAt);
    p.baseRef = base;
    p.headRef = head;
    p.title = title;
    return p;
}

// Flattens each deploy to one string, such as "deployed Deployments failed", so one comparison
// checks order, source and outcome together.
std::vector<std::string> sources(const std::vector<Deploy>& deploys) {
    std::vector<std::string> out;
    for (const Deploy& d : deploys) out.push_back(d.repo + " " + d.source + (d.failed ? " failed" : ""));
    return out;
}

TEST(DeployDetection, ChoosesOneSourcePerRepository) {
    DeliveryData data = dataFor({repo("deployed"), repo("pending"), repo("released"), repo("merged"), repo("none")});
    // INACTIVE counts as a deploy that went live, while IN_PROGRESS, PENDING and a missing state
    // are no deploys yet. released has only a staging deployment, which does not make Deployments
    // its source.
    data.deployments = {
        deployment("deployed", hoursAgo(1), "ERROR", "Production"),  // letter case of the environment is ignored
        deployment("deployed", hoursAgo(3), "INACTIVE"),
        deployment("deployed", hoursAgo(2), "IN_PROGRESS"),
        deployment("deployed", hoursAgo(4), "SUCCESS", "staging"),
        deployment("pending", hoursAgo(2), "PENDING"),
        deployment("pending", hoursAgo(1), std::nullopt),
        deployment("released", hoursAgo(5), "SUCCESS", "staging"),
    };
    // pending has a release, yet it yields no deploy at all: its unfinished production deployments
    // already settle the source, and there is no falling back to releases.
    data.releases = {release("pending", hoursAgo(3)), release("released", hoursAgo(2)),
                     release("released", hoursAgo(9))};
    // released also merged into main, but releases take precedence over merges, so that merge is
    // no deploy. For merged, the merge into develop is dropped because that branch is not
    // production.
    data.mergedPRs = {mergedInto("released", "main", hoursAgo(1), "Feature"),
                      mergedInto("merged", "release/2.0", hoursAgo(6), "Feature"),
                      mergedInto("merged", "develop", hoursAgo(5), "Feature"),
                      mergedInto("merged", "main", hoursAgo(4), "Feature")};

    const std::vector<Deploy> deploys = DeliveryWatcher::deploys(data, Rules{});
    EXPECT_EQ(sources(deploys), (std::vector<std::string>{
                                    "deployed Deployments",
                                    "deployed Deployments failed",
                                    "released Releases",
                                    "released Releases",
                                    "merged Merges to release/2.0",
                                    "merged Merges to main",
                                }));
    // Each repository's deploys oldest first.
    EXPECT_EQ(deploys[0].at, hoursAgo(3));
    // The release of nine hours ago comes second in the input, so this holds only if the deploys
    // are sorted.
    EXPECT_EQ(deploys[2].at, hoursAgo(9));
    // Releases and merges have no separate moment of success. They count as live at the time they
    // are published or merged.
    EXPECT_EQ(deploys[2].succeededAt, hoursAgo(9));
    EXPECT_EQ(deploys[4].succeededAt, hoursAgo(6));
}

TEST(DeployDetection, HotfixWithinADayMarksTheDeployFailed) {
    // The gap between deploy and hotfix must be more than zero and less than 86400 s. Both bounds
    // are excluded, so a hotfix at the same instant or exactly a day later leaves the deploy
    // unfailed.
    const struct {
        const char* name;
        double hotfixAfter;  // seconds after the deploy
        std::string base;
        std::optional<double> restoredAfter;
    } cases[] = {
        {"SameInstant", 0, "main", std::nullopt},
        {"OneSecondBeforeADay", 86399, "main", 86399},
        {"ExactlyADay", 86400, "main", std::nullopt},
        {"HalfAnHour", 1800, "main", 1800},
        {"IntoTheDefaultBranchThatIsNotProduction", 600, "develop", 600},
        {"IntoAnotherBranch", 600, "feature", std::nullopt},
    };
    for (const auto& c : cases) {
        RepoInfo r = repo("api");
        // With develop as the default branch, main still qualifies as a production branch and
        // develop as the default one. A hotfix into any other branch, like feature, is ignored.
        r.defaultBranch = "develop";
        DeliveryData data = dataFor({r});
        // Three days back leaves the whole one-day window in the past.
        const Date at = daysAgo(3);
        // The release makes Releases the source, so the hotfix merge is not a deploy itself and
        // the list keeps exactly one entry.
        data.releases = {release("api", at)};
        data.mergedPRs = {mergedInto("api", c.base, addingSeconds(at, c.hotfixAfter), "Revert \"Feature\"")};
        const std::vector<Deploy> deploys = DeliveryWatcher::deploys(data, Rules{});
        ASSERT_EQ(deploys.size(), 1u) << c.name;
        EXPECT_EQ(deploys[0].failed, c.restoredAfter.has_value()) << c.name;
        EXPECT_EQ(deploys[0].restoredAfter, c.restoredAfter) << c.name;
        // The explicit optional gives both branches of the conditional a common type, which a
        // plain string and nullopt lack.
        EXPECT_EQ(deploys[0].cause, c.restoredAfter ? std::optional<std::string>("Revert \"Feature\"") : std::nullopt)
            << c.name;
    }
}

TEST(DeployDetection, HotfixesAreRecognisedByBranchAndLabelAndMarkEveryDeployBeforeThem) {
    DeliveryData data = dataFor({repo("api")});
    // The first deployment succeeded and is still expected to be failed: a later hotfix overrules
    // a reported success.
    data.deployments = {deployment("api", hoursAgo(5), "SUCCESS"), deployment("api", hoursAgo(4), "FAILURE")};
    // The title says nothing of a revert, so only the branch name hotfix/login can mark this
    // change.
    PullRequest byBranch = mergedInto("api", "main", hoursAgo(3), "Patch login", "hotfix/login");
    PullRequest byLabel = mergedInto("api", "main", hoursAgo(2), "Patch cache");
    byLabel.labels = {"Incident"};
    // The later change is listed first, so taking the first match in list order would name the
    // wrong cause.
    data.mergedPRs = {byLabel, byBranch};
    const std::vector<Deploy> deploys = DeliveryWatcher::deploys(data, Rules{});
    ASSERT_EQ(deploys.size(), 2u);
    // The earliest hotfix after each deploy counts, whatever the list order.
    for (const Deploy& d : deploys) {
        EXPECT_TRUE(d.failed);
        EXPECT_EQ(d.cause, "Patch login");
    }
    // Both deploys are repaired by the merge three hours ago: from five hours ago that is 7200 s,
    // from four hours ago 3600 s.
    EXPECT_EQ(deploys[0].restoredAfter, 7200);
    EXPECT_EQ(deploys[1].restoredAfter, 3600);
}

TEST(DeployDetection, AFailureIsRestoredByTheNextDeployThatWentLive) {
    const Date ten = daysAgo(2);
    DeliveryData data = dataFor({repo("api"), repo("web")});
    // Taking ten as 10:00, this deployment is created at 10:30, the two failures at 10:00 and
    // 10:15, and the later success at 12:00.
    Deployment live = deployment("api", addingSeconds(ten, 1800), "SUCCESS");
    live.successAt = addingSeconds(ten, 5400);  // live at 11:30
    Deployment later = deployment("api", addingSeconds(ten, 7200), "SUCCESS");
    // The input is out of order on purpose. The result holds api's deploys by creation time, then
    // web's.
    data.deployments = {later, live, deployment("api", addingSeconds(ten, 900), "ERROR"),
                        deployment("api", ten, "FAILURE"), deployment("web", ten, "FAILURE")};
    const std::vector<Deploy> deploys = DeliveryWatcher::deploys(data, Rules{});
    ASSERT_EQ(deploys.size(), 5u);
    // The repair is timed to 11:30, when the deployment went live, not to its creation at 10:30:
    // 5400 s from 10:00, and 4500 s from 10:15.
    EXPECT_EQ(deploys[0].restoredAfter, 5400);
    EXPECT_EQ(deploys[1].restoredAfter, 4500);
    // This deploy succeeded, so there is nothing to restore.
    EXPECT_FALSE(deploys[2].restoredAfter);
    EXPECT_EQ(deploys[4].repo, "web");
    EXPECT_TRUE(deploys[4].failed);
    // The successes belong to api, and a deploy of one repository never repairs another's failure.
    EXPECT_FALSE(deploys[4].restoredAfter);  // nothing after it went live
}

TEST(DeployDetection, LeadTimesRunFromFirstCommitToTheFirstLiveDeployAfterTheMerge) {
    const Date noon = daysAgo(1);
    RepoInfo api = repo("api");
    // Builds the deploys directly, so leadTimes is tested apart from the detection of sources. A
    // null succeededAt stands for a deploy that never went live.
    auto live = [](const std::string& name, Date at, std::optional<Date> succeededAt) {
        Deploy d;
        d.repo = name;
        d.at = at;
        d.source = "Releases";
        d.succeededAt = succeededAt;
        return d;
    };
    // For a merge half a second after noon, web's deploy is the wrong repository and the one two
    // seconds before noon is too early. The right one is at noon and goes live 600 s later.
    const std::vector<Deploy> deploys{
        live("web", noon, noon),
        live("api", addingSeconds(noon, -2), addingSeconds(noon, -2)),
        live("api", noon, addingSeconds(noon, 600)),
        live("api", addingSeconds(noon, 7200), std::nullopt),
    };
    auto change = [&](double mergedAfterNoon, std::optional<Date> firstCommitAt, const std::string& base = "main") {
        PullRequest p = mergedInto("api", base, addingSeconds(noon, mergedAfterNoon), "Change");
        // Replaces the creation date from mergedInto, which follows the merge time, with a fixed
        // one two hours before noon, so the expected lead times are whole numbers.
        p.createdAt = addingSeconds(noon, -7200);
        p.firstCommitAt = firstCommitAt;
        return p;
    };
    const std::vector<PullRequest> prs{
        change(0.5, addingSeconds(noon, -3600)),  // half a second after the deploy: pairs up
        change(0.5, std::nullopt),                // measured from its creation
        change(0, std::nullopt, "release/1"),     // not the default branch
        change(3600, std::nullopt),               // no live deploy after it
    };
    // Both end 600 s after noon: from the first commit 3600 s before noon that is 4200 s, from the
    // creation 7200 s before noon 7800 s. The other two changes add no entry, not even a zero.
    EXPECT_EQ(DeliveryWatcher::leadTimes(api, deploys, prs), (std::vector<double>{4200, 7800}));
    // No deploy and no change belongs to cli, and the others must not be borrowed.
    EXPECT_TRUE(DeliveryWatcher::leadTimes(repo("cli"), deploys, prs).empty());
}

}  // namespace deploy_detection_tests
}  // namespace ovellin
