// GitHub's rate budgets as the client last saw them in response headers, what
// the client spent since it was created, and the gate that keeps a reserve
// for each refresh tier.
#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "OvellinCore/HTTP/HTTPMessage.h"
#include "OvellinCore/Coding/JSON.h"
#include "OvellinCore/Model/Snapshot.h"
#include "Platform/Foundation/Date.h"

namespace ovellin {

struct RateStatus {
    std::optional<std::int64_t> graphQLRemaining{};
    std::optional<std::int64_t> graphQLLimit{};
    std::optional<Date> graphQLResetAt{};
    std::optional<std::int64_t> restRemaining{};
    std::optional<std::int64_t> restLimit{};
    std::optional<Date> restResetAt{};
    std::int64_t graphQLSpent = 0;
    std::int64_t restSpent = 0;

    JSON encode() const;
    // Throws DecodingError; the two spent counts are required.
    static RateStatus decode(const JSON& json);

    friend bool operator==(const RateStatus&, const RateStatus&) = default;
};

// Internally synchronised: any number of threads may record and read; a
// reader gets a consistent copy of all fields.
class RateTracker {
public:
    RateStatus status() const;

    // The "x-ratelimit-*" headers of a GraphQL response, its reset time on
    // this computer's clock when `receivedAt` is given (resetTime).
    void recordGraphQL(const HTTPResponse& response, std::optional<Date> receivedAt = std::nullopt);
    // A cost that a GraphQL answer reported.
    void recordGraphQLCost(std::int64_t cost);
    // A REST response and its cost (0 for an answer served from the cache,
    // else 1). Figures of a rate-limit resource other than "core" are not kept.
    void recordREST(const HTTPResponse& response, std::int64_t cost, std::optional<Date> receivedAt = std::nullopt);
    // Whether `tier` may still spend: both budgets are unknown, reset since
    // they were read, or above the tier's reserve.
    bool allows(Tier tier, Date now) const;

    // Points that must remain, above which a tier may spend: 50, 400, 1000.
    static std::int64_t reserve(Tier tier);

    // Header readers. A count is a decimal integer with an optional leading
    // "+" or "-" and nothing else, within 64 bits; a reset time is a decimal
    // number of seconds since 1970 (a fraction allowed; no blank, exponent
    // or hexadecimal).
    static std::optional<std::int64_t> parseCount(std::string_view text);
    static std::optional<Date> parseResetTime(std::string_view text);
    // The "x-ratelimit-reset" of `response`. It is a time of GitHub's clock:
    // given when the answer came by this computer's clock, it moves by as
    // much as this clock is ahead of GitHub's, as the answer's "Date" header
    // tells (within maxClockOffset; one that does not read moves nothing).
    static std::optional<Date> resetTime(const HTTPResponse& response, std::optional<Date> receivedAt);
    // The largest difference of clocks taken from a "Date" header: a budget's
    // window is an hour, and a header further off is no clock GitHub keeps.
    static constexpr double maxClockOffset = 3600;

private:
    mutable std::mutex mutex_;
    RateStatus status_;
};

}  // namespace ovellin
