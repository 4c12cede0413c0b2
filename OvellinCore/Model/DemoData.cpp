/*
 * Builds a fixed set of made-up repositories and one snapshot for each of ten watcher kinds. Times
 * are counted back from the `now` the caller passes, so the data keeps the same age whenever it is
 * built. Each card method of `DemoBuilder` fills a list of items through small helpers and hands
 * it, with a headline and KPIs, to `snapshot`; `snapshots` then collects the results by kind.
 * Headlines, KPIs and item texts are separate literals that nothing computes from one another, so
 * a change to one often needs a matching change elsewhere, sometimes on another card.
 */
#include "OvellinCore/Model/DemoData.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "OvellinCore/Model/CIFailure.h"
#include "OvellinCore/Model/Durations.h"
#include "OvellinCore/Model/Format.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Number.h"
#include "Platform/Foundation/URL.h"

namespace ovellin::DemoData {

namespace {

// Has no slash at its end; the link helpers add one before each path part.
constexpr std::string_view webRoot = "https://github.com";
constexpr double minute = Durations::minute;
constexpr double hour = Durations::hour;
constexpr double day = Durations::day;

// Handed to translators with the bare words "High" and "Medium", which could mean many things
// without it.
constexpr std::string_view bandComment = "DORA performance band, second best of four: Elite, High, Medium, Low";
constexpr std::string_view mediumBandComment = "DORA performance band, third of four: Elite, High, Medium, Low";

std::string L(std::string_view key, std::string_view comment = {}) { return L10n::text(key, comment); }

// Always passes an empty translator comment. A format that needs one has to call `L10n::format`
// directly, as `activeRepos` does for its multiple.
std::string F(std::string_view key, std::initializer_list<L10n::Argument> arguments) {
    return L10n::format(key, {}, arguments);
}

// A counted text: `one` for a count of exactly one, else `other`.
std::string P(long long count, std::string_view one, std::string_view other,
              std::initializer_list<L10n::Argument> arguments) {
    // The count only picks the form and is not inserted by itself, so callers pass it a second
    // time among the arguments.
    return L10n::plural(count, one, other, {}, arguments);
}

// An integer inserted for %lld.
L10n::Argument n(long long value) { return value; }
// A text inserted for %@.
L10n::Argument s(std::string value) { return value; }

// The first "lld" belongs to the placeholder and the last "d" is text: 3 gives "3d" before
// translation.
std::string daysText(long long days) { return F("%lldd", {n(days)}); }
std::string duration(double seconds) { return Format::duration(seconds); }
// Takes a fraction, not a number of percent: 0.07 stands for seven percent.
std::string percent(double fraction) { return Format::percent(fraction); }

// Joins parts that are localized one by one. It is turned into a std::string at each use because a
// std::string and a string_view can't be joined with + in C++20.
constexpr std::string_view dot = " \u00B7 ";

// The counts 64, 18, 21 and 5 read "64 commits · 18 merged · 21 opened · 5 people" before
// translation. Only commits and people have a separate singular form.
std::string repoActivityLine(long long commits, long long merged, long long opened, long long people) {
    return P(commits, "%lld commit", "%lld commits", {n(commits)}) + std::string(dot) + F("%lld merged", {n(merged)}) +
           std::string(dot) + F("%lld opened", {n(opened)}) + std::string(dot) +
           P(people, "%lld person", "%lld people", {n(people)});
}

// Takes its four counts in another order than `repoActivityLine`: 9, 11, 14 and 42 read "9 merged
// · 11 opened · 14 reviews · 42 pushes". All are plain integers, so the compiler can't catch a
// swap.
std::string personActivityLine(long long merged, long long opened, long long reviews, long long pushes) {
    return F("%lld merged", {n(merged)}) + std::string(dot) + F("%lld opened", {n(opened)}) + std::string(dot) +
           P(reviews, "%lld review", "%lld reviews", {n(reviews)}) + std::string(dot) +
           P(pushes, "%lld push", "%lld pushes", {n(pushes)});
}

// The lead time arrives as finished text, which lets a caller choose between hours from `duration`
// and whole days from `daysText`. The weekly rate is written with one decimal.
std::string deliveryLine(const std::string& lead, double perWeek, double failRate) {
    return F("%@/wk", {s(Number::fixed(perWeek, 1))}) + std::string(dot) + F("lead %@", {s(lead)}) +
           std::string(dot) + F("%@ failed", {s(percent(failRate))});
}

std::optional<URL> link(std::string text) { return URL::parse(text); }

// For "billing" and 412 the path ends in "/billing/pull/412", below the sample organization. The
// number should be the one shown in the item's text, as nothing ties the two together.
std::optional<URL> pullURL(std::string_view repo, long long number) {
    return link(std::string(webRoot) + "/" + std::string(org) + "/" + std::string(repo) + "/pull/" +
                Number::integer(number));
}

std::optional<URL> repoURL(std::string_view repo) {
    // Appended in place: g++ 12 takes the chain of temporaries for an
    // out-of-bounds copy (-Warray-bounds) once the sources share a unit.
    std::string text(webRoot);
    text.append("/").append(org).append("/").append(repo);
    return link(std::move(text));
}

// The symbol may be left out, as the line-count chips in `activeDevs` do. The chip's severity is
// chosen apart from that of its item, and the two often differ.
Chip chip(std::string text, Severity severity, std::optional<std::string> symbol = std::nullopt) {
    Chip c;
    c.text = std::move(text);
    c.severity = severity;
    c.symbol = std::move(symbol);
    return c;
}

// Severity stands before the delta here so that the delta can be omitted. Value and delta are
// ready-made texts and are not computed.
KPI kpi(std::string label, std::string value, Severity severity, std::optional<std::string> delta = std::nullopt) {
    KPI k;
    k.label = std::move(label);
    k.value = std::move(value);
    k.delta = std::move(delta);
    k.severity = severity;
    return k;
}

// Sets just the four fields that items share; link, actor, repository, age, chips and metric are
// added by the caller or keep their defaults. The ids are fixed and differ across all cards, so an
// item has the same id on each build.
WatchItem item(std::string id, Severity severity, std::string title, std::string subtitle) {
    WatchItem i;
    i.id = std::move(id);
    i.severity = severity;
    i.title = std::move(title);
    i.subtitle = std::move(subtitle);
    return i;
}

// Takes the lists by value and moves them in, so a card method gives up its `items` in the call
// and must not use them afterwards. The creation time is the same `now` that item ages are counted
// from.
WatcherSnapshot snapshot(WatcherKind kind, Date now, std::string headline, std::vector<KPI> kpis,
                         std::vector<WatchItem> items) {
    WatcherSnapshot snap;
    snap.kind = kind;
    snap.org = std::string(org);
    snap.generatedAt = now;
    snap.headline = std::move(headline);
    snap.items = std::move(items);
    snap.kpis = std::move(kpis);
    return snap;
}

using Sev = Severity;

// Holds one moment for a whole set of cards, so ages on different cards fit together. The methods
// are const and don't depend on each other, so they can run in any order.
struct DemoBuilder {
    Date now;

