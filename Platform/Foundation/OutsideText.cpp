#include "Platform/Foundation/OutsideText.h"

#include <algorithm>
#include <vector>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin::OutsideText {

namespace {

bool separatesWords(char32_t c) {
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// `kept` without each secret that its characters spell once its spaces are
// left out: a secret that a line break or a run of spaces split.
std::u32string withoutSplitSecrets(std::u32string kept) {
    // The text without its spaces, and for each of its bytes the character
    // of `kept` it belongs to.
    std::string joined;
    std::vector<std::size_t> from;
    joined.reserve(kept.size());
    from.reserve(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (kept[i] == U' ') continue;
        const std::size_t before = joined.size();
        const char32_t c = kept[i];  // a valid code point, as decoded
        if (c < 0x80) {
            joined += static_cast<char>(c);
        } else if (c < 0x800) {
            joined += static_cast<char>(0xC0 | (c >> 6));
            joined += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            joined += static_cast<char>(0xE0 | (c >> 12));
            joined += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            joined += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            joined += static_cast<char>(0xF0 | (c >> 18));
            joined += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            joined += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            joined += static_cast<char>(0x80 | (c & 0x3F));
        }
        from.insert(from.end(), joined.size() - before, i);
    }
    const auto ranges = Logger::secretRanges(joined);
    // From the last, so that the earlier ones' places stay where they were.
    for (auto range = ranges.rbegin(); range != ranges.rend(); ++range) {
        const std::size_t first = from[range->first];
        const std::size_t last = from[range->second - 1];
        kept.replace(first, last - first + 1, U"<redacted>");
    }
    return kept;
}

}  // namespace

std::string shown(std::string_view text, std::size_t limit) {
    // Scrubbed before anything is dropped or cut, so that no part of a
    // secret is left behind that the scrub no longer recognises.
    const std::string clean = Logger::withoutSecrets(text);
    // Characters take at most four bytes and clusters are short: what is
    // kept beyond this bound is cut anyway. Reading stops a secret's length
    // past it, so that a secret the bound would cut is still found whole,
    // however many invisible characters came before: a long answer costs
    // no more.
    const std::size_t byteBound = (limit + 1) * 16;
    const std::size_t keptBound = byteBound + Logger::longestSecretBytes() + 1;
    std::u32string kept;
    bool space = false;
    constexpr std::size_t chunkBytes = 64 * 1024;
    for (std::size_t at = 0; at < clean.size() && kept.size() <= keptBound;) {
        // Chunks end between characters.
        std::size_t end = std::min(clean.size(), at + chunkBytes);
        while (end < clean.size() && end > at + 1 && (static_cast<unsigned char>(clean[end]) & 0xC0) == 0x80) --end;
        for (const char32_t c :
             Unicode::codePoints(Unicode::decodeUTF8Lossy(std::string_view(clean).substr(at, end - at)))) {
            if (separatesWords(c) || c == ' ') {
                space = !kept.empty();
                continue;
            }
            if (Unicode::isInvisibleCharacter(c)) continue;
            if (space) kept += U' ';
            space = false;
            kept += c;
        }
        at = end;
    }
    const bool unread = kept.size() > keptBound;
    // Dropping invisible characters may have joined a secret split by them,
    // and a line break within one is now a space; both go before any cut,
    // so that no first part of one is left.
    std::string out = Logger::withoutSecrets(Unicode::fromCodePoints(withoutSplitSecrets(std::move(kept))));
    bool cut = unread;
    if (out.size() > byteBound) {
        std::size_t end = byteBound;
        while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;
        out.resize(end);
        cut = true;
    }
    if (!cut && Unicode::characterCount(out) <= limit) return out;
    if (limit == 0) return {};
    out = Unicode::prefixCharacters(out, limit - 1);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out + "\u2026";
}

}  // namespace ovellin::OutsideText
