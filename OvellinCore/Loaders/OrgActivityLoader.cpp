/*
 * Loads an organization's repositories, its recent and idle pull requests, and the push events of
 * recently pushed repositories into one OrgActivity. load runs the repository listing and the
 * pull-request searches side by side, settles which of their errors counts, and only then reads
 * push activity, because that needs the finished listing. Listing and searches are strict: a
 * malformed answer throws. Push activity is lenient: most failures for one repository become a
 * note or a held-until time, and the rest of the load continues. Reaching a search or activity
 * page limit is not an error but adds a note.
 */
#include "OvellinCore/Loaders/OrgActivityLoader.h"

#include <algorithm>
#include <exception>
#include <set>
#include <utility>
#include <vector>

#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/Coding/ISODate.h"
#include "OvellinCore/Coding/JSONReading.h"
#include "OvellinCore/GitHub/GitHubError.h"
#include "OvellinCore/GitHub/GitHubNames.h"
#include "OvellinCore/GitHub/Queries.h"
#include "OvellinCore/Loaders/MyWorkLoader.h"
#include "OvellinCore/Model/Durations.h"
#include "Platform/Foundation/Cancellation.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin {

namespace OrgActivityLoader {

namespace {

constexpr double sevenDays = Durations::days(7);
constexpr double fourteenDays = Durations::days(14);
constexpr double thirtyDays = Durations::days(30);
constexpr double sixtyDays = Durations::days(60);

// Repositories listed per page at first, and the smallest size worth asking
// for after a gateway error.
constexpr int firstPageSize = 10;
// Also the floor of the halving in loadListedRepos: 10, then 5, then 3 instead of 2.
constexpr int smallestPageSize = 3;

// Four pages of 50 make the 200 written out in the note of loadPullRequests, so the two have to
// change together.
constexpr int recentSearchPages = 4;
constexpr int idleSearchPages = 2;
constexpr int orgSearchPageSize = 50;
// Two pages of 100 events make the 200 named in the push-activity note.
constexpr int activityPages = 2;

std::string timestamp(Date now, double secondsBack) { return ISODate::string(addingSeconds(now, -secondsBack)); }

// A missing push date counts as the distant past.
Date pushedOrDistantPast(const RepoInfo& repo) { return repo.pushedAt.value_or(Date::min()); }

std::string noRepositoriesText(const std::string& org) {
    return "No repositories in " + org + " are visible to Ovellin";
}

// MARK: Repository listing

std::vector<RepoInfo> loadListedRepos(const GitHubClient& client, const OvellinSettings& settings, Date now,
                                      std::stop_token token) {
    // A limit below one would return nothing from a non-empty organization.
    const auto maxRepos = static_cast<std::size_t>(std::max<std::int64_t>(settings.maxRepos, 1));
    // Computed once before the loop, so every page is asked about the same two periods however
    // long the listing takes.
    const std::string since = timestamp(now, fourteenDays);
    const std::string weekSince = timestamp(now, sevenDays);
    const Date staleBefore = addingSeconds(now, -sixtyDays);

    std::vector<RepoInfo> all;
    // Holds no cursor at first, which asks for the first page. It moves on only after a page was
    // read in full, so a retry after a gateway error asks for the same page again.
    JSON after;
    int pageSize = firstPageSize;
    // Tells an organization that lists nothing from one whose repositories the settings all
    // exclude. The first returns an empty list, which load reports as an access problem; the
    // second throws nothingSelected.
    bool seenAny = false;
    for (;;) {
        GitHubClient::GraphQLResponse response;
        try {
            response = client.graphQL(Queries::orgRepos(),
                                      {{"org", JSON(settings.org)},
                                       {"after", after},
                                       {"since", JSON(since)},
                                       {"weekSince", JSON(weekSince)},
                                       {"pageSize", JSON(pageSize)}},
                                      token);
        } catch (const GitHubError& error) {
            // A gateway that keeps failing often chokes on the page's size:
            // ask for the same page in smaller pieces (10, 5, 3), then give up.
            if (!error.isTransient() || pageSize < 4) throw;
            if (all.size() >= maxRepos) break;
            // The smaller size stays for the pages that follow. Once a request at size 3 fails,
            // the check above throws.
            pageSize = std::max(pageSize / 2, smallestPageSize);
            continue;
        }
        // Errors reject the page even when data came with them, since the listing could lack
        // repositories without showing it.
        if (!response.errors.empty()) throw GitHubError::graphQL(response.errors);

        const JSON& data = response.data;
        const JSON& organization = data["organization"];
        if (!isNonEmptyObject(data) || organization.isNull()) {
            throw GitHubError::notFound("organization " + settings.org);
        }
        const JSON& repositories = organization["repositories"];
        if (!isNonEmptyObject(repositories) || repositories["nodes"].kind() != JSON::Kind::array) {
            throw GitHubError::invalidResponse();
        }
        const JSON::Array& nodes = repositories["nodes"].array();
        for (const JSON& node : nodes) {
            auto repo = RepoInfo::fromJSON(node);
            if (!repo) throw GitHubError::invalidResponse();
            // Filtering before counting makes maxRepos a limit on selected repositories, not on
            // listed ones.
            if (settings.includesRepo(repo->name)) all.push_back(std::move(*repo));
        }
        seenAny = seenAny || !nodes.empty();

        const JSON& pageInfo = repositories["pageInfo"];
        const auto hasNextPage = pageInfo["hasNextPage"].boolValue();
        // Without a readable hasNextPage there is no telling whether the listing is complete, so
        // this is an error and not the last page.
        if (!isNonEmptyObject(pageInfo) || !hasNextPage) throw GitHubError::invalidResponse();
        if (!*hasNextPage) break;
        const auto cursor = pageInfo["endCursor"].stringValue();
        if (!cursor) throw GitHubError::invalidResponse();
        // Pages come most recently pushed first: once a page ends with a
        // repository idle for sixty days, the rest are older still.
        if (!nodes.empty()) {
            // Looks at the last repository GitHub listed, even if the settings exclude it, because
            // the order holds for the whole listing. One without a push date does not end the
            // loop.
            const auto lastPushed = nodes.back()["pushedAt"].date();
            if (lastPushed && *lastPushed < staleBefore) break;
        }
        if (all.size() >= maxRepos) break;
        after = JSON(*cursor);
    }
    if (all.empty() && seenAny) throw GitHubError::nothingSelected();
    // A page can overshoot the limit: with maxRepos 12, two pages of 10 leave 20, and the 8 pushed
    // longest ago are cut.
    if (all.size() > maxRepos) all.resize(maxRepos);
    return all;
}

// Reads one picked repository. Nothing means it is skipped, because it is archived or GitHub
// cannot resolve its name; other errors throw and fail the whole load.
std::optional<RepoInfo> loadPickedRepo(const GitHubClient& client, const std::string& org, const std::string& name,
                                       const std::string& since, const std::string& weekSince,
                                       std::stop_token token) {
    const auto response = client.graphQL(
        Queries::pickedRepo(),
        {{"org", JSON(org)}, {"repo", JSON(name)}, {"since", JSON(since)}, {"weekSince", JSON(weekSince)}}, token);
    const JSON& repository = response.data["repository"];
    if (isNonEmptyObject(response.data) && !repository.isNull()) {
        // The repository arrived, yet an error beside it means some of its fields may be missing,
        // so the answer is refused.
        if (!response.errors.empty()) throw GitHubError::graphQL(response.errors);
        if (repository["isArchived"].boolValue() == true) return std::nullopt;
        auto repo = RepoInfo::fromJSON(repository);
        if (!repo) throw GitHubError::invalidResponse();
        return repo;
    }
    // A name that no longer exists (or was never visible) is skipped.
    for (const std::string& message : response.errors) {
        // A single message about something else is enough to throw, with the full list of errors.
        if (!Unicode::containsIgnoringCase(message, "could not resolve to a repository")) {
            throw GitHubError::graphQL(response.errors);
        }
    }
    return std::nullopt;
}

std::vector<RepoInfo> loadPickedRepos(const GitHubClient& client, const OvellinSettings& settings, Date now,
                                      std::stop_token token) {
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const std::string& name : settings.repoAllowList) {
        // GitHub ignores case in repository names, so "Site" and "site" would load the same
        // repository twice. The first spelling is the one sent.
        if (seen.insert(Unicode::lowercased(name)).second) names.push_back(name);
    }
    if (names.empty()) throw GitHubError::nothingSelected();