    // Expects a positive number of seconds; a negative one would give a time after `now`.
    Date ago(double seconds) const { return addingSeconds(now, -seconds); }

    WatcherSnapshot myActions() const {
        // Taken from the classifier's own labels and used in both the detail line and the chip, so
        // the two agree in every language.
        const std::string testsFailed = CIFailureReasons::label(CIFailureReason::tests);
        std::vector<WatchItem> items;
        {
            // Pull request titles and branch names are plain literals and are not translated,
            // unlike the chip labels beside them.
            auto i = item("demo-a1", Sev::critical, "Stripe webhooks: retry with backoff",
                          "billing#412 \u00B7 feature/webhook-retries");
            i.details = {"test: " + testsFailed + " \u00B7 3 failed, 212 passed"};
            i.url = pullURL("billing", 412);
            i.repo = "billing";
            i.since = ago(72 * minute);
            i.chips = {chip(testsFailed, Sev::critical, "testtube.2")};
            items.push_back(std::move(i));
        }
        {
            // The line counts go in as texts because their placeholders are %@; an integer from
            // `n` belongs to %lld. The minus is the real minus sign, not a hyphen.
            auto i = item("demo-a2", Sev::warning, "Move sessions to Redis cluster",
                          F("%@ by %@ \u00B7 +%@ \u2212%@", {s("api#981"), s("member-1"), s("412"), s("120")}));
            i.url = pullURL("api", 981);
            i.actor = "member-1";
            i.repo = "api";
            i.since = ago(27 * hour);
            i.chips = {chip(L("Review requested"), Sev::notice, "eye")};
            items.push_back(std::move(i));
        }
        {
            auto i = item("demo-a3", Sev::warning, "Upgrade to React 19", "web#2210 \u00B7 deps/react-19");
            i.url = pullURL("web", 2210);
            i.repo = "web";
            i.since = ago(5 * hour);
            i.chips = {chip(L("Merge conflict"), Sev::warning, "arrow.triangle.merge")};
            items.push_back(std::move(i));
        }
        {
            auto i = item("demo-a4", Sev::notice, "Dark mode for onboarding screens",
                          "mobile-app#377 \u00B7 feature/onboarding-dark");
            i.url = pullURL("mobile-app", 377);
            i.repo = "mobile-app";
            i.since = ago(3 * hour);
            i.chips = {chip(L("Ready to merge"), Sev::good, "checkmark.seal")};
            items.push_back(std::move(i));
        }
        // The four KPIs of 1 match the four items one to one and add up to the 4 in the headline.
        return snapshot(WatcherKind::myActions, now, F("%lld need you", {n(4)}),
                        {kpi(L("Reviews"), "1", Sev::notice), kpi(L("CI failing"), "1", Sev::critical),
                         kpi(L("Conflicts"), "1", Sev::warning), kpi(L("Ready"), "1", Sev::good)},
                        std::move(items));
    }

