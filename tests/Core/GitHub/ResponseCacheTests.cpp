// The response cache gives back every body byte for byte, whatever it holds
// (nothing, text that deflates well, bytes that do not), keeps answers that
// repeat themselves in a fraction of their size, and leaves an entry a
// reader holds as it was when a newer answer replaces it. It keeps every
// read of a pass at the largest repository limit, no more than 32 MiB by
// default, drops entries unused for hours, and past its bounds keeps the
// same part of every pass rather than none.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "OvellinCore/GitHub/ResponseCache.h"

namespace ovellin {
namespace {

using namespace std::string_literals;

std::string repeatedJSON(std::size_t objects) {
    std::string text = "[";
    for (std::size_t i = 0; i < objects; ++i) {
        if (i) text += ',';
        text += R"({"id":)" + std::to_string(i) + R"(,"url":"https://api.github.com/repos/acme/api/actions/runs/)" +
                std::to_string(i) + R"(","status":"completed","conclusion":"success"})";
    }
    return text + "]";
}

std::string noise(std::size_t size) {
    std::mt19937 bytes(7);
    std::string text(size, '\0');
    for (char& c : text) c = static_cast<char>(bytes() & 0xff);
    return text;
}

TEST(ResponseCache, GivesBackEveryBodyAsItCame) {
    const URL next = *URL::parse("https://api.github.com/orgs/acme/repos?page=2");
    struct Case {
        const char* name;
        std::string body;
        std::optional<URL> next;
    };
    const Case cases[] = {
        {"an empty body", "", std::nullopt},
        {"a short answer", R"({"v":1})", std::nullopt},
        {"a long, repetitive page with a next one", repeatedJSON(20000), next},
        {"bytes that do not deflate, a zero among them", noise(70000), std::nullopt},
        {"text that is not UTF-8", "\xff\xfe{\"a\":\"\xc3\x28\"}\0tail"s, next},
    };
    ResponseCache cache;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const URL url = *URL::parse(std::string("https://api.github.com/cases/") + std::to_string(c.body.size()));
        cache.store(url, "W/\"tag\"", c.body, c.next);
        const auto entry = cache.entry(url);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->body(), c.body);
        EXPECT_EQ(entry->etag(), "W/\"tag\"");
        EXPECT_EQ(entry->next(), c.next);
        EXPECT_LE(entry->keptBytes(), c.body.size());
    }
    EXPECT_FALSE(cache.entry(*URL::parse("https://api.github.com/cases/none")));
}

// Every answer, one after another on a thread and on several threads at
// once, between answers that do not deflate.
TEST(ResponseCache, KeepsEachRepetitiveAnswerInAFractionOfItsSize) {
    const std::vector<std::string> bodies = {repeatedJSON(20000), noise(5000), repeatedJSON(300), repeatedJSON(7000)};
    const auto storeEach = [&](ResponseCache& cache, int thread) {
        for (int round = 0; round < 3; ++round) {
            for (std::size_t i = 0; i < bodies.size(); ++i) {
                const URL url = *URL::parse("https://api.github.com/t" + std::to_string(thread) + "/" +
                                            std::to_string(round) + "/" + std::to_string(i));
                cache.store(url, "\"a\"", bodies[i], std::nullopt);
            }
        }
    };
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        ResponseCache cache;
        std::vector<std::thread> running;
        for (int t = 0; t < threads; ++t) running.emplace_back(storeEach, std::ref(cache), t);
        for (std::thread& thread : running) thread.join();
        for (int t = 0; t < threads; ++t) {
            for (int round = 0; round < 3; ++round) {
                for (std::size_t i = 0; i < bodies.size(); ++i) {
                    const auto entry = cache.entry(*URL::parse("https://api.github.com/t" + std::to_string(t) + "/" +
                                                               std::to_string(round) + "/" + std::to_string(i)));
                    ASSERT_TRUE(entry);
                    EXPECT_EQ(entry->body(), bodies[i]);
                    if (i == 1) continue;  // noise, kept as it came
                    EXPECT_LT(entry->keptBytes() * 5, bodies[i].size())
                        << bodies[i].size() << " bytes kept in " << entry->keptBytes();
                }
            }
        }
    }
}

