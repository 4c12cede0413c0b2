#include "Platform/Foundation/OutsideText.h"

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin::OutsideText {

namespace {

bool separatesWords(char32_t c) {
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::string shown(std::string_view text, std::size_t limit) {
    // Scrubbed before anything is dropped or cut, so that no part of a
    // secret is left behind that the scrub no longer recognises.
    std::string clean = Logger::withoutSecrets(text);
    // Characters take at most four bytes and clusters are short: what lies
    // beyond this bound is cut anyway, and a long answer costs no more.
    bool cut = false;
    const std::size_t byteBound = (limit + 1) * 16;
    if (clean.size() > byteBound) {
        std::size_t end = byteBound;
        while (end > 0 && (static_cast<unsigned char>(clean[end]) & 0xC0) == 0x80) --end;
        clean.resize(end);
        cut = true;
    }
    std::u32string kept;
    bool space = false;
    for (const char32_t c : Unicode::codePoints(Unicode::decodeUTF8Lossy(clean))) {
        if (separatesWords(c) || c == ' ') {
            space = !kept.empty();
            continue;
        }
        if (Unicode::isInvisibleCharacter(c)) continue;
        if (space) kept += U' ';
        space = false;
        kept += c;
    }
    // Dropping invisible characters may have joined a secret split by them.
    std::string out = Logger::withoutSecrets(Unicode::fromCodePoints(kept));
    if (!cut && Unicode::characterCount(out) <= limit) return out;
    if (limit == 0) return {};
    out = Unicode::prefixCharacters(out, limit - 1);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out + "\u2026";
}

}  // namespace ovellin::OutsideText