    WatcherSnapshot myWaiting() const {
        std::vector<WatchItem> items;
        // Shared by the four subtitles: "api#975" and "3d" give "api#975 · waiting 3d". The wait
        // comes as text because some items use hours and others whole days.
        const auto waiting = [](std::string ref, std::string wait) {
            return F("%@ \u00B7 waiting %@", {s(std::move(ref)), s(std::move(wait))});
        };
        {
            // The written wait and `since` are set separately: 74 hours are 3 days and 2 hours,
            // shown as "3d".
            auto i = item("demo-w1", Sev::warning, "Audit log export to S3", waiting("api#975", daysText(3)));
            i.url = pullURL("api", 975);
            i.repo = "api";
            i.since = ago(74 * hour);
            i.chips = {chip(F("First review from %@", {s("member-3, @platform")}), Sev::notice, "eye")};
            items.push_back(std::move(i));
        }
        {
            auto i = item("demo-w2", Sev::notice, "Cache invoice PDFs", waiting("billing#409", duration(840)));
            i.url = pullURL("billing", 409);
            i.repo = "billing";
            i.since = ago(15 * minute);
            i.chips = {chip(F("CI: %@", {s("build, e2e")}), Sev::notice, "gearshape.arrow.triangle.2.circlepath")};
            items.push_back(std::move(i));
        }
        {
            // 32400 seconds are nine hours, the same as the age set below.
            auto i = item("demo-w3", Sev::notice, "Retry flaky upload in mobile client",
                          waiting("mobile-app#371", duration(32400)));
            i.url = pullURL("mobile-app", 371);
            i.repo = "mobile-app";
            i.since = ago(9 * hour);
            i.chips = {chip(F("Re-review from %@", {s("member-4")}), Sev::notice, "arrow.clockwise")};
            items.push_back(std::move(i));
        }
        {
            // The draft is the oldest item, 150 hours or a little over six days, but it counts
            // neither in the headline nor in the longest wait.
            auto i = item("demo-w4", Sev::info, "Spike: GraphQL federation", waiting("api#940", daysText(6)));
            i.url = pullURL("api", 940);
            i.repo = "api";
            i.since = ago(150 * hour);
            i.chips = {chip(L("Draft"), Sev::info, "pencil.and.outline")};
            items.push_back(std::move(i));
        }
        // Two in review and one in CI make the 3 of the headline; the draft has a KPI of its own.
        // The longest wait of three days belongs to the first item.
        return snapshot(WatcherKind::myWaiting, now, F("%lld waiting", {n(3)}),
                        {kpi(L("In review"), "2", Sev::info), kpi(L("CI running"), "1", Sev::info),
                         kpi(L("Drafts"), "1", Sev::info), kpi(L("Longest wait"), daysText(3), Sev::warning)},
                        std::move(items));
    }

    WatcherSnapshot globalAttention() const {
        std::vector<WatchItem> items;
        {
            // 10800 seconds are the three hours of `since`, so text and age agree. The chip
            // borrows the classifier's label for a full disk.
            auto i = item("demo-g1", Sev::critical, F("%@: CI red on %@", {s("api"), s("main")}),
                          F("%lld failed runs since %@ ago \u00B7 %@", {n(4), s(duration(10800)), s("CI")}));
            i.url = repoURL("api");
            i.repo = "api";
            i.since = ago(3 * hour);
            i.chips = {chip(CIFailureReasons::label(CIFailureReason::outOfDisk), Sev::critical,
                            "externaldrive.fill.badge.xmark")};
            items.push_back(std::move(i));
        }
        {
            auto i = item("demo-g2", Sev::critical, F("Force push to %@ in %@", {s("main"), s("infra")}),
                          F("by %@ \u00B7 %@ \u2192 %@", {s("member-5"), s("8e1f2a1"), s("51c0d9e")}));
            i.url = repoURL("infra");
            i.actor = "member-5";
            i.repo = "infra";
            i.since = ago(90 * minute);
            i.chips = {chip(L("History rewritten"), Sev::critical, "exclamationmark.arrow.triangle.2.circlepath")};
            items.push_back(std::move(i));
        }
        {
            // This hotfix, billing#415, returns in `whoIsWorking` and is behind the first item of
            // `delivery`. Its title, people and six-hour age have to stay the same in each place.
            auto i = item("demo-g3", Sev::warning, F("Hotfix to %@: %@", {s("main"), s("fix tax rounding on invoices")}),
                          F("%@ by %@, merged by %@", {s("billing#415"), s("member-6"), s("member-2")}));
            i.url = pullURL("billing", 415);
            i.actor = "member-6";
            i.repo = "billing";
            i.since = ago(6 * hour);
            i.chips = {chip(L("Hotfix"), Sev::warning, "bandage")};
            items.push_back(std::move(i));
        }
        {
            // One item stands for two pushes, and the KPI below counts the pushes, not the items.
            auto i = item("demo-g4", Sev::warning,
                          F("%lld direct pushes to %@ in %@", {n(2), s("main"), s("design-system")}),
                          F("by %@, without a pull request", {s("member-3")}));
            i.url = repoURL("design-system");
            i.actor = "member-3";
            i.repo = "design-system";
            i.since = ago(20 * hour);
            i.chips = {chip(L("No PR"), Sev::warning, "arrow.up.to.line")};
            items.push_back(std::move(i));
        }
        {
            auto i = item("demo-g5", Sev::notice, F("Merged with failing checks: %@", {s("bump eslint")}),
                          F("%@ into %@ by %@", {s("web#2204"), s("main"), s("member-4")}));
            i.url = pullURL("web", 2204);
            i.actor = "member-4";
            i.repo = "web";
            i.since = ago(30 * hour);
            i.chips = {chip(L("Checks red"), Sev::warning, "xmark.octagon")};
            items.push_back(std::move(i));
        }
        // The headline counts the two items of critical severity, the red branch and the force
        // push.
        return snapshot(WatcherKind::globalAttention, now, F("%lld critical", {n(2)}),
                        {kpi(L("Red repos"), "1", Sev::critical), kpi(L("Force pushes"), "1", Sev::critical),
                         kpi(L("Direct pushes"), "2", Sev::warning), kpi(L("Hotfixes 7d"), "1", Sev::notice)},
                        std::move(items));
    }

