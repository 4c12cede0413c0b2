#include "Platform/Foundation/Unicode.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

namespace ovellin::Unicode {

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

// One step of UTF-8 decoding at `i`. Valid sequences give their code point;
// an invalid one gives U+FFFD and the length of its maximal subpart (the
// longest prefix of a valid sequence, at least one byte), as the Unicode
// standard recommends, so each invalid sequence becomes one U+FFFD.
struct Step {
    char32_t codePoint;
    std::size_t length;
    bool valid;
};

Step decodeAt(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t need = 0;
    char32_t cp = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) { need = 1; cp = b0 & 0x1F; }
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2; cp = b0 & 0x0F;
        if (b0 == 0xE0) low = 0xA0;         // no overlong forms
        else if (b0 == 0xED) high = 0x9F;   // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3; cp = b0 & 0x07;
        if (b0 == 0xF0) low = 0x90;         // no overlong forms
        else if (b0 == 0xF4) high = 0x8F;   // nothing above U+10FFFF
    } else {
        return {replacementCharacter, 1, false};
    }
    std::size_t k = 1;
    for (; k <= need; ++k) {
        if (i + k >= s.size()) return {replacementCharacter, k, false};
        const unsigned char b = byte(i + k);
        const unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
        if (b < lo || b > hi) return {replacementCharacter, k, false};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, need + 1, true};
}

void appendUTF8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = replacementCharacter;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

icu::UnicodeString toICU(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string fromICU(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

icu::UnicodeString folded(std::string_view text) {
    icu::UnicodeString s = toICU(text);
    s.foldCase(U_FOLD_CASE_DEFAULT);
    return s;
}

enum class BreakKind { character, line };

// One break iterator of each kind per thread (they hold the text they
// walk); nothing when ICU cannot make one.
icu::BreakIterator* breakIterator(BreakKind kind) {
    thread_local std::unique_ptr<icu::BreakIterator> characters, lines;
    std::unique_ptr<icu::BreakIterator>& iterator = kind == BreakKind::character ? characters : lines;
    if (!iterator) {
        UErrorCode status = U_ZERO_ERROR;
        iterator.reset(kind == BreakKind::character
                           ? icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status)
                           : icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) iterator.reset();
    }
    return iterator.get();
}

// Walks `utext` with the iterator of `kind`, appending every boundary after
// the first; stops once `boundaries` holds more than `most` entries.
// False when the iterator could not take the text.
bool appendBoundaries(BreakKind kind, UText& utext, std::vector<std::size_t>& boundaries, std::size_t most,
                      bool& complete) {
    icu::BreakIterator* iterator = breakIterator(kind);
    if (!iterator) return false;
    UErrorCode status = U_ZERO_ERROR;
    iterator->setText(&utext, status);
    if (U_FAILURE(status)) return false;
    complete = true;
    for (int32_t b = iterator->next(); b != icu::BreakIterator::DONE; b = iterator->next()) {
        if (boundaries.size() > most) {
            complete = false;
            break;
        }
        boundaries.push_back(static_cast<std::size_t>(b));
    }
    // Detach the iterator from the text before the UText goes away.
    icu::UnicodeString empty;
    iterator->setText(empty);
    return true;
}

// Byte offsets of the grapheme cluster boundaries of `text`, from 0 to
// text.size(). Invalid bytes count as U+FFFD, so a boundary never falls
// inside a sequence. With `most`, stops after the first `most` + 1
// boundaries (the ends of the first `most` characters), so a short prefix
// of a long text does not read all of it.
std::vector<std::size_t> graphemeBoundariesUTF8(std::string_view text,
                                                std::size_t most = std::numeric_limits<std::size_t>::max()) {
    std::vector<std::size_t> boundaries{0};
    if (text.empty()) return boundaries;
    UText utext = UTEXT_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    // BreakIterator offsets are 32-bit.
    if (text.size() <= static_cast<std::size_t>(INT32_MAX))
        utext_openUTF8(&utext, text.data(), static_cast<int64_t>(text.size()), &status);
    else
        status = U_INDEX_OUTOFBOUNDS_ERROR;
    bool complete = true;
    const bool walked = U_SUCCESS(status) && appendBoundaries(BreakKind::character, utext, boundaries, most, complete);
    utext_close(&utext);
    if (!walked) {
        // Without ICU's break rules, fall back to code point boundaries.
        boundaries.clear();
        for (std::size_t i = 0; i < text.size() && boundaries.size() <= most;) {
            boundaries.push_back(i);
            i += decodeAt(text, i).length;
        }
        if (boundaries.size() <= most) boundaries.push_back(text.size());
        return boundaries;
    }
    if (complete && boundaries.back() != text.size()) boundaries.push_back(text.size());
    return boundaries;
}

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

std::vector<std::size_t> boundariesUTF16(std::u16string_view text, BreakKind kind) {
    std::vector<std::size_t> boundaries{0};
    if (text.empty()) return boundaries;
    UText utext = UTEXT_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    if (text.size() <= static_cast<std::size_t>(INT32_MAX))
        utext_openUChars(&utext, text.data(), static_cast<int64_t>(text.size()), &status);
    else
        status = U_INDEX_OUTOFBOUNDS_ERROR;
    bool complete = true;
    const bool walked = U_SUCCESS(status) &&
                        appendBoundaries(kind, utext, boundaries, std::numeric_limits<std::size_t>::max(), complete);
    utext_close(&utext);
    if (!walked) {
        // Without ICU's break rules: code points, and lines after blanks and line feeds.
        for (std::size_t i = 1; i < text.size(); ++i) {
            const char16_t before = text[i - 1];
            const bool boundary = kind == BreakKind::character
                                      ? !(isHighSurrogate(before) && isLowSurrogate(text[i]))
                                      : (before == u' ' || before == u'\n' || before == u'\r') && text[i] != u' ';
            if (boundary) boundaries.push_back(i);
        }
    }
    if (boundaries.back() != text.size()) boundaries.push_back(text.size());
    return boundaries;
}

bool isTrimmable(char32_t cp) { return u_isUWhiteSpace(static_cast<UChar32>(cp)); }

}  // namespace

