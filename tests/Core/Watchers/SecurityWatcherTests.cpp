// The security card: one organization's whole card, then alerts (ranks, the
// cap, unread sources), default-branch protection, merges without approval,
// new people, the headline and the key figures.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "OvellinCore/Watchers/SecurityWatcher.h"
#include "tests/Core/Watchers/WatcherBuilders.h"

namespace ovellin {
namespace security_watcher_tests {

using namespace ovellin::testing;
using People = std::map<std::string, Date>;
using Source = SecurityAlert::Source;

const std::string dot = " \u00B7 ";
const std::string truncatedNote = "Only the 200 most recently updated PRs of the last 14 days are counted";

SecurityAlert alert(Source source, const std::string& repo, std::int64_t number, const std::string& severity,
                    Date createdAt) {
    SecurityAlert a;
    a.source = source;
    a.repo = repo;
    a.number = number;
    a.severity = severity;
    a.summary = "Alert " + std::to_string(number);
    a.createdAt = createdAt;
    a.url = url("https://github.com/acme/" + repo + "/security/" + std::to_string(number));
    return a;
}

OrgActivity activityOf(std::vector<RepoInfo> repos, std::vector<PullRequest> prs = {}) {
    OrgActivity a;
    a.org = "acme";
    a.fetchedAt = kNow;
    a.repos = std::move(repos);
    a.pullRequests = std::move(prs);
    return a;
}

WatcherSnapshot build(const SecurityData& data, const OrgActivity& activity, const People& members = {},
                      const People& collaborators = {}, Date now = kNow) {
    return SecurityWatcher::build(data, activity, members, collaborators, Rules{}, now, GitHubHosts::standard());
}

RepoInfo unprotectedRepo(const std::string& name) { return repo(name); }

RepoInfo withRule(RepoInfo r, BranchProtection rule) {
    r.protection = std::move(rule);
    return r;
}

BranchProtection fullRule() { return BranchProtection{"main", true, 1, true, false, false, true}; }

PullRequest mergedInto(const std::string& repo, std::int64_t number, const std::string& author, double hoursAgoMerged,
                       const std::string& base = "main") {
    PullRequest p = merged(pr(repo, number, author, daysAgo(20)), hoursAgo(hoursAgoMerged));
    p.baseRef = base;
    return p;
}

TEST(Security, OneOrganization) {
    SecurityData data;
    data.dependabot = std::vector<SecurityAlert>{alert(Source::dependabot, "api", 1, "critical", daysAgo(2)),
                                                 alert(Source::dependabot, "web", 2, "low", hoursAgo(1))};
    data.codeScanning = std::vector<SecurityAlert>{alert(Source::codeScanning, "api", 3, "error", daysAgo(1)),
                                                   alert(Source::codeScanning, "web", 4, "warning", hoursAgo(5))};
    data.secretScanning = std::vector<SecurityAlert>{alert(Source::secretScanning, "cli", 5, "", daysAgo(10))};
    data.notes = {"Code scanning alerts are not visible for old"};

    RepoInfo web = withRule(repo("web"), fullRule());
    web.protection->requiresApprovingReviews = false;
    RepoInfo cli = repo("cli");
    cli.rulesetCount = 2;
    RepoInfo old = repo("old");
    old.pushedAt = daysAgo(31);
    RepoInfo docs = repo("docs");
    docs.hasDefaultBranch = false;

    PullRequest zed = mergedInto("api", 10, "amy", 3);
    zed.mergedBy = "zed";
    PullRequest amy = mergedInto("api", 11, "amy", 48);
    PullRequest approvedPR = mergedInto("web", 12, "amy", 2);
    approvedPR.reviews = {review("bob", hoursAgo(3))};

    OrgActivity activity = activityOf({repo("api"), web, cli, old, docs}, {zed, amy, approvedPR});
    activity.notes = {truncatedNote, "Push activity could not be read for old"};
    const WatcherSnapshot s = build(data, activity, {{"newbie", hoursAgo(1)}, {"oldie", daysAgo(8)}},
                                    {{"contractor", hoursAgo(30)}});

    EXPECT_EQ(s.kind, WatcherKind::security);
    EXPECT_EQ(s.org, "acme");
    EXPECT_EQ(s.generatedAt, kNow);
    EXPECT_EQ(s.headline, "3 high+ alerts");
    EXPECT_FALSE(s.about);
    EXPECT_FALSE(s.error);
    EXPECT_EQ(s.notes, (std::vector<std::string>{"Code scanning alerts are not visible for old", truncatedNote,
                                                 "Could not check default-branch rules for cli"}));
    EXPECT_EQ(s.kpis, (std::vector<KPI>{{"High+ alerts", "3", std::nullopt, Severity::critical},
                                        {"Secrets", "1", std::nullopt, Severity::critical},
                                        {"Unprotected", "1", std::nullopt, Severity::warning},
                                        {"Unreviewed 7d", "2", std::nullopt, Severity::notice}}));

    const auto alertItem = [](const SecurityAlert& a, const std::string& id, Severity severity, const std::string& label,
                              const std::string& symbol) {
        WatchItem i;
        i.id = id;
        i.severity = severity;
        i.title = a.summary;
        i.subtitle = a.repo + dot + label + dot + a.severity;
        i.url = a.url;
        i.repo = a.repo;
        i.since = a.createdAt;
        i.chips = {{label, severity, symbol}};
        return i;
    };
    WatchItem unprotected;
    unprotected.id = "unprotected:api";
    unprotected.severity = Severity::warning;
    unprotected.title = "api: main is unprotected";
    unprotected.subtitle = "Anyone with write access can push, force push or delete it";
    unprotected.url = url("https://github.com/acme/api/settings/branches");
    unprotected.repo = "api";
    unprotected.chips = {{"No protection", Severity::warning, "lock.open"}};
    WatchItem weak;
    weak.id = "weak:web";
    weak.severity = Severity::notice;
    weak.title = "web: main protection has gaps";
    weak.subtitle = "Rule main";
    weak.url = url("https://github.com/acme/web/settings/branches");
    weak.repo = "web";
    weak.chips = {{"No required review", Severity::notice, std::nullopt}};
    WatchItem unapproved;
    unapproved.id = "unapproved:api:2024-06-12";
    unapproved.severity = Severity::notice;
    unapproved.title = "api: 2 PRs merged without approval";
    unapproved.subtitle = "Last 7 days" + dot + "amy, zed";
    unapproved.details = {"#10 Change 10", "#11 Change 11"};
    unapproved.repo = "api";
    unapproved.since = hoursAgo(3);
    unapproved.chips = {{"Unreviewed", Severity::notice, "checkmark.shield"}};
    WatchItem collaborator;
    collaborator.id = "collab:contractor";
    collaborator.severity = Severity::warning;
    collaborator.title = "New outside collaborator: contractor";
    collaborator.subtitle = "Has access to repositories in acme";
    collaborator.url = url("https://github.com/orgs/acme/outside-collaborators");
    collaborator.actor = "contractor";
    collaborator.since = hoursAgo(30);
    collaborator.chips = {{"Access", Severity::warning, "person.badge.plus"}};
    WatchItem member;
    member.id = "member:newbie";
    member.severity = Severity::notice;
    member.title = "New org member: newbie";
    member.url = url("https://github.com/newbie");
    member.actor = "newbie";
    member.since = hoursAgo(1);
    member.chips = {{"Member", Severity::notice, "person.badge.plus"}};

    const std::vector<WatchItem> expected{
        alertItem((*data.dependabot)[0], "alert:dependabot:api:1", Severity::critical, "Dependabot", "ladybug.fill"),
        alertItem((*data.secretScanning)[0], "alert:secretScanning:cli:5", Severity::critical, "Secret", "key.fill"),
        alertItem((*data.codeScanning)[0], "alert:codeScanning:api:3", Severity::warning, "Code scanning",
                  "ladybug.fill"),
        collaborator,
        unprotected,
        member,
        unapproved,
        alertItem((*data.codeScanning)[1], "alert:codeScanning:web:4", Severity::notice, "Code scanning",
                  "ladybug.fill"),
        weak,
    };
    ASSERT_EQ(ids(s.items), ids(expected));
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(s.items[k], expected[k]) << s.items[k].encode().serialized() << "\n"
                                           << expected[k].encode().serialized();
    }
}

TEST(Security, NothingRead) {
    WatcherSnapshot s = build(SecurityData{}, activityOf({}));
    EXPECT_TRUE(s.items.empty());
    EXPECT_EQ(s.headline, "No open findings");
    EXPECT_EQ(s.kpis, (std::vector<KPI>{{"High+ alerts", "\u2013", std::nullopt, Severity::good},
                                        {"Secrets", "\u2013", std::nullopt, Severity::good},
                                        {"Unprotected", "0", std::nullopt, Severity::good},
                                        {"Unreviewed 7d", "0", std::nullopt, Severity::good}}));

    SecurityData noted;
    noted.notes = {"Dependabot alerts need the security_events scope"};
    s = build(noted, activityOf({}));
    EXPECT_EQ(s.headline, "Some checks unavailable");
    EXPECT_EQ(s.notes, noted.notes);
    EXPECT_FALSE(s.error);

    SecurityData secretsOnly;
    secretsOnly.secretScanning = std::vector<SecurityAlert>{};
    s = build(secretsOnly, activityOf({}));
    EXPECT_EQ(kpiValues(s.kpis), (std::vector<std::string>{"0", "0", "0", "0"}));
    EXPECT_EQ(kpiSeverities(s.kpis), std::vector<Severity>(4, Severity::good));
}

TEST(Security, AlertRanks) {
    const struct {
        Source source;
        const char* severity;
        std::optional<Severity> item;
        bool highPlus;
        const char* label;
    } cases[] = {
        {Source::dependabot, "critical", Severity::critical, true, "Dependabot"},
        {Source::dependabot, "HIGH", Severity::warning, true, "Dependabot"},
        {Source::dependabot, "moderate", Severity::notice, false, "Dependabot"},
        {Source::dependabot, "low", std::nullopt, false, ""},
        {Source::codeScanning, "error", Severity::warning, true, "Code scanning"},
        {Source::codeScanning, "warning", Severity::notice, false, "Code scanning"},
        {Source::codeScanning, "note", std::nullopt, false, ""},
        {Source::codeScanning, "", std::nullopt, false, ""},
        {Source::secretScanning, "low", Severity::critical, true, "Secret"},
    };
    for (const auto& c : cases) {
        SecurityData data;
        const SecurityAlert a = alert(c.source, "api", 7, c.severity, daysAgo(1));
        if (c.source == Source::dependabot) data.dependabot = std::vector<SecurityAlert>{a};
        if (c.source == Source::codeScanning) data.codeScanning = std::vector<SecurityAlert>{a};
        if (c.source == Source::secretScanning) data.secretScanning = std::vector<SecurityAlert>{a};
        const WatcherSnapshot s = build(data, activityOf({}));
        EXPECT_EQ(s.kpis[0].value, c.highPlus ? "1" : "0") << c.severity;
        if (!c.item) {
            EXPECT_TRUE(s.items.empty()) << c.severity;
            EXPECT_EQ(s.headline, "No open findings") << c.severity;
            continue;
        }
        ASSERT_EQ(s.items.size(), 1u) << c.severity;
        EXPECT_EQ(s.items[0].severity, *c.item) << c.severity;
        EXPECT_EQ(s.items[0].subtitle, "api" + dot + c.label + dot + c.severity);
        EXPECT_EQ(s.items[0].chips.at(0).text, c.label);
        EXPECT_EQ(s.headline, c.highPlus ? "1 high+ alert" : "1 finding") << c.severity;
    }
}

TEST(Security, AlertItemsAreCappedButAllCounted) {
    SecurityData data;
    std::vector<SecurityAlert> high;
    for (int k = 0; k < 600; ++k) high.push_back(alert(Source::dependabot, "api", k, "high", secondsAgo(600 - k)));
    data.dependabot = high;
    // Low alerts never take the place of an item, however new they are.
    data.codeScanning = std::vector<SecurityAlert>{alert(Source::codeScanning, "api", 9999, "note", kNow)};
    const WatcherSnapshot s = build(data, activityOf({}));
    ASSERT_EQ(s.items.size(), SecurityWatcher::alertCap);
    EXPECT_EQ(s.items.front().id, "alert:dependabot:api:599");
    EXPECT_EQ(s.items.back().id, "alert:dependabot:api:100");
    EXPECT_EQ(s.headline, "600 high+ alerts");
    EXPECT_EQ(s.kpis[0].value, "600");
    EXPECT_EQ(s.kpis[0].severity, Severity::critical);
}

TEST(Security, DefaultBranchProtection) {
    const auto rulesets = [](RepoInfo r, std::set<std::string> types) {
        r.rulesetCount = 1;
        r.effectiveRulesetTypes = std::move(types);
        r.effectiveRulesetRequiresApprovingReviews = false;
        r.effectiveRulesetRequiresStatusChecks = false;
        r.effectiveRulesetHasOtherUpdateGate = false;
        return r;
    };
    BranchProtection notEnforced = fullRule();
    notEnforced.isAdminEnforced = false;
    BranchProtection forcePushes = fullRule();
    forcePushes.allowsForcePushes = true;
    BranchProtection lacking{"rel*", false, 0, false, true, true, false};
    RepoInfo stale = repo("api");
    stale.pushedAt = daysAgo(30);
    RepoInfo undated = repo("api");
    undated.pushedAt = std::nullopt;
    RepoInfo unknownRules = withRule(repo("api"), lacking);
    unknownRules.rulesetCount = 2;
    RepoInfo noBranch = repo("api");
    noBranch.hasDefaultBranch = false;
    RepoInfo checksGate = rulesets(repo("api"), {"required_linear_history"});
    checksGate.effectiveRulesetHasOtherUpdateGate = true;
    checksGate.effectiveRulesetRequiresApprovingReviews = true;

    const struct {
        const char* name;
        RepoInfo repo;
        std::optional<std::string> id;
        std::vector<std::string> chips;
        std::string subtitle;
        std::string address;
    } cases[] = {
        {"no rule, no rulesets", repo("api"), "unprotected:api", {"No protection"},
         "Anyone with write access can push, force push or delete it", "settings/branches"},
        {"rulesets that only forbid deletion", rulesets(repo("api"), {"deletion"}), "weak:api",
         {"No required review", "No required checks", "Force push allowed"}, "Rulesets on main", "settings/rules"},
        {"a rule lacking everything, not enforced for admins", withRule(repo("api"), lacking), "weak:api",
         {"No required review", "No required checks", "Force push allowed", "Deletion allowed", "Admins exempt"},
         "Rule rel*", "settings/branches"},
        {"a rule and rulesets", rulesets(withRule(repo("api"), lacking), {"pull_request"}), "weak:api",
         {"No required review", "No required checks", "Force push allowed", "Deletion allowed"},
         "Rule rel*" + dot + "Rulesets on main", "settings/rules"},
        {"rulesets with an update gate and reviews", checksGate, "weak:api", {"Force push allowed", "Deletion allowed"},
         "Rulesets on main", "settings/rules"},
        {"only admins exempt", withRule(repo("api"), notEnforced), std::nullopt, {}, "", ""},
        {"force pushes allowed by the rule, forbidden by rulesets",
         rulesets(withRule(repo("api"), forcePushes), {"update"}), std::nullopt, {}, "", ""},
        {"force pushes allowed by the rule alone", withRule(repo("api"), forcePushes), "weak:api",
         {"Force push allowed"}, "Rule main", "settings/branches"},
        {"rulesets not readable", unknownRules, std::nullopt, {}, "", ""},
        {"pushed thirty days ago exactly", stale, std::nullopt, {}, "", ""},
        {"never pushed", undated, std::nullopt, {}, "", ""},
        {"no default branch", noBranch, std::nullopt, {}, "", ""},
    };
    for (const auto& c : cases) {
        const WatcherSnapshot s = build(SecurityData{}, activityOf({c.repo}));
        if (!c.id) {
            EXPECT_TRUE(s.items.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(s.items.size(), 1u) << c.name;
        const WatchItem& item = s.items[0];
        EXPECT_EQ(item.id, *c.id) << c.name;
        std::vector<std::string> chips;
        for (const Chip& chip : item.chips) chips.push_back(chip.text);
        EXPECT_EQ(chips, c.chips) << c.name;
        EXPECT_EQ(item.subtitle, c.subtitle) << c.name;
        EXPECT_EQ(item.url, url("https://github.com/acme/api/" + c.address)) << c.name;
    }

    const WatcherSnapshot unknown = build(SecurityData{}, activityOf({unknownRules}));
    EXPECT_EQ(unknown.notes, (std::vector<std::string>{"Could not check default-branch rules for api"}));
    EXPECT_EQ(unknown.headline, "Some checks unavailable");

    const WatcherSnapshot one = build(SecurityData{}, activityOf({repo("api")}));
    EXPECT_EQ(one.headline, "1 unprotected");
    EXPECT_EQ(one.kpis[2].value, "1");
    EXPECT_EQ(one.kpis[2].severity, Severity::warning);

    RepoInfo noAddress = repo("api");
    noAddress.url = std::nullopt;
    EXPECT_FALSE(build(SecurityData{}, activityOf({noAddress})).items.at(0).url);
}

TEST(Security, MergesWithoutApproval) {
    const RepoInfo api = withRule(repo("api"), fullRule());
    PullRequest approvedPR = mergedInto("api", 1, "a", 1);
    approvedPR.reviews = {review("bob", hoursAgo(2))};
    PullRequest truncated = mergedInto("api", 2, "a", 1);
    truncated.omittedReviewCount = 2;
    PullRequest unknownRepo = mergedInto("gone", 3, "a", 1);
    const std::vector<PullRequest> notCounted{
        mergedInto("api", 4, "a", 8 * 24), mergedInto("api", 5, "a", 1, "feature"), approvedPR, truncated, unknownRepo,
        pr("api", 6, "a", hoursAgo(1)),
    };
    WatcherSnapshot s = build(SecurityData{}, activityOf({api}, notCounted));
    EXPECT_TRUE(s.items.empty());
    EXPECT_EQ(s.kpis[3].value, "0");

    s = build(SecurityData{}, activityOf({api}, {mergedInto("api", 7, "a", 1, "release/4")}));
    EXPECT_EQ(ids(s.items), std::vector<std::string>{"unapproved:api:2024-06-12"});

    // Six merges by five people in one repository, one in another.
    std::vector<PullRequest> six;
    const char* people[] = {"eve", "Bob", "dan", "amy", "cat", "eve"};
    for (int k = 0; k < 6; ++k) six.push_back(mergedInto("api", 10 + k, people[k], 10 - k));
    six.insert(six.begin() + 2, mergedInto("web", 30, "zed", 0.5));
    s = build(SecurityData{}, activityOf({api, withRule(repo("web"), fullRule())}, six));
    ASSERT_EQ(ids(s.items), (std::vector<std::string>{"unapproved:web:2024-06-12", "unapproved:api:2024-06-12"}));
    EXPECT_EQ(s.items[0].title, "web: 1 PR merged without approval");
    const WatchItem& item = s.items[1];
    EXPECT_EQ(item.title, "api: 6 PRs merged without approval");
    EXPECT_EQ(item.subtitle, "Last 7 days" + dot + "Bob, amy, cat, dan");
    EXPECT_EQ(item.details,
              (std::vector<std::string>{"#10 Change 10", "#11 Change 11", "#12 Change 12", "#13 Change 13"}));
    EXPECT_EQ(item.since, hoursAgo(5));
    EXPECT_EQ(s.kpis[3].value, "7");
    EXPECT_EQ(s.headline, "2 findings");

    // Larger groups are built first; the id follows the UTC day of the refresh.
    const WatcherSnapshot tomorrow = build(SecurityData{}, activityOf({api}, {mergedInto("api", 7, "a", 1)}), {}, {},
                                           kNow + std::chrono::hours(14));
    EXPECT_EQ(ids(tomorrow.items), std::vector<std::string>{"unapproved:api:2024-06-13"});
}

TEST(Security, NewPeople) {
    const People members{{"exactly-a-week", daysAgo(7)}, {"minute", secondsAgo(60)}, {"day", daysAgo(1)}};
    const People collaborators{{"old", daysAgo(10)}, {"new", hoursAgo(2)}};
    const WatcherSnapshot s = build(SecurityData{}, activityOf({}), members, collaborators);
    EXPECT_EQ(ids(s.items), (std::vector<std::string>{"collab:new", "member:minute", "member:day"}));
    EXPECT_EQ(s.items[1].since, secondsAgo(60));
    EXPECT_EQ(s.items[1].actor, "minute");
    EXPECT_EQ(s.headline, "3 findings");

    // Organization names and logins stay inside their part of the address.
    OrgActivity odd = activityOf({});
    odd.org = "acme corp";
    const WatcherSnapshot encoded = build(SecurityData{}, odd, {{"a#b", hoursAgo(1)}}, {{"c?d", hoursAgo(1)}});
    EXPECT_EQ(encoded.items.at(0).url, url("https://github.com/orgs/acme%20corp/outside-collaborators"));
    EXPECT_EQ(encoded.items.at(1).url, url("https://github.com/a%23b"));
}

TEST(Security, ItemOrderAcrossFindings) {
    SecurityData data;
    data.secretScanning = std::vector<SecurityAlert>{alert(Source::secretScanning, "api", 1, "", daysAgo(3))};
    const WatcherSnapshot s = build(data, activityOf({repo("web")}), {{"joiner", hoursAgo(1)}},
                                    {{"outsider", hoursAgo(4)}});
    EXPECT_EQ(ids(s.items), (std::vector<std::string>{"alert:secretScanning:api:1", "collab:outsider",
                                                      "unprotected:web", "member:joiner"}));
}

}  // namespace security_watcher_tests
}  // namespace ovellin