    WatcherSnapshot whoIsWorking() const {
        // Used twice: as a detail for member-2, who merged the fix, and as the whole subtitle for
        // member-6, who wrote it, matching the hotfix in `globalAttention`.
        const std::string shipped = F("Shipped %@: %@", {s("billing#415"), s("fix tax rounding on invoices")});
        const auto person = [&](std::string id, std::string login, std::string subtitle, double age) {
            auto i = item(std::move(id), Sev::info, login, std::move(subtitle));
            // The login was copied into the title on the line before, so it can be moved only now;
            // moving it earlier would leave the actor empty.
            i.actor = std::move(login);
            i.since = ago(age);
            return i;
        };
        // Shows the usual pattern for counts: the same number picks the form and fills the
        // placeholder, so 1 gives "1 branch" and 2 gives "2 branches".
        const auto branches = [](long long count) { return P(count, "%lld branch", "%lld branches", {n(count)}); };
        const auto ticket = [](std::string text) { return chip(std::move(text), Sev::info, "ticket"); };
        const auto shippedChip = [] { return chip(F("%lld shipped", {n(1)}), Sev::good, "checkmark.circle"); };
        const auto openPRs = [] {
            return chip(P(1, "%lld open PR", "%lld open PRs", {n(1)}), Sev::info, "arrow.triangle.pull");
        };

        std::vector<WatchItem> items;
        {
            auto i = person("demo-p1", "member-2",
                            "billing \u00B7 feature/usage-metering \u00B7 #418 \u00B7 " + duration(1500), 24 * minute);
            i.details = {"Usage-based billing for API plans", shipped};
            i.url = pullURL("billing", 418);
            i.repo = "billing";
            i.chips = {ticket("BILL-212"), shippedChip()};
            i.metric = branches(2);
            items.push_back(std::move(i));
        }
        {
            // The subtitle's 3600 seconds and the age of one hour say the same thing twice; change
            // them together.
            auto i = person("demo-p2", "member-1",
                            "api \u00B7 feature/redis-sessions \u00B7 #981 \u00B7 " + duration(3600), 1 * hour);
            // The second detail names another branch, chore/pg16, which together with the one in
            // the subtitle makes up the two branches of the metric.
            i.details = {"Move sessions to Redis cluster", "api \u00B7 chore/pg16 \u00B7 " + daysText(2)};
            i.url = pullURL("api", 981);
            i.repo = "api";
            i.chips = {ticket("PLAT-88"), openPRs()};
            i.metric = branches(2);
            items.push_back(std::move(i));
        }
        {
            // Has no details, so the list keeps its default. The link goes to the repository,
            // since this branch has no pull request number in its subtitle.
            auto i = person("demo-p3", "member-3", "design-system \u00B7 feature/tokens-v2 \u00B7 " + duration(7200),
                            2 * hour);
            i.url = repoURL("design-system");
            i.repo = "design-system";
            i.chips = {ticket("DS-41")};
            i.metric = branches(1);
            items.push_back(std::move(i));
        }
        {
            auto i = person("demo-p4", "member-4",
                            "mobile-app \u00B7 fix/upload-retry \u00B7 #371 \u00B7 " + duration(10800), 3 * hour);
            i.details = {"Retry flaky upload in mobile client"};
            i.url = pullURL("mobile-app", 371);
            i.repo = "mobile-app";
            i.chips = {openPRs()};
            i.metric = branches(2);
            items.push_back(std::move(i));
        }
        {
            auto i = person("demo-p5", "member-5", "infra \u00B7 feature/eks-1-31 \u00B7 " + duration(18000), 5 * hour);
            i.url = repoURL("infra");
            i.repo = "infra";
            i.chips = {ticket("OPS-19")};
            i.metric = branches(1);
            items.push_back(std::move(i));
        }
        {
            // Someone with finished work but no current branch: repository and metric stay unset,
            // and the link leads to the merged pull request.
            auto i = person("demo-p6", "member-6", shipped, 6 * hour);
            i.url = pullURL("billing", 415);
            i.chips = {shippedChip()};
            items.push_back(std::move(i));
        }
        // Each count needs its own singular or plural, so both are resolved first and then joined
        // in one format. The 6 and 9 appear again as KPI values below.
        const std::string headline = F("%@ \u00B7 %@", {s(P(6, "%lld person", "%lld people", {n(6)})),
                                                        s(P(9, "%lld branch", "%lld branches", {n(9)}))});
        return snapshot(WatcherKind::whoIsWorking, now, headline,
                        {kpi(L("People"), "6", Sev::info), kpi(L("Branches"), "9", Sev::info),
                         kpi(L("Open PRs"), "14", Sev::info), kpi(L("Shipped 48h"), "7", Sev::good)},
                        std::move(items));
    }