// A small answer keeps the value it was read as beside its text, so that a
// 304 need not read it again, and counts it against the bounds; one whose
// value takes more keeps its text only.
TEST(ResponseCache, KeepsTheReadValueOfSmallAnswersOnly) {
    std::string manyValues = "[0";
    for (int i = 1; i < 100; ++i) manyValues += ",0";
    manyValues += "]";
    const struct {
        const char* name;
        std::string body;
        bool kept;
    } cases[] = {
        {"an empty body", "", true},
        {"an empty list", "[]", true},
        {"a short answer", R"({"name":"api","private":false,"pushed_at":"2025-03-01T09:30:00Z"})", true},
        // Short text, but a hundred values take several times its size.
        {"a short list of many values", manyValues, false},
        {"a long page", repeatedJSON(300), false},
    };
    const URL url = *URL::parse("https://api.github.com/orgs/acme/repos");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const JSON value = c.body.empty() ? JSON() : JSON::parse(c.body);
        ResponseCache withValue;
        ResponseCache textOnly;
        withValue.store(url, "\"a\"", c.body, std::nullopt, value);
        textOnly.store(url, "\"a\"", c.body, std::nullopt);
        const auto entry = withValue.entry(url);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->body(), c.body);
        EXPECT_EQ(entry->parsed().has_value(), c.kept);
        EXPECT_EQ(entry->parsed().value_or(value), value);
        EXPECT_EQ(withValue.bytes(), textOnly.bytes() + (c.kept ? value.documentBytes() : 0));
        EXPECT_FALSE(textOnly.entry(url)->parsed());
    }
}

TEST(ResponseCache, AHeldEntryOutlivesItsReplacement) {
    ResponseCache cache;
    const URL url = *URL::parse("https://api.github.com/orgs/acme/repos");
    cache.store(url, "\"a\"", R"({"v":1})", std::nullopt);
    const auto held = cache.entry(url);
    cache.store(url, "\"b\"", R"({"v":2})", std::nullopt);
    EXPECT_EQ(held->etag(), "\"a\"");
    EXPECT_EQ(held->body(), R"({"v":1})");
    EXPECT_EQ(cache.entry(url)->body(), R"({"v":2})");
}

URL itemURL(const std::string& name) { return *URL::parse("https://api.github.com/repos/acme/" + name + "/activity"); }

// The names the cache holds, of those given; each lookup counts as a use, in that order.
std::vector<std::string> held(const ResponseCache& cache, const std::vector<std::string>& names) {
    std::vector<std::string> found;
    for (const std::string& name : names)
        if (cache.entry(itemURL(name))) found.push_back(name);
    return found;
}

// Several times the reads one pass of every tier makes at the largest
// repository limit (a few per repository): all of them stay, so the next
// pass asks for each with its entity tag.
TEST(ResponseCache, KeepsEveryReadOfAPassAtTheLargestLimit) {
    ResponseCache cache;
    const std::string body = repeatedJSON(40);
    for (int i = 0; i < 8000; ++i) cache.store(itemURL(std::to_string(i)), "\"" + std::to_string(i) + "\"", body, {});
    EXPECT_EQ(cache.count(), 8000u);
    for (int i = 0; i < 8000; ++i) {
        const auto entry = cache.entry(itemURL(std::to_string(i)));
        ASSERT_TRUE(entry) << i;
        EXPECT_EQ(entry->etag(), "\"" + std::to_string(i) + "\"");
    }
}

