/*
 * Trims whole code points rather than bytes, so a space that takes several bytes in UTF-8, such as
 * U+00A0, is recognised and removed in one piece.
 */
#include "Ovellin/Settings/SettingsText.h"

#include <unicode/uchar.h>

#include "Platform/Foundation/Unicode.h"

namespace ovellin::SettingsText {

namespace {

bool isHorizontalSpaceCodePoint(char32_t c) {
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

}  // namespace

std::string trimmingHorizontalSpace(std::string_view text) {
    const std::u32string points = Unicode::codePoints(text);
    std::size_t begin = 0;
    // In text made only of spaces begin runs up to end, the second loop stops at once and the
    // result is empty.
    std::size_t end = points.size();
    while (begin < end && isHorizontalSpaceCodePoint(points[begin])) ++begin;
    while (end > begin && isHorizontalSpaceCodePoint(points[end - 1])) --end;
    return Unicode::fromCodePoints(std::u32string_view(points).substr(begin, end - begin));
}

}  // namespace ovellin::SettingsText