    WatcherSnapshot activeRepos() const {
        // The four counts are commits, merged, opened and people, in the order `repoActivityLine`
        // takes them. The name serves as title, link and repository, so it is copied each time and
        // never moved.
        const auto repo = [&](std::string id, std::string name, std::array<long long, 4> counts, double age,
                              std::vector<Chip> chips, std::string metric, std::vector<double> sparkline) {
            auto i = item(std::move(id), Sev::info, name,
                          repoActivityLine(counts[0], counts[1], counts[2], counts[3]));
            i.url = repoURL(name);
            i.repo = name;
            i.since = ago(age);
            i.chips = std::move(chips);
            i.metric = std::move(metric);
            i.sparkline = std::move(sparkline);
            return i;
        };
        const auto commits = [](std::string change) { return F("%@ commits", {s(std::move(change))}); };
        // Calls the library directly because `F` can't carry the translator's note. The result is
        // "×2", which `commits` then turns into "×2 commits".
        const std::string twice =
            L10n::format("\u00D7%lld", "Change versus the previous period as a multiple, e.g. \u00D73 = three times as many",
                         {n(2)});
        std::vector<WatchItem> items;
        // The items are listed by falling commit count: 64, 41, 33, 22 and 15. Each sparkline has
        // 14 values, and a new row should keep to that length to be comparable.
        items.push_back(repo("demo-r1", "api", {64, 18, 21, 5}, 1 * hour,
                             {chip(commits("+24%"), Sev::good, "arrow.up.right")}, "182",
                             {4, 6, 3, 8, 7, 2, 1, 9, 11, 8, 10, 12, 6, 9}));
        // A fall is marked with a neutral severity rather than a warning; the rises on this card
        // are marked good.
        items.push_back(repo("demo-r2", "web", {41, 12, 15, 4}, 2 * hour,
                             {chip(commits("\u22128%"), Sev::info, "arrow.down.right")}, "117",
                             {7, 5, 6, 4, 6, 1, 0, 5, 6, 4, 7, 5, 3, 4}));
        items.push_back(repo("demo-r3", "billing", {33, 9, 11, 3}, 24 * minute,
                             {chip(commits(twice), Sev::good, "arrow.up.right")}, "88",
                             {1, 2, 1, 3, 2, 0, 0, 3, 5, 4, 6, 7, 5, 8}));
        // The empty braces are an empty chip list: no change is shown for this repository or the
        // next.
        items.push_back(repo("demo-r4", "mobile-app", {22, 6, 7, 2}, 3 * hour, {}, "57",
                             {3, 2, 4, 2, 3, 0, 0, 2, 3, 2, 4, 1, 2, 3}));
        items.push_back(repo("demo-r5", "infra", {15, 5, 5, 2}, 90 * minute, {}, "41",
                             {1, 0, 2, 1, 1, 0, 0, 1, 2, 3, 1, 2, 2, 1}));
        // The headline repeats the name of the first item, so it has to follow if the order
        // changes.
        return snapshot(WatcherKind::activeRepos, now, F("%@ leads", {s("api")}),
                        {kpi(L("Active repos"), "6", Sev::info), kpi(L("Commits 7d"), "182", Sev::info, "+12%"),
                         kpi(L("PRs merged 7d"), "54", Sev::info, "+9%"), kpi(L("Contributors"), "8", Sev::info)},
                        std::move(items));
    }

    WatcherSnapshot activeDevs() const {
        // The counts are merged, opened, reviews and pushes here, not the order used in
        // `activeRepos`. The changed lines arrive as finished text and become a chip without a
        // symbol.
        const auto person = [&](std::string id, std::string login, std::array<long long, 4> counts,
                                std::string lines, std::string metric, std::vector<double> sparkline) {
            auto i = item(std::move(id), Sev::info, login,
                          personActivityLine(counts[0], counts[1], counts[2], counts[3]));
            // Points to the site's front page for each person, not to a page of the login shown.
            i.url = link(std::string(webRoot));
            i.actor = std::move(login);
            i.chips = {chip(std::move(lines), Sev::info)};
            i.metric = std::move(metric);
            i.sparkline = std::move(sparkline);
            return i;
        };
        std::vector<WatchItem> items;
        // People are listed by falling metric, from 121 down to 46, with 14 sparkline values each
        // as on the repositories card.
        items.push_back(person("demo-d1", "member-1", {9, 11, 14, 42}, "+3.1k \u22121.2k", "121",
                               {3, 5, 4, 6, 5, 0, 1, 6, 7, 5, 8, 9, 4, 6}));
        items.push_back(person("demo-d2", "member-2", {8, 9, 11, 37}, "+2.4k \u2212640", "104",
                               {2, 4, 3, 5, 6, 0, 0, 5, 6, 7, 6, 8, 7, 9}));
        items.push_back(person("demo-d3", "member-3", {6, 7, 9, 28}, "+1.8k \u2212900", "80",
                               {4, 3, 5, 2, 4, 1, 0, 3, 4, 5, 3, 4, 6, 3}));
        items.push_back(person("demo-d4", "member-4", {5, 6, 12, 19}, "+1.1k \u2212300", "73",
                               {2, 2, 3, 4, 2, 0, 0, 3, 2, 4, 3, 2, 3, 4}));
        items.push_back(person("demo-d5", "member-5", {4, 4, 3, 16}, "+700 \u2212410", "46",
                               {1, 1, 2, 1, 2, 0, 0, 2, 3, 2, 1, 2, 3, 2}));
        // Kept in a variable because `snapshot` has no parameter for notes. The 54 merged pull
        // requests also appear on the repositories card and should stay equal there.
        auto snap = snapshot(WatcherKind::activeDevs, now, F("%lld active this week", {n(8)}),
                             {kpi(L("Active people"), "8", Sev::info), kpi(L("PRs merged 7d"), "54", Sev::info),
                              kpi(L("Reviews 7d"), "61", Sev::info), kpi(L("Reviewers"), "7", Sev::info)},
                             std::move(items));
        // This is the one card that carries the note saying the data is made up.
        snap.notes = {L("Sample data: Ovellin in demo mode", "Note under a card while the app shows made-up sample data")};
        return snap;
    }

