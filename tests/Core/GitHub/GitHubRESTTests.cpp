// Conditional REST reads, the response cache and paging, against the fake
// GitHub on loopback.
#include <gtest/gtest.h>

#include <thread>

#include "OvellinCore/GitHub/GitHubClient.h"
#include "tests/Core/GitHub/GitHubTestSupport.h"
#include "tests/fakes/FakeGitHub.h"

namespace ovellin {
namespace {

using fakes::FakeGitHub;
using fakes::FakeRequest;
using fakes::FakeResponse;

class GitHubRESTTest : public testing::FakeGitHubTest {
protected:
    // Needs at least one logged request, as back() on an empty list is undefined. An empty result
    // means the header was not sent at all.
    std::optional<std::string> ifNoneMatchOfLastRequest() const { return github.requests().back().header("If-None-Match"); }
};

TEST_F(GitHubRESTTest, ConditionalReads) {
    struct Read {
        FakeResponse answer;
        std::optional<std::string> sentTag;  // the If-None-Match this read sends
        JSON result;
        // A running total for the case, not the cost of this one read: a 304 that answers from the
        // cache repeats the number of the read before it.
        std::int64_t restSpent;              // after this read
    };
    const JSON first = JSON::parse(R"({"v":1})");
    const JSON second = JSON::parse(R"({"v":2})");
    // Too large for the cache to keep its value: a 304 reads its text again.
    std::string largeText = R"({"items":[)";
    for (int i = 0; i < 200; ++i) largeText += (i ? "," : "") + std::to_string(i);
    largeText += "]}";
    const JSON large = JSON::parse(largeText);
    // Guards the case below: if the limit were raised above this document's size, the large answer
    // would take the same way as the small ones and the test would no longer cover reading the
    // text again.
    ASSERT_GT(large.documentBytes(), ResponseCache::Entry::parsedUpTo);
    // The reads of a case build on each other. In "an answer without ETag leaves the older entry",
    // the second read sends "a" and gets v=2 in full, so the total rises to 2. Nothing replaces
    // the entry, so the third read sends "a" again, and its 304 brings back v=1, the value stored
    // under that tag.
    const struct {
        const char* name;
        std::vector<Read> reads;
    } cases[] = {
        {"a 304 answers from the cache and costs nothing",
         {{FakeResponse::raw(R"({"v":1})").withETag("\"a\""), std::nullopt, first, 1},
          {FakeResponse::empty(304).withETag("\"a\""), "\"a\"", first, 1},
          {FakeResponse::empty(304).withETag("\"a\""), "\"a\"", first, 1}}},
        {"a 304 answers a large answer from the cache too",
         {{FakeResponse::raw(largeText).withETag("\"l\""), std::nullopt, large, 1},
          {FakeResponse::empty(304).withETag("\"l\""), "\"l\"", large, 1}}},
        {"without an ETag nothing is cached",
         {{FakeResponse::raw(R"({"v":1})"), std::nullopt, first, 1},
          {FakeResponse::raw(R"({"v":2})"), std::nullopt, second, 2}}},
        // A 304 never becomes an entry: a null body would otherwise be served forever.
        {"a 304 without an entry counts, reads as null and is not stored",
         {{FakeResponse::empty(304).withETag("\"a\""), std::nullopt, JSON(), 1},
          {FakeResponse::raw(R"({"v":2})"), std::nullopt, second, 2}}},
        {"a new ETag replaces the entry",
         {{FakeResponse::raw(R"({"v":1})").withETag("\"a\""), std::nullopt, first, 1},
          {FakeResponse::raw(R"({"v":2})").withETag("\"b\""), "\"a\"", second, 2},
          {FakeResponse::empty(304), "\"b\"", second, 2}}},
        {"an answer without ETag leaves the older entry",
         {{FakeResponse::raw(R"({"v":1})").withETag("\"a\""), std::nullopt, first, 1},
          {FakeResponse::raw(R"({"v":2})"), "\"a\"", second, 2},
          {FakeResponse::empty(304), "\"a\"", first, 2}}},
        {"an empty 204 is null", {{FakeResponse::empty(204), std::nullopt, JSON(), 1}}},
        {"an empty body with an ETag is null again after a 304",
         {{FakeResponse::empty(200).withETag("\"e\""), std::nullopt, JSON(), 1},
          {FakeResponse::empty(304).withETag("\"e\""), "\"e\"", JSON(), 1}}},
    };
    for (const auto& c : cases) {
        // All cases read the same URL, so each needs a client with an empty cache and a count of
        // zero; otherwise the first read would send the tag left by the case before.
        client = makeClient(github.baseURL());
        github.clearLog();
        for (std::size_t i = 0; i < c.reads.size(); ++i) {
            const Read& read = c.reads[i];
            github.answer("GET", "/repos/acme/api", read.answer);
            EXPECT_EQ(client->rest("repos/acme/api"), read.result) << c.name << ", read " << i;
            EXPECT_EQ(ifNoneMatchOfLastRequest(), read.sentTag) << c.name << ", read " << i;
            EXPECT_EQ(client->rate().status().restSpent, read.restSpent) << c.name << ", read " << i;
        }
    }
}

TEST_F(GitHubRESTTest, ABodyThatIsNotJSONFailsAfterItWasCounted) {
    // The tag makes this answer one that could be cached. If it were stored before its body was
    // parsed, the next read would send "a", and a 304 could then bring the broken body back.
    github.answer("GET", "/repos/acme/api", FakeResponse::raw("{not json", 200).withETag("\"a\""));
    EXPECT_THROW(client->rest("repos/acme/api"), JSONDecodingError);
    EXPECT_EQ(client->rate().status().restSpent, 1);
    github.answer("GET", "/repos/acme/api", FakeResponse::json({{"v", 1}}));
    // This read is made only for its request headers, which show whether the failed answer left an
    // entry.
    client->rest("repos/acme/api");
    EXPECT_EQ(ifNoneMatchOfLastRequest(), std::nullopt) << "nothing was cached";
}

// A pass at the largest repository limit reads about three URLs per
// repository; the next pass asks for every one with its entity tag and is
// answered by 304s, which cost no budget.
TEST_F(GitHubRESTTest, ASecondPassAtTheLargestLimitIsAnsweredFromTheCache) {
    // Answers requests for paths that have no answer of their own. The tag is the quoted path, so
    // each URL has a different one, and a tag sent with the wrong URL gets a full answer that
    // costs budget.
    github.fallback([](const FakeRequest& request) {
        const std::string etag = "\"" + request.path + "\"";
        if (request.header("If-None-Match") == etag) return FakeResponse::empty(304).withETag(etag);
        return FakeResponse::json({{"path", request.path}}).withETag(etag);
    });
    // Three reads for each of 1000 repositories: i = 4 gives service-1/read-1.
    constexpr int reads = 3000;
    const auto pass = [&] {
        for (int i = 0; i < reads; ++i) {
            const std::string path = "repos/acme/service-" + std::to_string(i / 3) + "/read-" + std::to_string(i % 3);
            // The body repeats the path, so an entry served for the wrong URL is noticed. A failed
            // ASSERT leaves only this lambda; the checks after the pass still run.
            ASSERT_EQ(client->rest(path)["path"].stringValue(), "/" + path);
        }
    };
    pass();
    EXPECT_EQ(client->rate().status().restSpent, reads);
    // Clears the first pass from the log, so that the count below covers the second pass alone.
    github.clearLog();
    pass();
    std::size_t conditional = 0;
    for (const FakeRequest& request : github.requests()) conditional += request.header("If-None-Match") ? 1 : 0;
    // All 3000 requests must carry a tag, so the cache has to hold the whole first pass: one entry
    // dropped to make room would show here as a plain request and below as spent budget.
    EXPECT_EQ(conditional, static_cast<std::size_t>(reads));
    EXPECT_EQ(client->rate().status().restSpent, reads) << "the second pass cost budget";
}

TEST(GitHubNextPage, ReadsTheNextLinkOfALinkHeader) {
    // The rel value must be exactly "next", in lower case and alone. Empty pieces between commas
    // or semicolons are skipped, so ",,<...>;;rel=\"next\"," still reads, as do spaces and tabs
    // around the address. A relative or empty address gives no next page.
    const struct {
        std::optional<std::string> header;
        std::optional<std::string> expected;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"<https://api.github.com/x?page=1>; rel=\"prev\", <https://api.github.com/x?page=3>; rel=\"next\"",
         "https://api.github.com/x?page=3"},
        {"<https://api.github.com/x?page=9>; rel=\"last\"", std::nullopt},
        {" \t<https://api.github.com/x?page=2>\t ; rel=\"next\"", "https://api.github.com/x?page=2"},
        {",,<https://api.github.com/x?page=2>;;rel=\"next\",", "https://api.github.com/x?page=2"},
        // Only the piece right after the address is looked at.
        {"<https://api.github.com/x?page=2>; title=\"n\"; rel=\"next\"", std::nullopt},
        {"<https://api.github.com/x?page=2>; rel=\"NEXT\"", std::nullopt},
        {"<https://api.github.com/x?page=2>; rel=\"next prev\"", std::nullopt},
        {"</x?page=2>; rel=\"next\"", std::nullopt},
        {"<>; rel=\"next\"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto next = GitHubClient::nextPageURL(c.header);
        EXPECT_EQ(next ? std::optional<std::string>(next->string()) : std::nullopt, c.expected)
            << c.header.value_or("(none)");
    }
}

class GitHubPagingTest : public GitHubRESTTest {
protected:
    // Five pages of two items: 1..10.
    std::vector<nlohmann::json> pages() const {
        std::vector<nlohmann::json> out;
        // Page p holds 2p + 1 and 2p + 2: p = 0 gives [1, 2] and p = 4 gives [9, 10].
        for (int p = 0; p < 5; ++p) out.push_back(nlohmann::json::array({p * 2 + 1, p * 2 + 2}));
        return out;
    }
    static std::vector<std::int64_t> numbers(const std::vector<JSON>& items) {
        std::vector<std::int64_t> out;
        // An item that is not an integer becomes -1, which no page contains, so it shows up as a
        // mismatch instead of being dropped.
        for (const auto& item : items) out.push_back(item.intValue().value_or(-1));
        return out;
    }
};

TEST_F(GitHubPagingTest, FollowsNextLinksUpToThePageLimit) {
    // A result is truncated when the limit stops the reading while pages are left. With a limit of
    // 3, pages one to three give 1 to 6 and two pages remain. With a limit of 5 the last page is
    // read and has no next link, so the result is complete although the limit was reached. A limit
    // of 0 or less sends no request and still reports truncation, since nothing is known about the
    // list.
    const struct {
        int maxPages;
        std::optional<std::string> key;
        std::vector<std::int64_t> items;
        bool truncated;
        std::size_t requests;
    } cases[] = {
        {3, std::nullopt, {1, 2, 3, 4, 5, 6}, true, 3},
        {5, std::nullopt, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, false, 5},
        {8, std::nullopt, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, false, 5},
        {1, "workflow_runs", {1, 2}, true, 1},
        {5, "workflow_runs", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, false, 5},
        {0, std::nullopt, {}, true, 0},
        {-1, std::nullopt, {}, true, 0},
    };
    for (const auto& c : cases) {
        github.clearLog();
        // The fake wraps each page's list in the member named by the key, and the client must look
        // for it under the same name; without a key the page itself is the list.
        github.paged("/repos/acme/api/actions/runs", pages(), c.key);
        const auto result =
            client->restPagedWithStatus("repos/acme/api/actions/runs", {{"per_page", "2"}}, c.key, c.maxPages);
        EXPECT_EQ(numbers(result.items), c.items) << c.maxPages;
        EXPECT_EQ(result.truncated, c.truncated) << c.maxPages;
        const auto requests = github.requests();
        // Must be an ASSERT: the lines below index into the requests.
        ASSERT_EQ(requests.size(), c.requests) << c.maxPages;
        // The caller's query goes with the first page only; later pages use the link's.
        if (!requests.empty()) {
            EXPECT_EQ(requests[0].query, "per_page=2");
        }
        if (requests.size() > 1) {
            EXPECT_EQ(requests[1].query, "page=2");
        }
    }
    // restPaged gives the items alone, so a caller that has to know whether the limit cut the list
    // needs restPagedWithStatus.
    EXPECT_EQ(numbers(client->restPaged("repos/acme/api/actions/runs", {}, std::nullopt, 2)),
              (std::vector<std::int64_t>{1, 2, 3, 4}));
}

TEST_F(GitHubPagingTest, APageWithoutItsListIsAnInvalidResponse) {
    // The JSON library reads a braced list of pairs that start with a string as an object:
    // {{"items", {{"a", 1}}}} is {"items":{"a":1}}, whose member is there but is not a list. None
    // of these shapes may pass as an empty page, which would look like a complete result.
    const struct {
        const char* name;
        nlohmann::json page;
        std::optional<std::string> key;
    } cases[] = {
        {"key given, page is a list", nlohmann::json::array({1}), "items"},
        {"key given, member missing", {{"other", nlohmann::json::array()}}, "items"},
        {"key given, member not a list", {{"items", {{"a", 1}}}}, "items"},
        {"no key, page is an object", {{"items", nlohmann::json::array()}}, std::nullopt},
    };
    for (const auto& c : cases) {
        github.answer("GET", "/things", FakeResponse::json(c.page));
        try {
            client->restPaged("things", {}, c.key, 3);
            ADD_FAILURE() << c.name;
        } catch (const GitHubError& error) {
            EXPECT_EQ(error, GitHubError::invalidResponse()) << c.name;
        }
    }
}

TEST_F(GitHubPagingTest, ANextPageOnAnotherOriginIsNotReadAndTheReadIsTruncated) {
    FakeGitHub elsewhere;
    // Two ways to leave the origin: the same fake reached through localhost, where only the host's
    // name differs, and a second fake with its own address.
    const std::string origins[] = {github.localhostBaseURL(), elsewhere.baseURL()};
    for (const auto& origin : origins) {
        github.clearLog();
        github.paged("/repos/acme/api/pulls", pages(), std::nullopt, origin);
        const auto result = client->restPagedWithStatus("repos/acme/api/pulls", {}, std::nullopt, 5);
        // What was read before the foreign link is kept; the refusal is no error and shows only in
        // the truncated flag.
        EXPECT_EQ(numbers(result.items), (std::vector<std::int64_t>{1, 2})) << origin;
        EXPECT_TRUE(result.truncated) << origin;
        // A followed localhost link would come back to this fake and raise the count to two. One
        // to the second fake would show in that fake's own log, checked after the loop.
        EXPECT_EQ(github.requests().size(), 1u) << origin;
    }
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(GitHubRESTTest, ConcurrentReadsShareOneCacheAndTracker) {
    // The first eight answers wait until all eight requests are in flight,
    // so the reads really overlap.
    std::atomic<int> seen{0};
    std::atomic<bool> overlapped{true};
    github.fallback([&](const FakeRequest& request) {
        // fetch_add returns the value before adding, so the requests numbered 0 to 7 wait and
        // later ones skip the wait. Later ones must not wait: towards the end some threads are
        // done, and eight requests may never be in flight again.
        if (seen.fetch_add(1) < 8 && !github.waitForInFlight(8)) overlapped = false;
        // Each path has one unchanging answer, so a request with a tag can get a 304 without a
        // look at the tag's value.
        if (request.header("If-None-Match")) return FakeResponse::empty(304);
        return FakeResponse::json({{"path", request.path}}).withETag("\"" + request.path + "\"");
    });
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                // Thread t starts at item t, so the first eight requests are for eight different
                // items. After that the threads go round the same ten items and meet on shared
                // cache entries.
                const int n = (t + i) % 10;
                if (client->rest("items/" + std::to_string(n))["path"].stringValue() != "/items/" + std::to_string(n))
                    ++wrong;
            }
        });
    }
    // Joining comes before the checks, so the counts are final, and before the vector goes away,
    // since destroying a thread that was not joined ends the program.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // The number of full answers varies from run to run: two threads may ask for the same item
    // before either has stored it. It is therefore counted from the log, and the tracker has to
    // agree with that count.
    std::int64_t answeredInFull = 0;
    for (const auto& request : github.requests()) {
        if (!request.header("If-None-Match")) ++answeredInFull;
    }
    EXPECT_EQ(client->rate().status().restSpent, answeredInFull);
    // Eight threads with 40 reads each; a 304 is a request too.
    EXPECT_EQ(github.requests().size(), 320u);
    EXPECT_TRUE(overlapped.load()) << "the first eight reads did not all reach the fake at once";
    // A thread has one read open at a time, so eight is also the most there can be.
    EXPECT_EQ(github.peakInFlight(), 8u);
}

}  // namespace
}  // namespace ovellin
