/*
 * Gathers workflow runs by fanning out one read per repository or branch, each of which turns its
 * own failure into a ChildResult instead of stopping the others. Results are merged one at a time
 * into the answer and into name sets, and the sets become notes only after the fan-out has ended.
 * load then reads runners and billing in sequence, each with its own error handling, so a missing
 * permission costs just that part. Cancellation and the errors that GitHubError::failsLoad picks
 * out are the exceptions: they leave the load instead of becoming notes.
 */
#include "OvellinCore/Loaders/CIDataLoader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <mutex>
#include <utility>

#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/Coding/ISODate.h"
#include "OvellinCore/Coding/JSONReading.h"
#include "OvellinCore/GitHub/GitHubClient.h"
#include "OvellinCore/GitHub/GitHubError.h"
#include "OvellinCore/GitHub/GitHubNames.h"
#include "OvellinCore/Model/Durations.h"
#include "Platform/Foundation/Cancellation.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Number.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin {

namespace {

// Wider than the runs window, so a repository last pushed 20 days ago is still asked for its
// recent runs, such as scheduled ones.
constexpr double recentPushWindow = Durations::days(30);
constexpr double runsWindow = Durations::days(14);
constexpr int runsPerPage = 100;
// At most 100 * 2 = 200 runs are read per repository; truncatedRunsNote computes the number it
// shows from the same two constants.
constexpr int runPages = 2;
constexpr int mainlinePageSize = 20;
constexpr int mainlinePages = 3;
// Compared with the mainline runs kept, not with the runs read, and checked only after a whole
// page, so more than ten can be returned.
constexpr std::size_t mainlineEnough = 10;
// Reads of different repositories or branches running at once; the client
// paces its requests on top of this.
constexpr std::size_t parallelReads = 8;

// What one repository's (or branch's) read gave.
struct ChildResult {
    std::vector<WorkflowRun> runs;
    std::optional<std::string> failureNote;     // a failure other than refused / not found
    std::optional<std::string> unreadableRepo;  // refused or not found
    std::optional<std::string> limitedRepo;     // crowded branch, or more runs than were read
    std::optional<std::string> failedRepo;      // the read failed, for whatever reason
};

// Sorts a failed read into its part of a child result. Cancellation is
// never a failure of the read: it passes through.
void classifyFailure(const std::string& repo, ChildResult& result) {
    // Set before the error is sorted, so refused repositories and other failures both count as
    // failed.
    result.failedRepo = repo;
    try {
        // Rethrows the exception being handled to sort it by type, so this function may be called
        // only from inside a catch block; elsewhere the bare throw would end the program.
        throw;
    } catch (const CancellationError&) {
        throw;
    } catch (const GitHubError& error) {
        // An error that concerns the whole load leaves the child as an exception; a note about one
        // repository would hide it.
        if (GitHubError::failsLoad(error)) throw;
        if (error.isUnavailable())
            result.unreadableRepo = repo;
        else
            result.failureNote = "CI runs for " + repo + ": " + error.errorDescription();
    } catch (const std::exception& error) {
        if (GitHubError::failsLoad(error)) throw;
        result.failureNote = "CI runs for " + repo + ": " + error.what();
    }
}

// Runs `count` children a few at a time and hands each result to `collect`
// as it arrives, one at a time.
void collectInCompletionOrder(std::size_t count, std::stop_token token,
                              const std::function<ChildResult(std::size_t, std::stop_token)>& child,
                              const std::function<void(ChildResult&&)>& collect) {
    // Children run in parallel, but the lock is taken only after a child has finished its read.
    // Collectors can therefore write to shared vectors and sets without locks of their own, and a
    // slow request never holds up the others. Results arrive in no fixed order, so a collector
    // must not rely on the index order.
    std::mutex mutex;
    fanOut(count, parallelReads, token, [&](std::size_t index, std::stop_token childToken) {
        ChildResult result = child(index, childToken);
        std::lock_guard lock(mutex);
        collect(std::move(result));
    });
}

std::string utcDay(Date date) { return ISODate::day(date); }

// MARK: Mainline

// Whether a run's head is in the run's own repository (a fork's pull
// request on a same-named branch is not).
bool isFromSameRepository(const JSON& run) {
    const JSON& head = run["head_repository"];
    // Without head data nothing shows that the run came from a fork, so it is kept.
    if (!isNonEmptyObject(head)) return true;
    const JSON& repository = run["repository"];
    const auto headID = head["id"].doubleValue();
    const auto repositoryID = repository["id"].doubleValue();
    // Ids decide before names because they survive a rename. They are read as doubles, and
    // clamping keeps the conversion to an integer defined for out-of-range values.
    if (headID && repositoryID) return Number::clampToInt64(*headID) == Number::clampToInt64(*repositoryID);
    const auto headName = head["full_name"].stringValue();
    const auto repositoryName = repository["full_name"].stringValue();
    // Used only when an id is missing on either side. Letter case is ignored, so "Acme/App" and
    // "acme/app" are the same repository.
    if (headName && repository.kind() == JSON::Kind::object && repositoryName)
        return Unicode::lowercased(*headName) == Unicode::lowercased(*repositoryName);
    return true;
}

bool isMainlineRun(const JSON& run) {
    if (!isNonEmptyObject(run)) return false;
    const auto event = run["event"].stringValue();
    // A run without an event is rejected, while missing repository data is accepted by the check
    // below. The event is what marks a run as mainline, and the repository check only removes
    // proven forks.
    if (!event || !CIDataLoader::mainlineEvents().contains(*event)) return false;
    return isFromSameRepository(run);
}

struct BranchRuns {
    std::vector<JSON> runs;
    // Set when three full pages held fewer than ten mainline runs, so older ones may exist beyond
    // what was read.
    bool crowded = false;
};

// Pages through one branch's runs until enough mainline runs are retained,
// a short page ends the list, or three pages were read (crowded).
BranchRuns loadBranchRuns(const GitHubClient& client, const std::string& org, const std::string& repo,
                          const std::string& branch, std::stop_token token) {
    const std::string path = GitHubNames::repoPath(org, repo) + "/actions/runs";
    BranchRuns result;
    for (int page = 1;; ++page) {
        const URL url = client.makeURL(path, {{"branch", branch},
                                              {"per_page", Number::integer(mainlinePageSize)},
                                              {"exclude_pull_requests", "true"},
                                              {"page", Number::integer(page)}});
        // body owns the data that list and runs refer to, so it has to live until the end of the
        // iteration.
        const JSON body = client.cachedGET(url, token).json;
        const JSON& list = body["workflow_runs"];
        const JSON::Array& runs = list.array();  // not an array: an empty page
        for (const JSON& run : runs)
            if (isMainlineRun(run)) result.runs.push_back(run);
        // The unfiltered size is tested, because only that shows whether the list has ended. This
        // comes before the other exits, so a branch with 15 runs, 4 of them mainline, is complete
        // and not crowded.
        if (runs.size() < static_cast<std::size_t>(mainlinePageSize)) return result;
        if (result.runs.size() >= mainlineEnough) return result;
        // Three full pages with 3, 4 and 2 mainline runs give 9 and end here as crowded; with 3, 4
        // and 3 the total of 10 already returned above.
        if (page == mainlinePages) {
            result.crowded = true;
            return result;
        }
    }
}

std::optional<std::string> crowdedMainlineNote(const std::set<std::string>& names) {
    if (names.empty()) return std::nullopt;
    // The number shown is 20 * 3 = 60, and the cast matches the %lld placeholder.
    return L10n::format("Mainline CI may be incomplete: the latest %lld runs were mostly pull requests in %@",
                        "Watcher note: in these repositories, pull request runs on a branch named like the default "
                        "branch filled the runs that were read, so mainline CI failures may be missing; first "
                        "placeholder is the number of runs read per branch, then comma-separated repo names follow",
                        {static_cast<long long>(mainlinePageSize * mainlinePages), CIDataLoader::repoListText(names)});
}

// MARK: CI data

std::optional<std::string> truncatedRunsNote(const std::set<std::string>& names) {
    if (names.empty()) return std::nullopt;
    return L10n::format("Only the latest %lld runs of the last 14 days are counted in %@",
                        "Watcher note: these repositories had more CI runs in 14 days than were read, so older runs "
                        "are left out; first placeholder is the number of runs read per repository, then "
                        "comma-separated repo names follow",
                        {static_cast<long long>(runsPerPage * runPages), CIDataLoader::repoListText(names)});
}

ChildResult loadRepoRuns(const GitHubClient& client, const std::string& org, const RepoInfo& repo,
                         const std::string& since, std::stop_token token) {
    ChildResult result;
    try {
        // The lower bound is a day without a time, so a load at 15:00 on the 20th asks for runs
        // from the 6th on, not from 15:00 that day.
        const URL url = client.makeURL(GitHubNames::repoPath(org, repo.name) + "/actions/runs",
                                       {{"per_page", Number::integer(runsPerPage)}, {"created", ">=" + since}});
        const GitHubClient::PagedJSON pages = client.fetchPages(url, std::string("workflow_runs"), runPages, token);
        result.runs.reserve(pages.items.size());
        // An item that does not convert to a run is skipped without a note.
        for (const JSON& item : pages.items)
            if (auto run = WorkflowRun::fromJSON(item, repo.name)) result.runs.push_back(std::move(*run));
        if (pages.truncated) result.limitedRepo = repo.name;
    } catch (...) {
        // Any failure in the block above, building the address included, ends up here; what
        // classifyFailure rethrows leaves the function.
        classifyFailure(repo.name, result);
    }
    return result;
}

// The sum of this month's Actions minutes in a billing usage answer; nothing
// when the sum is not a finite number.
std::optional<double> actionsMinutes(const JSON& body) {
    // An answer without matching items gives 0, which is a valid sum and different from no value.
    double total = 0;
    for (const JSON& item : body["usageItems"].array()) {
        if (!isNonEmptyObject(item)) continue;
        const auto product = item["product"].stringValue();
        const auto unit = item["unitType"].stringValue();
        // Product and unit must both match, ignoring case. Minutes of 120 and 30.5 give 150.5,
        // while an Actions item in another unit adds nothing.
        if (!product || Unicode::lowercased(*product) != "actions") continue;
        if (!unit || Unicode::lowercased(*unit) != "minutes") continue;
        const auto quantity = item["quantity"].doubleValue();
        if (quantity && std::isfinite(*quantity)) total += *quantity;
    }
    // Each quantity added is finite, but the sum can still overflow to infinity, as 1e308 + 1e308
    // does.
    if (!std::isfinite(total)) return std::nullopt;
    return total;
}

// Year and month (1-12) of `date` in UTC.
std::pair<int, unsigned> utcYearMonth(Date date) {
    // A calendar date is built from whole days, and floor picks the day that contains the moment.
    // At 00:30 UTC on the 1st this is already the new month, whatever the local date is.
    const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(date)};
    return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month())};
}

}  // namespace

