// Addresses from outside: URL parsing and resolution (Location headers,
// Link headers and the addresses in GitHub's answers) and the ovellin:
// links another copy or the widget host hands to the application.
//
// Input: "<address>\n<reference or path>"; each part is optional.
// URLs keep the text they were parsed from and parse again to themselves;
// resolution, appended paths and rebuilt queries give URLs that do too;
// percent-encoding reads back; and the one address an ovellin: link can
// open is an https address with a host.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/URL.h"
#include "fuzz/FuzzSupport.h"

namespace {

using ovellin::URL;

// A URL that comes out of an operation is a URL: it parses to itself.
void linksFuzzReparses(const URL& url, const char* from) {
    const std::optional<URL> again = URL::parse(url.string());
    FUZZ_CHECK(again && *again == url, std::string(from) + " gave " + url.string());
    FUZZ_CHECK(url.string().find_first_of(" \t\r\n\\") == std::string::npos,
               std::string(from) + " gave " + url.string());
}

// The steps of the application's link handler (the shell takes only
// arguments beginning "ovellin:"; the model opens the "url" item of an
// ovellin: link, or an item address, only when it is https with a host).
// Returns what would be handed to the browser.
std::optional<URL> linksFuzzOpened(std::string_view argument) {
    if (!argument.starts_with("ovellin:")) return std::nullopt;
    const std::optional<URL> link = URL::parse(argument);
    if (!link || link->scheme() != "ovellin") return std::nullopt;
    auto web = [](const URL& url) {
        const std::string_view text = url.string();
        return text.substr(0, text.find(':')) == "https" && !url.host().empty();
    };
    const std::vector<URL::QueryItem> items = link->queryItems();
    const auto address = std::find_if(items.begin(), items.end(), [](const auto& item) { return item.first == "url"; });
    if (address == items.end() || address->second.empty()) return std::nullopt;
    std::optional<URL> target = URL::parse(address->second);
    if (!target || !web(*target)) return std::nullopt;
    return target;
}

void linksFuzzOne(std::string_view text, std::string_view second) {
    const std::optional<URL> url = URL::parse(text);
    if (url) {
        FUZZ_CHECK(url->string() == text, "the URL does not keep its text");
        linksFuzzReparses(*url, "parse");
        const std::string scheme = url->scheme();
        FUZZ_CHECK(!scheme.empty());
        FUZZ_CHECK(std::none_of(scheme.begin(), scheme.end(), [](char c) { return c >= 'A' && c <= 'Z'; }), scheme);
        const std::string host = url->host();
        FUZZ_CHECK(host.find_first_of("/\\?#@ ") == std::string::npos, "host " + host + " of " + url->string());
        (void)url->port();
        (void)url->effectivePort();
        (void)url->path();
        (void)url->query();
        (void)url->fragment();
        (void)url->origin();

        // Rebuilding the query from its items keeps the items (sorted).
        std::vector<URL::QueryItem> items = url->queryItems();
        const URL rebuilt = url->withQueryItems(items);
        linksFuzzReparses(rebuilt, "withQueryItems");
        std::sort(items.begin(), items.end());
        FUZZ_CHECK(rebuilt.queryItems() == items,
                   "the query items of " + url->string() + " changed in " + rebuilt.string());

        if (std::optional<URL> resolved = url->resolving(second)) linksFuzzReparses(*resolved, "resolving");
        const URL appended = url->appendingPath(second);
        linksFuzzReparses(appended, "appendingPath");
    }
    FUZZ_CHECK(URL::percentDecode(URL::percentEncode(text)) == text, "percent-encoding does not read back");
    (void)URL::percentDecode(text);

    if (std::optional<URL> opened = linksFuzzOpened(text)) {
        FUZZ_CHECK(opened->scheme() == "https" && !opened->host().empty(), "would open " + opened->string());
        linksFuzzReparses(*opened, "an ovellin: link");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = ovellin::fuzz::bytes(data, size);
    const std::size_t newline = input.find('\n');
    const std::string_view first = input.substr(0, newline);
    const std::string_view second = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    try {
        linksFuzzOne(first, second);
        // The link as the widget host writes it: the address as one query value.
        linksFuzzOne("ovellin://open?url=" + URL::percentEncode(first), second);
    } catch (const std::exception& e) {
        FUZZ_CHECK(false, std::string("an exception escaped: ") + e.what());
    }
    return 0;
}
