/*
 * Builds the Delivery card from the deploy list that deploys() derives. build() makes a single
 * pass over the repositories, collecting for each its deploys and lead times, a summary item and
 * warnings for recent failures, then sorts those items. The card-wide figures are computed
 * separately from the full deploy list and the pooled lead times, and each figure that exists is
 * rated in a band. The worst of these bands goes into the headline. No 30-day cutoff is applied
 * here, so the rates hold only for data that covers 30 days.
 */
#include "OvellinCore/Watchers/DeliveryWatcher.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "OvellinCore/Model/Durations.h"
#include "OvellinCore/Model/Format.h"
#include "OvellinCore/Model/Stats.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Number.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin::DeliveryWatcher {

// MARK: - Bands

namespace Bands {

// The array is a function-local static, so the returned reference stays valid after the call.
const std::array<Band, 4>& allCases() {
    static const std::array<Band, 4> cases{Band::elite, Band::high, Band::medium, Band::low};
    return cases;
}

std::string_view rawValue(Band band) {
    switch (band) {
    case Band::elite: return "elite";
    case Band::high: return "high";
    case Band::medium: return "medium";
    case Band::low: return "low";
    }
    // Reached only by a value outside the enum, since the switch covers each declared band.
    return "low";
}

// Compares against rawValue() so that the texts are spelled in one place; a changed raw value is
// picked up here without an edit.
std::optional<Band> fromRaw(std::string_view text) {
    for (Band band : allCases()) {
        if (rawValue(band) == text) return band;
    }
    return std::nullopt;
}

std::string label(Band band) {
    switch (band) {
    case Band::elite: return L10n::text("Elite", "DORA performance band, best of four: Elite, High, Medium, Low");
    case Band::high: return L10n::text("High", "DORA performance band, second best of four: Elite, High, Medium, Low");
    case Band::medium: return L10n::text("Medium", "DORA performance band, third of four: Elite, High, Medium, Low");
    case Band::low: return L10n::text("Low", "DORA performance band, worst of four: Elite, High, Medium, Low");
    }
    return {};
}

}  // namespace Bands