// MARK: Loader

namespace CIDataLoader {

const std::set<std::string>& mainlineEvents() {
    // Built on the first call and only read afterwards. The language makes that first construction
    // thread-safe, which matters because parallel branch reads reach this through isMainlineRun.
    static const std::set<std::string> events = {"push",   "workflow_dispatch", "schedule", "merge_group",
                                                 "repository_dispatch", "workflow_run", "release", "dynamic"};
    return events;
}

std::string repoListText(const std::set<std::string>& names) {
    std::vector<std::string> first;
    for (const std::string& name : names) {
        if (first.size() == 5) break;
        first.push_back(name);
    }
    std::string text = Unicode::joined(first, ", ");
    // Tests the full set, not the shortened list, so exactly five names get no ellipsis.
    if (names.size() > 5) text += ", \u2026";
    return text;
}

std::optional<std::string> unreadableNote(const std::set<std::string>& names) {
    if (names.empty()) return std::nullopt;
    return L10n::format("CI runs are not visible to this account in %@",
                        "Watcher note: GitHub refused to list Actions runs for these repositories; comma-separated "
                        "repo names follow",
                        {repoListText(names)});
}

CIData load(const GitHubClient& client, const std::string& org, const std::vector<RepoInfo>& repos, Date now,
            std::stop_token token) {
    const Date since = addingSeconds(now, -runsWindow);
    const Date pushedAfter = addingSeconds(now, -recentPushWindow);
    const std::string sinceDay = utcDay(since);

    // Points into repos, which must stay unchanged until the load returns. A repository without a
    // push time is left out.
    std::vector<const RepoInfo*> recent;
    for (const RepoInfo& repo : repos)
        if (repo.pushedAt && *repo.pushedAt > pushedAfter) recent.push_back(&repo);

    CIData data;
    // Counts the repositories selected for reading, including those whose read fails later.
    data.checkedRepos = static_cast<std::int64_t>(recent.size());
    // Sets drop duplicates and keep names sorted, so the notes and lists made from them do not
    // depend on which read finished first.
    std::set<std::string> unreadable;
    std::set<std::string> truncated;
    std::set<std::string> unread;

    // Phase 1: the runs of every recent repository.
    collectInCompletionOrder(
        recent.size(), token,
        [&](std::size_t i, std::stop_token childToken) {
            return loadRepoRuns(client, org, *recent[i], sinceDay, childToken);
        },
        [&](ChildResult&& result) {
            data.runs.append(std::move(result.runs));
            if (result.failureNote) data.notes.push_back(std::move(*result.failureNote));
            if (result.unreadableRepo) unreadable.insert(*result.unreadableRepo);
            if (result.limitedRepo) truncated.insert(*result.limitedRepo);
            // Every failed read is recorded here, while unreadable holds only the refused or not
            // found ones, so a refused repository is in both.
            if (result.failedRepo) unread.insert(*result.failedRepo);
        });
    // Ends a stopped load before notes are made from partial results and before the next phases
    // send requests.
    checkCancellation(token);
    if (auto note = unreadableNote(unreadable)) data.notes.push_back(std::move(*note));
    if (auto note = truncatedRunsNote(truncated)) data.notes.push_back(std::move(*note));

    // Phase 2: the organization's self-hosted runners.
    try {
        const URL url = client.makeURL(GitHubNames::orgPath(org) + "/actions/runners", {{"per_page", "100"}});
        const JSON body = client.cachedGET(url, token).json;
        std::vector<RunnerInfo> runners;
        for (const JSON& element : body["runners"].array()) runners.push_back(RunnerInfo::fromJSON(element));
        // Assigned only after the whole list has been converted, so a failure midway leaves no
        // partial list behind.
        data.runners = std::move(runners);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        if (GitHubError::failsLoad(error)) throw;
        data.notes.emplace_back("Self-hosted runners: needs org admin access");
    }

    // Phase 3: this month's billed Actions minutes.
    try {
        const auto [year, month] = utcYearMonth(now);
        // The billing address starts with "organizations/", unlike the runners' path, so it is not
        // built with orgPath.
        const URL url = client.makeURL("organizations/" + GitHubNames::requireLogin(org) + "/settings/billing/usage",
                                       {{"year", Number::integer(year)}, {"month", Number::integer(month)}});
        data.billedMinutes = actionsMinutes(client.cachedGET(url, token).json);
        // Tests whether there is a value, not whether it is zero: a month with 0 minutes gets no
        // note.
        if (!data.billedMinutes) {
            data.notes.emplace_back("Actions billing: the minutes GitHub reported do not add up to a number");
        }
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        if (GitHubError::failsLoad(error)) throw;
        data.notes.emplace_back("Actions billing: needs org owner or billing manager access");
    }

    // Copied from the sets, so both lists come out in ascending order without duplicates.
    data.unreadableRepos.assign(unreadable.begin(), unreadable.end());
    data.unreadRepos.assign(unread.begin(), unread.end());
    return data;
}

MainlineRuns loadMainlineRuns(const GitHubClient& client, const std::string& org, const std::vector<RepoInfo>& repos,
                              const Rules& rules, std::stop_token token) {
    struct Pair {
        // Points into the caller's repos, which outlive the fan-out below.
        const RepoInfo* repo;
        std::string branch;
    };
    std::vector<Pair> pairs;
    for (const RepoInfo& repo : repos) {
        // Starting with the default branch means it is read even if no rule names it, and the set
        // keeps it from being read twice. With default main and production rules for main and
        // release, a repository listing both gives two pairs.
        std::set<std::string> branches{repo.defaultBranch};
        for (const BranchInfo& branch : repo.branches)
            if (rules.isProduction(branch.name) && branch.name.find('*') == std::string::npos)
                branches.insert(branch.name);
        for (const std::string& branch : branches) pairs.push_back({&repo, branch});
    }

    MainlineRuns result;
    std::set<std::string> unreadable;
    std::set<std::string> crowded;
    collectInCompletionOrder(
        pairs.size(), token,
        [&](std::size_t i, std::stop_token childToken) {
            // Children only read pairs, which is complete before the fan-out starts, so this
            // access needs no lock.
            const Pair& pair = pairs[i];
            ChildResult child;
            try {
                BranchRuns branch = loadBranchRuns(client, org, pair.repo->name, pair.branch, childToken);
                child.runs.reserve(branch.runs.size());
                for (const JSON& json : branch.runs)
                    if (auto run = WorkflowRun::fromJSON(json, pair.repo->name)) child.runs.push_back(std::move(*run));
                // The mark is per repository, so two crowded branches of one repository appear
                // once in the note.
                if (branch.crowded) child.limitedRepo = pair.repo->name;
            } catch (...) {
                classifyFailure(pair.repo->name, child);
            }
            return child;
        },
        [&](ChildResult&& child) {
            result.runs.append(std::move(child.runs));
            // Failure notes are added per branch, so one repository can contribute several, while
            // refused reads are merged by name below.
            if (child.failureNote) result.notes.push_back(std::move(*child.failureNote));
            if (child.unreadableRepo) unreadable.insert(*child.unreadableRepo);
            if (child.limitedRepo) crowded.insert(*child.limitedRepo);
        });
    // After a stop the runs gathered so far are dropped, so a caller never takes a partial result
    // for a complete one.
    checkCancellation(token);
    if (auto note = unreadableNote(unreadable)) result.notes.push_back(std::move(*note));
    if (auto note = crowdedMainlineNote(crowded)) result.notes.push_back(std::move(*note));
    return result;
}

}  // namespace CIDataLoader

}  // namespace ovellin
