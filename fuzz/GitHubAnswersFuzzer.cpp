// GitHub's answers as the client reads them for the loaders: REST reads
// with their Link-header paging and conditional requests, GraphQL answers,
// log tails, public documents, and the rate-limit headers.
//
// Input: one byte that picks the read, then the answers ("<status>|Name:
// value...\n<body>", separated by "\n=====\n"). A read returns or fails
// with one of the client's documented errors; the token goes only to the
// API's own origin; paging stops at its page limit; a GraphQL answer
// returned has data; and a read kept for its ETag is asked for again.
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "OvellinCore/GitHub/GitHubClient.h"
#include "OvellinCore/GitHub/GitHubError.h"
#include "OvellinCore/GitHub/RateTracker.h"
#include "OvellinCore/HTTP/TransportError.h"
#include "Platform/Foundation/Unicode.h"
#include "fuzz/FuzzClient.h"
#include "fuzz/FuzzSupport.h"

namespace {

using namespace ovellin;

void answersFuzzRead(std::uint8_t which, const GitHubClient& client, const fuzz::InputTransport& transport) {
    switch (which % 8) {
    case 0: (void)client.rest("orgs/acme/repos", {{"per_page", "100"}}); break;
    case 1:
    case 2: {
        const int maxPages = 3;
        const auto key = which % 8 == 1 ? std::optional<std::string>() : std::optional<std::string>("workflow_runs");
        (void)client.restPagedWithStatus("orgs/acme/repos", {{"per_page", "100"}}, key, maxPages);
        std::size_t pageReads = 0;
        for (const HTTPRequest& request : transport.requests()) pageReads += request.method == "GET";
        // Each page is tried at most three times.
        FUZZ_CHECK(pageReads <= 3 * maxPages, std::to_string(pageReads) + " reads for three pages");
        break;
    }
    case 3: {
        const GitHubClient::GraphQLResponse answer = client.graphQL("query { viewer { login } }");
        FUZZ_CHECK(!answer.data.isNull(), "a GraphQL answer without data was returned");
        break;
    }
    case 4: {
        const GitHubClient::GraphQLResponse answer = client.graphQLAcrossOrganizations("query { viewer { login } }");
        FUZZ_CHECK(!answer.data.isNull(), "a GraphQL answer without data was returned");
        break;
    }
    case 5: {
        const URL url = client.makeURL("repos/acme/api/pulls");
        const GitHubClient::CachedPage first = client.cachedGET(url);
        const std::size_t before = transport.requests().size();
        const GitHubClient::CachedPage second = client.cachedGET(url);
        // A second read asks again (conditionally when the first was kept).
        FUZZ_CHECK(transport.requests().size() > before, "a kept page was served without asking");
        (void)first;
        (void)second;
        break;
    }
    case 6: {
        const std::string tail = client.text("repos/acme/api/actions/jobs/1/logs", 4096);
        FUZZ_CHECK(Unicode::isValidUTF8(tail), "a log tail that is not UTF-8");
        break;
    }
    default: {
        (void)client.publicJSON(*URL::parse("https://www.githubstatus.com/api/v2/components.json"));
        for (const HTTPRequest& request : transport.requests()) {
            FUZZ_CHECK(!request.headers.contains("Authorization"), "a public document was asked for with the token");
        }
        break;
    }
    }
}

// What the headers of one answer say, read on their own.
void answersFuzzHeaders(const HTTPResponse& response) {
    if (const auto next = GitHubClient::nextPageURL(response.header("Link"))) {
        FUZZ_CHECK(URL::parse(next->string()) == next, next->string());
    }
    if (const auto wait = GitHubClient::secondaryLimitWait(response)) {
        FUZZ_CHECK(std::isfinite(*wait) && *wait >= 0, "a wait of " + std::to_string(*wait) + " s");
    }
    for (const char* name : {"x-ratelimit-remaining", "x-ratelimit-limit", "x-ratelimit-used"}) {
        if (const auto value = response.header(name)) (void)RateTracker::parseCount(*value);
    }
    if (const auto value = response.header("x-ratelimit-reset")) (void)RateTracker::parseResetTime(*value);
    if (const auto value = response.header("Date")) {
        if (const auto date = parseHTTPDate(*value)) {
            FUZZ_CHECK(date->time_since_epoch() % std::chrono::seconds(1) == std::chrono::microseconds(0),
                       "a server's date of whole seconds: " + *value);
        }
    }
    // Named on this computer's clock, a reset moves by no more than the
    // largest clock difference a "Date" may tell.
    const Date received = dateFromSeconds(1'750'000'000);
    if (const auto reset = RateTracker::resetTime(response, received)) {
        const auto asSent = RateTracker::resetTime(response, std::nullopt);
        FUZZ_CHECK(asSent && std::abs(timeInterval(*reset, *asSent)) <= RateTracker::maxClockOffset,
                   "a reset moved too far");
    }
    RateTracker tracker;
    tracker.recordREST(response, 1, received);
    tracker.recordGraphQL(response, received);
    (void)tracker.status();
    try {
        GitHubClient::validate(response, "orgs/acme/repos", dateFromSeconds(1'750'000'000));
    } catch (const GitHubError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto parts = fuzz::split(fuzz::bytes(data + 1, size - 1));
    auto transport = std::make_shared<fuzz::InputTransport>(parts);
    const auto client = fuzz::makeClient(transport);
    try {
        answersFuzzRead(data[0], *client, *transport);
    } catch (const GitHubError&) {
    } catch (const TransportError&) {
    } catch (const JSONDecodingError&) {
        // UnreadableAnswerError: a body that never read as JSON.
    } catch (const std::exception& e) {
        FUZZ_CHECK(false, std::string("the client threw ") + typeid(e).name() + ": " + e.what());
    }
    fuzz::checkCredentialsStayHome(*transport);
    for (std::string_view part : parts) answersFuzzHeaders(fuzz::answer(part));
    return 0;
}
