#include "Platform/Foundation/URL.h"

#include <gtest/gtest.h>

namespace ovellin {
namespace {

using Items = std::vector<URL::QueryItem>;
using OptString = std::optional<std::string>;

URL url(std::string_view text) {
    auto parsed = URL::parse(text);
    if (!parsed) ADD_FAILURE() << "does not parse: " << text;
    return parsed.value_or(*URL::parse("about:blank"));
}

TEST(URL, ParsesAbsoluteURLsAndKeepsTheirText) {
    const struct {
        const char* text;
        const char* scheme;
        const char* host;
        std::optional<int> port;
        int effectivePort;
        const char* path;
        OptString query;
        OptString fragment;
        const char* origin;
    } cases[] = {
        {"https://github.com", "https", "github.com", std::nullopt, 443, "", std::nullopt, std::nullopt,
         "https://github.com:443"},
        {"https://github.com/", "https", "github.com", std::nullopt, 443, "/", std::nullopt, std::nullopt,
         "https://github.com:443"},
        {"HTTPS://GitHub.COM:8443/api/v3?x=1&y=2#top", "https", "github.com", 8443, 8443, "/api/v3", "x=1&y=2", "top",
         "https://github.com:8443"},
        {"http://127.0.0.1:8080/graphql", "http", "127.0.0.1", 8080, 8080, "/graphql", std::nullopt, std::nullopt,
         "http://127.0.0.1:8080"},
        {"http://[::1]:9000/x", "http", "::1", 9000, 9000, "/x", std::nullopt, std::nullopt, "http://[::1]:9000"},
        {"https://[2001:DB8::1]/", "https", "2001:db8::1", std::nullopt, 443, "/", std::nullopt, std::nullopt,
         "https://[2001:db8::1]:443"},
        {"https://user:secret@host.example:81/p", "https", "host.example", 81, 81, "/p", std::nullopt, std::nullopt,
         "https://host.example:81"},
        {"https://h.example:/p", "https", "h.example", std::nullopt, 443, "/p", std::nullopt, std::nullopt,
         "https://h.example:443"},
        {"https://h.example?q", "https", "h.example", std::nullopt, 443, "", "q", std::nullopt,
         "https://h.example:443"},
        {"https://h.example/#", "https", "h.example", std::nullopt, 443, "/", std::nullopt, "",
         "https://h.example:443"},
        {"mailto:someone@example.com", "mailto", "", std::nullopt, -1, "someone@example.com", std::nullopt,
         std::nullopt, "mailto://"},
        {"file:///tmp/a%20b", "file", "", std::nullopt, -1, "/tmp/a%20b", std::nullopt, std::nullopt, "file://"},
        {"https://h.example/Grüße?q=ä", "https", "h.example", std::nullopt, 443, "/Grüße", "q=ä", std::nullopt,
         "https://h.example:443"},
        {"x-ovellin+app.v1://open/card?kind=ciHealth", "x-ovellin+app.v1", "open", std::nullopt, -1, "/card",
         "kind=ciHealth", std::nullopt, "x-ovellin+app.v1://open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = URL::parse(c.text);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->string(), c.text);
        EXPECT_EQ(parsed->scheme(), c.scheme);
        EXPECT_EQ(parsed->host(), c.host);
        EXPECT_EQ(parsed->port(), c.port);
        EXPECT_EQ(parsed->effectivePort(), c.effectivePort);
        EXPECT_EQ(parsed->path(), c.path);
        EXPECT_EQ(parsed->query(), c.query);
        EXPECT_EQ(parsed->fragment(), c.fragment);
        EXPECT_EQ(parsed->origin(), c.origin);
    }
}

TEST(URL, RejectsWhatIsNotAnAbsoluteURL) {
    const char* cases[] = {
        "",
        "github.com",
        "/relative/path",
        "//github.com/x",
        ":no-scheme",
        "1http://x",
        "ht tp://x",
        "https://git hub.com",
        "https://github.com/a b",
        "https://github.com/\n",
        "https://github.com/\t",
        " https://github.com",
        "https://github.com\x7F",
        "https://host:port/",
        "https://host:70000/",
        "https://host:-1/",
        "http://[::1",
        "http://[::1]x/",
        "https://evil.example\\@github.com/",
        "https://github.com/{owner}",
        "https://github.com/a|b",
        "https://github.com/\"x\"",
        "https://github.com/<x>",
        "https://github.com/a^b",
        "https://github.com/`x`",
        "https://github.com/x}",
        "https://github.com/\x01",
        "https://exämple.com/",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(URL::parse(text).has_value());
    }
}

TEST(URL, AppendingPathJoinsWithExactlyOneSlash) {
    const struct {
        const char* base;
        const char* path;
        const char* expected;
    } cases[] = {
        {"https://h.example/api", "/repos", "https://h.example/api/repos"},
        {"https://h.example/api/", "repos", "https://h.example/api/repos"},
        {"https://h.example/api//", "//repos", "https://h.example/api/repos"},
        {"https://h.example/api", "repos", "https://h.example/api/repos"},
        {"https://h.example", "repos/o/r", "https://h.example/repos/o/r"},
        {"https://h.example/", "/events", "https://h.example/events"},
        {"https://h.example:8443/api?x=1#f", "events", "https://h.example:8443/api/events"},
        {"https://h.example/api", "", "https://h.example/api/"},
        {"https://h.example/api", "trailing/", "https://h.example/api/trailing/"},
        // What cannot stand in a path is encoded; encoded segments pass as they are.
        {"https://h.example/api", "a b?c#d", "https://h.example/api/a%20b%3Fc%23d"},
        {"https://h.example/api", "Grüße", "https://h.example/api/Gr%C3%BC%C3%9Fe"},
        {"https://h.example/api", "feature%2Fx", "https://h.example/api/feature%2Fx"},
        {"http://[::1]:9000", "graphql", "http://[::1]:9000/graphql"},
        {"https://h.example/?q", "x", "https://h.example/x"},
        {"https://h.example//#f", "x", "https://h.example/x"},
        {"file:///", "x", "file:///x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.path);
        const URL joined = url(c.base).appendingPath(c.path);
        EXPECT_EQ(joined.string(), c.expected);
        EXPECT_TRUE(URL::parse(joined.string()).has_value());
    }
}

TEST(URL, ResolvesReferencesAsRFC3986Does) {
    // The examples of RFC 3986 section 5.4, then what redirects bring.
    const struct {
        const char* base;
        std::string reference;
        std::optional<std::string> expected;
    } cases[] = {
        {"http://a/b/c/d;p?q", "g:h", "g:h"},
        {"http://a/b/c/d;p?q", "g", "http://a/b/c/g"},
        {"http://a/b/c/d;p?q", "./g", "http://a/b/c/g"},
        {"http://a/b/c/d;p?q", "g/", "http://a/b/c/g/"},
        {"http://a/b/c/d;p?q", "/g", "http://a/g"},
        {"http://a/b/c/d;p?q", "//g", "http://g"},
        {"http://a/b/c/d;p?q", "?y", "http://a/b/c/d;p?y"},
        {"http://a/b/c/d;p?q", "g?y", "http://a/b/c/g?y"},
        {"http://a/b/c/d;p?q", "#s", "http://a/b/c/d;p?q#s"},
        {"http://a/b/c/d;p?q", "g?y#s", "http://a/b/c/g?y#s"},
        {"http://a/b/c/d;p?q", ";x", "http://a/b/c/;x"},
        {"http://a/b/c/d;p?q", "g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"http://a/b/c/d;p?q", "", "http://a/b/c/d;p?q"},
        {"http://a/b/c/d;p?q", ".", "http://a/b/c/"},
        {"http://a/b/c/d;p?q", "./", "http://a/b/c/"},
        {"http://a/b/c/d;p?q", "..", "http://a/b/"},
        {"http://a/b/c/d;p?q", "../g", "http://a/b/g"},
        {"http://a/b/c/d;p?q", "../..", "http://a/"},
        {"http://a/b/c/d;p?q", "../../g", "http://a/g"},
        {"http://a/b/c/d;p?q", "../../../g", "http://a/g"},
        {"http://a/b/c/d;p?q", "/./g", "http://a/g"},
        {"http://a/b/c/d;p?q", "/../g", "http://a/g"},
        {"http://a/b/c/d;p?q", "g.", "http://a/b/c/g."},
        {"http://a/b/c/d;p?q", "..g", "http://a/b/c/..g"},
        {"http://a/b/c/d;p?q", "./../g", "http://a/b/g"},
        {"http://a/b/c/d;p?q", "./g/.", "http://a/b/c/g/"},
        {"http://a/b/c/d;p?q", "g/../h", "http://a/b/c/h"},
        {"http://a/b/c/d;p?q", "g;x=1/../y", "http://a/b/c/y"},
        {"http://a/b/c/d;p?q", "g?y/./x", "http://a/b/c/g?y/./x"},
        {"http://a/b/c/d;p?q", "g#s/../x", "http://a/b/c/g#s/../x"},
        {"http://a/b/c/d;p?q", "http:g", "http:g"},
        // A base without a path; ports and absolute addresses.
        {"http://127.0.0.1:8080", "log", "http://127.0.0.1:8080/log"},
        {"http://127.0.0.1:8080/api/start?x=1", "/blob/7", "http://127.0.0.1:8080/blob/7"},
        {"https://api.github.com/repos/o/r/logs", "https://blob.example.net/l?sig=a%2Fb",
         "https://blob.example.net/l?sig=a%2Fb"},
        {"https://api.github.com/x", "//Other.Example:8443/y", "https://Other.Example:8443/y"},
        {"http://[::1]:9000/a/b", "../c", "http://[::1]:9000/c"},
        // What cannot stand in a URL is encoded; a backslash never reaches the host.
        {"http://h.example/a/b", "log file é", "http://h.example/a/log%20file%20%C3%A9"},
        {"http://h.example/a/b", "/\\evil.example/x", "http://h.example/%5Cevil.example/x"},
        {"http://h.example/a/b", "50%25off", "http://h.example/a/50%25off"},
        // Not a URL: a host that is not ASCII or holds a blank or a backslash, a bad port.
        {"http://h.example/a", "//h\xC3\xA9.example/", std::nullopt},
        {"http://h.example/a", "//h.example x/", std::nullopt},
        {"http://h.example/a", "//evil.example\\@h.example/", std::nullopt},
        {"http://h.example/a", "//h.example:99999/", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
        const auto resolved = url(c.base).resolving(c.reference);
        EXPECT_EQ(resolved ? std::optional<std::string>(resolved->string()) : std::nullopt, c.expected);
    }
}

TEST(URL, QueryItemsAreSortedAndEncoded) {
    const struct {
        const char* base;
        Items items;
        const char* expected;
    } cases[] = {
        {"https://h.example/search", {{"q", "is:pr author:me"}, {"per_page", "100"}},
         "https://h.example/search?per_page=100&q=is%3Apr%20author%3Ame"},
        {"https://h.example/s?old=1#frag", {{"b", "2"}, {"a", "1"}}, "https://h.example/s?a=1&b=2#frag"},
        {"https://h.example/s?old=1", {}, "https://h.example/s"},
        {"https://h.example/s", {{"k", "b"}, {"k", "a"}}, "https://h.example/s?k=a&k=b"},
        {"https://h.example/s", {{"x", "a+b&c=d/é~"}}, "https://h.example/s?x=a%2Bb%26c%3Dd%2F%C3%A9~"},
        {"https://h.example", {{"empty", ""}}, "https://h.example?empty="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const URL withItems = url(c.base).withQueryItems(c.items);
        EXPECT_EQ(withItems.string(), c.expected);
        Items sorted = c.items;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(withItems.queryItems(), sorted);
    }

    const URL u = url("https://h.example/?a=1&b=x%20y&c&d=1+2&&=v&a=2");
    EXPECT_EQ(u.queryItems(), (Items{{"a", "1"}, {"b", "x y"}, {"c", ""}, {"d", "1+2"}, {"", "v"}, {"a", "2"}}));
    EXPECT_EQ(u.queryItem("a"), "1");
    EXPECT_EQ(u.queryItem("c"), "");
    EXPECT_EQ(u.queryItem("z"), std::nullopt);
    EXPECT_TRUE(url("https://h.example/").queryItems().empty());
}

TEST(URL, PercentEncodingKeepsOnlyUnreservedCharacters) {
    const struct {
        std::string text;
        const char* encoded;
    } cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b", "a%20b"},
        {"/?#[]@!$&'()*+,;=%", "%2F%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D%25"},
        {"ü€", "%C3%BC%E2%82%AC"},
        {std::string("\0\xFF", 2), "%00%FF"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(URL::percentEncode(c.text), c.encoded);
        EXPECT_EQ(URL::percentDecode(c.encoded), c.text);
    }
    // Malformed escapes stay as written.
    EXPECT_EQ(URL::percentDecode("100%"), "100%");
    EXPECT_EQ(URL::percentDecode("%4"), "%4");
    EXPECT_EQ(URL::percentDecode("%zz%41"), "%zzA");
}

TEST(URL, SameOriginComparesSchemeHostAndEffectivePort) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"https://github.com", "https://GitHub.com:443/x?y", true},
        {"https://api.github.com/graphql", "https://api.github.com/repos", true},
        {"http://h.example", "http://h.example:80", true},
        {"https://github.com", "http://github.com", false},
        {"https://github.com", "https://api.github.com", false},
        {"https://github.com:8443", "https://github.com", false},
        {"http://[::1]:80/", "http://[::1]/", true},
        {"http://h.example:8080", "http://h.example:8080/x?y#z", true},
        {"https://u@h.example/a", "https://v@H.example:443/b", true},
        {"http://h.example:8080/a", "http://h.example:80/a", false},
        {"http://h.example:80/a", "http://h.example:8080/a", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(url(c.a).sameOrigin(url(c.b)), c.same);
        EXPECT_EQ(url(c.b).sameOrigin(url(c.a)), c.same);
    }
}

TEST(URL, EqualityIsByText) {
    EXPECT_EQ(url("https://github.com"), url("https://github.com"));
    EXPECT_NE(url("https://github.com"), url("https://github.com/"));
    EXPECT_LT(url("https://a.example"), url("https://b.example"));
}

}  // namespace
}  // namespace ovellin
