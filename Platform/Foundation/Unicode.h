// Unicode text helpers over ICU. None of them depends on the process locale.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ovellin::Unicode {

// Locale-independent case mapping (ICU root locale) of UTF-8 text.
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);
// Case-insensitive comparison and search by full case folding.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
bool containsIgnoringCase(std::string_view haystack, std::string_view needle);
// True when the code point is a Unicode letter (L*) or number (N*).
bool isLetterOrNumber(char32_t codePoint);
// True when a terminal or a text view acts on the code point rather than
// shows it: a control character (C0, DEL and C1), a bidirectional control
// (the Arabic letter mark U+061C, the marks U+200E and U+200F, the
// embeddings and overrides U+202A-U+202E, the isolates U+2066-U+2069) or
// the line and paragraph separators U+2028 and U+2029.
bool isActingCharacter(char32_t codePoint);
// True for those and for every other format character, which takes no
// place of its own when shown (general category Cf: the zero-width space
// and joiners U+200B-U+200D, the word joiner, the byte order mark, tags).
bool isInvisibleCharacter(char32_t codePoint);
// Removes white space and line breaks at both ends.
std::string trimmed(std::string_view text);
// Splits on every Unicode line break: LF, CR LF, CR, VT, FF, NEL (U+0085),
// LINE SEPARATOR (U+2028) and PARAGRAPH SEPARATOR (U+2029). "a\n" gives
// {"a", ""}; "" gives {""}.
std::vector<std::string> splitLines(std::string_view text);
// The parts with `separator` between each two of them; empty parts are kept.
std::string joined(const std::vector<std::string>& parts, std::string_view separator);
// Number of user-perceived characters (extended grapheme clusters).
std::size_t characterCount(std::string_view text);
// The first / last `count` characters, never cutting a UTF-8 sequence or a
// grapheme cluster.
std::string prefixCharacters(std::string_view text, std::size_t count);
std::string suffixCharacters(std::string_view text, std::size_t count);
// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool isValidUTF8(std::string_view bytes);
// The length of the well-formed UTF-8 sequence that `bytes` starts with,
// or 0 where it is ill-formed or cut off (an empty text too).
std::size_t utf8SequenceLength(std::string_view bytes);
// Decodes bytes as UTF-8, replacing every invalid sequence with U+FFFD.
std::string decodeUTF8Lossy(std::string_view bytes);
// The code points of valid UTF-8 text (invalid bytes read as U+FFFD).
std::u32string codePoints(std::string_view text);
std::string fromCodePoints(std::u32string_view codePoints);

// UTF-8 to UTF-16 and back. Invalid UTF-8 sequences and unpaired
// surrogates become U+FFFD.
std::u16string toUTF16(std::string_view text);
std::string fromUTF16(std::u16string_view text);

// Segmentation of UTF-16 text, as offsets in code units, 0 and text.size()
// included (just {0} for empty text). Grapheme boundaries separate
// user-perceived characters (extended grapheme clusters); line-break
// opportunities are where a line may end and the next begin (the Unicode
// line breaking algorithm: after the spaces that follow a word, after a
// hyphen, between ideographs), mandatory breaks after line feeds included.
std::vector<std::size_t> graphemeBoundaries(std::u16string_view text);
std::vector<std::size_t> lineBreakOpportunities(std::u16string_view text);

}  // namespace ovellin::Unicode
