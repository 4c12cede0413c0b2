// The response cache gives back every body byte for byte, whatever it holds
// (nothing, text that deflates well, bytes that do not), keeps answers that
// repeat themselves in a fraction of their size, and leaves an entry a
// reader holds as it was when a newer answer replaces it.
#include <gtest/gtest.h>

#include <random>
#include <string>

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

TEST(ResponseCache, KeepsARepetitiveAnswerInAFractionOfItsSize) {
    const std::string body = repeatedJSON(20000);
    const ResponseCache::Entry entry("\"a\"", body, std::nullopt);
    EXPECT_LT(entry.keptBytes() * 5, body.size()) << body.size() << " bytes kept in " << entry.keptBytes();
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

}  // namespace
}  // namespace ovellin