    WatcherSnapshot flowHealth() const {
        // Shared by the two idle pull requests below so that their chips stay alike.
        const auto stale = [] { return chip(L("Stale"), Sev::warning, "zzz"); };
        std::vector<WatchItem> items;
        {
            // 290 hours are 12 days and 2 hours, which the subtitle gives as "12d".
            auto i = item("demo-f1", Sev::warning, "Replace moment.js with date-fns",
                          F("%@ by %@ \u00B7 idle %@", {s("web#2150"), s("member-4"), s(daysText(12))}));
            i.url = pullURL("web", 2150);
            i.actor = "member-4";
            i.repo = "web";
            i.since = ago(290 * hour);
            i.chips = {stale()};
            items.push_back(std::move(i));
        }
        {
            // Text and integer arguments are mixed here and must follow the order of the
            // placeholders: %@ takes the login, %lld takes the 7. The item is about a person, so
            // it has no repository or link.
            auto i = item("demo-f2", Sev::warning, F("%@ has %lld reviews waiting", {s("member-3"), n(7)}),
                          F("Largest review queue in %@", {s(std::string(org))}));
            i.actor = "member-3";
            i.chips = {chip(L("Bottleneck"), Sev::warning, "person.badge.clock")};
            items.push_back(std::move(i));
        }
        {
            auto i = item("demo-f3", Sev::notice, "Multi-region failover runbook",
                          F("%@ by %@ \u00B7 idle %@", {s("infra#88"), s("member-5"), s(daysText(5))}));
            i.url = pullURL("infra", 88);
            i.actor = "member-5";
            i.repo = "infra";
            i.since = ago(120 * hour);
            i.chips = {stale()};
            items.push_back(std::move(i));
        }
        {
            // The subtitle gives the size in files and the chip gives it in lines, instead of a
            // waiting time; the age of 50 hours is only in `since`.
            auto i = item("demo-f4", Sev::notice, "Rewrite checkout flow",
                          F("%@ by %@ \u00B7 %lld files", {s("web#2188"), s("member-6"), n(41)}));
            i.url = pullURL("web", 2188);
            i.actor = "member-6";
            i.repo = "web";
            i.since = ago(50 * hour);
            i.chips = {chip("+2.3k \u22121.8k", Sev::notice, "arrow.up.left.and.arrow.down.right")};
            items.push_back(std::move(i));
        }
        {
            // The two days in the text are the 48 hours of `since`.
            auto i = item("demo-f5", Sev::notice, "Push notification opt-in",
                          F("%@ by %@ \u00B7 no review for %@", {s("mobile-app#366"), s("member-4"), s(daysText(2))}));
            i.url = pullURL("mobile-app", 366);
            i.actor = "member-4";
            i.repo = "mobile-app";
            i.since = ago(48 * hour);
            i.chips = {chip(F("Waiting on %@", {s("member-3")}), Sev::notice, "eye.slash")};
            items.push_back(std::move(i));
        }
        {
            // The 30-day limit is an argument, so the sentence can be translated without fixing
            // the number in it.
            auto i = item("demo-f6", Sev::info, F("%lld abandoned branches in %@", {n(6), s("api")}),
                          F("No commits for %lld+ days and no PR", {n(30)}));
            i.repo = "api";
            i.chips = {chip(L("Cleanup"), Sev::info, "trash")};
            items.push_back(std::move(i));
        }
        return snapshot(WatcherKind::flowHealth, now, F("%lld stale PRs", {n(3)}),
                        {kpi(L("Open PRs"), "23", Sev::info), kpi(L("First review"), duration(21600), Sev::info),
                         kpi(L("Cycle time"), daysText(1), Sev::info), kpi(L("Reviewed"), percent(0.87), Sev::info)},
                        std::move(items));
    }