namespace {

// 30 / 7, the divisor that turns a 30-day count into a weekly rate: 18 deploys give 4.2 per week.
// It must change together with the length of the window.
constexpr double kWeeksInWindow = 4.285714285714286;  // 30 days
constexpr double kChangeWindow = Durations::days(15);  // recent half of the 30 days
// Limits only which failures get an item of their own; older ones still count in the failure rate
// and the restore time.
constexpr double kFailedItemWindow = Durations::week;
constexpr std::string_view kSeparator = " \u00B7 ";
constexpr std::string_view kNoValue = "\u2013";

// Lower bounds are inclusive. Over the window, 5 deploys are 1.17 per week and rate high, 4 are
// 0.93 and rate medium, and a single one is 0.23 and rates low.
Band frequencyBand(double perWeek) {
    if (perWeek >= 7) return Band::elite;
    if (perWeek >= 1) return Band::high;
    if (perWeek >= 0.25) return Band::medium;
    return Band::low;
}

// Upper bounds are exclusive, so a lead time of exactly one day is already high, not elite.
Band leadTimeBand(double seconds) {
    if (seconds < Durations::day) return Band::elite;
    if (seconds < Durations::week) return Band::high;
    if (seconds < Durations::days(30)) return Band::medium;
    return Band::low;
}

// Unlike the duration bands, these limits are inclusive: 1 failure in 20 deploys is 0.05 and still
// elite, 1 in 10 is high, 3 in 20 is medium.
Band failureRateBand(double rate) {
    if (rate <= 0.05) return Band::elite;
    if (rate <= 0.10) return Band::high;
    if (rate <= 0.15) return Band::medium;
    return Band::low;
}

// Stricter than the lead time bands by one step: two hours rate high and three days medium, while
// a full week is already low.
Band restoreBand(double seconds) {
    if (seconds < Durations::hour) return Band::elite;
    if (seconds < Durations::day) return Band::high;
    if (seconds < Durations::week) return Band::medium;
    return Band::low;
}

// Colours chips and KPIs by band. The severity of an item itself is set separately and does not
// follow its band.
Severity severity(Band band) {
    switch (band) {
    case Band::elite: return Severity::good;
    case Band::high: return Severity::info;
    case Band::medium: return Severity::notice;
    case Band::low: return Severity::warning;
    }
    return Severity::info;
}

std::string perWeekText(double perWeek) { return Number::fixed(perWeek, 1); }

// Needs at least one deploy, because it divides by the count and reads front() and back(); build()
// skips repositories without any. The pointers must be in time order, oldest first, as deploys()
// leaves them.
WatchItem repoItem(const RepoInfo& repo, const std::vector<const Deploy*>& deploys,
                   const std::vector<double>& leadTimes, Date now) {
    const auto n = static_cast<std::int64_t>(deploys.size());
    const double perWeek = static_cast<double>(n) / kWeeksInWindow;
    const Band band = frequencyBand(perWeek);
    const auto failed = std::count_if(deploys.begin(), deploys.end(), [](const Deploy* d) { return d->failed; });
    const double failureRate = static_cast<double>(failed) / static_cast<double>(n);
    const std::optional<double> lead = Stats::percentile(leadTimes, 0.5);

    std::vector<std::string> parts{
        L10n::format("%@/wk", "Part of a delivery line: deploys per week, e.g. 4.2/wk", {perWeekText(perWeek)})};
    // A repository can have deploys but no lead time, for example when no pull request was merged
    // into its default branch before them. The subtitle then goes straight from the rate to the
    // failure share.
    if (lead) {
        parts.push_back(L10n::format("lead %@",
                                     "Part of a delivery line: median lead time from first commit to deploy, as a "
                                     "compact duration such as 9h",
                                     {Format::duration(*lead)}));
    }
    parts.push_back(L10n::format("%@ failed", "Part of a delivery line: change failure rate, e.g. 6% failed",
                                 {Format::percent(failureRate)}));

    std::vector<Date> dates;
    for (const Deploy* deploy : deploys) dates.push_back(deploy->at);
    const std::vector<int> daily = Stats::daily(dates, 30, now);

    WatchItem item;
    item.id = "deliv:" + repo.name;
    item.severity = Severity::info;
    item.title = repo.name;
    item.subtitle = Unicode::joined(parts, kSeparator);
    item.url = repo.url;
    item.repo = repo.name;
    // The last pointer is the newest deploy, so the item is dated by the latest activity.
    item.since = deploys.back()->at;
    // The source is taken from the oldest deploy. It can differ between deploys of a repository
    // that counts merges, because that text includes the branch name. The item stays at info
    // severity even when the band chip beside it is a warning.
    item.chips = {Chip{deploys.front()->source, Severity::info, std::string("shippingbox")},
                  Chip{Bands::label(band), severity(band), std::nullopt}};
    item.metric = Number::integer(n);
    item.sparkline = std::vector<double>(daily.begin(), daily.end());
    return item;
}

// The caller passes the id because uniqueness depends on the other failures of the card, which
// this function does not see.
WatchItem failedDeployItem(const RepoInfo& repo, const Deploy& deploy, std::string id) {
    WatchItem item;
    item.id = std::move(id);
    item.severity = Severity::warning;
    item.title = L10n::format("%@: deploy needed a fix",
                              "Item title: a deploy of this repo was followed by a hotfix or revert", {repo.name});
    // A cause is set only when deploys() matched a hotfix, and it wins even if the deployment had
    // also been reported as failed. Without one, the failure came from the deployment itself.
    item.subtitle = deploy.cause
                        ? L10n::format("Followed by \u201C%@\u201D",
                                       "Item subtitle: title of the hotfix or revert PR that followed the deploy, in "
                                       "quotes",
                                       {*deploy.cause})
                        : L10n::text("Deployment failed", "Item subtitle: GitHub reported the deployment as failed");
    item.url = repo.url;
    item.repo = repo.name;
    item.since = deploy.at;
    // Empty while neither a hotfix nor a later successful deploy has followed; the item then
    // carries no chip.
    if (deploy.restoredAfter) {
        item.chips.push_back(Chip{L10n::format("Restored in %@",
                                               "Chip on a failed deploy: time until it was fixed, as a compact "
                                               "duration such as 2h",
                                               {Format::duration(*deploy.restoredAfter)}),
                                  Severity::notice, std::string("bandage")});
    }
    return item;
}

// Reads the count back as a number, since compared as text "9" would rank above "10". Items
// without a metric, such as failed deploys, count as 0.
std::int64_t metricValue(const WatchItem& item) {
    return Number::parseInt(item.metric.value_or("0")).value_or(0);
}

}  // namespace

