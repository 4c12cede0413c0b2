// What a card shows when its data could not be loaded: the last snapshot of
// the same organization marked with the error, or an "Unavailable" card.
#pragma once
#include <exception>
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

// The stored snapshot of `kind` when it belongs to `org` (exactly), with its
// error replaced; otherwise (and always when nothing was selected) a fresh
// "Unavailable" snapshot dated `now`. Never fails.
WatcherSnapshot failureSnapshot(const SharedStore& store, WatcherKind kind, const std::exception_ptr& error,
                                const std::string& org, Date now);

}  // namespace ovellin
