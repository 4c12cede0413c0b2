// What a card shows when its data could not be loaded: the last snapshot of
// the same organization marked with the error, or an "Unavailable" card.
#pragma once
#include <array>
#include <exception>
#include <optional>
#include <string>

#include "OvellinCore/Model/Snapshot.h"
#include "OvellinCore/Store/SharedStore.h"
#include "Platform/Foundation/Date.h"

namespace ovellin {

// The user-facing text of any error a load can throw. Memory or threads
// that could not be had (std::bad_alloc, a thread that did not start) read
// as outOfResources().
std::string errorDescription(const std::exception_ptr& error);
std::string outOfResources();

// Whether the error says that the organization blocks the user.
bool isOrgAccessError(const std::exception_ptr& error);
// Whether the error is GitHub's rejection of the token.
bool isTokenRejection(const std::exception_ptr& error);
// Whether the error ends the whole refresh (GitHubError::endsPass).
bool endsPass(const std::exception_ptr& error);

// Seconds after a rate limit ends at which a tier it stopped runs again:
// GitHub counts the end itself as still limited.
inline constexpr double limitRetryMargin = 1;
// Seconds after a refusal whose limit had already ended by this computer's
// clock (GitHub's clock is behind it) at which the tier runs again: one
// wait for each such refusal in a row, then only the tier's loop runs it.
inline constexpr std::array<double, 3> overdueLimitRetryWaits = {5, 10, 20};
// When a tier whose load met `error` runs again: for a rate limit whose end
// is known and after `now`, limitRetryMargin after that end; for one whose
// end is known and not after `now` (overdue), the wait of
// overdueLimitRetryWaits that follows `overdueBefore` such refusals in a
// row, after `now`, and nothing once they are used up. Nothing for any
// other error.
std::optional<Date> limitRetryTime(const std::exception_ptr& error, Date now, int overdueBefore = 0);
// Whether `error` is a secondary limit of the API.
bool isSecondaryLimit(const std::exception_ptr& error);
// Whether `error` is a secondary limit that holds one route of the API only.
bool isRouteLimit(const std::exception_ptr& error);
// The first wait of a tier after the start of its second refresh in a row
// that a secondary limit ended; it doubles with each further one.
inline constexpr double secondaryLimitRetryWait = 60;
// Seconds after the start of a refresh of `tier` that a secondary limit
// ended, following `before` such refreshes in a row, before the tier runs
// again (at the limit's end when that is later): none after the first,
// then secondaryLimitRetryWait doubling with each, up to the tier's own
// interval.
double secondaryLimitBackoff(Tier tier, int before);
// Whether `error` is a rate limit whose end is known and not after `now`:
// GitHub still refused when its own answer said the limit was over.
bool isOverdueLimit(const std::exception_ptr& error, Date now);
// The error a card shows when its tier runs again at `retry`.
std::string limitRetryDescription(Date retry);

// The stored snapshot of `kind` when it belongs to `org` (exactly), with its
// error replaced; otherwise (and always when nothing was selected) a fresh
// "Unavailable" snapshot dated `now`. Never fails.
WatcherSnapshot failureSnapshot(const SharedStore& store, WatcherKind kind, const std::exception_ptr& error,
                                const std::string& org, Date now);

}  // namespace ovellin
