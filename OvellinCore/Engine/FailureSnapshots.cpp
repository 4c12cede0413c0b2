#include "OvellinCore/Engine/FailureSnapshots.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <system_error>

#include "OvellinCore/Engine/WatchEngine.h"
#include "OvellinCore/GitHub/GitHubError.h"
#include "OvellinCore/HTTP/TransportError.h"
#include "OvellinCore/Model/Format.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Log.h"

namespace ovellin {

namespace {

std::optional<GitHubError::Kind> gitHubErrorKind(const std::exception_ptr& error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const GitHubError& e) {
        return e.kind();
    } catch (...) {
        return std::nullopt;  // any other error is not one of GitHub's
    }
}

}  // namespace

std::string outOfResources() {
    return L10n::text("Ovellin ran short of memory for this card. It tries again at the next refresh.",
                      "Error on a card whose refresh could not get the memory or threads it needed");
}

std::string errorDescription(const std::exception_ptr& error) {
    const std::string generic = L10n::text("The operation couldn’t be completed.",
                                           "Description of an error that has no description of its own");
    if (!error) return generic;
    try {
        std::rethrow_exception(error);
    } catch (const GitHubError& e) {
        return e.errorDescription();
    } catch (const TransportError& e) {
        return e.localizedDescription();
    } catch (const JSONDecodingError&) {
        // Every document a load reads is an answer of GitHub's; the parser's
        // account of it is no text for a card.
        return UnreadableAnswerError::description();
    } catch (const std::bad_alloc&) {
        return outOfResources();
    } catch (const std::length_error&) {
        return outOfResources();  // a request for more memory than there can be
    } catch (const std::system_error& e) {
        // The C++ library's account of a failed system call (a thread that
        // could not start, a lock) is no text for a card either.
        const std::error_code code = e.code();
        if (code == std::errc::resource_unavailable_try_again || code == std::errc::not_enough_memory)
            return outOfResources();
        return generic;
    } catch (const std::exception& e) {
        const std::string what = e.what();
        return what.empty() ? generic : what;
    } catch (...) {
        return generic;  // an error of no known type carries no text
    }
}

bool isOrgAccessError(const std::exception_ptr& error) {
    return gitHubErrorKind(error) == GitHubError::Kind::orgAccess;
}

bool isTokenRejection(const std::exception_ptr& error) {
    return gitHubErrorKind(error) == GitHubError::Kind::unauthorized;
}

bool endsPass(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return GitHubError::endsPass(e);
    } catch (...) {
        return false;
    }
}

namespace {

// The end of the rate limit `error` names, when it is one and names it.
std::optional<Date> limitEnd(const std::exception_ptr& error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const GitHubError& e) {
        if (e.kind() == GitHubError::Kind::rateLimited) return e.resetAt();
    } catch (...) {
        // Only GitHub's rate limits say when to try again.
    }
    return std::nullopt;
}

}  // namespace

std::optional<Date> limitRetryTime(const std::exception_ptr& error, Date now, int overdueBefore) {
    const std::optional<Date> end = limitEnd(error);
    if (!end) return std::nullopt;
    if (*end > now) return addingSeconds(*end, limitRetryMargin);
    // GitHub still refuses at the end it named: its clock is behind this
    // one. Its answer names no later end, so the tier tries again shortly,
    // a few times.
    if (overdueBefore < 0 || overdueBefore >= static_cast<int>(overdueLimitRetryWaits.size())) return std::nullopt;
    return addingSeconds(now, overdueLimitRetryWaits[static_cast<std::size_t>(overdueBefore)]);
}

bool isSecondaryLimit(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const GitHubError& e) {
        return e.isSecondaryLimit();
    } catch (...) {
        return false;
    }
}

bool isRouteLimit(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const GitHubError& e) {
        return e.isRouteLimit();
    } catch (...) {
        return false;
    }
}

double secondaryLimitBackoff(Tier tier, int before) {
    if (before <= 0) return 0;
    const int doublings = std::min(before - 1, 16);
    return std::min(secondaryLimitRetryWait * double(1 << doublings), Tiers::interval(tier));
}

