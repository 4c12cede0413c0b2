#include "Platform/Foundation/Log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/LogFile.h"

namespace ovellin {
namespace {

using LogFile = testing::LogFile;

TEST(Log, RedactsTokenLikeText) {
    const struct {
        const char* message;
        const char* expected;
    } cases[] = {
        {"refresh finished in 2.5 s", "refresh finished in 2.5 s"},
        {"using ghp_AbC123xyz789 for org", "using <redacted> for org"},
        {"gho_abc, ghu_def, ghs_ghi, ghr_jkl", "<redacted>, <redacted>, <redacted>, <redacted>"},
        {"pat github_pat_11ABCDEFG_0123456789abcdef end", "pat <redacted> end"},
        {"header Authorization: Bearer abc.def-ghi\nnext line", "header Authorization: <redacted>\nnext line"},
        {"authorization: token 0123456789abcdef", "authorization: <redacted>"},
        {"sent Bearer eyJhbGciOi.payload.sig to api", "sent Bearer <redacted> to api"},
        {"got token 0123456789abcdef, retrying", "got token <redacted>, retrying"},
        {"https://x.example/?access=ghp_secret&y=1", "https://x.example/?access=<redacted>&y=1"},
        {"tokens: none", "tokens: none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(Logger::redacted(c.message), c.expected);
    }
}

// The program's own token, whatever its form, goes from every line from the
// moment it is learned until the secrets are forgotten; one too short to be
// told from ordinary words is never learned.
TEST(Log, RedactsTheLearnedTokenWhateverItsForm) {
    const std::string token = "Zq7-mK2.pR9_wX4/vT1";  // neither GitHub's form nor a word
    const std::string echo = "echo of " + token + " and again " + token + ".";
    EXPECT_EQ(Logger::redacted(echo), echo) << "not yet learned";

    Logger::learnSecret(token);
    Logger::learnSecret("ab1");  // shorter than minSecretBytes
    Logger::learnSecret("q\"uo\\te-secret");
    const struct {
        const char* name;
        std::string message;
        std::string expected;
    } cases[] = {
        {"twice in one line", echo, "echo of <redacted> and again <redacted>."},
        {"inside a word", "x" + token + "y", "x<redacted>y"},
        {"a short secret is not learned", "ab1 tab1e", "ab1 tab1e"},
        {"as a quote writes it", "body " + Logger::quoted("q\"uo\\te-secret"), "body \"<redacted>\""},
        {"as it is", "q\"uo\\te-secret", "<redacted>"},
        {"across a quote's cut", Logger::quoted(std::string(10, '.') + token, 14),
         "\"..........<red\"\u2026 (20 bytes in all)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Logger::redacted(c.message), c.expected);
    }

    Logger::forgetSecrets();
    EXPECT_EQ(Logger::redacted(echo), echo) << "forgotten";
}

// A secret held stays out of every line while a hold of it lives, however
// often the learned secrets are forgotten meanwhile: the session's client
// holds its token until its last answer is in.
TEST(Log, ForgetsAHeldSecretOnlyWhenItsLastHoldEnds) {
    const std::string token = "held.Token+0123456789";
    const std::string line = "late echo of " + token;
    auto first = std::make_unique<Logger::SecretHold>(token);
    Logger::learnSecret(token);
    {
        const Logger::SecretHold second(token);
        Logger::forgetSecrets();
        EXPECT_EQ(Logger::redacted(line), "late echo of <redacted>") << "held twice, learned no more";
    }
    EXPECT_EQ(Logger::redacted(line), "late echo of <redacted>") << "still held once";
    first.reset();
    EXPECT_EQ(Logger::redacted(line), line) << "no hold left";

    const Logger::SecretHold tooShort("ab1");
    EXPECT_EQ(Logger::redacted("ab1 tab1e"), "ab1 tab1e");
}

TEST(Log, KeepsSubsystemAndCategory) {
    const Logger logger("app.ovellin", "refresh");
    EXPECT_EQ(logger.subsystem(), "app.ovellin");
    EXPECT_EQ(logger.category(), "refresh");
}

// Where neither the journal nor syslog listens (as in a bare container),
// lines go to standard error, tagged and scrubbed.
TEST(Log, FallsBackToStandardErrorWithoutSecrets) {
    const Logger logger("app.ovellin", "auth");
    ::testing::internal::CaptureStderr();
    logger.error("sign-in failed for ghp_SECRET123");
    logger.debug("plain");
    logger.warning("token abc123 looks odd");
    const std::string written = ::testing::internal::GetCapturedStderr();
    if (written.empty()) GTEST_SKIP() << "the system log took the lines";
    EXPECT_NE(written.find("[app.ovellin:auth] sign-in failed for <redacted>"), std::string::npos) << written;
    EXPECT_NE(written.find("[app.ovellin:auth] plain"), std::string::npos) << written;
    EXPECT_NE(written.find("warning: [app.ovellin:auth] token <redacted> looks odd"), std::string::npos) << written;
    EXPECT_EQ(written.find("SECRET"), std::string::npos) << written;
}

// With OVELLIN_LOG_FILE set, every line goes to that file whatever else
// listens, as standard error would get it: the same scrubbed text.
TEST(Log, LinesGoToTheFileTheEnvironmentNames) {
    const LogFile file("ovellin-log-test");
    const Logger logger("app.ovellin", "auth");
    Logger::learnSecret("own-token-0123456789");
    logger.error("GitHub said: own-token-0123456789 / own-token-0123456789");
    logger.warning("\u009B2J\u202Egnp.exe");
    Logger::forgetSecrets();
    const std::string program = program_invocation_short_name;
    EXPECT_EQ(file.written(), program + " error: [app.ovellin:auth] GitHub said: <redacted> / <redacted>\n" + program +
                                  " warning: [app.ovellin:auth] \\u009B2J\\u202Egnp.exe\n");
}

// Whatever a caller passes, a line is valid UTF-8 without terminal control
// bytes; an over-long one is cut between characters and says so.
TEST(Log, LinesAreValidUTF8AndOfBoundedLength) {
    const struct {
        const char* name;
        std::string message;
        std::string expected;
    } cases[] = {
        {"plain", "refresh took 2 s", "refresh took 2 s"},
        {"characters beyond ASCII", "caf\u00e9 \u2026 \U0001F600", "caf\u00e9 \u2026 \U0001F600"},
        {"line breaks and tabs stay", "one\n\ttwo", "one\n\ttwo"},
        {"a byte that is not UTF-8", "a\xFF" "b", "a\\xFF" "b"},
        {"an overlong form", "\xC0\xAF", "\\xC0\\xAF"},
        {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"a sequence cut short", "\xE2\x80", "\\xE2\\x80"},
        {"terminal controls", "\x1B[2J\r\x7F", "\\x1B[2J\\r\\x7F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Logger::sanitized(c.message), c.expected);
    }

    const std::string long_ = std::string(Logger::maxMessageBytes - 1, 'x') + "\u00e9" + std::string(100000, 'y');
    const std::string cut = Logger::sanitized(long_);
    EXPECT_EQ(cut.substr(0, Logger::maxMessageBytes - 1), std::string(Logger::maxMessageBytes - 1, 'x'));
    EXPECT_EQ(cut.substr(Logger::maxMessageBytes - 1), "\u2026 (cut; 102049 bytes in all)") << "never half a character";
}

// Characters a terminal or a text view acts on rather than shows are escaped
// as code points: C1 controls (U+009B starts a terminal command), the
// bidirectional controls that reorder the text after them, the line and
// paragraph separators that end a line where a reader sees none, and every
// other format character, which a reader does not see at all.
TEST(Log, LinesCarryNoCharacterATerminalActsOn) {
    const struct {
        const char* name;
        std::string message;
        std::string expected;
    } cases[] = {
        {"C1 controls", "a\u0080b\u009B2Jc\u009F", "a\\u0080b\\u009B2Jc\\u009F"},
        {"next to C1: Latin-1 letters stay", "\u00A0\u00E9~", "\u00A0\u00E9~"},
        {"bidirectional overrides and isolates", "\u202Aa\u202Bb\u202Cc\u202Dd\u202Ee\u2066f\u2067g\u2068h\u2069",
         "\\u202Aa\\u202Bb\\u202Cc\\u202Dd\\u202Ee\\u2066f\\u2067g\\u2068h\\u2069"},
        {"bidirectional marks", "a\u200Eb\u200Fc\u061Cd", "a\\u200Eb\\u200Fc\\u061Cd"},
        {"line and paragraph separators", "one\u2028two\u2029three", "one\\u2028two\\u2029three"},
        {"zero-width spaces and joiners, the word joiner", "a\u200Bb\u200Cc\u200Dd\u2060e",
         "a\\u200Bb\\u200Cc\\u200Dd\\u2060e"},
        {"the byte order mark and the soft hyphen", "\uFEFFto\u00ADken", "\\uFEFFto\\u00ADken"},
        {"other format characters, beyond the first plane too", "a\u206Ab\u0600c\U000E0041d\U0001BCA0e",
         "a\\u206Ab\\u0600c\\U000E0041d\\U0001BCA0e"},
        {"next to them: dashes, spaces, unassigned code points and letters stay", "\u2014\u2065\u00A0\u00E9",
         "\u2014\u2065\u00A0\u00E9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Logger::sanitized(c.message), c.expected);
    }
}

TEST(Log, QuotesAreShortOneLineAndEscaped) {
    const struct {
        const char* name;
        std::string text;
        std::size_t maxBytes;
        std::string expected;
    } cases[] = {
        {"short", "<html>", 200, "\"<html>\""},
        {"empty", "", 200, "\"\""},
        {"line breaks, quotes and backslashes", "a\n\"b\"\\", 200, "\"a\\n\\\"b\\\"\\\\\""},
        {"bytes that are not UTF-8", "\xFF\xFE", 200, "\"\\xFF\\xFE\""},
        {"C1 and bidirectional controls", "\u009B31m\u202Etxt.exe", 200, "\"\\u009B31m\\u202Etxt.exe\""},
        {"cut", std::string(1000, 'x'), 10, "\"xxxxxxxxxx\"\u2026 (1000 bytes in all)"},
        {"cut between characters", "\u00e9\u00e9\u00e9", 5, "\"\u00e9\u00e9\"\u2026 (6 bytes in all)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Logger::quoted(c.text, c.maxBytes), c.expected);
    }
}

}  // namespace
}  // namespace ovellin