    const std::string since = timestamp(now, fourteenDays);
    const std::string weekSince = timestamp(now, sevenDays);
    std::vector<RepoInfo> repos;
    for (std::size_t start = 0; start < names.size(); start += pickedRepoBatch) {
        const std::size_t count = std::min(pickedRepoBatch, names.size() - start);
        // A task's index is relative to its batch, hence names[start + index]. Each batch finishes
        // before the next one starts.
        auto batch = fanOutMap<std::optional<RepoInfo>>(
            count, pickedRepoBatch, token, [&](std::size_t index, std::stop_token childToken) {
                return loadPickedRepo(client, settings.org, names[start + index], since, weekSince, childToken);
            });
        for (auto& repo : batch) {
            if (repo) repos.push_back(std::move(*repo));
        }
    }
    // Every picked name was skipped. Because of this throw, an empty list can reach load only from
    // the organization listing.
    if (repos.empty()) throw GitHubError::nothingSelected();
    // Puts picked repositories in the order the listing has, latest push first. Those without a
    // push date come last, and the name settles ties so that the order does not depend on the
    // settings.
    std::stable_sort(repos.begin(), repos.end(), [](const RepoInfo& a, const RepoInfo& b) {
        const Date pushedA = pushedOrDistantPast(a);
        const Date pushedB = pushedOrDistantPast(b);
        if (pushedA != pushedB) return pushedA > pushedB;
        return a.name < b.name;
    });
    return repos;
}

std::vector<RepoInfo> loadRepos(const GitHubClient& client, const OvellinSettings& settings, Date now,
                                std::stop_token token) {
    if (settings.repoSelectionMode == RepoSelectionMode::picked) return loadPickedRepos(client, settings, now, token);
    return loadListedRepos(client, settings, now, token);
}

// MARK: Pull-request searches

SearchResult searchOrgPRs(const GitHubClient& client, const OvellinSettings& settings, const std::string& query,
                          int maxPages, std::stop_token token) {
    // Empty qualifiers are a normal answer: the selection cannot be put into the query, and the
    // caller's includesRepo does the work.
    const std::string qualifiers = repoQualifiers(settings);
    try {
        return searchPRs(client, searchScope(settings.org, qualifiers) + " " + query, maxPages, orgSearchPageSize,
                         token);
    } catch (const GitHubError& error) {
        // Trying again makes sense only if qualifiers were sent; otherwise the second query would
        // equal the first.
        if (error.kind() != GitHubError::Kind::graphQL || qualifiers.empty()) throw;
    }
    // GitHub rejected the repository qualifiers: search the whole
    // organization; the repository filter still selects afterwards.
    return searchPRs(client, searchScope(settings.org, {}) + " " + query, maxPages, orgSearchPageSize, token);
}

// What the searches hand back to load: the pull requests without duplicates, and the notes for
// searches that were cut off.
struct PullRequestLoad {
    std::vector<PullRequest> pullRequests;
    std::vector<std::string> notes;
};

PullRequestLoad loadPullRequests(const GitHubClient& client, const OvellinSettings& settings, Date now,
                                 std::stop_token token) {
    // Both searches use this one day, as ">=" and "<", so they meet without gap or overlap. At
    // 15:00 on 20 May it is 6 May, and a pull request updated at 02:00 that day belongs to the
    // recent search.
    const std::string day = ISODate::day(addingSeconds(now, -fourteenDays));
    const SearchResult recent = searchOrgPRs(
        client, settings, "is:pr archived:false updated:>=" + day + " sort:updated-desc", recentSearchPages, token);
    // Oldest update first, so if the page limit cuts this search it keeps those idle the longest,
    // as the note says.
    const SearchResult idle =
        searchOrgPRs(client, settings, "is:pr is:open archived:false updated:<" + day + " sort:updated-asc",
                     idleSearchPages, token);

    PullRequestLoad load;
    std::set<std::string> seen;
    // Recent results go first, so they lead the list and their copy is kept if an id comes up
    // again.
    for (const SearchResult* result : {&recent, &idle}) {
        for (const PullRequest& pullRequest : result->pullRequests) {
            if (!settings.includesRepo(pullRequest.repo)) continue;
            if (!seen.insert(pullRequest.id()).second) continue;
            load.pullRequests.push_back(pullRequest);
        }
    }
    if (recent.truncated) {
        load.notes.push_back(L10n::text("Only the 200 most recently updated PRs of the last 14 days are counted",
                                        "Watcher note: the search for recently updated pull requests reached its "
                                        "page limit."));
    }
    if (idle.truncated) {
        // Two pages of 50 give 100 here. The number follows the constants, unlike the 200 above,
        // which is part of the text.
        load.notes.push_back(L10n::format("Only the %lld longest-idle open PRs older than 14 days are counted",
                                          "Watcher note: the search for idle open pull requests reached its page "
                                          "limit. The number is how many were read.",
                                          {static_cast<long long>(idleSearchPages * orgSearchPageSize)}));
    }
    return load;
}

// MARK: Push activity

struct PushActivity {
    // Stays empty when the read failed; the reason is then in note or limit.
    std::vector<ActivityEvent> events;
    // Can also accompany events, when the page limit cut them off.
    std::optional<std::string> note;
    // The limit that holds the push-activity reads, when one refused this one.
    std::optional<GitHubError> limit;
};

// Reads a month of push events for one repository and turns most failures into part of its result,
// so one refused repository does not undo the others. Cancellation and errors that end the pass or
// fail the load still throw.
PushActivity loadPushActivity(const GitHubClient& client, const std::string& org, const RepoInfo& repo,
                              std::stop_token token) {
    PushActivity result;
    try {
        // Both names are checked against GitHub's rules before they become
        // path segments, and each segment is encoded on its own.
        const std::string path = "repos/" + URL::percentEncode(GitHubNames::requireLogin(org)) + "/" +
                                 URL::percentEncode(GitHubNames::requireRepoName(repo.name)) + "/activity";
        const auto pages = client.fetchPages(client.makeURL(path, {{"time_period", "month"}, {"per_page", "100"}}),
                                             std::nullopt, activityPages, token);
        if (pages.truncated) {
            result.note = L10n::format("Only the 200 newest push events for %@ are counted",
                                       "Watcher note: the push activity of one repository reached its page limit. "
                                       "The placeholder is the repository name.",
                                       {repo.name});
        }
        result.events.reserve(pages.items.size());
        for (const JSON& item : pages.items) {
            // An item that cannot be read is left out without a note, unlike a pull request, which
            // would fail its search.
            if (auto event = ActivityEvent::fromJSON(item, repo.name)) result.events.push_back(std::move(*event));
        }
    } catch (const CancellationError&) {
        throw;
    } catch (const GitHubError& error) {
        // Has to come before the cases below, which would reduce an error meant to end the whole
        // pass to a note about one repository.
        if (GitHubError::endsPass(error)) throw;
        result.events.clear();
        if (error.isRouteLimit()) {
            // No note here: the same limit may refuse many repositories, and load reports it once
            // through the held fields.
            result.limit = error;
        } else if (error.isUnavailable()) {
            result.note = L10n::format("Push activity for %@ is not visible to this account",
                                       "Watcher note: GitHub refused the push activity of one repository. The "
                                       "placeholder is the repository name.",
                                       {repo.name});
        } else {
            result.note = L10n::format("Push activity for %@: %@",
                                       "Watcher note: reading the push activity of one repository failed. The "
                                       "placeholders are the repository name and the error.",
                                       {repo.name, error.errorDescription()});
        }
    } catch (const std::exception& error) {
        // An error that surfaces after a stop request is reported as cancellation, so that no note
        // blames the repository for it.
        if (token.stop_requested()) throw CancellationError();
        if (GitHubError::failsLoad(error)) throw;
        result.events.clear();
        result.note = L10n::format("Push activity for %@: %@",
                                   "Watcher note: reading the push activity of one repository failed. The "
                                   "placeholders are the repository name and the error.",
                                   {repo.name, std::string(error.what())});
    }
    return result;
}

std::vector<ActivityEvent> collectPushActivity(const std::vector<const RepoInfo*>& recent, const GitHubClient& client,
                                               const std::string& org, std::vector<std::string>& notes,
                                               std::optional<GitHubError>& limit, std::stop_token token) {
    // Results are matched to repositories by position, so notes and events are gathered in the
    // order of recent, not in the order the reads finish.
    auto results = fanOutMap<PushActivity>(recent.size(), pushActivityWidth, token,
                                           [&](std::size_t index, std::stop_token childToken) {
                                               return loadPushActivity(client, org, *recent[index], childToken);
                                           });
    // Counting first lets the vector reserve its full size once, before any events are moved.
    std::size_t count = 0;
    for (const PushActivity& result : results) count += result.events.size();
    std::vector<ActivityEvent> events;
    events.reserve(count);
    for (PushActivity& result : results) {
        // Keeps the limit that resets last: with resets at 10:00 and 10:20, push activity is held
        // until 10:20, when both have passed.
        if (result.limit && (!limit || limit->resetAt() < result.limit->resetAt())) limit = result.limit;
        events.insert(events.end(), std::make_move_iterator(result.events.begin()),
                      std::make_move_iterator(result.events.end()));
        if (result.note) notes.push_back(std::move(*result.note));
    }
    // Newest first, equal times in the order gathered. The sort moves
    // (time, position) pairs; each event is then moved once.
    std::vector<std::pair<Date, std::size_t>> order;
    order.reserve(events.size());
    // The position recorded here is how the sorted pairs find their event again.
    for (std::size_t i = 0; i < events.size(); ++i) order.emplace_back(events[i].timestamp, i);
    // Compares times alone; the stable sort then keeps equal times in gathered order.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<ActivityEvent> sorted;
    sorted.reserve(events.size());
    // Each position occurs once in order, so no event is read after it has been moved out.
    for (const auto& [timestamp, index] : order) sorted.push_back(std::move(events[index]));
    return sorted;
}

}  // namespace

