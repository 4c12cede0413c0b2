#include "Platform/Foundation/Log.h"

#include <gtest/gtest.h>

namespace ovellin {
namespace {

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

}  // namespace
}  // namespace ovellin
