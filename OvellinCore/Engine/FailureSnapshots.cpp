#include "OvellinCore/Engine/FailureSnapshots.h"

#include "OvellinCore/Engine/WatchEngine.h"
#include "OvellinCore/GitHub/GitHubError.h"
#include "OvellinCore/HTTP/TransportError.h"
#include "OvellinCore/Model/Format.h"
#include "Platform/Foundation/L10n.h"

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

std::optional<Date> limitRetryTime(const std::exception_ptr& error, Date now) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const GitHubError& e) {
        if (e.kind() != GitHubError::Kind::rateLimited || !e.resetAt() || *e.resetAt() <= now) return std::nullopt;
        return addingSeconds(*e.resetAt(), limitRetryMargin);
    } catch (...) {
        // Only GitHub's rate limits say when to try again.
    }
    return std::nullopt;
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
    if (isOrgAccessError(error)) {
        accessBlocked_ = true;
        // Kept apart from the engine-wide flag, which another tier's caller
        // may take before this refresh reaches its writes.
        run.metAccessError = true;
    }
    if (isTokenRejection(error)) tokenRejected_ = true;
    WatcherSnapshot snapshot = ovellin::failureSnapshot(store_, kind, error, run.settings.org, run.now);
    // The application runs a tier stopped by a rate limit again once the
    // limit ends; the card says when, rather than only until when.
    if (const std::optional<Date> retry = limitRetryTime(error, run.now)) {
        snapshot.error = limitRetryDescription(*retry);
        if (!run.limitRetry || *run.limitRetry < *retry) run.limitRetry = retry;
    }
    return snapshot;
}

}  // namespace ovellin
