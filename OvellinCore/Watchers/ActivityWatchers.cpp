/*
 * Turns one organisation's activity record into three watcher snapshots: repos() ranks
 * repositories, people() ranks people, and whoIsWorking() lists who has branches under way or
 * merged work in the last 48 hours. The three builders follow the same course: tally the input
 * against time windows, sort, then pass the sorted rows to an item function that makes the display
 * text. streams() finds the branch work for whoIsWorking(), and quietHeadline() supplies the
 * headline when either card about people has no rows. Several intermediate rows hold pointers into
 * the activity passed in, so it must stay unchanged until the snapshot is built.
 */
#include "OvellinCore/Watchers/ActivityWatchers.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/GitHub/GitHubHosts.h"
#include "OvellinCore/Model/Durations.h"
#include "OvellinCore/Model/Format.h"
#include "OvellinCore/Model/Stats.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Number.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin::ActivityWatchers {

namespace {

constexpr double kWeek = Durations::week;
constexpr double kFortnight = Durations::days(14);
// How far back a merge still counts as shipped in whoIsWorking(). It is shorter than the week that
// streams() looks back, so a person can be listed for a five-day-old push but not for a
// five-day-old merge.
constexpr double kShippedWindow = Durations::hours(48);
// Slack after a merge within which a push to the merged branch still counts as part of that merge;
// streams() adds it before it compares times.
constexpr double kMergeMargin = Durations::minute;
constexpr std::size_t kContributorsShown = 6;
// Work lines shown after the first one. The first stream is the subtitle, so a person with seven
// streams shows 1 + 4 of them.
constexpr std::size_t kFurtherWorkLines = 4;
constexpr std::size_t kShippedLines = 3;
constexpr std::size_t kTicketChips = 3;
constexpr std::string_view kSeparator = " \u00B7 ";

// The time windows measured back from the refresh time; a date equal to a
// window's start lies outside it.
struct Windows {
    Date weekStart;
    Date fortnightStart;
    // Both starts come from the same `now`, so the week and the week before it meet without a gap
    // or an overlap.
    explicit Windows(Date now)
        : weekStart(addingSeconds(now, -kWeek)), fortnightStart(addingSeconds(now, -kFortnight)) {}
    bool inWeek(Date date) const { return date > weekStart; }
    // An absent date is in no window, so an unmerged pull request or an unsubmitted review can be
    // passed in without a check.
    bool inWeek(const std::optional<Date>& date) const { return date && inWeek(*date); }
    bool inFortnight(Date date) const { return date > fortnightStart; }
    bool inPreviousWeek(const std::optional<Date>& date) const {
        // The upper bound is inclusive because inWeek() excludes it: a merge exactly seven days
        // old belongs to the previous week and is counted once.
        return date && *date > fortnightStart && *date <= weekStart;
    }
};

// Fourteen daily counts made by Stats::daily(), widened from int to the double that a snapshot's
// sparkline holds.
std::vector<double> sparkline(const std::vector<Date>& dates, Date now) {
    const std::vector<int> counts = Stats::daily(dates, 14, now);
    return {counts.begin(), counts.end()};
}

std::optional<URL> profileURL(const GitHubHosts& hosts, const std::string& login) { return hosts.page("/" + login); }

// Relies on the set for both the ascending order and the absence of duplicates. Names past `limit`
// are dropped without a mark; passing the set's own size shows them all.
std::string joinedSorted(const std::set<std::string>& names, std::size_t limit) {
    std::vector<std::string> shown;
    for (const std::string& name : names) {
        if (shown.size() == limit) break;
        shown.push_back(name);
    }
    return Unicode::joined(shown, ", ");
}

std::int64_t saturatingDifference(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    // A subtraction can overflow only when the operands differ in sign, so comparing them tells
    // which end was passed. For example, the minimum minus 1 stays at the minimum instead of
    // wrapping to a large positive number.
    if (__builtin_sub_overflow(a, b, &difference)) {
        return a > b ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return difference;
}

// Abbreviated month and day of `date`'s local calendar day, in the locale of
// times and dates ("Oct 20"). The day comes from the process's time zone; the text is
// made from noon UTC of that day so the formatter's own zone cannot shift it.
std::string monthAndDay(Date date) {
    const LocalDay day = localDay(date);
    using namespace std::chrono;
    // Rebuilds the local calendar day as a UTC day, so that adding twelve hours gives its noon
    // whatever the local offset was.
    const sys_days civil{year{day.year} / month{static_cast<unsigned>(day.month)} /
                         std::chrono::day{static_cast<unsigned>(day.day)}};
    const double milliseconds = static_cast<double>(duration_cast<std::chrono::milliseconds>(
                                                        (civil + hours{12}).time_since_epoch())
                                                        .count());
    UErrorCode status = U_ZERO_ERROR;
    // A skeleton names the wanted fields and lets the locale choose their order and punctuation,
    // which a fixed pattern would not.
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createInstanceForSkeleton(
        icu::UnicodeString("MMMd"), icu::Locale(L10n::timeLocaleName().c_str()), status));
    // ICU reports failure through the status, and the pointer is checked as well before it is
    // used. The fallback is an English month name; month 10 picks index 9, "Oct".
    if (U_FAILURE(status) || !format) {
        static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        return std::string(names[(day.month - 1) % 12]) + " " + Number::integer(day.day);
    }
    // The formatter takes ownership of the zone, so it must not be deleted here. Without this step
    // the default zone would apply, and one more than twelve hours from UTC could turn noon into a
    // neighbouring day.
    format->adoptTimeZone(icu::TimeZone::createTimeZone("GMT"));
    icu::UnicodeString text;
    format->format(milliseconds, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Builds a KPI whose value is already formatted text. Without a delta the figure carries no
// comparison, and the severity stays neutral unless the caller picks one.
KPI figure(std::string label, std::int64_t value, std::optional<std::string> delta = std::nullopt,
           Severity severity = Severity::info) {
    return KPI{std::move(label), Number::integer(value), std::move(delta), severity};
}

}  // namespace

// MARK: - Shared

bool isBot(std::string_view login) {
    // Lowercasing first makes the match independent of case. The suffix covers app accounts such
    // as "Renovate[bot]", while the bare names must match whole, so "renovate-fan" is still a
    // person. GitHub shows the work of deleted accounts under "ghost", which stands for nobody in
    // particular.
    const std::string lower = Unicode::lowercased(login);
    return lower.ends_with("[bot]") || lower == "github-actions" || lower == "dependabot" || lower == "renovate" ||
           lower == "ghost";
}

// Finds the latest event or pull request update by someone who is not a bot, with no limit on its
// age. Activity by bots alone therefore reads as no activity at all. people() and whoIsWorking()
// call it when they have no one to list.
std::string quietHeadline(const OrgActivity& activity) {
    std::optional<Date> latest;
    auto consider = [&](Date date) {
        if (!latest || date > *latest) latest = date;
    };
    for (const ActivityEvent& event : activity.activity) {
        if (!isBot(event.actor)) consider(event.timestamp);
    }
    for (const PullRequest& pr : activity.pullRequests) {
        if (!isBot(pr.author)) consider(pr.updatedAt);
    }
    if (!latest) return L10n::text("No activity yet", "Headline of an activity card when nothing happened at all");
    return L10n::format("Quiet since %@", "Headline of an activity card: nobody active this week; the date of the "
                        "latest activity, abbreviated month and day",
                        {monthAndDay(*latest)});
}

// MARK: - Active repos

namespace {

// Figures of one repository between tallying and display. `repo` is borrowed from the activity's
// repository list and is set before a row is stored; activeRepoItem() dereferences it without a
// check.
struct Row {
    const RepoInfo* repo = nullptr;
    double score = 0;
    std::int64_t commits = 0;
    std::int64_t prevCommits = 0;
    std::int64_t merged = 0;
    std::int64_t opened = 0;
    std::set<std::string> people;
    std::vector<double> spark;
};

// Borrowed pointers to the pull requests and events of one repository, in input order.
struct RepoWork {
    std::vector<const PullRequest*> prs;
    std::vector<const ActivityEvent*> events;
};

// Turns a finished row into its display item. Unlike activePersonItem(), it prints all four counts
// even when they are zero, so the lines of different repositories keep the same shape.
WatchItem activeRepoItem(const Row& row) {
    const RepoInfo& repo = *row.repo;
    WatchItem item;
    item.id = "repo:" + repo.name;
    item.severity = Severity::info;
    item.title = repo.name;
    item.repo = repo.name;
    item.url = repo.url;
    item.since = repo.pushedAt;
    item.sparkline = row.spark;
    item.subtitle = Unicode::joined(
        {
            L10n::plural(row.commits, "%lld commit", "%lld commits",
                         "Part of a repo's activity line: commits in 7 days", {row.commits}),
            L10n::format("%lld merged", "Part of an activity line: pull requests merged in 7 days", {row.merged}),
            L10n::format("%lld opened", "Part of an activity line: pull requests opened in 7 days", {row.opened}),
            L10n::plural(static_cast<long long>(row.people.size()), "%lld person", "%lld people",
                         "Part of a repo's activity line: people active in it in 7 days",
                         {static_cast<long long>(row.people.size())}),
        },
        kSeparator);
    item.details = {L10n::format("Contributors: %@", "Detail line of a repo: up to six people active in it",
                                 {joinedSorted(row.people, kContributorsShown)})};
    // No chip is added when Format::delta() gives no text. An unchanged count takes the upward
    // arrow, because the comparison includes equality.
    if (auto change = Format::delta(static_cast<double>(row.commits), static_cast<double>(row.prevCommits))) {
        const bool up = row.commits >= row.prevCommits;
        item.chips.push_back(Chip{
            L10n::format("%@ commits", "Chip on a repo: change in commits against the previous week, e.g. +20% commits",
                         {*change}),
            up ? Severity::good : Severity::info, std::string(up ? "arrow.up.right" : "arrow.down.right")});
    }
    return item;
}

}  // namespace

// Scores each repository on its last seven days, keeps those above zero and lists them from the
// highest score down. The figures at the top are summed from the kept rows, except the merge
// counts, which come straight from the pull requests.
WatcherSnapshot repos(const OrgActivity& activity, Date now) {
    const Windows window(now);
    // Each repository's pull requests and events, in the order they come,
    // gathered in one pass rather than one scan per repository.
    std::unordered_map<std::string_view, RepoWork> work;
    // The map's keys are views of the repository names inside `activity`, and the vectors hold
    // addresses of its elements, so nothing is copied and both depend on `activity` staying in
    // place.
    for (const PullRequest& pr : activity.pullRequests) work[pr.repo].prs.push_back(&pr);
    for (const ActivityEvent& event : activity.activity) work[event.repo].events.push_back(&event);
    // Stands in for a repository without pull requests or events. It is a named object that
    // outlives the loop because `own` binds to it by reference.
    const RepoWork none;

    std::vector<Row> rows;
    for (const RepoInfo& repo : activity.repos) {
        const auto found = work.find(repo.name);
        const RepoWork& own = found == work.end() ? none : found->second;
        const std::vector<const PullRequest*>& prs = own.prs;
        const std::vector<const ActivityEvent*>& events = own.events;

        Row row;
        row.repo = &repo;
        std::int64_t reviews = 0;
        std::int64_t pushes = 0;
        for (const PullRequest* pr : prs) {
            if (window.inWeek(pr->mergedAt)) ++row.merged;
            if (window.inWeek(pr->createdAt)) ++row.opened;
            for (const Review& review : pr->peerReviews()) {
                if (window.inWeek(review.submittedAt)) ++reviews;
            }
        }
        for (const ActivityEvent* event : events) {
            if (window.inWeek(event->timestamp) && event->isPush()) ++pushes;
        }
        row.commits = repo.commitCount7d;
        // Weighs a merge three times and an opening twice as much as a commit or a review, and a
        // push half as much. Two merges, ten commits, three openings, four reviews and six pushes
        // give 6 + 10 + 6 + 4 + 3 = 29. A pull request both opened and merged this week adds to
        // both terms, 5 in all.
        row.score = 3.0 * static_cast<double>(row.merged) + static_cast<double>(row.commits) +
                    2.0 * static_cast<double>(row.opened) + static_cast<double>(reviews) +
                    0.5 * static_cast<double>(pushes);
        // Leaves before the people and the sparkline are gathered, so an inactive repository costs
        // little and never becomes a row.
        if (!(row.score > 0)) continue;

        // People; automation is left out here only, its work still counts above.
        for (const CommitInfo& commit : repo.commits) {
            // When the repository has events, people are known by login, so a commit author given
            // in another form is skipped; otherwise one person could appear twice. Without events
            // such names are accepted, since there are no event logins for them to clash with.
            if (window.inWeek(commit.date) && (commit.authorIsLogin || events.empty())) row.people.insert(commit.author);
        }
        for (const PullRequest* pr : prs) {
            if (window.inWeek(pr->createdAt) || window.inWeek(pr->mergedAt)) row.people.insert(pr->author);
        }
        for (const ActivityEvent* event : events) {
            if (window.inWeek(event->timestamp)) row.people.insert(event->actor);
        }
        // Runs after all three sources have been added, so a single check covers commit authors,
        // pull request authors and event actors alike.
        std::erase_if(row.people, [](const std::string& login) { return isBot(login); });

        std::vector<Date> dates;
        // The sparkline uses one source, never a mix, so a push and the commits it carried are not
        // both drawn. The choice depends on whether the repository has any event at all, whatever
        // its age.
        if (!events.empty()) {
            for (const ActivityEvent* event : events) {
                // Deleting a branch is tidying up rather than work, so it does not raise a day's
                // count.
                if (event->kind() != ActivityEvent::Kind::branchDeletion && window.inFortnight(event->timestamp)) {
                    dates.push_back(event->timestamp);
                }
            }
        } else {
            for (const CommitInfo& commit : repo.commits) {
                if (window.inFortnight(commit.date)) dates.push_back(commit.date);
            }
        }
        row.spark = sparkline(dates, now);
        // The fourteen-day count includes the last seven days, so the difference is the week
        // before: 30 and 18 give 12. Should the longer count be the smaller one, the result is
        // held at 0 instead of going negative.
        row.prevCommits = std::max<std::int64_t>(saturatingDifference(repo.commitCount14d, repo.commitCount7d), 0);
        rows.push_back(std::move(row));
    }
    // Stability keeps repositories with equal scores in the order of the input, so the list does
    // not shuffle between refreshes of the same data.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.score > b.score; });

    std::int64_t commitsTotal = 0;
    std::int64_t prevCommitsTotal = 0;
    std::set<std::string> contributors;
    for (const Row& row : rows) {
        commitsTotal = Number::saturatingAdd(commitsTotal, row.commits);
        prevCommitsTotal = Number::saturatingAdd(prevCommitsTotal, row.prevCommits);
        // The union counts a person active in several repositories once; adding up the sizes of
        // the rows' sets would not.
        contributors.insert(row.people.begin(), row.people.end());
    }
    std::int64_t mergedTotal = 0;
    std::int64_t prevMergedTotal = 0;
    // Counted over all pull requests, so a merge whose repository is absent from the repository
    // list still shows in this figure. Merges by bots count here too, which is why it can exceed
    // the figure of the same name from people().
    for (const PullRequest& pr : activity.pullRequests) {
        if (window.inWeek(pr.mergedAt)) ++mergedTotal;
        if (window.inPreviousWeek(pr.mergedAt)) ++prevMergedTotal;
    }

    WatcherSnapshot snapshot;
    snapshot.kind = WatcherKind::activeRepos;
    snapshot.org = activity.org;
    snapshot.generatedAt = now;
    // Reads the front row, so it must come after the sort, and only when there is one.
    snapshot.headline = rows.empty()
                            ? L10n::text("Quiet week", "Headline of the Active repos card when no repo was active")
                            : L10n::format("%@ leads", "Headline of the Active repos card: the busiest repo",
                                           {rows.front().repo->name});
    for (const Row& row : rows) snapshot.items.push_back(activeRepoItem(row));
    snapshot.kpis = {
        figure(L10n::text("Active repos", "KPI label: repositories with activity in 7 days"),
               static_cast<std::int64_t>(rows.size())),
        figure(L10n::text("Commits 7d", "KPI label: default-branch commits in 7 days"), commitsTotal,
               Format::delta(static_cast<double>(commitsTotal), static_cast<double>(prevCommitsTotal))),
        figure(L10n::text("PRs merged 7d", "KPI label: pull requests merged in 7 days"), mergedTotal,
               Format::delta(static_cast<double>(mergedTotal), static_cast<double>(prevMergedTotal))),
        figure(L10n::text("Contributors", "KPI label: distinct people active in 7 days"),
               static_cast<std::int64_t>(contributors.size())),
    };
    snapshot.notes = activity.notes;
    return snapshot;
}

// MARK: - Active people

namespace {

// Running tally of one login. The counts cover seven days, whereas `dates` covers fourteen because
// it feeds the sparkline. `added` and `removed` grow only from merged pull requests.
struct Person {
    std::int64_t commits = 0;
    std::int64_t pushes = 0;
    std::int64_t opened = 0;
    std::int64_t merged = 0;
    std::int64_t reviews = 0;
    std::int64_t added = 0;
    std::int64_t removed = 0;
    std::set<std::string> repos;
    std::vector<Date> dates;
};

struct ScoredPerson {
    std::string login;
    Person person;
    double score = 0;
};

// Builds one person's row. Parts of the subtitle with a zero count are left out, so someone who
// only reviewed reads just "3 reviews".
WatchItem activePersonItem(const ScoredPerson& scored, Date now, const GitHubHosts& hosts) {
    const Person& p = scored.person;
    WatchItem item;
    item.id = "person:" + scored.login;
    item.severity = Severity::info;
    item.title = scored.login;
    item.actor = scored.login;
    std::vector<std::string> parts;
    if (p.merged > 0) {
        parts.push_back(L10n::format("%lld merged", "Part of an activity line: pull requests merged in 7 days",
                                     {p.merged}));
    }
    if (p.opened > 0) {
        parts.push_back(L10n::format("%lld opened", "Part of an activity line: pull requests opened in 7 days",
                                     {p.opened}));
    }
    if (p.reviews > 0) {
        parts.push_back(L10n::plural(p.reviews, "%lld review", "%lld reviews",
                                     "Part of a person's activity line: reviews given in 7 days", {p.reviews}));
    }
    // Pushes and commits largely describe the same work, so one of them is shown: commits appear
    // only for a person without pushes in the week.
    if (p.pushes > 0) {
        parts.push_back(L10n::plural(p.pushes, "%lld push", "%lld pushes",
                                     "Part of a person's activity line: pushes in 7 days", {p.pushes}));
    } else if (p.commits > 0) {
        parts.push_back(L10n::plural(p.commits, "%lld commit", "%lld commits",
                                     "Part of a person's activity line: default-branch commits in 7 days",
                                     {p.commits}));
    }
    item.subtitle = Unicode::joined(parts, kSeparator);
    item.details = {L10n::format("Repos: %@", "Detail line of a person: the repos they were active in",
                                 {joinedSorted(p.repos, p.repos.size())})};
    item.url = profileURL(hosts, scored.login);
    // Without any changed lines the chip would read as plus zero and minus zero, so it is left
    // out. The sum saturates, which keeps two very large counts from overflowing in the test.
    if (Number::saturatingAdd(p.added, p.removed) > 0) {
        item.chips.push_back(Chip{"+" + Format::lines(p.added) + " \u2212" + Format::lines(p.removed), Severity::info,
                                  std::nullopt});
    }
    item.sparkline = sparkline(p.dates, now);
    return item;
}

}  // namespace

// Tallies commits, pushes, pull requests and reviews under each login, then drops bots and anyone
// whose week adds up to nothing. Older activity can create an entry in the tally, but it feeds the
// sparkline alone and cannot put a person on the card.
WatcherSnapshot people(const OrgActivity& activity, Date now, const GitHubHosts& hosts) {
    const Windows window(now);
    std::map<std::string, Person> tally;

    std::set<std::string> reposWithEvents;
    for (const ActivityEvent& event : activity.activity) reposWithEvents.insert(event.repo);

    for (const RepoInfo& repo : activity.repos) {
        // True when the repository has events of any kind. Its commits then count only if their
        // author is a login, which keeps a second entry from arising beside the login used by the
        // events.
        const bool namesOnly = reposWithEvents.count(repo.name) > 0;
        for (const CommitInfo& commit : repo.commits) {
            if (namesOnly && !commit.authorIsLogin) continue;
            Person& person = tally[commit.author];
            if (window.inWeek(commit.date)) {
                ++person.commits;
                person.repos.insert(repo.name);
            }
            if (window.inFortnight(commit.date)) person.dates.push_back(commit.date);
        }
    }
    for (const ActivityEvent& event : activity.activity) {
        if (!window.inFortnight(event.timestamp)) continue;
        // Creating a branch counts as a push here, for both the tally and the sparkline. Other
        // kinds of event are ignored, because pull requests and reviews are counted from their own
        // records below.
        if (!event.isPush() && event.kind() != ActivityEvent::Kind::branchCreation) continue;
        Person& person = tally[event.actor];
        if (window.inWeek(event.timestamp)) {
            ++person.pushes;
            person.repos.insert(event.repo);
        }
        person.dates.push_back(event.timestamp);
    }
    for (const PullRequest& pr : activity.pullRequests) {
        if (window.inWeek(pr.createdAt)) {
            Person& author = tally[pr.author];
            ++author.opened;
            author.repos.insert(pr.repo);
        }
        // A merge is credited to the pull request's author, whoever merged it, and its lines count
        // in the week of the merge rather than the week they were written.
        if (window.inWeek(pr.mergedAt)) {
            Person& author = tally[pr.author];
            ++author.merged;
            author.added = Number::saturatingAdd(author.added, pr.additions);
            author.removed = Number::saturatingAdd(author.removed, pr.deletions);
        }
        for (const Review& review : pr.peerReviews()) {
            // A pending review is not yet given, so it earns no credit.
            if (window.inWeek(review.submittedAt) && !review.isPending()) {
                Person& reviewer = tally[review.author];
                ++reviewer.reviews;
                reviewer.repos.insert(pr.repo);
            }
            if (review.submittedAt && window.inFortnight(*review.submittedAt)) {
                tally[review.author].dates.push_back(*review.submittedAt);
            }
        }
    }

    // The map iterates in ascending login, and the stable sort keeps that
    // order among equal scores.
    std::vector<ScoredPerson> active;
    for (auto& [login, person] : tally) {
        if (isBot(login)) continue;
        // A merge weighs four, an opening or a review two, a commit or a push one. Three commits,
        // two pushes, one opening, two reviews and one merge give 3 + 2 + 2 + 4 + 4 = 15.
        const double score = static_cast<double>(person.commits) + static_cast<double>(person.pushes) +
                             2.0 * static_cast<double>(person.opened) + 2.0 * static_cast<double>(person.reviews) +
                             4.0 * static_cast<double>(person.merged);
        // Moves the tally out of the map once the score has been computed from it; the map's
        // entries must not be read after this loop.
        if (score > 0) active.push_back(ScoredPerson{login, std::move(person), score});
    }
    std::stable_sort(active.begin(), active.end(),
                     [](const ScoredPerson& a, const ScoredPerson& b) { return a.score > b.score; });

    // Totals cover the listed people only, so work by bots is not part of them.
    std::int64_t mergedTotal = 0;
    std::int64_t reviewsTotal = 0;
    std::int64_t reviewers = 0;
    for (const ScoredPerson& scored : active) {
        mergedTotal = Number::saturatingAdd(mergedTotal, scored.person.merged);
        reviewsTotal = Number::saturatingAdd(reviewsTotal, scored.person.reviews);
        if (scored.person.reviews > 0) ++reviewers;
    }
    const auto n = static_cast<std::int64_t>(active.size());

    WatcherSnapshot snapshot;
    snapshot.kind = WatcherKind::activeDevs;
    snapshot.org = activity.org;
    snapshot.generatedAt = now;
    snapshot.headline = n > 0 ? L10n::format("%lld active this week",
                                             "Headline of the Active people card: number of people active in 7 days",
                                             {n})
                              : quietHeadline(activity);
    for (const ScoredPerson& scored : active) snapshot.items.push_back(activePersonItem(scored, now, hosts));
    // The review figure turns to a warning when something was merged this week and nobody on the
    // list reviewed anything. With no merges either, zero reviews stay neutral.
    snapshot.kpis = {
        figure(L10n::text("Active people", "KPI label: people active in 7 days"), n),
        figure(L10n::text("PRs merged 7d", "KPI label: pull requests merged in 7 days"), mergedTotal),
        figure(L10n::text("Reviews 7d", "KPI label: peer reviews given in 7 days"), reviewsTotal, std::nullopt,
               reviewsTotal == 0 && mergedTotal >= 1 ? Severity::warning : Severity::info),
        figure(L10n::text("Reviewers", "KPI label: people who reviewed in 7 days"), reviewers),
    };
    snapshot.notes = activity.notes;
    snapshot.about = std::vector<std::string>{
        L10n::text("Activity, not performance: pushes, PRs and reviews counted equally across repos",
                   "Note under the Active people card")};
    return snapshot;
}

// MARK: - Who's on what

namespace {

// Identifies a branch across repositories: "api" and "feat/x" give "api/feat/x". The maps of
// streams, deletions and merges in streams() all use this key, so a change here must reach them
// together.
std::string streamKey(std::string_view repo, std::string_view branch) {
    std::string key(repo);
    key += '/';
    key += branch;
    return key;
}

// Describes one stream by repository, branch and age, with the pull request's number when there is
// one. The draft form goes through translation because it contains a word; the other two are pure
// data.
std::string workLine(const Stream& stream, Date now) {
    const std::string age = Format::duration(timeInterval(now, stream.lastAt));
    if (!stream.pr) return Unicode::joined({stream.repo, stream.branch, age}, kSeparator);
    if (!stream.pr->isDraft) {
        return Unicode::joined({stream.repo, stream.branch, "#" + Number::integer(stream.pr->number), age},
                               kSeparator);
    }
    return L10n::format("%@ · %@ · #%lld draft · %@",
                        "Work line: repo, branch, draft PR number, time since the last push as a compact duration "
                        "such as 3h",
                        {stream.repo, stream.branch, static_cast<long long>(stream.pr->number), age});
}

std::string shippedLine(const PullRequest& pr) {
    return L10n::format("Shipped %@: %@", "Work line: a merged PR, as repo#number and its title",
                        {pr.repo + "#" + Number::integer(pr.number), pr.title});
}

// Builds one person's row from their streams, newest first, and their recent merges. Branch work
// takes the subtitle and the date; a merge takes them only when there is no stream. The caller
// passes at least one of the two lists non-empty, so each row has a subtitle.
WatchItem personItem(const std::string& login, const std::vector<Stream>& streams,
                     const std::vector<const PullRequest*>& shipped, const Rules& rules, Date now,
                     const GitHubHosts& hosts) {
    WatchItem item;
    item.id = "who:" + login;
    item.severity = Severity::info;
    item.title = login;
    item.actor = login;

    // Index of the first merge to show among the details. It becomes 1 when the subtitle has used
    // merge 0, so five merges without a stream show numbers 1 to 3 below it, and with a stream 0
    // to 2.
    std::size_t firstShippedDetail = 0;
    if (!streams.empty()) {
        const Stream& first = streams.front();
        item.subtitle = workLine(first, now);
        item.repo = first.repo;
        item.since = first.lastAt;
        const auto branches = static_cast<long long>(streams.size());
        item.metric = L10n::plural(branches, "%lld branch", "%lld branches",
                                   "Figure on a person: number of branches they are working on", {branches});
        // The subtitle gives only the pull request's number, so its title leads the details.
        if (first.pr) item.details.push_back(first.pr->title);
        for (std::size_t i = 1; i < streams.size() && i <= kFurtherWorkLines; ++i) {
            item.details.push_back(workLine(streams[i], now));
        }
    } else if (!shipped.empty()) {
        item.subtitle = shippedLine(*shipped.front());
        item.since = shipped.front()->mergedAt;
        firstShippedDetail = 1;
    }
    for (std::size_t i = firstShippedDetail; i < shipped.size() && i < firstShippedDetail + kShippedLines; ++i) {
        item.details.push_back(shippedLine(*shipped[i]));
    }

    // Prefers the pull request of the newest stream, then the first merge in the list, then the
    // person's profile page.
    if (!streams.empty() && streams.front().pr && streams.front().pr->url) {
        item.url = streams.front().pr->url;
    } else if (!shipped.empty() && shipped.front()->url) {
        item.url = shipped.front()->url;
    } else {
        item.url = profileURL(hosts, login);
    }

    // The set removes a ticket named by several branches and puts the rest in ascending order, so
    // the same chips appear on each refresh.
    std::set<std::string> tickets;
    std::int64_t openPRs = 0;
    for (const Stream& stream : streams) {
        std::optional<std::string> ticket = rules.ticket(stream.branch);
        // The title is consulted only when the branch name yields no ticket, so the branch wins if
        // the two differ.
        if (!ticket && stream.pr) ticket = rules.ticket(stream.pr->title);
        if (ticket) tickets.insert(*ticket);
        if (stream.pr) ++openPRs;
    }
    for (const std::string& ticket : tickets) {
        // Compares the size of the whole chip list, which works because no chip has been added
        // yet. A chip placed before this loop would use up one of the ticket places.
        if (item.chips.size() == kTicketChips) break;
        item.chips.push_back(Chip{ticket, Severity::info, std::string("ticket")});
    }
    if (openPRs > 0) {
        item.chips.push_back(Chip{L10n::plural(openPRs, "%lld open PR", "%lld open PRs",
                                               "Chip on a person: number of their open pull requests", {openPRs}),
                                  Severity::info, std::string("arrow.triangle.pull")});
    }
    if (!shipped.empty()) {
        item.chips.push_back(Chip{L10n::format("%lld shipped",
                                               "Chip on a person: number of their PRs merged in the last 48 hours",
                                               {static_cast<long long>(shipped.size())}),
                                  Severity::good, std::string("checkmark.circle")});
    }
    return item;
}

// "6 people · 9 branches"; each count takes its own form, so one person on
// one branch reads "1 person · 1 branch".
std::string peopleAndBranches(std::int64_t people, std::int64_t branches) {
    return L10n::format(
        "%@ · %@", "Headline of the Who's on what card: number of people, then of the branches they work on",
        {L10n::plural(people, "%lld person", "%lld people",
                      "Part of the Who's on what headline: people working or who shipped recently", {people}),
         L10n::plural(branches, "%lld branch", "%lld branches",
                      "Part of the Who's on what headline: branches being worked on", {branches})});
}

}  // namespace

// Collects each person's branches of the last week in steps whose order matters. Events come
// first, or branch tips when there are no events; open pull requests then attach to those streams
// or add new ones; finally, streams whose branch was merged are dropped. The last step spares a
// stream with an open pull request, so it has to follow the attaching.
std::map<std::string, std::vector<Stream>> streams(const OrgActivity& activity, const Rules& rules, Date now) {
    const Date cutoff = addingSeconds(now, -kWeek);
    std::map<std::string, std::map<std::string, Stream>> byPerson;

    // The latest deletion of each branch: the activity list is newest first.
    std::map<std::string, Date> deletedAt;
    for (const ActivityEvent& event : activity.activity) {
        if (event.kind() == ActivityEvent::Kind::branchDeletion) {
            // try_emplace ignores later entries for the same key, so with the newest event first
            // it is the latest deletion that remains.
            deletedAt.try_emplace(streamKey(event.repo, event.branch), event.timestamp);
        }
    }

    const RepoIndex byName(activity);
    for (const ActivityEvent& event : activity.activity) {
        if (!(event.timestamp > cutoff)) continue;
        if (!event.isPush() && event.kind() != ActivityEvent::Kind::branchCreation) continue;
        if (isBot(event.actor)) continue;
        // A repository missing from the index has no known default branch, so its events pass this
        // test.
        if (const RepoInfo* repo = byName.find(event.repo); repo && event.branch == repo->defaultBranch) continue;
        if (rules.isProduction(event.branch)) continue;
        const std::string key = streamKey(event.repo, event.branch);
        // A branch deleted on Tuesday and pushed again on Wednesday keeps Wednesday's push and
        // loses Monday's. A push at the very moment of the deletion is kept.
        if (auto deleted = deletedAt.find(key); deleted != deletedAt.end() && deleted->second > event.timestamp) {
            continue;  // work before the branch's latest deletion no longer counts
        }
        auto [it, inserted] =
            byPerson[event.actor].try_emplace(key, Stream{event.repo, event.branch, event.timestamp, 0, std::nullopt});
        Stream& stream = it->second;
        stream.lastAt = std::max(stream.lastAt, event.timestamp);
        if (event.isPush()) ++stream.pushes;
    }

    // Applies only when the whole activity list is empty. A single repository without events does
    // not bring in its branch tips.
    if (activity.activity.empty()) {
        // Without any event, recent branch tips stand in for pushes.
        for (const RepoInfo& repo : activity.repos) {
            const RepoInfo* first = byName.find(repo.name);
            for (const BranchInfo& branch : repo.branches) {
                if (!branch.lastCommitAt || !(*branch.lastCommitAt > cutoff)) continue;
                if (first && branch.name == first->defaultBranch) continue;
                if (rules.isProduction(branch.name)) continue;
                // A tip without a known author cannot be credited to anyone.
                if (!branch.lastAuthor || isBot(*branch.lastAuthor)) continue;
                byPerson[*branch.lastAuthor][streamKey(repo.name, branch.name)] =
                    Stream{repo.name, branch.name, *branch.lastCommitAt, 1, std::nullopt};
            }
        }
    }

    for (const PullRequest& pr : activity.pullRequests) {
        if (!pr.isOpen() || isBot(pr.author)) continue;
        // The last commit is the better sign of work, as a comment can also move the update time;
        // that time is used only when the commit's date is unknown.
        const Date time = pr.lastCommitAt.value_or(pr.updatedAt);
        const std::string key = streamKey(pr.repo, pr.headRef);
        // Creates an entry for the author even if the pull request is then skipped; the empty ones
        // are dropped when the result is built.
        auto& streamsOfAuthor = byPerson[pr.author];
        auto existing = streamsOfAuthor.find(key);
        Stream stream = existing != streamsOfAuthor.end() ? existing->second
                                                          : Stream{pr.repo, pr.headRef, time, 0, std::nullopt};
        // A pull request last touched ten days ago stays out on its own, but attaches when its
        // author pushed to the branch this week. An existing stream keeps its own time; `time` is
        // used only for a new one.
        if (!(stream.pushes > 0 || time > cutoff)) continue;
        stream.pr = pr;
        streamsOfAuthor[key] = std::move(stream);
    }

    // The latest merge of each branch, since one branch can be merged several times. Pull requests
    // come in no assumed order here, so the dates are compared.
    std::map<std::string, Date> mergedAt;
    for (const PullRequest& pr : activity.pullRequests) {
        if (!pr.mergedAt) continue;
        auto [it, inserted] = mergedAt.try_emplace(streamKey(pr.repo, pr.headRef), *pr.mergedAt);
        if (!inserted && *pr.mergedAt > it->second) it->second = *pr.mergedAt;
    }

    std::map<std::string, std::vector<Stream>> result;
    for (auto& [login, keyed] : byPerson) {
        std::vector<Stream> list;
        for (auto& [key, stream] : keyed) {
            if (!stream.pr) {
                auto merge = mergedAt.find(key);
                // With a merge at 12:00:00, work last seen at 12:00:40 is finished and dropped,
                // while a push at 12:02:00 is new work and stays. Exactly one minute later still
                // counts as finished.
                if (merge != mergedAt.end() && !(stream.lastAt > addingSeconds(merge->second, kMergeMargin))) continue;
            }
            list.push_back(std::move(stream));
        }
        // Keeps the promise whoIsWorking() and personItem() depend on: a login in the result has
        // at least one stream.
        if (list.empty()) continue;
        // The keys iterate in ascending order, so equal times stay by
        // repository, then branch.
        std::stable_sort(list.begin(), list.end(), [](const Stream& a, const Stream& b) { return a.lastAt > b.lastAt; });
        result.emplace(login, std::move(list));
    }
    return result;
}

// Joins the streams of the last week with the merges of the last 48 hours, giving one row to each
// login found in either. A person who only shipped is therefore listed too, with no branches.
WatcherSnapshot whoIsWorking(const OrgActivity& activity, const Rules& rules, Date now, const GitHubHosts& hosts) {
    const std::map<std::string, std::vector<Stream>> work = streams(activity, rules, now);
    const Date shippedSince = addingSeconds(now, -kShippedWindow);
    std::map<std::string, std::vector<const PullRequest*>> shipped;
    std::int64_t shippedCount = 0;
    std::int64_t open = 0;
    for (const PullRequest& pr : activity.pullRequests) {
        // Counts open pull requests of any age and author, bots included, so it can exceed the sum
        // of the chips on the rows.
        if (pr.isOpen()) ++open;
        if (pr.mergedAt && *pr.mergedAt > shippedSince && !isBot(pr.author)) {
            shipped[pr.author].push_back(&pr);
            ++shippedCount;
        }
    }

    std::set<std::string> logins;
    std::int64_t branches = 0;
    for (const auto& [login, list] : work) {
        logins.insert(login);
        branches += static_cast<std::int64_t>(list.size());
    }
    for (const auto& [login, list] : shipped) logins.insert(login);

    // Named empty lists let both branches of the conditionals below yield a reference, so no list
    // is copied for a login found on one side only.
    static const std::vector<Stream> noStreams;
    static const std::vector<const PullRequest*> nothingShipped;
    std::vector<WatchItem> items;
    for (const std::string& login : logins) {
        auto w = work.find(login);
        auto s = shipped.find(login);
        items.push_back(personItem(login, w != work.end() ? w->second : noStreams,
                                   s != shipped.end() ? s->second : nothingShipped, rules, now, hosts));
    }
    // The most recent first, rows without a date last; equal times stay in
    // ascending login.
    std::stable_sort(items.begin(), items.end(), [](const WatchItem& a, const WatchItem& b) {
        // Returns true only when the first has a date and the second has none. Two undated rows
        // compare as equal, which keeps the ordering consistent, as the sort requires.
        if (!a.since || !b.since) return a.since.has_value() && !b.since.has_value();
        return *a.since > *b.since;
    });

    const auto people = static_cast<std::int64_t>(logins.size());
    WatcherSnapshot snapshot;
    snapshot.kind = WatcherKind::whoIsWorking;
    snapshot.org = activity.org;
    snapshot.generatedAt = now;
    snapshot.headline = people == 0 ? quietHeadline(activity) : peopleAndBranches(people, branches);
    snapshot.items = std::move(items);
    snapshot.kpis = {
        figure(L10n::text("People", "KPI label on the Who's on what card: people working or who shipped recently"),
               people),
        figure(L10n::text("Branches", "KPI label on the Who's on what card: branches being worked on"), branches),
        figure(L10n::text("Open PRs", "KPI label: open pull requests"), open),
        figure(L10n::text("Shipped 48h", "KPI label on the Who's on what card: PRs merged in the last 48 hours"),
               shippedCount, std::nullopt, shippedCount > 0 ? Severity::good : Severity::info),
    };
    snapshot.notes = activity.notes;
    return snapshot;
}

}  // namespace ovellin::ActivityWatchers

// Lets Stream serve as a key in unordered containers. Equal streams must hash alike, so a field
// that their equality ignores must not be added here.
std::size_t std::hash<ovellin::ActivityWatchers::Stream>::operator()(
    const ovellin::ActivityWatchers::Stream& v) const noexcept {
    return ovellin::coding::Hasher().add(v.repo).add(v.branch).add(v.lastAt).add(v.pushes).add(v.pr).value();
}