// MARK: - Operations

SearchResult searchPRs(const GitHubClient& client, const std::string& query, int maxPages, int pageSize,
                       std::stop_token token) {
    // Follows the cursor from page to page until GitHub reports the last one or maxPages is
    // reached. Any error throws and discards the pages already read.
    SearchResult result;
    // With no pages allowed nothing is sent, and the empty result is marked truncated so that it
    // does not pass for a search without matches.
    if (maxPages <= 0) {
        result.truncated = true;
        return result;
    }
    JSON after;
    for (int page = 1;; ++page) {
        const auto response = client.graphQL(
            Queries::searchPRs(), {{"q", JSON(query)}, {"after", after}, {"pageSize", JSON(pageSize)}}, token);
        if (!response.errors.empty()) throw GitHubError::graphQL(response.errors);
        const JSON& search = response.data["search"];
        if (!isNonEmptyObject(response.data) || !isNonEmptyObject(search) ||
            search["nodes"].kind() != JSON::Kind::array) {
            throw GitHubError::invalidResponse();
        }
        std::vector<PullRequest> pagePRs;
        for (const JSON& node : search["nodes"].array()) {
            auto pullRequest = PullRequest::fromJSON(node);
            if (!pullRequest) throw GitHubError::invalidResponse();
            pagePRs.push_back(std::move(*pullRequest));
        }
        const JSON& pageInfo = search["pageInfo"];
        const auto hasNextPage = pageInfo["hasNextPage"].boolValue();
        if (!isNonEmptyObject(pageInfo) || !hasNextPage) throw GitHubError::invalidResponse();

        result.pullRequests.insert(result.pullRequests.end(), std::make_move_iterator(pagePRs.begin()),
                                   std::make_move_iterator(pagePRs.end()));
        if (!*hasNextPage) return result;
        auto cursor = pageInfo["endCursor"].stringValue();
        // Checked before the page limit, so a missing cursor is an error even on the last page
        // allowed.
        if (!cursor) throw GitHubError::invalidResponse();
        // Reached only when GitHub reports a further page: 200 matches in four pages of 50 return
        // above without being marked as truncated.
        if (page == maxPages) {
            result.truncated = true;
            return result;
        }
        after = JSON(std::move(*cursor));
    }
}

