/*
 * Collects the rate-limit headers of GitHub's responses and the costs reported by callers into one
 * RateStatus, and decides from it whether a tier of work may go on. GraphQL and REST have separate
 * budgets, and a request is allowed only while both hold more than the tier's reserve. The record
 * methods write the status, and status and allows read it, under one mutex, so a reader sees no
 * half-recorded response.
 */
#include "OvellinCore/GitHub/RateTracker.h"

#include "OvellinCore/Coding/Coding.h"
#include "Platform/Foundation/Number.h"

namespace ovellin {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A missing or unreadable header leaves the earlier value in place instead of clearing it.
void readCount(const HTTPResponse& response, std::string_view header, std::optional<std::int64_t>& field) {
    if (auto text = response.header(header)) {
        if (auto value = RateTracker::parseCount(*text)) field = value;
    }
}

void readReset(const HTTPResponse& response, std::optional<Date> receivedAt, std::optional<Date>& field) {
    if (auto value = RateTracker::resetTime(response, receivedAt)) field = value;
}

// An unknown count passes, so the first requests can go out before any response was recorded. Once
// the reset time has passed, the stored count belongs to an old window and no longer blocks.
// Otherwise the count must exceed the reserve: with a reserve of 50, 51 passes and 50 does not.
bool budgetPasses(const std::optional<std::int64_t>& remaining, const std::optional<Date>& resetAt,
                  std::int64_t reserve, Date now) {
    if (!remaining) return true;
    if (resetAt && *resetAt < now) return true;
    return *remaining > reserve;
}

}  // namespace

JSON RateStatus::encode() const {
    JSON::Object o;
    coding::put(o, "graphQLRemaining", graphQLRemaining);
    coding::put(o, "graphQLLimit", graphQLLimit);
    coding::put(o, "graphQLResetAt", graphQLResetAt);
    coding::put(o, "restRemaining", restRemaining);
    coding::put(o, "restLimit", restLimit);
    coding::put(o, "restResetAt", restResetAt);
    coding::put(o, "graphQLSpent", graphQLSpent);
    coding::put(o, "restSpent", restSpent);
    return JSON(std::move(o));
}

RateStatus RateStatus::decode(const JSON& json) {
    const JSON& o = coding::requireObject(json, "RateStatus");
    RateStatus status;
    status.graphQLRemaining = coding::optionalInt(o, "graphQLRemaining");
    status.graphQLLimit = coding::optionalInt(o, "graphQLLimit");
    status.graphQLResetAt = coding::optionalDate(o, "graphQLResetAt");
    status.restRemaining = coding::optionalInt(o, "restRemaining");
    status.restLimit = coding::optionalInt(o, "restLimit");
    status.restResetAt = coding::optionalDate(o, "restResetAt");
    // The two totals are required, while the six values taken from headers may be absent because
    // no response may have supplied them yet.
    status.graphQLSpent = coding::requiredInt(o, "graphQLSpent");
    status.restSpent = coding::requiredInt(o, "restSpent");
    return status;
}

std::optional<std::int64_t> RateTracker::parseCount(std::string_view text) {
    return Number::parseInt(text, /*allowPlus=*/true);
}

std::optional<Date> RateTracker::parseResetTime(std::string_view text) {
    // Checked by hand first: the number parser would also take exponents.
    std::string_view rest = text;
    // The sign is skipped only for this check; the parser below gets the whole text. So
    // +1700000000.5 goes through, while 1e9, a lone point and an empty text give nothing.
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) rest.remove_prefix(1);
    bool seenDigit = false;
    bool seenPoint = false;
    for (char c : rest) {
        if (isDigit(c)) {
            seenDigit = true;
        } else if (c == '.' && !seenPoint) {
            seenPoint = true;
        } else {
            return std::nullopt;
        }
    }
    if (!seenDigit) return std::nullopt;
    const auto seconds = Number::parseDouble(text, /*allowPlus=*/true);
    if (!seconds) return std::nullopt;
    return dateFromSeconds(*seconds);
}

// Moves GitHub's reset time onto the local clock, using the Date header as the server's time. With
// ahead at 10 seconds, a reset at 13:00:00 becomes 13:00:10. If a time needed for this is missing
// or unreadable, the reset stays as sent.
std::optional<Date> RateTracker::resetTime(const HTTPResponse& response, std::optional<Date> receivedAt) {
    const auto text = response.header("x-ratelimit-reset");
    if (!text) return std::nullopt;
    std::optional<Date> reset = parseResetTime(*text);
    if (!reset || !receivedAt) return reset;
    const auto dateText = response.header("Date");
    if (!dateText) return reset;
    const std::optional<Date> served = parseHTTPDate(*dateText);
    if (!served) return reset;
    const double ahead = timeInterval(*receivedAt, *served);
    // A larger offset in either direction is not used for the shift; one of exactly maxClockOffset
    // still is.
    if (ahead > maxClockOffset || ahead < -maxClockOffset) return reset;
    return addingSeconds(*reset, ahead);
}

RateStatus RateTracker::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

// Leaves the spent total alone; the cost arrives separately through recordGraphQLCost.
void RateTracker::recordGraphQL(const HTTPResponse& response, std::optional<Date> receivedAt) {
    std::lock_guard lock(mutex_);
    readCount(response, "x-ratelimit-remaining", status_.graphQLRemaining);
    readCount(response, "x-ratelimit-limit", status_.graphQLLimit);
    readReset(response, receivedAt, status_.graphQLResetAt);
}

void RateTracker::recordGraphQLCost(std::int64_t cost) {
    std::lock_guard lock(mutex_);
    status_.graphQLSpent = Number::saturatingAdd(status_.graphQLSpent, cost);
}

void RateTracker::recordREST(const HTTPResponse& response, std::int64_t cost, std::optional<Date> receivedAt) {
    std::lock_guard lock(mutex_);
    // Added before the resource check, so requests against other budgets count as spent too.
    status_.restSpent = Number::saturatingAdd(status_.restSpent, cost);
    // GitHub keeps separate budgets for resources such as search, and their headers would
    // overwrite the core numbers. A response that names no resource is taken as core.
    if (auto resource = response.header("x-ratelimit-resource"); resource && *resource != "core") return;
    readCount(response, "x-ratelimit-remaining", status_.restRemaining);
    readCount(response, "x-ratelimit-limit", status_.restLimit);
    readReset(response, receivedAt, status_.restResetAt);
}

// The same reserve applies to both budgets: with 300 GraphQL points and 4000 REST requests left
// before their resets, me passes but org does not.
bool RateTracker::allows(Tier tier, Date now) const {
    const std::int64_t r = reserve(tier);
    std::lock_guard lock(mutex_);
    return budgetPasses(status_.graphQLRemaining, status_.graphQLResetAt, r, now) &&
           budgetPasses(status_.restRemaining, status_.restResetAt, r, now);
}

std::int64_t RateTracker::reserve(Tier tier) {
    switch (tier) {
    case Tier::me: return 50;
    case Tier::org: return 400;
    case Tier::slow: return 1000;
    }
    // Reached only by a value outside the enumerators, which gets the largest reserve.
    return 1000;
}

}  // namespace ovellin