std::string lowercased(std::string_view text) {
    // Plain ASCII, the common case for logins and names, maps letter for
    // letter in the root locale.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    icu::UnicodeString s = toICU(text);
    s.toLower(icu::Locale::getRoot());
    return fromICU(s);
}

std::string uppercased(std::string_view text) {
    icu::UnicodeString s = toICU(text);
    s.toUpper(icu::Locale::getRoot());
    return fromICU(s);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a == b) return true;
    return folded(a) == folded(b);
}

bool containsIgnoringCase(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return true;
    return folded(haystack).indexOf(folded(needle)) >= 0;
}

bool isLetterOrNumber(char32_t codePoint) {
    if (codePoint > 0x10FFFF) return false;
    return (U_GET_GC_MASK(static_cast<UChar32>(codePoint)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

bool isActingCharacter(char32_t codePoint) {
    if (codePoint > 0x10FFFF) return false;
    const auto c = static_cast<UChar32>(codePoint);
    return (U_GET_GC_MASK(c) & (U_GC_CC_MASK | U_GC_ZL_MASK | U_GC_ZP_MASK)) != 0 ||
           u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL);
}

bool isInvisibleCharacter(char32_t codePoint) {
    if (codePoint > 0x10FFFF) return false;
    return isActingCharacter(codePoint) || (U_GET_GC_MASK(static_cast<UChar32>(codePoint)) & U_GC_CF_MASK) != 0;
}

std::string trimmed(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Step step = decodeAt(text, begin);
        if (!step.valid || !isTrimmable(step.codePoint)) break;
        begin += step.length;
    }
    std::size_t end = begin;  // end of the last character that stays
    for (std::size_t i = begin; i < text.size();) {
        const Step step = decodeAt(text, i);
        i += step.length;
        if (!step.valid || !isTrimmable(step.codePoint)) end = i;
    }
    return std::string(text.substr(begin, end - begin));
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t breakLength = 0;
        if (c == '\n' || c == '\v' || c == '\f') breakLength = 1;
        else if (c == '\r') breakLength = (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) breakLength = 2;
        else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9))
            breakLength = 3;
        if (breakLength == 0) {
            ++i;
            continue;
        }
        lines.emplace_back(text.substr(start, i - start));
        i += breakLength;
        start = i;
    }
    lines.emplace_back(text.substr(start));
    return lines;
}

std::size_t characterCount(std::string_view text) { return graphemeBoundariesUTF8(text).size() - 1; }

std::string prefixCharacters(std::string_view text, std::size_t count) {
    const auto boundaries = graphemeBoundariesUTF8(text, count);
    if (count >= boundaries.size()) return std::string(text);
    return std::string(text.substr(0, boundaries[count]));
}

std::string suffixCharacters(std::string_view text, std::size_t count) {
    const auto boundaries = graphemeBoundariesUTF8(text);
    if (count >= boundaries.size() - 1) return std::string(text);
    return std::string(text.substr(boundaries[boundaries.size() - 1 - count]));
}

bool isValidUTF8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) { ++i; continue; }
        const Step step = decodeAt(bytes, i);
        if (!step.valid) return false;
        i += step.length;
    }
    return true;
}

std::size_t utf8SequenceLength(std::string_view bytes) {
    if (bytes.empty()) return 0;
    const Step step = decodeAt(bytes, 0);
    return step.valid ? step.length : 0;
}

std::string decodeUTF8Lossy(std::string_view bytes) {
    if (isValidUTF8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    for (std::size_t i = 0; i < bytes.size();) {
        const Step step = decodeAt(bytes, i);
        if (step.valid) out.append(bytes.substr(i, step.length));
        else appendUTF8(out, replacementCharacter);
        i += step.length;
    }
    return out;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::size_t size = 0;
    for (const std::string& part : parts) size += part.size() + separator.size();
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

std::u32string codePoints(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Step step = decodeAt(text, i);
        out += step.codePoint;
        i += step.length;
    }
    return out;
}

std::string fromCodePoints(std::u32string_view codePoints) {
    std::string out;
    out.reserve(codePoints.size());
    for (char32_t cp : codePoints) appendUTF8(out, cp);
    return out;
}

std::u16string toUTF16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Step step = decodeAt(text, i);
        const char32_t cp = step.codePoint;
        if (cp < 0x10000) {
            out += static_cast<char16_t>(cp);
        } else {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
        i += step.length;
    }
    return out;
}

std::string fromUTF16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            appendUTF8(out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else {
            appendUTF8(out, c);  // an unpaired surrogate becomes U+FFFD
        }
    }
    return out;
}

std::vector<std::size_t> graphemeBoundaries(std::u16string_view text) {
    return boundariesUTF16(text, BreakKind::character);
}

std::vector<std::size_t> lineBreakOpportunities(std::u16string_view text) {
    return boundariesUTF16(text, BreakKind::line);
}

}  // namespace ovellin::Unicode
