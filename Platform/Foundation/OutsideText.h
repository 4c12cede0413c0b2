// Text from outside the program (GitHub's messages, the status page, the
// sign-in service's descriptions) as the program shows and stores it.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace ovellin::OutsideText {

// The longest text shown, in user-perceived characters.
inline constexpr std::size_t maxCharacters = 500;

// `text` without the program's own secrets (each one the log knows, in
// every form it knows: Logger::withoutSecrets), as valid UTF-8 (a byte that
// is not becomes U+FFFD) on one line: a run of spaces, line breaks, tabs
// and line and paragraph separators becomes one space, every other
// invisible character (Unicode::isInvisibleCharacter: controls,
// bidirectional controls, zero-width and other format characters) goes,
// with no space at either end, and a text longer than `limit` characters
// keeps its first `limit` - 1 and ends with "…". A secret is found also
// where those characters split it (it goes whole, as one "<redacted>"),
// and always before the text is cut. Applied twice, it changes nothing
// more.
std::string shown(std::string_view text, std::size_t limit = maxCharacters);

}  // namespace ovellin::OutsideText