WatcherSnapshot build(const DeliveryData& data, const std::string& org, const Rules& rules, Date now) {
    const std::vector<Deploy> all = deploys(data, rules);
    const Date failedSince = addingSeconds(now, -kFailedItemWindow);

    std::vector<double> allLeadTimes;
    std::vector<WatchItem> items;
    // Counts how often each base id was used across the card, so the first failure keeps the plain
    // id and the second one in the same second ends in "#2".
    std::map<std::string, int> idUses;
    for (const RepoInfo& repo : data.repos) {
        // These pointers refer into `all`, which is const and outlives the loop, so they stay
        // valid while the items are built.
        std::vector<const Deploy*> repoDeploys;
        for (const Deploy& deploy : all) {
            if (deploy.repo == repo.name) repoDeploys.push_back(&deploy);
        }
        // Pooling the single values makes the card's lead time a median over pull requests, not
        // over repositories, so a repository with many merges weighs more.
        const std::vector<double> leads = leadTimes(repo, all, data.mergedPRs);
        allLeadTimes.insert(allLeadTimes.end(), leads.begin(), leads.end());
        if (repoDeploys.empty()) continue;

        items.push_back(repoItem(repo, repoDeploys, leads, now));
        for (const Deploy* deploy : repoDeploys) {
            // The bound is exclusive: a failure exactly seven days old no longer gets an item.
            if (!deploy->failed || !(deploy->at > failedSince)) continue;
            // The tick count is cut to whole seconds, so failures a fraction of a second apart can
            // share a base id.
            const auto seconds = static_cast<std::int64_t>(deploy->at.time_since_epoch().count() / 1'000'000);
            std::string id = "faildeploy:" + repo.name + ":" + Number::integer(seconds);
            // Two failures in the same second keep apart: the later ones get a suffix.
            if (const int use = ++idUses[id]; use > 1) id += "#" + Number::integer(use);
            items.push_back(failedDeployItem(repo, *deploy, std::move(id)));
        }
    }
    // Highest severity first, then the larger deploy count. Ties keep their insertion order, which
    // leaves failures in repository order and, within a repository, oldest first.
    std::stable_sort(items.begin(), items.end(), [](const WatchItem& a, const WatchItem& b) {
        if (a.severity != b.severity) return a.severity > b.severity;
        return metricValue(a) > metricValue(b);
    });

    const auto total = static_cast<std::int64_t>(all.size());
    const Date recentSince = addingSeconds(now, -kChangeWindow);
    const auto recent = static_cast<std::int64_t>(
        std::count_if(all.begin(), all.end(), [&](const Deploy& d) { return d.at > recentSince; }));
    // Everything that is not recent counts as the earlier half: of 10 deploys with 6 in the last
    // 15 days, the change compares 6 with 4.
    const auto previous = total - recent;
    const auto failed =
        static_cast<std::int64_t>(std::count_if(all.begin(), all.end(), [](const Deploy& d) { return d.failed; }));
    const double failureRate = total > 0 ? static_cast<double>(failed) / static_cast<double>(total) : 0;
    const double perWeek = static_cast<double>(total) / kWeeksInWindow;
    std::vector<double> restores;
    for (const Deploy& deploy : all) {
        // Failures not yet restored have no duration to add, so they raise the failure rate but
        // leave the restore median untouched.
        if (deploy.failed && deploy.restoredAfter) restores.push_back(*deploy.restoredAfter);
    }
    const std::optional<double> restore = Stats::percentile(restores, 0.5);
    const std::optional<double> lead = Stats::percentile(allLeadTimes, 0.5);

    std::vector<Band> rated;
    // Only measures with a value are rated. Without this check, zero deploys would rate low for
    // frequency and elite for failure rate, although nothing was measured.
    if (total > 0) rated.push_back(frequencyBand(perWeek));
    if (lead) rated.push_back(leadTimeBand(*lead));
    if (total > 0) rated.push_back(failureRateBand(failureRate));
    if (restore) rated.push_back(restoreBand(*restore));
    std::optional<Band> overall;
    // The weakest measure decides: high, elite and medium together give medium. With no deploys
    // nothing is rated and the band stays empty.
    if (!rated.empty()) overall = *std::min_element(rated.begin(), rated.end());

    WatcherSnapshot snapshot;
    snapshot.kind = WatcherKind::delivery;
    snapshot.org = org;
    snapshot.generatedAt = now;
    snapshot.headline =
        total > 0
            ? L10n::plural(static_cast<long long>(total), "%lld deploy · %@", "%lld deploys · %@",
                           "Headline of the Delivery card: number of deploys in 30 days, then the overall DORA band "
                           "(Elite, High, Medium, Low)",
                           {static_cast<long long>(total), overall ? Bands::label(*overall) : std::string(kNoValue)})
            : L10n::text("No deploys in 30d", "Headline of the Delivery card when nothing was deployed in 30 days");
    snapshot.items = std::move(items);
    // A measure without data shows info severity instead of a band colour, so an idle organization
    // does not get a warning for a frequency of zero.
    snapshot.kpis = {
        KPI{L10n::text("Deploys/wk", "KPI label on the Delivery card: deploys per week"), perWeekText(perWeek),
            Format::delta(static_cast<double>(recent), static_cast<double>(previous)),
            total > 0 ? severity(frequencyBand(perWeek)) : Severity::info},
        KPI{L10n::text("Lead time", "KPI label on the Delivery card: DORA lead time for changes"),
            lead ? Format::duration(*lead) : std::string(kNoValue), std::nullopt,
            lead ? severity(leadTimeBand(*lead)) : Severity::info},
        KPI{L10n::text("Change fail", "KPI label on the Delivery card: DORA change failure rate, keep short"),
            total > 0 ? Format::percent(failureRate) : std::string(kNoValue), std::nullopt,
            total > 0 ? severity(failureRateBand(failureRate)) : Severity::info},
        KPI{L10n::text("Restore",
                       "KPI label on the Delivery card: DORA time to restore service (a duration), keep short"),
            restore ? Format::duration(*restore) : std::string(kNoValue), std::nullopt,
            restore ? severity(restoreBand(*restore)) : Severity::info},
    };
    snapshot.notes = data.notes;
    snapshot.about = std::vector<std::string>{
        L10n::format("Deploys come from GitHub Deployments, else releases, else merges into %@",
                     "Note under the Delivery card; ends with comma-separated production branch names",
                     {Unicode::joined(rules.productionBranches, ", ")})};
    return snapshot;
}

}  // namespace ovellin::DeliveryWatcher
