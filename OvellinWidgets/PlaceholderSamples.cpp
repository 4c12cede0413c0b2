/*
 * Builds two invented snapshots, one for the user's own pull requests and one for
 * organisation-wide signals. The make functions assemble a fresh snapshot whose times are all
 * offsets from the given date, and the accessors at the end keep the first result for the life of
 * the process. Headlines, items and key figures are written by hand and not computed from one
 * another, so a change to one has to be carried through to the others. Labels go through L10n,
 * while invented titles and names stay as written.
 */
#include "OvellinWidgets/PlaceholderSamples.h"

#include "OvellinCore/Model/CIFailure.h"
#include "Platform/Foundation/L10n.h"

namespace ovellin::widgets {

namespace {

constexpr const char* kSampleOrganization = "acme";

// Fills in the parts the samples vary and leaves the optional rest empty. The values are matched
// to WatchItem by position, so a field added or moved there has to be followed here. Each sample
// item carries exactly one chip.
WatchItem sampleItem(std::string id, Severity severity, std::string title, std::string subtitle, Date since,
                     Chip chip) {
    return WatchItem{std::move(id), severity, std::move(title), std::move(subtitle), {}, std::nullopt,
                     std::nullopt, std::nullopt, since, {std::move(chip)}, std::nullopt, std::nullopt};
}

// Shared by both snapshots so that the translated pattern exists once. "api#88" and "maya" give
// "api#88 by maya" in English.
std::string samplePullRequestSubtitle(const char* reference, const char* author) {
    return L10n::format("%@ by %@", "Pull request subtitle: PR reference, then author login",
                        {std::string(reference), std::string(author)});
}

}  // namespace

WatcherSnapshot makeSampleMyActionsSnapshot(Date now) {
    WatcherSnapshot sample;
    sample.kind = WatcherKind::myActions;
    sample.org = kSampleOrganization;
    // The snapshot counts as generated at the same moment its item times are measured from, so the
    // ages stay consistent with each other.
    sample.generatedAt = now;
    // The 3 is the number of items below. The LL suffix makes the argument a long long, the type
    // that %lld stands for.
    sample.headline = L10n::format("%lld need you",
                                   "Headline of the Needs me watcher: number of pull requests that need the user",
                                   {3LL});
    // The offsets are seconds before `now`: 3600 is one hour, 93600 is 26 hours and 7200 is two
    // hours. The most severe item comes first, which matters to layouts that show only the front
    // item.
    sample.items = {
        sampleItem("s1", Severity::critical, "Add billing webhooks", "payments#212 \u00b7 feature/webhooks",
                   addingSeconds(now, -3600),
                   Chip{CIFailureReasons::label(CIFailureReason::tests), Severity::critical,
                        std::string(CIFailureReasons::symbol(CIFailureReason::tests))}),
        sampleItem("s2", Severity::warning, "Migrate sessions to Redis", samplePullRequestSubtitle("api#88", "maya"),
                   addingSeconds(now, -93600),
                   Chip{L10n::text("Review requested", "Chip on a pull request awaiting the user's review"),
                        Severity::notice, std::string("eye")}),
        sampleItem("s3", Severity::warning, "Bump React to 19", "web#431 \u00b7 deps/react-19",
                   addingSeconds(now, -7200),
                   Chip{CIFailureReasons::label(CIFailureReason::mergeConflict), Severity::warning,
                        std::string("arrow.triangle.merge")}),
    };
    // The figures tally with the items: s2 is the one review, s1 the one failing CI run and s3 the
    // one conflict. With none ready, 1 + 1 + 1 + 0 gives the 3 of the headline.
    sample.kpis = {
        KPI{L10n::text("Reviews", "KPI label: reviews requested from the user"), "1", std::nullopt, Severity::notice},
        KPI{L10n::text("CI failing", "KPI label: the user's PRs with failing CI"), "1", std::nullopt,
            Severity::critical},
        KPI{L10n::text("Conflicts", "KPI label: the user's PRs with merge conflicts"), "1", std::nullopt,
            Severity::warning},
        KPI{L10n::text("Ready", "KPI label: the user's PRs ready to merge"), "0", std::nullopt, Severity::info},
    };
    return sample;
}

WatcherSnapshot makeSampleAttentionSnapshot(Date now) {
    WatcherSnapshot sample;
    sample.kind = WatcherKind::globalAttention;
    sample.org = kSampleOrganization;
    sample.generatedAt = now;
    // Counts critical items only, so a1 makes it 1 and the warning a2 is left out.
    sample.headline = L10n::format("%lld critical", "Headline of the Attention watcher: number of critical signals",
                                   {1LL});
    // The "2h" in the first subtitle is fixed text. It agrees with the item's time because 7200
    // seconds are two hours, so the two have to be changed together. The hotfix lies 5400 seconds
    // back, an hour and a half.
    sample.items = {
        sampleItem("a1", Severity::critical,
                   L10n::format("%@: CI red on %@", "Attention item. Placeholders: repository, then branch",
                                {std::string("api"), std::string("main")}),
                   L10n::format("%lld failed runs since %@",
                                "Attention item subtitle. Placeholders: number of runs, then a short age",
                                {3LL, std::string("2h")}),
                   addingSeconds(now, -7200),
                   Chip{CIFailureReasons::label(CIFailureReason::outOfDisk), Severity::critical,
                        std::string(CIFailureReasons::symbol(CIFailureReason::outOfDisk))}),
        sampleItem("a2", Severity::warning,
                   L10n::format("Hotfix to %@: %@",
                                "Attention item. Placeholders: target branch, then the pull request title",
                                {std::string("main"), std::string("fix checkout totals")}),
                   samplePullRequestSubtitle("web#440", "jonas"), addingSeconds(now, -5400),
                   Chip{L10n::text("Hotfix", "Chip on a pull request merged as a hotfix"), Severity::warning,
                        std::string("bandage")}),
    };
    // One red repository matches a1 and one hotfix matches a2. The two zero counts are good news
    // here and carry the good severity, unlike the zero for Ready in the other sample, which is
    // merely info.
    sample.kpis = {
        KPI{L10n::text("Red repos", "KPI label: repositories whose main branch CI is failing"), "1", std::nullopt,
            Severity::critical},
        KPI{L10n::text("Force pushes", "KPI label"), "0", std::nullopt, Severity::good},
        KPI{L10n::text("Direct pushes", "KPI label: pushes to protected branches without a pull request"), "0",
            std::nullopt, Severity::good},
        KPI{L10n::text("Hotfixes 7d", "KPI label: hotfixes in the last 7 days; keep it short"), "1", std::nullopt,
            Severity::notice},
    };
    return sample;
}

// Function-local statics are initialized exactly once, even when two
// threads ask at the same moment.
const WatcherSnapshot& sampleMyActionsSnapshot(Date firstUse) {
    // The date counts only on the first call. If that is at 10:00, s1 dates from 9:00, and a call
    // at 12:00 still returns 9:00 whatever date it passes. The localised texts are fixed at that
    // moment as well.
    static const WatcherSnapshot sample = makeSampleMyActionsSnapshot(firstUse);
    return sample;
}

const WatcherSnapshot& sampleAttentionSnapshot(Date firstUse) {
    // Has its own static, so its times start from the first call of this function, which may be
    // later than that of the other sample. Callers receive a reference to a constant shared object
    // and need a copy to alter it.
    static const WatcherSnapshot sample = makeSampleAttentionSnapshot(firstUse);
    return sample;
}

}  // namespace ovellin::widgets
