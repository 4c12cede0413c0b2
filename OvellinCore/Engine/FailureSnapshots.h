// What a card shows when its data could not be loaded: the last snapshot of
// the same organization marked with the error, or an "Unavailable" card.
#pragma once
#include <exception>
#include <optional>
#include <string>

#include "OvellinCore/Model/Snapshot.h"
#include "OvellinCore/Store/SharedStore.h"
#include "Platform/Foundation/Date.h"

namespace ovellin {

// The user-facing text of any error a load can throw.
std::string errorDescription(const std::exception_ptr& error);

// Whether the error says that the organization blocks the user.
bool isOrgAccessError(const std::exception_ptr& error);
// Whether the error is GitHub's rejection of the token.
bool isTokenRejection(const std::exception_ptr& error);
// Whether the error ends the whole refresh (GitHubError::endsPass).
bool endsPass(const std::exception_ptr& error);

// Seconds after a rate limit ends at which a tier it stopped runs again:
// GitHub counts the end itself as still limited.
inline constexpr double limitRetryMargin = 1;
// When a tier whose load met `error` runs again: for a rate limit whose end
// is known and after `now`, limitRetryMargin after that end. Nothing for any
// other error.
std::optional<Date> limitRetryTime(const std::exception_ptr& error, Date now);
// The error a card shows when its tier runs again at `retry`.
std::string limitRetryDescription(Date retry);

// The stored snapshot of `kind` when it belongs to `org` (exactly), with its
// error replaced; otherwise (and always when nothing was selected) a fresh
// "Unavailable" snapshot dated `now`. Never fails.
WatcherSnapshot failureSnapshot(const SharedStore& store, WatcherKind kind, const std::exception_ptr& error,
                                const std::string& org, Date now);

}  // namespace ovellin