bool isOverdueLimit(const std::exception_ptr& error, Date now) {
    const std::optional<Date> end = limitEnd(error);
    return end && *end <= now;
}

std::string limitRetryDescription(Date retry) {
    return L10n::format("GitHub rate limit reached. Ovellin tries again at %@.",
                        "Error on a card whose refresh stopped at GitHub's rate limit. The placeholder is a time of day.",
                        {Format::timeOfDay(retry)});
}

WatcherSnapshot failureSnapshot(const SharedStore& store, WatcherKind kind, const std::exception_ptr& error,
                                const std::string& org, Date now) {
    const std::string description = errorDescription(error);
    if (gitHubErrorKind(error) != GitHubError::Kind::nothingSelected) {
        if (auto previous = store.snapshot(kind); previous && previous->org == org) {
            previous->error = description;
            return *previous;
        }
    }
    WatcherSnapshot fresh;
    fresh.kind = kind;
    fresh.org = org;
    fresh.generatedAt = now;
    fresh.headline = L10n::text("Unavailable", "Headline of a watcher card whose refresh failed");
    fresh.error = description;
    return fresh;
}

WatcherSnapshot WatchEngine::failureSnapshot(Run& run, WatcherKind kind, const std::exception_ptr& error) {
    logFailure(run, kind, error);
    if (isOrgAccessError(error)) {
        accessBlocked_ = true;
        // Kept apart from the engine-wide flag, which another tier's caller
        // may take before this refresh reaches its writes.
        run.metAccessError = true;
    }
    if (isTokenRejection(error)) tokenRejected_ = true;
    WatcherSnapshot snapshot = ovellin::failureSnapshot(store_, kind, error, run.settings.org, run.now);
    // The application runs a tier stopped by a rate limit again once the
    // limit ends; the card says when, rather than only until when. An end
    // already past is never shown.
    const bool overdue = isOverdueLimit(error, run.now);
    if (overdue) run.metOverdueLimit = true;
    const auto overdueBefore = overdueLimits_.find(run.tier);
    if (std::optional<Date> retry = limitRetryTime(error, run.now,
                                                   overdueBefore == overdueLimits_.end() ? 0 : overdueBefore->second)) {
        if (isSecondaryLimit(error) && endsPass(error)) {
            // While GitHub's secondary limits go on, each refusal of the
            // tier waits longer than the one before. A route's own hold
            // grows in the client.
            run.metSecondaryLimit = true;
            const auto before = secondaryLimits_.find(run.tier);
            const double backoff = secondaryLimitBackoff(run.tier,
                                                         before == secondaryLimits_.end() ? 0 : before->second);
            retry = std::max(*retry, addingSeconds(run.now, backoff));
        }
        snapshot.error = limitRetryDescription(*retry);
        if (!run.limitRetry || *run.limitRetry < *retry) run.limitRetry = retry;
    } else if (overdue) {
        snapshot.error = GitHubError::rateLimited(std::nullopt).errorDescription();
    }
    return snapshot;
}

void WatchEngine::heldCard(Run& run, WatcherKind kind, const std::exception_ptr& limit,
                           std::vector<WatcherSnapshot>& snapshots) {
    const std::optional<WatcherSnapshot> previous = store_.snapshot(kind);
    WatcherSnapshot held = failureSnapshot(run, kind, limit);
    run.heldKinds.push_back(kind);
    // Never an "Unavailable" card for a hold: without a stored one, the
    // card shows what it shows until the route answers.
    if (previous && previous->org == run.settings.org) snapshots.push_back(std::move(held));
}

void WatchEngine::logFailure(const Run& run, WatcherKind kind, const std::exception_ptr& error) {
    static const Logger log("app.ovellin.mac", "engine");
    std::string line = std::string(Tiers::rawValue(run.tier)) + ": " + std::string(WatcherKinds::rawValue(kind)) +
                       " failed: " + errorDescription(error);
    // The error's own account, when it is not the text the card shows.
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        if (std::string(e.what()) != errorDescription(error)) line += std::string(" (") + e.what() + ")";
    } catch (...) {
        line += " (an error of no known type)";
    }
    log.error(line);
}

}  // namespace ovellin