// An organization pass reads its pages in the same order every time. Once
// it needs more than a bound, the next pass is still answered from the
// cache for about the bound's share of its reads (dropping the least
// recently used entry would drop each one just before it is asked for
// again, and answer none), and the share holds pass after pass.
TEST(ResponseCache, PastABoundEveryPassIsAnsweredForTheBoundsShare) {
    const std::string body = noise(1000);  // as it came: noise does not deflate
    const auto nameOf = [](std::size_t i) { return "page-" + std::to_string(100000 + i); };
    const std::size_t oneEntry = [&] {
        ResponseCache probe;
        probe.store(itemURL(nameOf(0)), "\"t\"", body, {});
        return probe.bytes();
    }();
    constexpr std::size_t fits = 100;  // entries within the bound
    const ResponseCache::Limits byBytes{100000, fits * oneEntry, std::chrono::hours(3)};
    const ResponseCache::Limits byEntries{fits, std::size_t{1} << 30, std::chrono::hours(3)};
    const struct {
        const char* name;
        ResponseCache::Limits limits;
        std::size_t need;  // entries one pass reads
    } cases[] = {
        {"half the byte bound", byBytes, fits / 2},
        {"1.5 times the byte bound", byBytes, fits * 3 / 2},
        {"3 times the byte bound", byBytes, fits * 3},
        {"1.5 times the entry bound", byEntries, fits * 3 / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResponseCache cache(c.limits);
        // The first pass stores every page; each later one asks for each in
        // the same order and stores what it was not answered.
        for (std::size_t i = 0; i < c.need; ++i) cache.store(itemURL(nameOf(i)), "\"t\"", body, {});
        const std::size_t expected = std::min(c.need, fits) * 9 / 10;
        for (int pass = 2; pass <= 4; ++pass) {
            SCOPED_TRACE("pass " + std::to_string(pass));
            std::size_t answered = 0;
            for (std::size_t i = 0; i < c.need; ++i) {
                if (cache.entry(itemURL(nameOf(i)))) ++answered;
                else cache.store(itemURL(nameOf(i)), "\"t\"", body, {});
            }
            EXPECT_GE(answered, expected) << answered << " of " << c.need << " answered from the cache";
            EXPECT_LE(cache.count(), fits);
            EXPECT_LE(cache.bytes(), c.limits.bytes);
        }
    }
}

// Which entries go first past a bound, on a clock of its own. The lists of
// runs carry their first day in the address, so at midnight the day's
// pages give way to the next day's and are never read again; once the
// passes have gone by them they go before any entry a pass still reads.
// Past the bound the fixed part of the pass still stays, also when a pass
// starts late and reads slowly, or another tier reads every few minutes.
TEST(ResponseCache, PastABoundPagesThePassesWentByGoFirst) {
    using std::chrono::minutes;
    using std::chrono::seconds;
    struct Read {
        seconds at;
        std::string name;
        bool measured;
    };
    // One organization pass: each repository's activity, then its runs
    // since the day given.
    const auto dayPass = [](minutes start, seconds spacing, int repos, const std::string& day, bool measured) {
        std::vector<Read> reads;
        for (int i = 0; i < repos; ++i) {
            for (const std::string& page : {"activity-" + std::to_string(i), "runs-" + std::to_string(i) + "-" + day}) {
                reads.push_back({start + spacing * static_cast<int>(reads.size()), page, measured});
            }
        }
        return reads;
    };
    const auto plainPass = [](minutes start, seconds spacing, int pages, bool measured) {
        std::vector<Read> reads;
        for (int i = 0; i < pages; ++i) reads.push_back({start + spacing * i, "page-" + std::to_string(i), measured});
        return reads;
    };
    const auto join = [](std::initializer_list<std::vector<Read>> parts) {
        std::vector<Read> reads;
        for (const auto& part : parts) reads.insert(reads.end(), part.begin(), part.end());
        std::stable_sort(reads.begin(), reads.end(), [](const Read& a, const Read& b) { return a.at < b.at; });
        return reads;
    };
    const auto meEveryThreeMinutes = [] {
        std::vector<Read> reads;
        for (int round = 0; round < 80; ++round) {
            for (int i = 0; i < 5; ++i)
                reads.push_back({minutes(3 * round) + seconds(1 + i), "me-" + std::to_string(i), false});
        }
        return reads;
    };
    const seconds aMinute(60);
    const struct {
        const char* name;
        std::size_t entries;           // the bound
        std::vector<Read> reads;       // in the order of their times
        std::size_t measuredPages;     // read in the measured pass
        std::size_t expectedAnswered;  // at least, of those
    } cases[] = {
        {"across midnight, a day's pages within the bound", 40,
         join({dayPass(minutes(0), aMinute, 20, "mon", false), dayPass(minutes(60), aMinute, 20, "mon", false),
               dayPass(minutes(120), aMinute, 20, "tue", false), dayPass(minutes(180), aMinute, 20, "tue", true)}),
         40, 36},
        {"across midnight, a day's pages past the bound", 30,
         join({dayPass(minutes(0), aMinute, 20, "mon", false), dayPass(minutes(60), aMinute, 20, "mon", false),
               dayPass(minutes(120), aMinute, 20, "tue", false), dayPass(minutes(180), aMinute, 20, "tue", true)}),
         40, 27},
        {"across midnight, with a tier that reads every three minutes", 45,
         join({dayPass(minutes(0), aMinute, 20, "mon", false), dayPass(minutes(60), aMinute, 20, "mon", false),
               dayPass(minutes(120), aMinute, 20, "tue", false), dayPass(minutes(180), aMinute, 20, "tue", true),
               meEveryThreeMinutes()}),
         40, 36},
        {"past the bound, a pass twenty minutes late and at half the pace", 30,
         join({plainPass(minutes(0), seconds(40), 45, false), plainPass(minutes(60), seconds(40), 45, false),
               plainPass(minutes(140), seconds(80), 45, true)}),
         45, 27},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto now = std::make_shared<std::chrono::steady_clock::time_point>();
        const auto start = *now;
        ResponseCache cache({c.entries, std::size_t{1} << 30, std::chrono::hours(3)}, [now] { return *now; });
        std::size_t answered = 0;
        std::size_t measured = 0;
        for (const Read& read : c.reads) {
            *now = start + read.at;
            const bool hit = cache.entry(itemURL(read.name)) != nullptr;
            if (!hit) cache.store(itemURL(read.name), "\"t\"", "[]", {});
            if (read.measured) {
                ++measured;
                answered += hit ? 1 : 0;
            }
            ASSERT_LE(cache.count(), c.entries);
        }
        ASSERT_EQ(measured, c.measuredPages);
        EXPECT_GE(answered, c.expectedAnswered) << answered << " of " << measured << " answered from the cache";
    }
}

// A changed answer replaces its entry in its room: it never pushes out
// another, and the cache's figures stay exact.
TEST(ResponseCache, ReplacingAnEntryTakesTheOldOnesRoom) {
    const std::string body(100, 'x');  // as it came: "x" * 100 deflates, but not below a few bytes
    ResponseCache cache({3, std::size_t{1} << 30, std::chrono::hours(3)});
    const std::vector<std::string> names = {"a", "b", "c", "d"};
    for (const std::string& name : names) cache.store(itemURL(name), "\"t\"", body, {});
    const std::vector<std::string> kept = held(cache, names);
    ASSERT_EQ(kept.size(), 3u);
    const std::size_t bytes = cache.bytes();
    for (const std::string& name : kept) cache.store(itemURL(name), "\"u\"", body, {});
    EXPECT_EQ(held(cache, names), kept);
    for (const std::string& name : kept) EXPECT_EQ(cache.entry(itemURL(name))->etag(), "\"u\"");
    EXPECT_EQ(cache.count(), 3u);
    EXPECT_EQ(cache.bytes(), bytes);
}

// Every tier reads its URLs at least hourly; one unused for hours names
// something no pass asks for any more (runs since a day that has passed).
TEST(ResponseCache, AnEntryUnusedForHoursGoesAtTheNextStore) {
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    ResponseCache cache(ResponseCache::Limits{}, [now] { return *now; });
    for (const char* name : {"runs-since-monday", "activity"}) cache.store(itemURL(name), "\"t\"", "[]", {});
    *now += std::chrono::hours(2);
    ASSERT_TRUE(cache.entry(itemURL("activity")));
    *now += std::chrono::minutes(70);
    // Unused for over three hours, it stays until the next store.
    EXPECT_EQ(cache.count(), 2u);
    cache.store(itemURL("runs-since-tuesday"), "\"t\"", "[]", {});
    EXPECT_EQ(held(cache, {"runs-since-monday", "activity", "runs-since-tuesday"}),
              (std::vector<std::string>{"activity", "runs-since-tuesday"}));
}

// Its default byte bound is 32 MiB: of answers that do not deflate, more of
// them than fit, as many stay as the bound holds.
TEST(ResponseCache, KeepsAtMost32MiBByDefault) {
    constexpr std::size_t mebibyte = std::size_t{1} << 20;
    ResponseCache cache;
    const std::string body = noise(mebibyte);
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        names.push_back(std::to_string(i));
        cache.store(itemURL(names.back()), "\"t\"", body, {});
    }
    EXPECT_LE(cache.bytes(), 32 * mebibyte);
    EXPECT_GE(cache.bytes(), 30 * mebibyte);
    EXPECT_EQ(held(cache, names).size(), cache.count());
    EXPECT_GE(cache.count(), 30u);
}

TEST(ResponseCache, AnAnswerBeyondTheByteBoundIsNotKept) {
    ResponseCache cache(ResponseCache::Limits{100, 4096, std::chrono::hours(3)});
    cache.store(itemURL("small"), "\"a\"", R"({"v":1})", {});
    cache.store(itemURL("large"), "\"a\"", R"({"v":1})", {});
    cache.store(itemURL("large"), "\"b\"", noise(8192), {});
    EXPECT_EQ(held(cache, {"small", "large"}), std::vector<std::string>{"small"});
    EXPECT_LE(cache.bytes(), 4096u);
}

}  // namespace
}  // namespace ovellin
