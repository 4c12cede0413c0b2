#include "Platform/Foundation/OutsideText.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin {
namespace {

// What a server says reaches a card on one line, in characters a text view
// shows as they are: nothing that moves the cursor, starts a terminal
// command, reorders the text after it or hides between letters, and never
// the program's own token.
TEST(OutsideText, IsShownWithoutTheTokenOrInvisibleCharactersOnOneLine) {
    const std::string token = "Zq7-mK2.pR9_wX4/vT1";  // neither GitHub's form nor a word
    const Logger::SecretHold hold(token);
    const Logger::SecretHold quoting("q\"uo\\te-secret");
    const struct {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"plain", "Server Error", "Server Error"},
        {"letters, marks and emoji stay", "caf\u00e9 \u2014 \u05e9\u05dc\u05d5\u05dd \U0001F600\u00A0x",
         "caf\u00e9 \u2014 \u05e9\u05dc\u05d5\u05dd \U0001F600\u00A0x"},
        {"the token, twice", "near " + token + " and " + token + ".", "near <redacted> and <redacted>."},
        {"a token as a log quote writes it", "echo q\\\"uo\\\\te-secret!", "echo <redacted>!"},
        {"the token split by invisible characters", "x " + token.substr(0, 5) + "\u200B\u202E" + token.substr(5),
         "x <redacted>"},
        {"terminal controls", "a\x1B[31mred\x1B[0m\x07\x7F!", "a[31mred[0m!"},
        {"C1 controls", "a\u009B2Jb\u0080c", "a2Jbc"},
        {"bidirectional controls", "\u202Egnp.exe\u202C \u2066iso\u2069 \u202A\u202B\u202Dx \u200E\u200F\u061Cy",
         "gnp.exe iso x y"},
        {"zero-width and other format characters", "to\u200Bk\u200Ce\u200Dn\uFEFF\u2060\u00AD!\U000E0041", "token!"},
        {"line breaks, tabs and separators", "one\r\n\ttwo\u2028three\u2029four\u0085five\vsix\fseven",
         "one two three four five six seven"},
        {"spaces at the ends and in runs", "  \n a   b \t ", "a b"},
        {"bytes that are not UTF-8", std::string("a\xFF") + "b\xC0\xAF", "a\uFFFDb\uFFFD\uFFFD"},
        {"nothing but invisible characters", "\u200B\x1B\u202E", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shown = OutsideText::shown(c.text);
        EXPECT_EQ(shown, c.expected);
        EXPECT_EQ(OutsideText::shown(shown), shown) << "shown twice";
    }
}

// A long text is cut between characters, ends with an ellipsis and is no
// longer than the limit, however long the answer was.
TEST(OutsideText, IsCutToTheLimitBetweenCharacters) {
    const struct {
        const char* name;
        std::string text;
        std::size_t limit;
        std::string expected;
    } cases[] = {
        {"at the limit", std::string(10, 'x'), 10, std::string(10, 'x')},
        {"one over", std::string(11, 'x'), 10, std::string(9, 'x') + "\u2026"},
        {"a flag is one character", "ab\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 3, "ab\u2026"},
        {"combining marks stay with their letter", "e\u0301e\u0301e\u0301e\u0301", 3, "e\u0301e\u0301\u2026"},
        {"no space before the ellipsis", "abc def", 5, "abc\u2026"},
        {"counted after what goes", "\u200Babc\u200B\u200B\u200B", 3, "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shown = OutsideText::shown(c.text, c.limit);
        EXPECT_EQ(shown, c.expected);
        EXPECT_EQ(OutsideText::shown(shown, c.limit), shown) << "shown twice";
    }

    const std::string huge = OutsideText::shown(std::string(10'000'000, 'y'));
    EXPECT_EQ(Unicode::characterCount(huge), OutsideText::maxCharacters);
    EXPECT_TRUE(huge.ends_with("y\u2026"));
}

// The token goes whole however the text around it and within it is laid
// out: split by a line break (which becomes a space) or by invisible
// characters, and however far behind invisible characters it comes, it is
// found before the text is cut, so no first part of it is ever shown.
TEST(OutsideText, ATokenSplitOrFarBehindInvisibleCharactersGoesWholeBeforeTheCut) {
    const std::string token = "ghp_AbCdEfGhIjKlMnOpQrStUvWxYz0123456789";
    const Logger::SecretHold hold(token);
    const std::string head = token.substr(0, 20);  // "ghp_…MnOp"
    const std::string tail = token.substr(20);     // "QrSt…"
    std::string zeroWidth;
    for (int i = 0; i < 2670; ++i) zeroWidth += "\u200B";  // 8,010 bytes
    const struct {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"split by a line break", "bad " + head + "\n" + tail + " credentials", "bad <redacted> credentials"},
        {"split by CR LF and spaces", head + "\r\n   " + tail, "<redacted>"},
        {"split by a line separator and a tab", "x " + head + "\u2028\t" + tail + ".", "x <redacted>."},
        {"split by a line break among invisible characters", head + "\u200B\n\u2060" + tail, "<redacted>"},
        {"split in two places", token.substr(0, 8) + "\n" + token.substr(8, 16) + "\n" + token.substr(24) + " x",
         "<redacted> x"},
        {"behind 8 kB of zero-width spaces", zeroWidth + token + " end", "<redacted> end"},
        {"behind 8 kB of zero-width spaces, split by one", zeroWidth + head + "\u200B" + tail + " end",
         "<redacted> end"},
        {"behind 8 kB of zero-width spaces, split by a line break", zeroWidth + head + "\n" + tail, "<redacted>"},
        {"two words that are no token stay apart", "ghp_ is a prefix\nof tokens", "ghp_ is a prefix of tokens"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shown = OutsideText::shown(c.text);
        EXPECT_EQ(shown, c.expected);
        EXPECT_EQ(shown.find(head.substr(4, 8)), std::string::npos) << "no part of the token";
        EXPECT_EQ(OutsideText::shown(shown), shown) << "shown twice";
    }
}

}  // namespace
}  // namespace ovellin