OrgActivity load(const GitHubClient& client, const OvellinSettings& settings, Date now, std::stop_token token) {
    // Fails before any request, as a picked selection without names cannot yield a repository.
    if (settings.repoSelectionMode == RepoSelectionMode::picked && settings.repoAllowList.empty()) {
        throw GitHubError::nothingSelected();
    }
    // The login becomes part of search texts and activity paths.
    GitHubNames::requireLogin(settings.org);

    // The listing and the searches run side by side. The listing decides
    // first: its failure, or an empty listing, stops the searches, and its
    // error wins over theirs.
    std::optional<std::vector<RepoInfo>> repos;
    // Each task writes its own result and error, and load reads them after fanOut has returned, so
    // no lock is needed.
    std::exception_ptr reposError;
    std::optional<PullRequestLoad> pullRequests;
    std::exception_ptr pullRequestsError;
    // Goes one way, from the listing to the searches; the listing itself does not watch it.
    std::stop_source stopSearches;
    fanOut(2, 2, token, [&](std::size_t index, std::stop_token childToken) {
        if (index == 0) {
            try {
                repos = loadRepos(client, settings, now, childToken);
                // An empty listing is an outcome that load turns into an error, so further
                // searching would be wasted.
                if (repos->empty()) stopSearches.request_stop();
            } catch (...) {
                // Holding the error here, rather than letting it leave the task, lets load choose
                // between the two errors in a fixed order.
                reposError = std::current_exception();
                stopSearches.request_stop();
            }
            return;
        }
        // Joins two reasons to stop into one token: the group's and the listing's. The source is
        // declared before the callbacks, so they are destroyed first and cannot touch a source
        // that is gone. If a stop was requested earlier, the callback runs at once on
        // construction.
        std::stop_source searchStop;
        std::stop_callback onGroupStop(childToken, [&searchStop] { searchStop.request_stop(); });
        std::stop_callback onListingStop(stopSearches.get_token(), [&searchStop] { searchStop.request_stop(); });
        try {
            pullRequests = loadPullRequests(client, settings, now, searchStop.get_token());
        } catch (const GitHubError& error) {
            // An error that ends the pass stops the listing beside it as well.
            if (GitHubError::endsPass(error)) throw;
            // Kept aside so that the listing can finish, since its own failure would take
            // precedence.
            pullRequestsError = std::current_exception();
        } catch (...) {
            // Also catches the cancellation that stopSearches causes, which must not hide the
            // listing's result.
            pullRequestsError = std::current_exception();
        }
    });
    // The order of these three checks matters. Past the first, repos holds a value and may be
    // dereferenced; the second must precede the third, because an empty listing stops the searches
    // and their error would then be a mere cancellation.
    if (reposError) std::rethrow_exception(reposError);
    if (repos->empty()) throw GitHubError::orgAccess(noRepositoriesText(settings.org));
    if (pullRequestsError) std::rethrow_exception(pullRequestsError);

    OrgActivity activity;
    activity.org = settings.org;
    activity.fetchedAt = now;
    activity.pullRequests = std::move(pullRequests->pullRequests);
    activity.notes = std::move(pullRequests->notes);

    const Date recentAfter = addingSeconds(now, -thirtyDays);
    // Points into repos, so that vector must stay unchanged until the push activity is read; it is
    // moved into activity only afterwards.
    std::vector<const RepoInfo*> recent;
    for (const RepoInfo& repo : *repos) {
        // A repository without a push date counts as the distant past and is not asked for its
        // activity.
        if (pushedOrDistantPast(repo) > recentAfter) recent.push_back(&repo);
    }
    std::optional<GitHubError> limit;
    // Adds its notes behind those of the searches, so it has to run after activity.notes was
    // assigned.
    activity.activity = collectPushActivity(recent, client, settings.org, activity.notes, limit, token);
    // Events from repositories that were not refused stay in activity; the flag says that some are
    // missing until the reset time.
    if (limit) {
        activity.pushActivityHeld = true;
        activity.pushActivityHeldUntil = limit->resetAt();
    }
    activity.repos = std::move(*repos);
    return activity;
}

}  // namespace OrgActivityLoader

}  // namespace ovellin