    WatcherSnapshot delivery() const {
        // Looked up once with its translator's note, then used in two chips and the headline,
        // which therefore show the same word.
        const std::string high = L("High", bandComment);
        // Lead time, weekly rate and failure rate form the subtitle, while the metric is passed as
        // separate text. Rate and failure rate are neighbouring doubles, so their order needs
        // care: 4.2 a week comes before 0.06.
        const auto repo = [&](std::string id, std::string name, std::string lead, double perWeek, double failRate,
                              double age, std::vector<Chip> chips, std::string metric,
                              std::vector<double> sparkline) {
            auto i = item(std::move(id), Sev::info, name, deliveryLine(lead, perWeek, failRate));
            i.url = repoURL(name);
            i.repo = name;
            i.since = ago(age);
            i.chips = std::move(chips);
            i.metric = std::move(metric);
            i.sparkline = std::move(sparkline);
            return i;
        };
        std::vector<WatchItem> items;
        {
            // Built with `item` directly, because its subtitle names the follow-up fix instead of
            // the three delivery figures. The 7200 seconds to restore are repeated in the KPI
            // below.
            auto i = item("demo-v1", Sev::warning, F("%@: deploy needed a fix", {s("billing")}),
                          F("Followed by \u201C%@\u201D", {s("fix tax rounding on invoices")}));
            i.url = repoURL("billing");
            i.repo = "billing";
            i.since = ago(8 * hour);
            i.chips = {chip(F("Restored in %@", {s(duration(7200))}), Sev::notice, "bandage")};
            items.push_back(std::move(i));
        }
        // The metric fits the weekly rate over 30 days, which is also the number of sparkline
        // values: 4.2 × 30 / 7 is 18. The next two rows follow the same sum, with 3.0 giving 12.9,
        // written as 13, and 2.1 giving 9.
        items.push_back(repo("demo-v2", "api", duration(32400), 4.2, 0.06, 4 * hour,
                             {chip(L("Deployments"), Sev::info, "shippingbox"), chip(high, Sev::info)}, "18",
                             {1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 2, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1}));
        items.push_back(repo("demo-v3", "web", duration(50400), 3.0, 0.0, 10 * hour,
                             {chip(F("Merges to %@", {s("main")}), Sev::info, "shippingbox"), chip(high, Sev::info)},
                             "13",
                             {0, 1, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1}));
        // The slowest and least reliable of the three, with a day of lead time and a failure rate
        // of 0.11, so its band is Medium and its chip is raised to notice.
        items.push_back(repo("demo-v4", "billing", daysText(1), 2.1, 0.11, 6 * hour,
                             {chip(L("Releases"), Sev::info, "shippingbox"),
                              chip(L("Medium", mediumBandComment), Sev::notice)},
                             "9",
                             {0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1}));
        // The totals obey the same sum as the rows: 10.7 deploys a week over 30 days make 45.9,
        // written as 46.
        return snapshot(WatcherKind::delivery, now, F("%lld deploys \u00B7 %@", {n(46), s(high)}),
                        {kpi(L("Deploys/wk"), "10.7", Sev::good, "+15%"),
                         kpi(L("Lead time"), duration(39600), Sev::good),
                         kpi(L("Change fail"), percent(0.07), Sev::info), kpi(L("Restore"), duration(7200), Sev::info)},
                        std::move(items));
    }

    WatcherSnapshot security() const {
        std::vector<WatchItem> items;
        {
            // The word for a secret is looked up for both subtitle and chip, so they match after
            // translation; the level "high" is a plain literal.
            auto i = item("demo-s1", Sev::critical, "Exposed AWS access key",
                          "infra \u00B7 " + L("Secret") + " \u00B7 high");
            i.url = repoURL("infra");
            i.repo = "infra";
            i.since = ago(2 * hour);
            i.chips = {chip(L("Secret"), Sev::critical, "key.fill")};
            items.push_back(std::move(i));
        }
        {
            auto i = item("demo-s2", Sev::critical, "jsonwebtoken: signature bypass",
                          "api \u00B7 Dependabot \u00B7 critical");
            i.url = repoURL("api");
            i.repo = "api";
            i.since = ago(30 * hour);
            i.chips = {chip("Dependabot", Sev::critical, "ladybug.fill")};
            items.push_back(std::move(i));
        }
        {
            // Describes a lasting state and not an event, so it has no `since`.
            auto i = item("demo-s3", Sev::warning, F("%@: %@ is unprotected", {s("design-system"), s("main")}),
                          L("Anyone with write access can push, force push or delete it"));
            i.url = repoURL("design-system");
            i.repo = "design-system";
            i.chips = {chip(L("No protection"), Sev::warning, "lock.open")};
            items.push_back(std::move(i));
        }
        {
            // Access covers the organization and not one repository, so only the actor is set and
            // there is no link.
            auto i = item("demo-s4", Sev::warning, F("New outside collaborator: %@", {s("contractor-1")}),
                          F("Has access to repositories in %@", {s(std::string(org))}));
            i.actor = "contractor-1";
            i.since = ago(20 * hour);
            i.chips = {chip(L("Access"), Sev::warning, "person.badge.plus")};
            items.push_back(std::move(i));
        }
        {
            auto i = item("demo-s5", Sev::notice, F("%@: %lld PRs merged without approval", {s("web"), n(3)}),
                          F("Last 7 days \u00B7 %@", {s("member-4, member-6")}));
            i.repo = "web";
            i.since = ago(30 * hour);
            i.chips = {chip(L("Unreviewed"), Sev::notice, "checkmark.shield")};
            items.push_back(std::move(i));
        }
        // The 3 unreviewed merges are the 3 named in the last item, and the single secret and
        // single unprotected branch are items of their own.
        return snapshot(WatcherKind::security, now, F("%lld high+ alerts", {n(3)}),
                        {kpi(L("High+ alerts"), "3", Sev::critical), kpi(L("Secrets"), "1", Sev::critical),
                         kpi(L("Unprotected"), "1", Sev::warning), kpi(L("Unreviewed 7d"), "3", Sev::notice)},
                        std::move(items));
    }

