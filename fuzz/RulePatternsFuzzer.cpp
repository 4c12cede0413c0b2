// The team's rule patterns, which come from the settings file and the
// settings window: branch globs and the hotfix-title and ticket regular
// expressions, matched against branch names, titles and labels from GitHub.
//
// Input: "<pattern>\n<text>". No pattern or text fails or hangs; a glob
// matches the text it spells with its stars left out, and "*" matches
// exactly the texts without a line break; a ticket found is part of the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "OvellinCore/Model/Rules.h"
#include "Platform/Foundation/Unicode.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using ovellin::Rules;
    namespace Glob = ovellin::Glob;
    const std::string_view input = ovellin::fuzz::bytes(data, size);
    const std::size_t newline = input.find('\n');
    const std::string_view pattern = input.substr(0, newline);
    const std::string_view text = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    try {
        (void)Glob::matches(pattern, text);
        std::string spelled(pattern);
        std::erase(spelled, '*');
        // Patterns come from JSON and from the settings window, so they are
        // UTF-8; one that is not never matches.
        const bool utf8 = ovellin::Unicode::isValidUTF8(pattern);
        if (utf8) FUZZ_CHECK(Glob::matches(pattern, spelled), "the glob does not match " + spelled);
        const bool star = Glob::matches("*", text);
        if (text.find('\n') != std::string_view::npos) FUZZ_CHECK(!star, "\"*\" matched a text with a line feed");
        const bool plainLine = std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
        if (plainLine) FUZZ_CHECK(star, "\"*\" did not match a line of plain text");

        Rules rules;
        rules.productionBranches = {std::string(pattern)};
        rules.hotfixBranchPatterns = {std::string(pattern)};
        rules.productionEnvironments = {std::string(pattern)};
        rules.hotfixLabels = {std::string(pattern)};
        rules.hotfixTitlePattern = std::string(pattern);
        rules.ticketPattern = std::string(pattern);
        if (utf8) FUZZ_CHECK(rules.isProduction(spelled), "a production pattern does not match " + spelled);
        (void)rules.isProduction(text);
        (void)rules.isProductionEnvironment(text);
        (void)rules.isHotfix(text, text, {std::string(text)});
        (void)Rules::isRevert(text);
        if (const auto ticket = rules.ticket(text)) {
            FUZZ_CHECK(text.find(*ticket) != std::string_view::npos, "ticket " + *ticket + " is not in the text");
        }
    } catch (const std::exception& e) {
        FUZZ_CHECK(false, std::string("an exception escaped: ") + e.what());
    }
    return 0;
}
