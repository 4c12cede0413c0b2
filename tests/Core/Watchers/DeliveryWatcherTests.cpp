// The Delivery card over a small organization, then failed deploys, the
// band bounds of each measure and the overall band.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OvellinCore/Model/Format.h"
#include "OvellinCore/Watchers/DeliveryWatcher.h"
#include "tests/Core/Watchers/WatcherBuilders.h"
#include "tests/Foundation/TestSupport.h"

namespace ovellin {
namespace delivery_watcher_tests {

using namespace ovellin::testing;
using DeliveryWatcher::Band;
namespace Bands = DeliveryWatcher::Bands;

// The expected headlines and subtitles are joined with this separator, a middle dot between two
// spaces. HeadlineCountsTheDeploys also searches for it to cut the band off a headline.
const std::string dot = " \u00B7 ";

// Each snapshot uses the default rules and takes kNow as the current time, so ages made with
// daysAgo and secondsAgo are exact and a test can sit right on a bound.
WatcherSnapshot build(const DeliveryData& data) { return DeliveryWatcher::build(data, "acme", Rules{}, kNow); }

// A change without a first commit has its lead time measured from createdAt, so tests that pass
// nullopt here choose the lead time through createdAt.
PullRequest mergedChange(const std::string& repo, std::int64_t number, Date mergedAt, std::optional<Date> firstCommit,
                         Date createdAt) {
    PullRequest p = merged(pr(repo, number, "amy", createdAt), mergedAt);
    p.firstCommitAt = firstCommit;
    return p;
}

// api deploys through GitHub Deployments, web through releases, docs only
// merges into a branch that is not production.
DeliveryData sampleData() {
    DeliveryData data;
    data.repos = {repo("api"), repo("web"), repo("docs")};
    Deployment live = deployment("api", daysAgo(2), "SUCCESS");
    // Created two days ago but live ten minutes later. Lead time ends at successAt, so api's first
    // commit of four days ago gives 2 days and 600 s.
    live.successAt = addingSeconds(live.createdAt, 600);
    // The staging deployment is newer than the live one. It must neither add to api's count nor
    // move its date, because only production deployments are deploys here.
    data.deployments = {live, deployment("api", daysAgo(1), "SUCCESS", "staging")};
    data.releases = {release("web", daysAgo(10))};
    PullRequest docs = mergedChange("docs", 9, daysAgo(1), std::nullopt, daysAgo(2));
    // gh-pages matches none of the production branches, and docs has neither deployments nor
    // releases, so this merge yields no deploy and docs gets no line.
    docs.baseRef = "gh-pages";
    // Each change merges before the one live deploy of its repository: api's an hour before, web's
    // a day before. With no first commit, web's lead time runs from 12 to 10 days ago, which is 2
    // days.
    data.mergedPRs = {mergedChange("api", 1, secondsAgo(2 * 86400 + 3600), daysAgo(4), daysAgo(5)),
                      mergedChange("web", 2, daysAgo(11), std::nullopt, daysAgo(12)), docs};
    data.notes = {"Deployments of 1 repository could not be read"};
    return data;
}

TEST(Delivery, SampleOrganization) {
    // Fixes the time zone while the test runs, so nothing that depends on local calendar days,
    // such as daily buckets, can vary with the machine.
    const ScopedTimeZone zone("America/Los_Angeles");
    const DeliveryData data = sampleData();
    const WatcherSnapshot s = build(data);
    EXPECT_EQ(s.kind, WatcherKind::delivery);
    EXPECT_EQ(s.org, "acme");
    EXPECT_EQ(s.generatedAt, kNow);
    // The band is the worst of the rated measures: frequency is Medium, lead time High and change
    // failure Elite. Restore has nothing to measure and takes no part.
    EXPECT_EQ(s.headline, "2 deploys" + dot + "Medium");
    EXPECT_EQ(s.notes, data.notes);
    EXPECT_EQ(s.about, (std::vector<std::string>{"Deploys come from GitHub Deployments, else releases, else merges "
                                                 "into main, master, production, prod, release/*"}));
    EXPECT_FALSE(s.error);
    // Lead times of 2 days and 600 s, and of 2 days: high. One deploy each
    // in 30 days: medium. Nothing failed: elite.
    EXPECT_EQ(s.kpis, (std::vector<KPI>{{"Deploys/wk", "0.5", "new", Severity::notice},
                                        {"Lead time", "2d", std::nullopt, Severity::info},
                                        {"Change fail", "0%", std::nullopt, Severity::good},
                                        {"Restore", "\u2013", std::nullopt, Severity::info}}));
    // An ASSERT, because the lines below index into items and must not run on a shorter list.
    ASSERT_EQ(ids(s.items), (std::vector<std::string>{"deliv:api", "deliv:web"}));

    const WatchItem& api = s.items[0];
    EXPECT_EQ(api.severity, Severity::info);
    EXPECT_EQ(api.title, "api");
    EXPECT_EQ(api.repo, "api");
    EXPECT_EQ(api.url, url("https://github.com/acme/api"));
    EXPECT_EQ(api.subtitle, "0.2/wk" + dot + "lead 2d" + dot + "0% failed");
    EXPECT_TRUE(api.details.empty());
    EXPECT_FALSE(api.actor);
    // The date is the creation of the deployment, not its success ten minutes later.
    EXPECT_EQ(api.since, daysAgo(2));
    EXPECT_EQ(api.metric, "1");
    // The line rates api alone: one deploy in 30 days is 7 / 30 = 0.23 a week, which is Low. The
    // card counts both repositories, 0.47 a week, and so reaches Medium.
    EXPECT_EQ(api.chips, (std::vector<Chip>{{"Deployments", Severity::info, "shippingbox"},
                                            {"Low", Severity::warning, std::nullopt}}));
    std::vector<double> daily(30, 0);
    // The last of the 30 slots, index 29, stands for the current day, so a deploy two days back
    // lands in 29 - 2 = 27. Slot 28 stays zero because the staging deployment is not counted.
    daily[27] = 1;
    EXPECT_EQ(api.sparkline, daily);

    EXPECT_EQ(s.items[1].chips.at(0).text, "Releases");
    EXPECT_EQ(s.items[1].since, daysAgo(10));
}

TEST(Delivery, HeadlineCountsTheDeploys) {
    const struct {
        int releases;
        const char* count;
    } cases[] = {{0, "No deploys in 30d"}, {1, "1 deploy"}, {2, "2 deploys"}};
    for (const auto& c : cases) {
        DeliveryData data;
        data.repos = {repo("web")};
        for (int k = 0; k < c.releases; ++k) data.releases.push_back(release("web", daysAgo(1 + k)));
        // Without deploys the headline holds no separator: find returns npos and substr then keeps
        // the whole text, so the same line serves all three cases.
        const std::string headline = build(data).headline;
        // The count, before the band.
        EXPECT_EQ(headline.substr(0, headline.find(dot)), c.count) << c.releases;
    }
}

TEST(Delivery, NoDeploys) {
    DeliveryData data;
    data.repos = {repo("api")};
    data.notes = {"a note"};
    const WatcherSnapshot s = build(data);
    // No measure is rated, so no band follows the text.
    EXPECT_EQ(s.headline, "No deploys in 30d");
    EXPECT_TRUE(s.items.empty());
    // Zero deploys is still a valid rate and prints as 0.0, while the other three have no samples
    // and show an en dash. All stay at info, so an idle organization raises no warning.
    EXPECT_EQ(s.kpis, (std::vector<KPI>{{"Deploys/wk", "0.0", std::nullopt, Severity::info},
                                        {"Lead time", "\u2013", std::nullopt, Severity::info},
                                        {"Change fail", "\u2013", std::nullopt, Severity::info},
                                        {"Restore", "\u2013", std::nullopt, Severity::info}}));
    EXPECT_TRUE(s.about.has_value());
    EXPECT_EQ(s.notes, data.notes);
}

TEST(Delivery, FailedDeploysOfTheLastWeekStandAboveTheRepositoryLines) {
    DeliveryData data;
    data.repos = {repo("api"), repo("web"), repo("cli")};
    // The success of 20 days ago precedes all of api's failures, so each of them waits for the one
    // a day ago: after 1, 6 and 7 days.
    data.deployments = {
        deployment("api", daysAgo(1), "SUCCESS"),
        deployment("api", daysAgo(2), "FAILURE"),        // restored by the next live deploy
        deployment("api", secondsAgo(604800), "ERROR"),  // exactly a week old: no item
        deployment("api", daysAgo(8), "ERROR"),          // counts in the rate only
        deployment("api", daysAgo(20), "SUCCESS"),
        deployment("web", daysAgo(3), "FAILURE"),        // two failures in one second
        deployment("web", daysAgo(3) + std::chrono::milliseconds(400), "FAILURE"),
    };
    data.releases = {release("cli", daysAgo(5))};
    // A release carries no failure state of its own. This revert, merged two hours later, is what
    // turns the cli release into a failed deploy.
    PullRequest revert = mergedChange("cli", 7, addingSeconds(daysAgo(5), 7200), std::nullopt, daysAgo(6));
    revert.title = "Revert \"Cache\"";
    data.mergedPRs = {revert};

    const WatcherSnapshot s = build(data);
    // Item ids hold whole seconds and the cast drops the fraction, so web's two failures, 400 ms
    // apart, would share an id. The second one gets the suffix #2.
    const auto second = std::to_string(static_cast<long long>(secondsSince1970(daysAgo(3))));
    // Failed deploys of different days run newest first. The api failures of seven and eight days
    // ago are absent, since the week excludes its own bound.
    EXPECT_EQ(ids(s.items),
              (std::vector<std::string>{
                  "faildeploy:api:" + std::to_string(static_cast<long long>(secondsSince1970(daysAgo(2)))),
                  "faildeploy:web:" + second, "faildeploy:web:" + second + "#2",
                  "faildeploy:cli:" + std::to_string(static_cast<long long>(secondsSince1970(daysAgo(5)))),
                  "deliv:api", "deliv:web", "deliv:cli"}));

    const WatchItem& restored = s.items[0];
    EXPECT_EQ(restored.severity, Severity::warning);
    EXPECT_EQ(restored.title, "api: deploy needed a fix");
    EXPECT_EQ(restored.subtitle, "Deployment failed");
    EXPECT_EQ(restored.since, daysAgo(2));
    EXPECT_EQ(restored.url, url("https://github.com/acme/api"));
    // From two days ago to one day ago is 86400 s, which is written as 24h rather than 1d.
    EXPECT_EQ(restored.chips, (std::vector<Chip>{{"Restored in 24h", Severity::notice, "bandage"}}));
    EXPECT_TRUE(s.items[1].chips.empty());  // nothing went live after it
    // With no failed state to report, the subtitle names the change that followed. The straight
    // quotes inside its title are kept within the curly ones.
    EXPECT_EQ(s.items[3].subtitle, "Followed by \u201CRevert \"Cache\"\u201D");
    EXPECT_EQ(s.items[3].chips, (std::vector<Chip>{{"Restored in 2h", Severity::notice, "bandage"}}));

    // Without lead times a repository line has two parts.
    EXPECT_EQ(s.items[4].subtitle, "1.2/wk" + dot + "60% failed");
    // The metric counts failed deploys too. Five in 30 days are 5 * 7 / 30 = 1.17 a week, and
    // three failures out of five make the 60%.
    EXPECT_EQ(s.items[4].metric, "5");
    // 6 of 8 deploys failed; restores of 2h, 1d, 6d and 7d.
    EXPECT_EQ(s.kpis[2], (KPI{"Change fail", "75%", std::nullopt, Severity::warning}));
    EXPECT_EQ(s.kpis[3], (KPI{"Restore", "3d", std::nullopt, Severity::notice}));
    // The 75% failure rate decides the band: Restore on its own would only pull it down to Medium.
    EXPECT_EQ(s.headline, "8 deploys" + dot + "Low");
}

// One repository with `count` daily deployments; the latest `failures` of
// them failed, so no later deploy restores them.
DeliveryData dailyDeploys(int count, int failures) {
    DeliveryData data;
    data.repos = {repo("api")};
    for (int i = 0; i < count; ++i) {
        // Index 0 is the newest deploy, so the failures sit at the recent end with no success
        // after them.
        const bool failed = i < failures;
        // The extra hour puts every deploy strictly in the past. The oldest of 30 is 29 * 24 + 1 =
        // 697 hours old, still inside the 720 hours of the 30 days.
        data.deployments.push_back(deployment("api", hoursAgo(24.0 * i + 1), failed ? "FAILURE" : "SUCCESS"));
    }
    return data;
}

TEST(Delivery, FrequencyBands) {
    // The weekly rate is deploys * 7 / 30: 30 give 7.0, 5 give 1.17, 2 give 0.47 and 1 gives 0.23,
    // each printed with one decimal.
    const struct {
        int deploys;
        const char* perWeek;
        const char* band;
        Severity severity;
    } cases[] = {
        {30, "7.0", "Elite", Severity::good},
        {5, "1.2", "High", Severity::info},
        {2, "0.5", "Medium", Severity::notice},
        {1, "0.2", "Low", Severity::warning},
    };
    for (const auto& c : cases) {
        // With no failures and no merged changes, change failure is Elite and the other two
        // measures are unrated, so frequency alone sets the band.
        const WatcherSnapshot s = build(dailyDeploys(c.deploys, 0));
        ASSERT_EQ(s.items.size(), 1u);
        EXPECT_EQ(s.items[0].chips.at(1), (Chip{c.band, c.severity, std::nullopt})) << c.deploys;
        EXPECT_EQ(s.kpis[0].value, c.perWeek);
        EXPECT_EQ(s.kpis[0].severity, c.severity) << c.deploys;
    }
}

TEST(Delivery, ChangeFailureBandsIncludeTheirBound) {
    // The rates are 5%, 10% and 15%, each sitting on a bound and still taking the better band,
    // then 1 of 6, or 16.7%, which is past the last bound and Low.
    const struct {
        int deploys;
        int failures;
        Severity severity;
    } cases[] = {{20, 1, Severity::good}, {10, 1, Severity::info}, {20, 3, Severity::notice}, {6, 1, Severity::warning}};
    for (const auto& c : cases) {
        EXPECT_EQ(build(dailyDeploys(c.deploys, c.failures)).kpis[2].severity, c.severity) << c.deploys << c.failures;
    }
}

TEST(Delivery, LeadTimeAndRestoreBandsExcludeTheirBound) {
    // A lead time of exactly one day is no longer Elite, and one of exactly 30 days, 2592000 s, is
    // already Low. The pairs differ by a single second.
    const struct {
        double lead;
        Severity severity;
    } leads[] = {{86399, Severity::good}, {86400, Severity::info}, {2591999, Severity::notice},
                 {2592000, Severity::warning}};
    for (const auto& c : leads) {
        DeliveryData data;
        data.repos = {repo("api")};
        data.releases = {release("api", daysAgo(1))};
        // The change merges at the instant of the release, a day ago, and its first commit is
        // c.lead seconds older, so the lead time is exactly c.lead. The creation date of 60 days
        // ago must be ignored, or every case would be Low.
        data.mergedPRs = {mergedChange("api", 1, daysAgo(1), secondsAgo(86400 + c.lead), daysAgo(60))};
        EXPECT_EQ(build(data).kpis[1].severity, c.severity) << c.lead;
    }

    // Restore is Elite below one hour, while a repair that takes exactly a week is Low.
    const struct {
        double restore;
        Severity severity;
    } restores[] = {{3599, Severity::good}, {3600, Severity::info}, {604800, Severity::warning}};
    for (const auto& c : restores) {
        DeliveryData data;
        data.repos = {repo("api")};
        // Nine days back leaves room for the slowest repair: a week later is two days ago, still
        // in the past.
        data.deployments = {deployment("api", daysAgo(9), "FAILURE"),
                            deployment("api", addingSeconds(daysAgo(9), c.restore), "SUCCESS")};
        const WatcherSnapshot s = build(data);
        EXPECT_EQ(s.kpis[3].value, Format::duration(c.restore));
        EXPECT_EQ(s.kpis[3].severity, c.severity) << c.restore;
    }
}

TEST(Delivery, OverallBandIsTheWorstRatedOne) {
    // Daily deploys (elite), a lead time of an hour (elite), 4 of 30 failed
    // (medium) and nothing restored: Medium.
    DeliveryData data = dailyDeploys(30, 4);
    // Only indexes 0 to 3 failed, so the deploy at index 10 went live. The reference stays valid
    // because nothing is added to deployments after this.
    Deployment& live = data.deployments[10];
    // Merged a minute before that deploy with a first commit an hour before it, so the lead time
    // is 3600 s. The creation date of 40 days ago plays no part.
    data.mergedPRs = {mergedChange("api", 1, addingSeconds(live.createdAt, -60), addingSeconds(live.createdAt, -3600),
                                   daysAgo(40))};
    const WatcherSnapshot s = build(data);
    // Restore is at info because the four failures are the newest deploys and nothing repaired
    // them, so it cannot affect the overall band.
    EXPECT_EQ(kpiSeverities(s.kpis),
              (std::vector<Severity>{Severity::good, Severity::good, Severity::notice, Severity::info}));
    EXPECT_EQ(s.headline, "30 deploys" + dot + "Medium");
}

TEST(Delivery, Bands) {
    EXPECT_EQ(Bands::fromRaw("elite"), Band::elite);
    EXPECT_EQ(Bands::fromRaw("low"), Band::low);
    // Raw values are lower case and matched exactly. The capitalized form is the label, which
    // cannot be parsed back.
    EXPECT_FALSE(Bands::fromRaw("Elite"));
    EXPECT_FALSE(Bands::fromRaw(""));
    for (Band band : Bands::allCases()) EXPECT_EQ(Bands::fromRaw(Bands::rawValue(band)), band);
    // The bands are ordered from worst to best, so std::min over several bands yields the worst,
    // as the overall band needs.
    EXPECT_LT(Band::low, Band::medium);
    EXPECT_LT(Band::medium, Band::high);
    EXPECT_LT(Band::high, Band::elite);
    EXPECT_EQ(std::min({Band::elite, Band::medium, Band::high}), Band::medium);
    EXPECT_EQ(Bands::label(Band::high), "High");
}

}  // namespace delivery_watcher_tests
}  // namespace ovellin