    WatcherSnapshot ciHealth() const {
        std::vector<WatchItem> items;
        {
            // Goes through the plural helper although the count is fixed at 1, so the sentence
            // uses the singular form. The runner's name is the subtitle, as the item belongs to no
            // repository.
            auto i = item("demo-c1", Sev::critical,
                          P(1, "%lld self-hosted runner offline", "%lld self-hosted runners offline", {n(1)}),
                          "mac-mini-03");
            i.since = ago(1 * hour);
            i.chips = {chip(L("Runners"), Sev::critical, "server.rack")};
            items.push_back(std::move(i));
        }
        {
            auto i = item("demo-c2", Sev::warning, F("%@ \u00B7 %@ is flaky", {s("web"), s("e2e")}),
                          F("%lld runs passed only on retry this week", {n(6)}));
            i.repo = "web";
            i.chips = {chip(L("Flaky"), Sev::warning, "dice")};
            items.push_back(std::move(i));
        }
        {
            // From 360 to 540 seconds is a rise of 180, half of the starting value, which is the
            // "+50%" of the chip. Change the three together.
            auto i = item("demo-c3", Sev::notice, F("%@ \u00B7 %@ got slower", {s("api"), s("CI")}),
                          F("%@ \u2192 %@ median", {s(duration(360)), s(duration(540))}));
            i.repo = "api";
            i.chips = {chip("+50%", Sev::notice, "tortoise")};
            items.push_back(std::move(i));
        }
        {
            auto i = item("demo-c4", Sev::notice, F("%@: jobs wait %@ for a runner", {s("mobile-app"), s(duration(420))}),
                          F("90th percentile queue time over %lld runs", {n(38)}));
            i.repo = "mobile-app";
            i.chips = {chip(L("Queue"), Sev::notice, "clock.badge.exclamationmark")};
            items.push_back(std::move(i));
        }
        {
            // The same 39600 seconds, eleven hours, fill both the subtitle and the metric.
            auto i = item("demo-c5", Sev::info, "api \u00B7 CI", F("%@ of run time in 7 days", {s(duration(39600))}));
            i.repo = "api";
            i.chips = {chip(L("Top CI time"), Sev::info, "stopwatch")};
            i.metric = duration(39600);
            items.push_back(std::move(i));
        }
        // Only the first four items count as issues; the last is information about run time and is
        // left out of the 4.
        return snapshot(WatcherKind::ciHealth, now, F("%lld issues", {n(4)}),
                        {kpi(L("Success 7d"), percent(0.91), Sev::good), kpi(L("Retried OK"), "9", Sev::notice),
                         kpi(L("Median run"), duration(360), Sev::info), kpi(L("Queue p90"), duration(120), Sev::info),
                         kpi(L("Run time 7d"), daysText(1), Sev::info)},
                        std::move(items));
    }
};

}  // namespace

std::vector<RepoSummary> repos(Date now) {
    // Uses string views so that the table can be a compile-time constant; the loop below copies
    // them into strings that the result owns. `age` is in seconds since the last push.
    struct Row {
        std::string_view name;
        bool isPrivate;
        bool isArchived;
        double age;
        std::string_view description;
    };
    // Sorted by latest push, from 1728 seconds to 34560000, which is 400 days. The card methods
    // use six of these names as repositories, so renaming one here means renaming it there. The
    // last row is the only archived one.
    static constexpr Row rows[] = {
        {"billing", true, false, 1728, "Invoices, plans and Stripe integration"},
        {"api", true, false, 4320, "Public REST and GraphQL API"},
        {"infra", true, false, 5184, "Terraform for AWS and Kubernetes"},
        {"design-system", false, false, 8640, "Tokens and React components"},
        {"web", true, false, 34560, "Customer dashboard"},
        {"mobile-app", true, false, 43200, "iOS and Android app"},
        {"docs", false, false, 777600, "Developer documentation"},
        {"load-tests", true, false, 7344000, "k6 scenarios"},
        {"legacy-admin", true, true, 34560000, "Old back office"},
    };
    std::vector<RepoSummary> result;
    result.reserve(std::size(rows));
    for (const auto& row : rows) {
        RepoSummary summary;
        summary.name = std::string(row.name);
        summary.isPrivate = row.isPrivate;
        summary.isArchived = row.isArchived;
        // The age is positive in the table and is subtracted here, as `ago` does for the cards.
        summary.pushedAt = addingSeconds(now, -row.age);
        summary.description = std::string(row.description);
        result.push_back(std::move(summary));
    }
    return result;
}

// The map is ordered by the kind's value, not by the order of the calls. A new card method has to
// be added to the list below to appear in the result.
std::map<WatcherKind, WatcherSnapshot> snapshots(Date now) {
    const DemoBuilder b{now};
    std::map<WatcherKind, WatcherSnapshot> result;
    // Elements of an initializer list are const and can't be moved out, so each snapshot is copied
    // into `snap`, and that copy is moved into the map.
    for (auto snap : {b.myActions(), b.myWaiting(), b.globalAttention(), b.whoIsWorking(), b.activeRepos(),
                      b.activeDevs(), b.flowHealth(), b.delivery(), b.security(), b.ciHealth()}) {
        // Read before the snapshot is moved. `emplace` keeps the first entry for a key, so a
        // second card with the same kind would be dropped silently; the ten methods each use a
        // different one.
        const auto kind = snap.kind;
        result.emplace(kind, std::move(snap));
    }
    return result;
}

}  // namespace ovellin::DemoData
