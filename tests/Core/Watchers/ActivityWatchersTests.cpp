// The three activity cards over one small organization (Active repos, Active
// people, Who's on what), then the edge cases of each. Sparklines and the
// quiet headline count local calendar days, so the data set runs in Tokyo,
// where some events fall on another day than in UTC.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OvellinCore/Watchers/ActivityWatchers.h"
#include "tests/Core/Watchers/WatcherBuilders.h"
#include "tests/Foundation/TestSupport.h"

namespace ovellin {
namespace activity_watchers_tests {

using namespace ovellin::testing;
namespace AW = ActivityWatchers;

// The separator between the parts of a subtitle or headline, shared so that the expected lines are
// built in one way.
const std::string dot = " \u00B7 ";

using Spark = std::vector<double>;

// Builds the expected sparkline from its non-zero days. Index 13 is the local day of kNow and
// index 0 the day 13 days earlier, so {12, 1} means one count yesterday. An index must lie in 0 to
// 13, as the access is not checked; if one is given twice, the last count stays.
Spark spark(std::initializer_list<std::pair<int, double>> counts) {
    Spark out(14, 0);
    for (const auto& [index, count] : counts) out[static_cast<std::size_t>(index)] = count;
    return out;
}

// The organization: "api" with push events, "web" without any (its commits
// stand in), "docs" idle this week; a bot on the main branch, a deleted
// branch, a draft pull request and a merge exactly a week ago.
OrgActivity sampleOrg() {
    OrgActivity org;
    org.org = "acme";
    org.fetchedAt = kNow;
    org.notes = {"Push activity of 1 repository could not be read"};

    // The two counts cover 7 and 14 days, so the week before is their difference, 6 - 4 = 2. They
    // are set apart from the commit list, which supplies authors and days. The false marks an
    // author name that is no login.
    RepoInfo api = repo("api");
    api.commitCount7d = 4;
    api.commitCount14d = 6;
    api.commits = {commit("amy", daysAgo(1)), commit("amy", daysAgo(2)), commit("Bob Builder", daysAgo(3), false),
                   commit("dependabot[bot]", daysAgo(1))};
    RepoInfo web = repo("web");
    web.pushedAt = daysAgo(2);
    web.commitCount7d = 2;
    // Lower than the count for 7 days, which gives 1 - 2 = -1 for the week before. The cards must
    // treat that as no commits and not as a negative number.
    web.commitCount14d = 1;
    web.commits = {commit("Eve Smith", daysAgo(2), false), commit("eve", daysAgo(4)), commit("eve", daysAgo(10))};
    // Its five commits are older than a week, so the repository has a past but no score, and gets
    // no row.
    RepoInfo docs = repo("docs");
    docs.commitCount14d = 5;
    org.repos = {api, web, docs};

    // Covers the kinds of event and both sides of the week: the bot's push counts for the
    // repository but not for people, the deletion two days ago ends the branch pushed three days
    // ago, and the push nine days ago reaches the sparkline alone.
    org.activity = {
        event("api", "main", "push", "github-actions", hoursAgo(1)),
        event("api", "feature/ABC-12-login", "push", "amy", hoursAgo(2)),
        event("api", "spike", "branch_creation", "dan", hoursAgo(3)),
        event("api", "feature/ABC-12-login", "push", "amy", hoursAgo(12)),  // 07:00 today in Tokyo, yesterday in UTC
        event("api", "fix/cache", "force_push", "carl", hoursAgo(25)),
        event("api", "old", "branch_deletion", "carl", daysAgo(2)),
        event("api", "old", "push", "carl", daysAgo(3)),
        event("api", "feature/ABC-12-login", "push", "amy", daysAgo(9)),
    };

    PullRequest login = pr("api", 1, "amy", daysAgo(2));
    login.title = "Login flow";
    login.headRef = "feature/ABC-12-login";
    login.lastCommitAt = hoursAgo(2);
    login.updatedAt = hoursAgo(2);
    // carl's review is by a peer. amy's comment on her own pull request must not count as a
    // review.
    login.reviews = {review("carl", daysAgo(1)), review("amy", daysAgo(1), "COMMENTED")};
    // Merged 26 hours ago, while carl pushed to the same branch 25 hours ago. The push is later
    // than the merge, so the branch still counts as work in progress.
    PullRequest cache = merged(pr("api", 2, "carl", daysAgo(10)), hoursAgo(26));
    cache.title = "Fix cache";
    cache.headRef = "fix/cache";
    cache.additions = 1000;
    cache.reviews = {review("amy", hoursAgo(27))};
    // Opened by a bot, yet it counts among the pull requests opened in the repository and among
    // the open ones.
    PullRequest bump = pr("api", 4, "dependabot[bot]", daysAgo(1));
    bump.headRef = "dependabot/npm/x";
    // Merged exactly seven days ago, which belongs to the previous week.
    PullRequest docsFix = merged(pr("web", 5, "dan", daysAgo(12)), daysAgo(7));
    docsFix.headRef = "docs-fix";
    // eve has no event at all; this pull request alone puts her on the card of current work.
    PullRequest theme = pr("web", 6, "eve", daysAgo(3));
    theme.title = "Theme";
    theme.headRef = "ABC-7-theme";
    theme.isDraft = true;
    theme.updatedAt = hoursAgo(4);
    org.pullRequests = {login, cache, bump, docsFix, theme};
    return org;
}

class ActivitySample : public ::testing::Test {
protected:
    // Declared before the data, since members are built in this order: the zone is in force while
    // the organization is made and while the test body runs.
    ScopedTimeZone zone{"Asia/Tokyo"};
    OrgActivity org = sampleOrg();
};

TEST_F(ActivitySample, ActiveRepos) {
    const WatcherSnapshot s = AW::repos(org, kNow);
    EXPECT_EQ(s.kind, WatcherKind::activeRepos);
    EXPECT_EQ(s.org, "acme");
    EXPECT_EQ(s.generatedAt, kNow);
    EXPECT_EQ(s.headline, "api leads");
    EXPECT_EQ(s.notes, org.notes);
    EXPECT_FALSE(s.about);
    EXPECT_FALSE(s.error);
    // Commits are 4 + 2 = 6. The week before has 6 - 4 = 2 for api and none for web, while docs
    // has no row and its five are left out, so 6 against 2 gives ×3. One merge in each week gives
    // ±0%.
    EXPECT_EQ(s.kpis, (std::vector<KPI>{{"Active repos", "2", std::nullopt, Severity::info},
                                        {"Commits 7d", "6", "×3", Severity::info},
                                        {"PRs merged 7d", "1", "±0%", Severity::info},
                                        {"Contributors", "5", std::nullopt, Severity::info}}));
    ASSERT_EQ(ids(s.items), (std::vector<std::string>{"repo:api", "repo:web"}));

    // Score 15.5: 1 merged, 4 commits, 2 opened, 2 peer reviews, 5 pushes.
    const WatchItem& api = s.items[0];
    EXPECT_EQ(api.title, "api");
    EXPECT_EQ(api.repo, "api");
    EXPECT_EQ(api.url, url("https://github.com/acme/api"));
    EXPECT_EQ(api.since, hoursAgo(1));
    EXPECT_EQ(api.severity, Severity::info);
    // The two opened are amy's and the bot's. The people are amy, carl and dan: because api has
    // events, the commit author Bob Builder, who is no login, is left out.
    EXPECT_EQ(api.subtitle, "4 commits" + dot + "1 merged" + dot + "2 opened" + dot + "3 people");
    EXPECT_EQ(api.details, (std::vector<std::string>{"Contributors: amy, carl, dan"}));
    // 4 commits against 2 the week before is a rise of 100%.
    EXPECT_EQ(api.chips, (std::vector<Chip>{{"+100% commits", Severity::good, "arrow.up.right"}}));
    // Today has four: the bot's push, two by amy and dan's new branch. The push 12 hours ago falls
    // on today in Tokyo and would move to index 12 in UTC. The deletion two days ago is not
    // counted, so index 11 stays 0.
    EXPECT_EQ(api.sparkline, spark({{4, 1}, {10, 1}, {12, 1}, {13, 4}}));
    EXPECT_FALSE(api.actor);
    EXPECT_FALSE(api.metric);

    // Without events the commits count, with authors that are not logins.
    const WatchItem& web = s.items[1];
    EXPECT_EQ(web.subtitle, "2 commits" + dot + "0 merged" + dot + "1 opened" + dot + "2 people");
    EXPECT_EQ(web.details, (std::vector<std::string>{"Contributors: Eve Smith, eve"}));
    // There is no percentage to show when the week before had no commits, so the chip uses words.
    EXPECT_EQ(web.chips, (std::vector<Chip>{{"new commits", Severity::good, "arrow.up.right"}}));
    // Taken from the commit list: 2, 4 and 10 days ago land on 13 - 2 = 11, 13 - 4 = 9 and 13 - 10
    // = 3.
    EXPECT_EQ(web.sparkline, spark({{3, 1}, {9, 1}, {11, 1}}));
}

TEST_F(ActivitySample, ActivePeople) {
    const WatcherSnapshot s = AW::people(org, kNow, GitHubHosts::standard());
    EXPECT_EQ(s.kind, WatcherKind::activeDevs);
    EXPECT_EQ(s.headline, "5 active this week");
    EXPECT_EQ(s.notes, org.notes);
    EXPECT_EQ(s.about,
              (std::vector<std::string>{
                  "Activity, not performance: pushes, PRs and reviews counted equally across repos"}));
    // The bot is not among the five people. The two reviews are carl's and amy's of each other's
    // work.
    EXPECT_EQ(s.kpis, (std::vector<KPI>{{"Active people", "5", std::nullopt, Severity::info},
                                        {"PRs merged 7d", "1", std::nullopt, Severity::info},
                                        {"Reviews 7d", "2", std::nullopt, Severity::info},
                                        {"Reviewers", "2", std::nullopt, Severity::info}}));
    // amy and carl score 8, eve 3, "Eve Smith" and dan 1: equal scores by login.
    ASSERT_EQ(ids(s.items), (std::vector<std::string>{"person:amy", "person:carl", "person:eve", "person:Eve Smith",
                                                      "person:dan"}));
    const WatchItem& amy = s.items[0];
    EXPECT_EQ(amy.title, "amy");
    EXPECT_EQ(amy.actor, "amy");
    // Her two commits raise her score but are not shown, because pushes are there to show. The
    // scores in this file fit 4 for a merge, 2 for an opened pull request or a review and 1 for a
    // push or commit, which makes 2 + 2 + 2 + 2 = 8 here.
    EXPECT_EQ(amy.subtitle, "1 opened" + dot + "1 review" + dot + "2 pushes");
    EXPECT_EQ(amy.details, (std::vector<std::string>{"Repos: api"}));
    EXPECT_EQ(amy.url, url("https://github.com/amy"));
    EXPECT_TRUE(amy.chips.empty());
    // Pushes, commits and reviews by day: yesterday has one commit and the review 27 hours ago.
    // Opening the pull request two days ago adds nothing, so index 11 holds just that day's
    // commit.
    EXPECT_EQ(amy.sparkline, spark({{4, 1}, {11, 1}, {12, 2}, {13, 2}}));
    EXPECT_FALSE(amy.repo);
    EXPECT_FALSE(amy.since);

    const WatchItem& carl = s.items[1];
    EXPECT_EQ(carl.subtitle, "1 merged" + dot + "1 review" + dot + "2 pushes");
    // The lines come from the pull request he merged. 1000 is the first number written with k, and
    // the minus is U+2212, not a hyphen.
    EXPECT_EQ(carl.chips, (std::vector<Chip>{{"+1.0k \u22120", Severity::info, std::nullopt}}));
    // His merge yesterday is not in it: index 12 is the forced push and his review. The pull
    // request he opened ten days ago leaves index 3 at 0.
    EXPECT_EQ(carl.sparkline, spark({{10, 1}, {12, 2}}));

    // With no push to show, the commit count appears in its place. Her commit ten days ago is
    // outside the week.
    EXPECT_EQ(s.items[2].subtitle, "1 opened" + dot + "1 commit");
    EXPECT_EQ(s.items[2].details, (std::vector<std::string>{"Repos: web"}));
    EXPECT_EQ(s.items[3].subtitle, "1 commit");
    EXPECT_FALSE(s.items[3].url);  // "Eve Smith" is no address
    // dan created a branch and pushed nothing else; this card counts the creation as a push.
    EXPECT_EQ(s.items[4].subtitle, "1 push");
}

TEST_F(ActivitySample, WhoIsWorking) {
    const WatcherSnapshot s = AW::whoIsWorking(org, Rules{}, kNow, GitHubHosts::standard());
    EXPECT_EQ(s.kind, WatcherKind::whoIsWorking);
    // The branches are feature/ABC-12-login, spike, ABC-7-theme and fix/cache. The deleted branch
    // "old" and the bot's branch are out.
    EXPECT_EQ(s.headline, "4 people" + dot + "4 branches");
    EXPECT_EQ(s.notes, org.notes);
    EXPECT_FALSE(s.about);
    // Open PRs is 3 because the bot's is included, while People leaves bots out. Shipped 48h turns
    // green when it is above zero.
    EXPECT_EQ(s.kpis, (std::vector<KPI>{{"People", "4", std::nullopt, Severity::info},
                                        {"Branches", "4", std::nullopt, Severity::info},
                                        {"Open PRs", "3", std::nullopt, Severity::info},
                                        {"Shipped 48h", "1", std::nullopt, Severity::good}}));
    // Ordered by latest work, newest first: 2, 3, 4 and 25 hours ago.
    ASSERT_EQ(ids(s.items), (std::vector<std::string>{"who:amy", "who:dan", "who:eve", "who:carl"}));

    const WatchItem& amy = s.items[0];
    // Repository, branch, pull request and age of the newest stream. The title of the pull request
    // goes to the details and its address becomes the link of the row.
    EXPECT_EQ(amy.subtitle, "api" + dot + "feature/ABC-12-login" + dot + "#1" + dot + "2h");
    EXPECT_EQ(amy.details, (std::vector<std::string>{"Login flow"}));
    EXPECT_EQ(amy.url, url("https://github.com/acme/api/pull/1"));
    EXPECT_EQ(amy.repo, "api");
    EXPECT_EQ(amy.actor, "amy");
    EXPECT_EQ(amy.since, hoursAgo(2));
    EXPECT_EQ(amy.metric, "1 branch");
    EXPECT_EQ(amy.chips, (std::vector<Chip>{{"ABC-12", Severity::info, "ticket"},
                                            {"1 open PR", Severity::info, "arrow.triangle.pull"}}));

    const WatchItem& dan = s.items[1];
    EXPECT_EQ(dan.subtitle, "api" + dot + "spike" + dot + "3h");
    EXPECT_TRUE(dan.details.empty());
    // No pull request to open, so the row leads to the profile.
    EXPECT_EQ(dan.url, url("https://github.com/dan"));
    EXPECT_TRUE(dan.chips.empty());

    const WatchItem& eve = s.items[2];
    // The draft state is written after the number; a draft still counts as an open pull request in
    // the chip.
    EXPECT_EQ(eve.subtitle, "web" + dot + "ABC-7-theme" + dot + "#6 draft" + dot + "4h");
    EXPECT_EQ(eve.chips, (std::vector<Chip>{{"ABC-7", Severity::info, "ticket"},
                                            {"1 open PR", Severity::info, "arrow.triangle.pull"}}));

    const WatchItem& carl = s.items[3];
    // The merged pull request is not attached to the stream, so no number appears here. It is
    // reported as shipped in the details instead, and still supplies the link.
    EXPECT_EQ(carl.subtitle, "api" + dot + "fix/cache" + dot + "25h");
    EXPECT_EQ(carl.details, (std::vector<std::string>{"Shipped api#2: Fix cache"}));
    EXPECT_EQ(carl.url, url("https://github.com/acme/api/pull/2"));
    EXPECT_EQ(carl.chips, (std::vector<Chip>{{"1 shipped", Severity::good, "checkmark.circle"}}));
}

// A known name must match as a whole and "[bot]" must end the login, both without regard to letter
// case. So GHOST is automation, while ghostwriter and renovate-bot are people, and so is an empty
// login.
TEST(ActivityWatchers, RecognisesAutomationAccounts) {
    const struct {
        const char* login;
        bool bot;
    } cases[] = {
        {"dependabot[bot]", true}, {"Renovate", true},      {"GHOST", true},       {"github-actions", true},
        {"Dependabot", true},      {"my-app[BOT]", true},   {"renovate-bot", false}, {"ghostwriter", false},
        {"amy", false},            {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(AW::isBot(c.login), c.bot) << c.login;
}

TEST(ActivityWatchers, QuietHeadlineNamesTheLocalDayOfTheLatestHumanActivity) {
    const ScopedTimeZone zone("Asia/Tokyo");
    OrgActivity org;
    EXPECT_EQ(AW::quietHeadline(org), "No activity yet");

    // Both the event and the pull request are by automation, so the headline stays the one for an
    // empty record.
    org.activity = {event("api", "main", "push", "renovate[bot]", hoursAgo(1))};
    org.pullRequests = {pr("api", 1, "dependabot", hoursAgo(2))};
    EXPECT_EQ(AW::quietHeadline(org), "No activity yet");

    // 23:30 UTC on May 22 is May 23 in Tokyo; a later bot event does not count.
    const Date late = Date{std::chrono::sys_days{std::chrono::year{2024} / 5 / 22}} + std::chrono::minutes{23 * 60 + 30};
    // The newest human activity decides, wherever it stands in the list: this push is newer than
    // bob's pull request, and 23:30 UTC is 08:30 the next morning in Tokyo.
    org.activity.push_back(event("api", "topic", "push", "amy", late));
    org.pullRequests.push_back(pr("api", 2, "bob", daysAgo(30)));
    EXPECT_EQ(AW::quietHeadline(org), "Quiet since May 23");

    // No one active this week: both cards use it.
    EXPECT_EQ(AW::people(org, kNow, GitHubHosts::standard()).headline, "Quiet since May 23");
    EXPECT_EQ(AW::whoIsWorking(org, Rules{}, kNow, GitHubHosts::standard()).headline, "Quiet since May 23");
}

// MARK: - Active repos

TEST(ActiveRepos, EmptyRecordIsAQuietWeek) {
    const WatcherSnapshot s = AW::repos(OrgActivity{}, kNow);
    EXPECT_EQ(s.headline, "Quiet week");
    EXPECT_TRUE(s.items.empty());
    EXPECT_EQ(kpiValues(s.kpis), (std::vector<std::string>{"0", "0", "0", "0"}));
    // With 0 in both weeks there is nothing to compare, so no change is shown instead of ±0%.
    for (const KPI& k : s.kpis) EXPECT_FALSE(k.delta) << k.label;
}

TEST(ActiveRepos, ScoresListsAndRanksRepositories) {
    OrgActivity org;
    RepoInfo pushed = repo("pushed");  // one push only: score 0.5
    RepoInfo idle = repo("idle");      // last week's commits only
    idle.commitCount14d = 9;
    RepoInfo first = repo("first");    // score 1, listed before "second" with the same score
    first.commitCount7d = 1;
    first.commitCount14d = 1;
    RepoInfo second = repo("second");
    second.commitCount7d = 1;
    second.commitCount14d = 3;
    org.repos = {pushed, idle, first, second};
    org.activity = {event("pushed", "x", "push", "bot[bot]", hoursAgo(1)),
                    event("pushed", "y", "branch_creation", "amy", hoursAgo(2))};
    // Merged exactly at the week's start counts in the previous week; at the
    // previous week's start in neither; in a repository without a row it counts.
    org.pullRequests = {merged(pr("elsewhere", 1, "amy", daysAgo(20)), daysAgo(7)),
                        merged(pr("elsewhere", 2, "amy", daysAgo(20)), daysAgo(14)),
                        merged(pr("elsewhere", 3, "amy", daysAgo(20)), daysAgo(1))};

    const WatcherSnapshot s = AW::repos(org, kNow);
    // The scores are 1, 1 and 0.5. idle has a score of 0 and is left out, although its 14-day
    // count is the highest.
    EXPECT_EQ(ids(s.items), (std::vector<std::string>{"repo:first", "repo:second", "repo:pushed"}));
    EXPECT_EQ(s.headline, "first leads");
    // Merge 3 is this week's one, merge 1 the previous week's one, and merge 2 is too old, so 1
    // against 1 gives ±0%.
    EXPECT_EQ(s.kpis[2], (KPI{"PRs merged 7d", "1", "±0%", Severity::info}));
    // The bot's push counts in the score, the branch creation only brings its actor.
    EXPECT_EQ(find(s.items, "repo:pushed")->subtitle,
              "0 commits" + dot + "0 merged" + dot + "0 opened" + dot + "1 person");
    EXPECT_EQ(s.kpis[3].value, "1");
}

TEST(ActiveRepos, ChangeChip) {
    const struct {
        std::int64_t commits7d;
        std::int64_t commits14d;
        std::vector<Chip> chips;
    } cases[] = {
        {5, 5, {{"new commits", Severity::good, "arrow.up.right"}}},
        {3, 6, {{"±0% commits", Severity::good, "arrow.up.right"}}},
        {2, 6, {{"\u221250% commits", Severity::info, "arrow.down.right"}}},
        {6, 4, {{"new commits", Severity::good, "arrow.up.right"}}},  // a smaller 14-day count means none before
    };
    // The week before is commits14d - commits7d. 3 of 6 compares 3 with 3 and still gets the
    // upward arrow; 2 of 6 compares 2 with 4 and gives a fall of 50%, shown in a neutral colour. 5
    // of 5 leaves 0 and 6 of 4 leaves -2, and both count as no commits before.
    for (const auto& c : cases) {
        OrgActivity org;
        RepoInfo r = repo("api");
        r.commitCount7d = c.commits7d;
        r.commitCount14d = c.commits14d;
        org.repos = {r};
        const WatcherSnapshot s = AW::repos(org, kNow);
        ASSERT_EQ(s.items.size(), 1u);
        EXPECT_EQ(s.items[0].chips, c.chips) << c.commits7d << "/" << c.commits14d;
    }
    // Nothing in either week: no chip.
    OrgActivity org;
    org.repos = {repo("api")};
    // The opened pull request is what gives the repository a score; without it there would be no
    // row to look at.
    org.pullRequests = {pr("api", 1, "amy", hoursAgo(1))};
    EXPECT_TRUE(AW::repos(org, kNow).items.at(0).chips.empty());
}

TEST(ActiveRepos, ContributorsShowTheFirstSixAndCountEveryone) {
    OrgActivity org;
    org.repos = {repo("api")};
    // Added in reverse order, so the expected list also proves the sorting. gus and hal come after
    // the first six names and appear in the number alone.
    for (const char* login : {"hal", "gus", "fay", "eli", "dot", "cy", "bo", "al"}) {
        org.activity.push_back(event("api", "b", "push", login, hoursAgo(1)));
    }
    const WatchItem item = AW::repos(org, kNow).items.at(0);
    EXPECT_EQ(item.details, (std::vector<std::string>{"Contributors: al, bo, cy, dot, eli, fay"}));
    EXPECT_TRUE(item.subtitle->ends_with("8 people"));
}

TEST(ActiveRepos, SparklineComesFromEventsElseCommits) {
    // West of UTC, so events shift to the day before, the opposite of Tokyo. kNow is 06:00 here.
    const ScopedTimeZone zone("America/New_York");
    OrgActivity org;
    RepoInfo withEvents = repo("events");
    // This commit must stay out of the sparkline: a repository with events is drawn from its
    // events alone, even if none of them can be counted.
    withEvents.commits = {commit("amy", hoursAgo(1))};
    RepoInfo withoutEvents = repo("commits");
    withoutEvents.commitCount7d = 1;
    // 03:00 UTC today is yesterday evening in New York; a commit 13.9 days
    // ago lies in the fortnight but 14 local days back, outside the sparkline.
    withoutEvents.commits = {commit("amy", hoursAgo(7)), commit("amy", daysAgo(13.9))};
    org.repos = {withEvents, withoutEvents};
    // Only events outside the fortnight, and a deletion inside it: all zero.
    org.activity = {event("events", "x", "branch_deletion", "amy", hoursAgo(2)),
                    event("events", "x", "push", "amy", daysAgo(15))};
    // Keeps the repository in the list, as it has no commit count and no push in this week.
    org.pullRequests = {pr("events", 1, "amy", hoursAgo(3))};
    const WatcherSnapshot s = AW::repos(org, kNow);
    EXPECT_EQ(find(s.items, "repo:events")->sparkline, Spark(14, 0));
    // The commit 7 hours ago was made at 23:00 yesterday, index 12. Index 13, today, stays 0.
    EXPECT_EQ(find(s.items, "repo:commits")->sparkline, spark({{12, 1}}));
}

// MARK: - Active people

TEST(ActivePeople, EmptyOrAutomationOnlyIsNoActivity) {
    OrgActivity bots;
    bots.activity = {event("api", "b", "push", "dependabot[bot]", hoursAgo(1))};
    bots.pullRequests = {merged(pr("api", 1, "renovate", daysAgo(2)), daysAgo(1))};
    for (const OrgActivity& org : {OrgActivity{}, bots}) {
        const WatcherSnapshot s = AW::people(org, kNow, GitHubHosts::standard());
        EXPECT_EQ(s.headline, "No activity yet");
        EXPECT_TRUE(s.items.empty());
        EXPECT_EQ(kpiValues(s.kpis), (std::vector<std::string>{"0", "0", "0", "0"}));
        // No reviews is normal here and does not warn, because the bot's merge is not counted and
        // so nothing was merged unreviewed.
        EXPECT_EQ(kpiSeverities(s.kpis), std::vector<Severity>(4, Severity::info));
    }
}

// Sets the limits of what counts for a person, with one login for each exclusion: dot only deleted
// a branch, eli's review is pending, and old's commit is ten days old. None of the three gets a
// row.
TEST(ActivePeople, CountsWhatEachPersonDid) {
    OrgActivity org;
    RepoInfo api = repo("api");
    // Ghost Writer is no login. In api, which has events, the name is ignored; in quiet, which has
    // none, the same name gets a row.
    api.commits = {commit("amy", hoursAgo(1)), commit("amy", hoursAgo(2)), commit("amy", hoursAgo(3)),
                   commit("Ghost Writer", hoursAgo(1), false)};
    RepoInfo quiet = repo("quiet");  // no events: names count
    quiet.commits = {commit("Ghost Writer", hoursAgo(1), false), commit("old", daysAgo(10))};
    org.repos = {api, quiet};
    org.activity = {event("api", "a", "push", "amy", hoursAgo(1)), event("api", "a", "force_push", "amy", hoursAgo(2)),
                    event("api", "b", "branch_creation", "cy", hoursAgo(3)),
                    event("api", "c", "branch_deletion", "dot", hoursAgo(4))};
    // Opened 20 days ago and merged this week, so it counts once, as a merge and not as opened.
    PullRequest own = pr("web", 1, "bo", daysAgo(20));
    own.additions = 1234;
    own.deletions = 56;
    own.reviews = {review("bo", hoursAgo(5)), review("eli", hoursAgo(5), "PENDING")};
    org.pullRequests = {merged(own, hoursAgo(4))};

    const WatcherSnapshot s = AW::people(org, kNow, GitHubHosts::standard());
    // The scores are 5, 4, 1 and 1. Equal scores are ordered by the plain character order of the
    // name, where capitals come first: "Ghost Writer" stands before "cy".
    EXPECT_EQ(ids(s.items),
              (std::vector<std::string>{"person:amy", "person:bo", "person:Ghost Writer", "person:cy"}));
    // 3 commits and 2 pushes: scored 5, the line shows the pushes only.
    EXPECT_EQ(s.items[0].subtitle, "2 pushes");
    // Merged only, own review and pending review not counted, no repository.
    EXPECT_EQ(s.items[1].subtitle, "1 merged");
    // The line is kept although the list of repositories is empty, so its trailing space belongs
    // to the expected text.
    EXPECT_EQ(s.items[1].details, (std::vector<std::string>{"Repos: "}));
    EXPECT_EQ(s.items[1].chips, (std::vector<Chip>{{"+1.2k \u221256", Severity::info, std::nullopt}}));
    EXPECT_EQ(s.items[2].details, (std::vector<std::string>{"Repos: quiet"}));
    EXPECT_EQ(s.items[3].subtitle, "1 push");
    // Merges without any review warn.
    EXPECT_EQ(s.kpis[2], (KPI{"Reviews 7d", "0", std::nullopt, Severity::warning}));
}

TEST(ActivePeople, LinesChangedChip) {
    const struct {
        std::int64_t added;
        std::int64_t removed;
        std::optional<std::string> chip;
    } cases[] = {
        {1000, 0, "+1.0k \u22120"},
        {999, 1, "+999 \u22121"},
        {0, 0, std::nullopt},
    };
    // 1000 becomes 1.0k and 999 stays as it is. Removed lines of 0 are written out when something
    // was added, but with 0 on both sides there is no chip.
    for (const auto& c : cases) {
        OrgActivity org;
        // Opened long before the week, so the merge alone makes amy active and supplies the lines.
        PullRequest p = pr("api", 1, "amy", daysAgo(20));
        p.additions = c.added;
        p.deletions = c.removed;
        org.pullRequests = {merged(p, hoursAgo(1))};
        const WatchItem item = AW::people(org, kNow, GitHubHosts::standard()).items.at(0);
        if (c.chip) {
            ASSERT_EQ(item.chips.size(), 1u);
            EXPECT_EQ(item.chips[0].text, *c.chip);
        } else {
            EXPECT_TRUE(item.chips.empty());
        }
    }
}

// MARK: - Who's on what

struct StreamCase {
    // Names the case in a failure message, since the cases share one test.
    const char* name;
    std::vector<ActivityEvent> events;
    std::vector<PullRequest> prs;
    // "login repo/branch pushes" per stream, people in login order.
    std::vector<std::string> expected;
};

// Turns the streams into short lines that can be compared at once, such as "amy api/a 1 #7". The
// number appears only if a pull request is attached. The map gives the people in login order, and
// the streams of a person keep the order they came in.
std::vector<std::string> describe(const std::map<std::string, std::vector<AW::Stream>>& streams) {
    std::vector<std::string> out;
    for (const auto& [login, list] : streams) {
        for (const AW::Stream& s : list) {
            out.push_back(login + " " + s.repo + "/" + s.branch + " " + std::to_string(s.pushes) +
                          (s.pr ? " #" + std::to_string(s.pr->number) : ""));
        }
    }
    return out;
}

PullRequest openFrom(const std::string& repo, std::int64_t number, const std::string& author,
                     const std::string& head, Date lastCommitAt) {
    // The pull request is 20 days old and was updated an hour ago, so neither date explains a
    // result: only the time of the last commit does.
    PullRequest p = pr(repo, number, author, daysAgo(20));
    p.headRef = head;
    p.lastCommitAt = lastCommitAt;
    p.updatedAt = hoursAgo(1);
    return p;
}

TEST(WhoIsWorking, Streams) {
    const Date ten = hoursAgo(5);
    // The author is automation and never amy. A merge therefore has to end her stream by
    // repository and branch, not by who opened it.
    auto mergedFrom = [&](const std::string& head, Date at) {
        PullRequest p = merged(pr("api", 90, "github-actions", daysAgo(3)), at);
        p.headRef = head;
        return p;
    };
    // The week excludes its start: 604800 seconds is out, 604799 is in. A deletion cuts off the
    // pushes before it, so of three pushes one remains. A merge at the time of the push ends the
    // stream, a push 61 seconds later keeps it, and an open pull request keeps it in any case. #8
    // wins over #7 although its last commit is an hour older.
    const StreamCase cases[] = {
        {"WindowIsStrict",
         {event("api", "a", "push", "amy", secondsAgo(604800)), event("api", "b", "push", "amy", secondsAgo(604799))},
         {},
         {"amy api/b 1"}},
        {"CreationIsNoPush", {event("api", "a", "branch_creation", "amy", hoursAgo(1))}, {}, {"amy api/a 0"}},
        {"DefaultAndProductionBranchesAreNoStreams",
         {event("api", "main", "push", "amy", hoursAgo(1)), event("api", "release/1", "push", "amy", hoursAgo(1)),
          event("gone", "main", "push", "amy", hoursAgo(1)), event("gone", "develop", "push", "amy", hoursAgo(1))},
         {},
         {"amy gone/develop 1"}},
        {"BranchDeletedAfterItsPushes",
         {event("api", "a", "branch_deletion", "amy", hoursAgo(2)), event("api", "a", "push", "amy", hoursAgo(3))},
         {},
         {}},
        {"PushedAgainAfterTheDeletion",
         {event("api", "a", "push", "amy", hoursAgo(1)), event("api", "a", "branch_deletion", "amy", hoursAgo(2)),
          event("api", "a", "push", "amy", hoursAgo(3)), event("api", "a", "push", "amy", hoursAgo(4))},
         {},
         {"amy api/a 1"}},
        {"MergeAtThePushDropsTheStream",
         {event("api", "a", "push", "amy", ten)},
         {mergedFrom("a", ten)},
         {}},
        {"PushMoreThanAMinuteAfterTheMergeKeepsIt",
         {event("api", "a", "push", "amy", addingSeconds(ten, 61))},
         {mergedFrom("a", ten)},
         {"amy api/a 1"}},
        {"OpenPullRequestKeepsAMergedBranch",
         {event("api", "a", "push", "amy", ten)},
         {mergedFrom("a", ten), openFrom("api", 7, "amy", "a", ten)},
         {"amy api/a 1 #7"}},
        {"StalePullRequestAloneMakesNoStream", {}, {openFrom("api", 7, "amy", "a", daysAgo(8))}, {}},
        {"StalePullRequestJoinsAPushedBranch",
         {event("api", "a", "push", "amy", hoursAgo(3))},
         {openFrom("api", 7, "amy", "a", daysAgo(8))},
         {"amy api/a 1 #7"}},
        {"LaterPullRequestOfOneBranchWins",
         {},
         {openFrom("api", 7, "amy", "a", hoursAgo(3)), openFrom("api", 8, "amy", "a", hoursAgo(4))},
         {"amy api/a 0 #8"}},
        {"BotsAndOtherSpellings",
         {event("api", "a", "push", "Amy", hoursAgo(1)), event("api", "a", "push", "amy", hoursAgo(2)),
          event("api", "b", "push", "dependabot[bot]", hoursAgo(1))},
         {openFrom("api", 9, "renovate", "c", hoursAgo(1))},
         {"Amy api/a 1", "amy api/a 1"}},
    };
    for (const StreamCase& c : cases) {
        OrgActivity org;
        // Just api is known, so "gone" in the table tests a repository without a record: main is
        // still no stream there, while develop is one.
        org.repos = {repo("api")};
        org.activity = c.events;
        org.pullRequests = c.prs;
        EXPECT_EQ(describe(AW::streams(org, Rules{}, kNow)), c.expected) << c.name;
    }
}

TEST(WhoIsWorking, StalePullRequestOnAPushedBranchKeepsThePushTime) {
    OrgActivity org;
    org.repos = {repo("api")};
    org.activity = {event("api", "a", "push", "amy", hoursAgo(3))};
    org.pullRequests = {openFrom("api", 7, "amy", "a", daysAgo(8))};
    // Attaching the pull request must not carry its commit time of eight days ago over to the
    // stream, or the row would look stale and sort too low.
    EXPECT_EQ(AW::streams(org, Rules{}, kNow).at("amy").at(0).lastAt, hoursAgo(3));
}

// With no events in the organization, the last commit of a branch stands in and counts as one
// push.
TEST(WhoIsWorking, BranchTipsStandInWithoutAnyEvent) {
    OrgActivity org;
    RepoInfo api = repo("api");
    // One tip survives in api. main is the default branch and prod a production one, old is past
    // the week, anon has no author to list and deps belongs to a bot.
    api.branches = {branch("main", hoursAgo(1), "amy"), branch("feat", hoursAgo(2), "amy"),
                    branch("old", daysAgo(8), "amy"), branch("anon", hoursAgo(2), std::nullopt),
                    branch("deps", hoursAgo(2), "dependabot[bot]"), branch("prod", hoursAgo(2), "bo")};
    RepoInfo web = repo("web");
    web.branches = {branch("feat", hoursAgo(5), "bo")};
    org.repos = {api, web};
    const auto streams = AW::streams(org, Rules{}, kNow);
    EXPECT_EQ(describe(streams), (std::vector<std::string>{"amy api/feat 1", "bo web/feat 1"}));
    EXPECT_EQ(streams.at("amy").at(0).lastAt, hoursAgo(2));
}

TEST(WhoIsWorking, RowOfSevenStreamsAndShippedWork) {
    OrgActivity org;
    org.repos = {repo("api")};
    // b1 is the newest and b7 the oldest, so the row must list them by number.
    for (int i = 1; i <= 7; ++i) {
        org.activity.push_back(event("api", "b" + std::to_string(i), "push", "amy", hoursAgo(i)));
    }
    PullRequest open = openFrom("api", 1, "amy", "b1", hoursAgo(1));
    open.title = "Newest work";
    org.pullRequests = {open};
    // Merged 12 to 15 hours ago, newest first: #2 leads the shipped work and #5 comes last.
    for (int i = 2; i <= 5; ++i) {
        PullRequest done = merged(pr("web", i, "amy", daysAgo(3)), hoursAgo(10 + i));
        done.title = "Done " + std::to_string(i);
        org.pullRequests.push_back(done);
    }
    // 172800 seconds is exactly 48 hours, which is already outside the window.
    org.pullRequests.push_back(merged(pr("web", 6, "amy", daysAgo(3)), secondsAgo(172800)));  // not shipped

    const WatcherSnapshot s = AW::whoIsWorking(org, Rules{}, kNow, GitHubHosts::standard());
    ASSERT_EQ(s.items.size(), 1u);
    const WatchItem& row = s.items[0];
    EXPECT_EQ(row.subtitle, "api" + dot + "b1" + dot + "#1" + dot + "1h");
    // Five of the seven streams are written out: the newest in the subtitle, with its title as the
    // first detail, then b2 to b5. Shipped work is cut after three, so Done 5 is missing.
    EXPECT_EQ(row.details, (std::vector<std::string>{
                               "Newest work",
                               "api" + dot + "b2" + dot + "2h",
                               "api" + dot + "b3" + dot + "3h",
                               "api" + dot + "b4" + dot + "4h",
                               "api" + dot + "b5" + dot + "5h",
                               "Shipped web#2: Done 2",
                               "Shipped web#3: Done 3",
                               "Shipped web#4: Done 4",
                           }));
    // The metric and the chips count everything, including the streams and merges that the lines
    // above leave out.
    EXPECT_EQ(row.metric, "7 branches");
    EXPECT_EQ(row.chips, (std::vector<Chip>{{"1 open PR", Severity::info, "arrow.triangle.pull"},
                                            {"4 shipped", Severity::good, "checkmark.circle"}}));
    EXPECT_EQ(s.kpis[3].value, "4");
}

TEST(WhoIsWorking, HeadlineCountsPeopleAndBranches) {
    const struct {
        std::vector<std::pair<std::string, std::string>> pushes;  // login, branch
        // A merge by someone else, who works on no branch.
        bool shipped;
        std::string headline;
    } cases[] = {
        {{{"amy", "a"}}, false, "1 person" + dot + "1 branch"},
        {{{"amy", "a"}, {"amy", "b"}}, false, "1 person" + dot + "2 branches"},
        {{{"amy", "a"}, {"bo", "b"}}, false, "2 people" + dot + "2 branches"},
        {{}, true, "1 person" + dot + "0 branches"},
    };
    // The last case has no push at all: a person who only shipped counts as one person with 0
    // branches, so the headline does not fall back to the quiet text.
    for (const auto& c : cases) {
        OrgActivity org;
        org.repos = {repo("api")};
        for (const auto& [login, name] : c.pushes)
            org.activity.push_back(event("api", name, "push", login, hoursAgo(1)));
        if (c.shipped) org.pullRequests = {merged(pr("web", 1, "cy", daysAgo(3)), hoursAgo(2))};
        EXPECT_EQ(AW::whoIsWorking(org, Rules{}, kNow, GitHubHosts::standard()).headline, c.headline);
    }
}

TEST(WhoIsWorking, PersonWhoOnlyShipped) {
    OrgActivity org;
    for (int i = 1; i <= 5; ++i) {
        PullRequest done = merged(pr("web", i, "bo", daysAgo(3)), hoursAgo(i));
        done.title = "Done " + std::to_string(i);
        // Without an address of its own the pull request cannot supply the link, so the row has to
        // use the profile.
        done.url.reset();
        org.pullRequests.push_back(done);
    }
    const WatchItem row = AW::whoIsWorking(org, Rules{}, kNow, GitHubHosts::standard()).items.at(0);
    // With no stream to describe, the newest merge moves up to the subtitle. The next three fill
    // the details, and the fifth shows in the chip alone.
    EXPECT_EQ(row.subtitle, "Shipped web#1: Done 1");
    EXPECT_EQ(row.details, (std::vector<std::string>{"Shipped web#2: Done 2", "Shipped web#3: Done 3",
                                                     "Shipped web#4: Done 4"}));
    // The time of the latest merge stands in for the time of the latest push.
    EXPECT_EQ(row.since, hoursAgo(1));
    EXPECT_EQ(row.url, url("https://github.com/bo"));
    EXPECT_FALSE(row.repo);
    EXPECT_FALSE(row.metric);
    EXPECT_EQ(row.chips, (std::vector<Chip>{{"5 shipped", Severity::good, "checkmark.circle"}}));
}

// Profile links go to the web host the cards are given, whatever host the
// application uses.
TEST(WhoIsWorking, ProfileLinksGoToTheGivenWebHost) {
    OrgActivity org;
    PullRequest done = merged(pr("web", 1, "bo", daysAgo(3)), hoursAgo(1));
    // Removes the link that would otherwise win, which leaves the profile address to be seen.
    done.url.reset();
    org.pullRequests = {done};
    GitHubHosts hosts = GitHubHosts::standard();
    // The address ends in a slash, and the login must be joined to it without a second one.
    hosts.web = url("https://ghe.example.com/");
    EXPECT_EQ(AW::whoIsWorking(org, Rules{}, kNow, hosts).items.at(0).url, url("https://ghe.example.com/bo"));
    EXPECT_EQ(AW::people(org, kNow, hosts).items.at(0).url, url("https://ghe.example.com/bo"));
}

TEST(WhoIsWorking, TicketChipsAreDistinctSortedAndAtMostThree) {
    OrgActivity org;
    org.repos = {repo("api")};
    // Listed out of alphabetical order, with ABC-2 on two branches, so that sorting and the
    // removal of duplicates both show.
    org.activity = {event("api", "ZED-1-a", "push", "amy", hoursAgo(1)),
                    event("api", "ABC-2-b", "push", "amy", hoursAgo(2)),
                    event("api", "plain", "push", "amy", hoursAgo(3)),
                    event("api", "ABC-2-again", "push", "amy", hoursAgo(4)),
                    event("api", "MID-3", "push", "amy", hoursAgo(5))};
    // The branch name holds no ticket here, so BBB-9 can only come from the title.
    PullRequest titled = openFrom("api", 4, "amy", "plain", hoursAgo(3));
    titled.title = "BBB-9 polish";
    org.pullRequests = {titled};
    const WatchItem row = AW::whoIsWorking(org, Rules{}, kNow, GitHubHosts::standard()).items.at(0);
    ASSERT_GE(row.chips.size(), 3u);
    // Of the four tickets ABC-2, BBB-9, MID-3 and ZED-1 the first three are kept. ZED-1 is dropped
    // although it is on the newest branch: the name decides, not the time.
    EXPECT_EQ(row.chips[0].text, "ABC-2");
    EXPECT_EQ(row.chips[1].text, "BBB-9");
    EXPECT_EQ(row.chips[2].text, "MID-3");
    EXPECT_EQ(row.chips[3].text, "1 open PR");

    Rules broken;
    // The brackets are not closed, so this is no valid pattern. The card must still be made, just
    // without ticket chips.
    broken.ticketPattern = "([A-Z";
    const WatchItem withoutTickets = AW::whoIsWorking(org, broken, kNow, GitHubHosts::standard()).items.at(0);
    for (const Chip& chip : withoutTickets.chips) EXPECT_NE(chip.symbol, "ticket");
}

TEST(WhoIsWorking, NobodyAtAll) {
    OrgActivity org;
    // Too old to be this week's work and opened by a bot, so it puts nobody on the card, yet it is
    // counted as open.
    org.pullRequests = {pr("api", 1, "dependabot[bot]", daysAgo(20))};
    const WatcherSnapshot s = AW::whoIsWorking(org, Rules{}, kNow, GitHubHosts::standard());
    EXPECT_EQ(s.headline, "No activity yet");
    EXPECT_TRUE(s.items.empty());
    EXPECT_EQ(kpiValues(s.kpis), (std::vector<std::string>{"0", "0", "1", "0"}));
    // The green of Shipped 48h needs at least one merge; at 0 it is neutral.
    EXPECT_EQ(s.kpis[3].severity, Severity::info);
}

}  // namespace activity_watchers_tests
}  // namespace ovellin
