// Byte-level helpers shared by the JSON reader and writer. Not for other
// callers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ovellin::JSONText {

// The first byte in [p, end) that JSON text treats specially inside a
// string: a quotation mark, a backslash, a control character, or a byte of a
// multi-byte UTF-8 sequence; `end` when there is none. Sixteen bytes at a
// time where the processor allows.
inline const char* findSpecial(const char* p, const char* end) noexcept {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // A signed compare: bytes from 0x80 up count as negative, so below 0x20.
        const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                                             _mm_cmplt_epi8(bytes, space));
        const int mask = _mm_movemask_epi8(special);
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    for (; p != end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return p;
    }
    return end;
}

// The length of the well-formed UTF-8 sequence at p, whose first byte is
// 0x80 or above: no overlong forms, no surrogates, nothing above U+10FFFF.
// 0 when the sequence is ill-formed or cut off by `end`.
inline std::size_t utf8SequenceLength(const char* p, const char* end) noexcept {
    const auto at = [p](std::size_t i) { return static_cast<unsigned char>(p[i]); };
    const unsigned char lead = at(0);
    std::size_t length;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (static_cast<std::size_t>(end - p) < length) return 0;
    if (at(1) < low || at(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((at(i) & 0xC0) != 0x80) return 0;
    }
    return length;
}

// The double nearest to a JSON number's text [first, last), independent of
// the C locale: a number too large for a double gives infinity, one too
// close to zero gives zero, both with the number's sign.
double toDouble(const char* first, const char* last) noexcept;

// Why `bytes` is not JSON text that JSON::parse accepts, in the words its
// error has always used: the first fault in reading order, with its line and
// column, or the nesting limit. Only called once the reader has failed.
std::string describeInvalid(std::string_view bytes);

}  // namespace ovellin::JSONText
