// The device flow against a scripted GitHub web host on loopback, in virtual
// time: the clock moves only by the waits the flow asks for.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Ovellin/Services/BootTimeSleeper.h"
#include "Ovellin/Services/DeviceFlow.h"
#include "OvellinCore/HTTP/CurlTransport.h"
#include "OvellinCore/HTTP/TransportError.h"
#include "tests/fakes/FakeGitHub.h"

namespace ovellin {
namespace {

using fakes::FakeResponse;
using json = nlohmann::json;
using Kind = DeviceFlow::Failure::Kind;

// Runs both halves of the device flow, start for the code and poll for the token, over real HTTP,
// and checks the form sent, the value returned or the failure thrown. The sleeper does not wait:
// its hook adds the seconds asked for to a counter that the flow's clock reads, so a code's expiry
// depends on the waits alone. That hook has to be set on a sleeper before a flow uses it. Most
// cases are rows of a table, each with its own scripted answer. The tests at the end do without
// the fixture and cover the client identifier and the sleeper that really waits.
constexpr const char* codePath = "/login/device/code";
constexpr const char* tokenPath = "/login/oauth/access_token";
// A fixed start, so that an expiry can be compared for equality and not only within a range.
const Date flowStart = dateFromSeconds(1'700'000'000);

class DeviceFlowTest : public ::testing::Test {
protected:
    fakes::FakeGitHub github;
    std::shared_ptr<RecordingSleeper> sleeper = std::make_shared<RecordingSleeper>();
    // Held by shared pointer because the sleeper's hook and the flow's clock each keep a copy, and
    // so do not depend on the fixture's member. A wait of 2.5 s adds 2,500,000.
    std::shared_ptr<std::atomic<long long>> elapsed = std::make_shared<std::atomic<long long>>(0);  // µs

    void SetUp() override {
        auto moved = elapsed;
        sleeper->onSleep = [moved](double s) { moved->fetch_add(static_cast<long long>(s * 1e6)); };
    }

    Date now() const { return flowStart + std::chrono::microseconds(elapsed->load()); }

    // Takes whatever sleeper the fixture holds at the time of the call, so a test that replaces
    // the sleeper has to do it before asking for a flow.
    DeviceFlow flow(std::string clientID = "Iv1.abc") const {
        DeviceFlow::Environment environment;
        environment.transport = std::make_shared<CurlTransport>();
        environment.webBase = *URL::parse(github.baseURL());
        auto moved = elapsed;
        environment.clock = [moved] { return flowStart + std::chrono::microseconds(moved->load()); };
        environment.sleeper = sleeper;
        return DeviceFlow{std::move(clientID), {"repo", "read:org", "read:user"}, environment};
    }

    // The lifetime counts from the virtual now, not from flowStart. Rows of a table can therefore
    // run one after the other on a clock that goes on, and each gets a code with its full time;
    // zero or less gives one that has already expired.
    DeviceFlow::Code code(double lifetime, double interval = 5) const {
        return {"dev-123", "ABCD-1234", *URL::parse("https://github.com/login/device"), addingSeconds(now(), lifetime),
                interval};
    }

    // Catches the flow's own failures only. A transport error or a cancellation goes through and
    // fails the test, and a call that returns normally gives no value.
    template <class F>
    std::optional<DeviceFlow::Failure> failureOf(F&& call) {
        try {
            call();
        } catch (const DeviceFlow::Failure& failure) {
            return failure;
        }
        return std::nullopt;
    }
};

// The 600 s and 7 s differ from the 900 s and 5 s used when the fields are missing, so a result
// taken from the defaults would be noticed.
json codeAnswer() {
    return {{"device_code", "dev-123"},
            {"user_code", "ABCD-1234"},
            {"verification_uri", "https://github.com/login/device"},
            {"expires_in", 600},
            {"interval", 7}};
}

// MARK: - start

TEST_F(DeviceFlowTest, StartSendsTheFormAndReadsTheCode) {
    github.answer("POST", codePath, FakeResponse::json(codeAnswer()));
    const auto result = flow().start();

    // Nothing sleeps during start, so the expiry is exactly 600 s after the clock's first value.
    EXPECT_EQ(result, (DeviceFlow::Code{"dev-123", "ABCD-1234", *URL::parse("https://github.com/login/device"),
                                        addingSeconds(flowStart, 600), 7}));
    const auto requests = github.requests(codePath);
    // Ends the test when the count is wrong, since the lines below read the first entry.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    // A space is %20, never '+'.
    EXPECT_EQ(requests[0].body, "client_id=Iv1.abc&scope=repo%20read%3Aorg%20read%3Auser");
}

// A GitHub server on this machine (the test server) may send the user to
// its own plain-http page, as the API address rule allows; nowhere else.
TEST_F(DeviceFlowTest, StartTakesAVerificationPageOnTheLoopbackOverHTTP) {
    const struct {
        const char* address;
        bool taken;
    } cases[] = {
        {"http://127.0.0.1:8080/login/device", true},
        {"http://localhost/login/device", true},
        {"http://[::1]:9/login/device", true},
        {"http://github.com/login/device", false},
        {"http://10.0.0.1/login/device", false},
        {"ftp://127.0.0.1/login/device", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        json answer = codeAnswer();
        answer["verification_uri"] = c.address;
        github.answer("POST", codePath, FakeResponse::json(answer));
        // An address that is taken must also come back unchanged, which is checked within the
        // call; one that is refused throws before that check is reached.
        const auto failure = failureOf([&] {
            const auto code = flow().start();
            EXPECT_EQ(code.verificationURL.string(), c.address);
        });
        EXPECT_EQ(!failure.has_value(), c.taken);
    }
}

TEST_F(DeviceFlowTest, StartFillsInAndBoundsLifetimeAndInterval) {
    struct Case {
        const char* name;
        json expiresIn;
        json interval;
        double lifetime;
        double expectedInterval;
    };
    // A field that is missing or is not a number becomes 900 s or 5 s. The interval is raised to
    // at least 1 s, so 0.2, 0 and -3 all give 1, and the lifetime is cut to 1800 s, so 7200 gives
    // 1800. Fractions within the bounds are kept.
    const std::vector<Case> cases = {
        {"both missing", nullptr, nullptr, 900, 5},
        {"both texts", "600", "7", 900, 5},
        {"fractions", 300.5, 2.5, 300.5, 2.5},
        {"interval below a second", 600, 0.2, 600, 1},
        {"interval zero", 600, 0, 600, 1},
        {"negative interval", 600, -3, 600, 1},
        {"lifetime beyond half an hour", 7200, 5, 1800, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json answer = codeAnswer();
        // The sample answer has both fields. They are taken out first, so that a null in the row
        // really means that the field is missing.
        answer.erase("expires_in");
        answer.erase("interval");
        if (!c.expiresIn.is_null()) answer["expires_in"] = c.expiresIn;
        if (!c.interval.is_null()) answer["interval"] = c.interval;
        github.answer("POST", codePath, FakeResponse::json(answer));
        const auto result = flow().start();
        EXPECT_EQ(result.expiresAt, addingSeconds(flowStart, c.lifetime));
        EXPECT_EQ(result.interval, c.expectedInterval);
    }
}

// GitHub's description of a refusal, with what a card must not show: terminal
// controls, a bidirectional override, a line break and far too much text.
const std::string hostileDescription = "Try \x1B[2J\u202Elater\u202C\nagain " + std::string(1000, '.');
// The controls are dropped, which leaves "[2J" behind as plain text, and the line break becomes a
// space. The text is then cut to 500 characters with the ellipsis counted: 19 for the words, 480
// dots and the ellipsis.
const std::string shownDescription = "Try [2Jlater again " + std::string(480, '.') + "\u2026";

TEST_F(DeviceFlowTest, StartMapsRefusals) {
    const std::string unknownText = "GitHub isn't accepting Ovellin sign-ins right now. Use a personal access token instead.";
    struct Case {
        const char* name;
        FakeResponse response;
        Kind kind;
        std::string description;
    };
    auto withoutURI = codeAnswer();
    withoutURI["verification_uri"] = "not a url";
    auto plainHTTP = codeAnswer();
    plainHTTP["verification_uri"] = "http://github.com/login/device";
    // Has an error and an unusable address at once. The error decides the kind; were the address
    // looked at first, this would come out as unknownClient.
    auto disabledWithCodes = plainHTTP;
    disabledWithCodes["error"] = "device_flow_disabled";
    // An answer that makes no sense, such as HTML, an array or an error that is not text, counts
    // as an unknown client. Only an error text the flow does not know gives the kind github, with
    // GitHub's own description if there is one. The first two kinds share one message, so the kind
    // has to be checked too.
    const std::vector<Case> cases = {
        {"verification address not a URL", FakeResponse::json(withoutURI), Kind::unknownClient, unknownText},
        {"verification address not https", FakeResponse::json(plainHTTP), Kind::unknownClient, unknownText},
        {"error after unusable codes", FakeResponse::json(disabledWithCodes), Kind::deviceFlowDisabled, unknownText},
        {"device flow disabled", FakeResponse::json({{"error", "device_flow_disabled"}}), Kind::deviceFlowDisabled,
         unknownText},
        {"incorrect credentials", FakeResponse::json({{"error", "incorrect_client_credentials"}}), Kind::unknownClient,
         unknownText},
        {"unauthorized client", FakeResponse::json({{"error", "unauthorized_client"}}), Kind::unknownClient,
         unknownText},
        {"invalid client", FakeResponse::json({{"error", "invalid_client"}}), Kind::unknownClient, unknownText},
        {"404 Not Found", FakeResponse::json({{"error", "Not Found"}}, 404), Kind::unknownClient, unknownText},
        {"error not text", FakeResponse::json({{"error", 3}}), Kind::unknownClient, unknownText},
        {"empty object", FakeResponse::json(json::object()), Kind::unknownClient, unknownText},
        {"HTML 404", FakeResponse::raw("<html>nope</html>", 404, "text/html"), Kind::unknownClient, unknownText},
        {"empty body", FakeResponse::raw("", 200), Kind::unknownClient, unknownText},
        {"JSON array", FakeResponse::raw("[1]", 200), Kind::unknownClient, unknownText},
        {"other error with description",
         FakeResponse::json({{"error", "weird"}, {"error_description", "Try later."}}, 400), Kind::github,
         "Try later."},
        {"other error without description", FakeResponse::json({{"error", "weird"}}), Kind::github,
         "GitHub did not return a sign-in code."},
        {"a description as the program shows outside text",
         FakeResponse::json({{"error", "weird"}, {"error_description", hostileDescription}}, 400), Kind::github,
         shownDescription},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        github.answer("POST", codePath, c.response);
        const auto failure = failureOf([&] { flow().start(); });
        // Stops at the first row without a failure, since the checks below read it.
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), c.kind);
        EXPECT_EQ(failure->localizedDescription(), c.description);
    }
}

TEST_F(DeviceFlowTest, StartWithoutClientIDSendsNothing) {
    // The identifier is checked before anything is sent; the empty request log below shows it.
    const auto failure = failureOf([&] { flow("").start(); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), Kind::noClientID);
    EXPECT_EQ(failure->localizedDescription(),
              "This copy of Ovellin can't sign in through GitHub. Use a personal access token instead.");
    EXPECT_TRUE(github.requests().empty());
}

TEST_F(DeviceFlowTest, TransportErrorsPassUnchanged) {
    DeviceFlow unreachable = flow();
    // Nothing is expected to listen on this port, so the connection itself fails and no HTTP
    // answer exists that could be mapped to a failure.
    unreachable.environment.webBase = *URL::parse("http://127.0.0.1:1");
    EXPECT_THROW(unreachable.start(), TransportError);
    // The code has 60 s left, more than the first wait of 5 s, so the poll does reach the network
    // and does not end as expired.
    EXPECT_THROW(unreachable.poll(code(60)), TransportError);
}

// MARK: - poll

json pending() { return {{"error", "authorization_pending"}}; }
json slowDown() { return {{"error", "slow_down"}}; }
json granted() { return {{"access_token", "gho_granted"}, {"token_type", "bearer"}, {"scope", "repo"}}; }

TEST_F(DeviceFlowTest, PollWaitsBetweenRequestsAndReturnsTheToken) {
    struct Case {
        const char* name;
        std::vector<json> answers;
        double interval;
        std::vector<double> waits;
    };
    // A wait comes before the first request too, so even an immediate approval costs one interval.
    // Each slow_down adds 5 s for good: 5, then 10, then 15, and the pending answer after them
    // keeps 15. An interval of 0 is raised to 1.
    const std::vector<Case> cases = {
        {"approved at once", {granted()}, 5, {5}},
        {"pending twice", {pending(), pending(), granted()}, 5, {5, 5, 5}},
        {"slow down adds up", {slowDown(), slowDown(), pending(), granted()}, 5, {5, 10, 15, 15}},
        {"interval below a second", {pending(), granted()}, 0, {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log and the recorded waits would otherwise run on from row to row, and both are
        // compared as a whole.
        github.clearLog();
        sleeper = std::make_shared<RecordingSleeper>();
        // The new sleeper has no hook yet. Without this call it would record the waits but the
        // clock would stand still. The time already passed is kept, which does no harm as the code
        // counts from now.
        SetUp();
        std::vector<FakeResponse> answers;
        for (const auto& a : c.answers) answers.push_back(FakeResponse::json(a));
        github.answerSequence("POST", tokenPath, answers);
        // 900 s is far more than the longest row needs, 45 s, so the expiry plays no part here.
        const auto theCode = code(900, c.interval);

        EXPECT_EQ(flow().poll(theCode), "gho_granted");
        EXPECT_EQ(sleeper->waits(), c.waits);
        const auto requests = github.requests(tokenPath);
        // One request for each scripted answer: the flow does not ask again once it has the token.
        ASSERT_EQ(requests.size(), c.answers.size());
        EXPECT_EQ(requests[0].body,
                  "client_id=Iv1.abc&device_code=dev-123&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code");
    }
}

TEST_F(DeviceFlowTest, PollMapsRefusals) {
    struct Case {
        const char* name;
        FakeResponse response;
        Kind kind;
        std::string description;
    };
    // Unlike start, poll gives an unreadable answer the kind github: by now the server has
    // accepted the client, and only the sign-in itself has failed. Such an answer ends the poll at
    // once instead of being asked for again.
    const std::vector<Case> cases = {
        {"expired token", FakeResponse::json({{"error", "expired_token"}}), Kind::expired,
         "The code expired before it was approved. Start again."},
        {"denied", FakeResponse::json({{"error", "access_denied"}}), Kind::denied, "Access was denied on GitHub."},
        {"other error with description",
         FakeResponse::json({{"error", "incorrect_device_code"}, {"error_description", "Bad code."}}), Kind::github,
         "Bad code."},
        {"other error without description", FakeResponse::json({{"error", "nope"}}), Kind::github, "Sign-in failed."},
        {"a description as the program shows outside text",
         FakeResponse::json({{"error", "incorrect_device_code"}, {"error_description", hostileDescription}}),
         Kind::github, shownDescription},
        {"token not text", FakeResponse::json({{"access_token", 5}}), Kind::github, "Sign-in failed."},
        {"HTML 400", FakeResponse::raw("<html/>", 400, "text/html"), Kind::github, "Sign-in failed."},
        {"empty body", FakeResponse::raw("", 200), Kind::github, "Sign-in failed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        github.answer("POST", tokenPath, c.response);
        // A fresh code for each row, because every poll moves the clock on by its first wait.
        const auto failure = failureOf([&] { flow().poll(code(900)); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), c.kind);
        EXPECT_EQ(failure->localizedDescription(), c.description);
    }
}

TEST_F(DeviceFlowTest, PollStopsAtTheExpiry) {
    struct Case {
        const char* name;
        double lifetime;
        json answer;
        std::size_t requests;
    };
    // The expiry is checked before each wait, not after it. At 10 s a 12-second code is still
    // good, so the flow waits and asks once more at 15 s, and only then stops. A code whose time
    // is up exactly now counts as expired: the first two rows send nothing, even with a token
    // ready to be handed out.
    const std::vector<Case> cases = {
        {"already expired", 0, pending(), 0},
        {"expired in the past", -10, granted(), 0},
        // Requests at 5, 10 and 15 s; at 15 s the 12-second code has expired.
        {"pending past the expiry", 12, pending(), 3},
        // Requests at 5 s (next wait 10 s) and 15 s; then expired.
        {"slow down past the expiry", 12, slowDown(), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        github.clearLog();
        github.answer("POST", tokenPath, FakeResponse::json(c.answer));
        const auto theCode = code(c.lifetime);
        const auto failure = failureOf([&] { flow().poll(theCode); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), Kind::expired);
        EXPECT_EQ(github.requests(tokenPath).size(), c.requests);
    }
}

TEST_F(DeviceFlowTest, StoppingTheTokenDuringAWaitEndsThePollAtOnce) {
    github.answer("POST", tokenPath, FakeResponse::json(pending()));
    std::stop_source stop;
    int sleeps = 0;
    auto moved = elapsed;
    // Takes the place of the hook from SetUp, so it has to move the clock itself as well as count
    // the waits.
    sleeper->onSleep = [&, moved](double s) {
        moved->fetch_add(static_cast<long long>(s * 1e6));
        // The stop falls into the second wait, after the first request was answered with pending
        // and before the next one.
        if (++sleeps == 2) stop.request_stop();
    };
    // A stop comes out as a cancellation and not as one of the flow's failures, so a caller can
    // tell it from a refusal. The single request below shows that nothing was sent after it.
    EXPECT_THROW(flow().poll(code(900), stop.get_token()), CancellationError);
    EXPECT_EQ(github.requests(tokenPath).size(), 1u);
}

// MARK: - Client identifier and the real wait

TEST(GitHubClientID, TrimsSpacesAndTabsOnly) {
    EXPECT_EQ(trimmedClientID(" \tIv1.abc \t"), "Iv1.abc");
    // A line break is not trimmed away and stays part of the value.
    EXPECT_EQ(trimmedClientID("\nIv1.abc\n"), "\nIv1.abc\n");
    EXPECT_EQ(trimmedClientID(" \t "), "");
    // Holds for whatever identifier the build carries, an empty one included: trimming it once
    // more changes nothing.
    EXPECT_EQ(githubClientID(), trimmedClientID(githubClientID()));
}

// A packager names the client id in a file installed beside the program;
// what it holds is checked before it is used.
TEST(GitHubClientID, TheInstalledFileIsReadWhenItNamesOneID) {
    // The process number keeps test runs going on at the same time out of each other's directory.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("ovellin-client-id-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "share" / "ovellin");
    // The file is looked for relative to the program: from bin up to the prefix, then down to
    // share. The bin directory is not created here, so the path is worked out without the program
    // having to exist.
    const std::filesystem::path file = clientIDFile(dir / "bin" / "ovellin");
    EXPECT_EQ(file, dir / "share" / "ovellin" / "github-client-id");
    // Comment lines, blank lines and the space around a line are dropped, a carriage return
    // included, and exactly one identifier has to remain. With two of them none is chosen, as
    // there is no telling which was meant.
    const struct {
        const char* name;
        // The oversized file has 5021 bytes, a long comment and then a good identifier, so only
        // the limit on its size can refuse it. In the last row the literal is split because the
        // hexadecimal escape would otherwise take the letters after it as further digits.
        std::string content;
        std::optional<std::string> id;
    } cases[] = {
        {"one line", "Ov23liAbCdEf012345\n", "Ov23liAbCdEf012345"},
        {"with comments and blank lines", "# Ovellin's OAuth app\n\n  Iv1.0123456789abcdef \r\n\n",
         "Iv1.0123456789abcdef"},
        {"empty", "", std::nullopt},
        {"comments only", "# none yet\n", std::nullopt},
        {"two ids", "Ov23liAbCdEf012345\nOv23liZzZzZz987654\n", std::nullopt},
        {"a space inside", "Ov23li AbCdEf012345", std::nullopt},
        {"markup", "<script>alert(1)</script>", std::nullopt},
        {"too short", "abc", std::nullopt},
        {"too long", std::string(65, 'a'), std::nullopt},
        {"larger than 4 KiB", "# " + std::string(5000, 'x') + "\nOv23liAbCdEf012345", std::nullopt},
        {"a control character",
         std::string("Ov23liAbCd\x01"
                     "Ef012345"),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before it is read below. Binary mode keeps the line endings as the row gives
        // them.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
        EXPECT_EQ(clientIDFromFile(file), c.id);
        // An unusable file is passed over like a missing one, and the built-in identifier is
        // trimmed on the way.
        EXPECT_EQ(chosenClientID(file, " Iv1.builtin "), c.id.value_or("Iv1.builtin")) << "else the build's own";
    }
    std::filesystem::remove(file);
    EXPECT_EQ(clientIDFromFile(file), std::nullopt);
    EXPECT_EQ(chosenClientID(file, ""), "") << "neither: only the token sign-in";
    // Without a path there is no file to look at, and the built-in identifier is used directly.
    EXPECT_EQ(chosenClientID(std::nullopt, "Iv1.builtin"), "Iv1.builtin");
    std::filesystem::remove_all(dir);
}

TEST(BootTimeSleeper, AStoppedTokenEndsEvenAVeryLongWait) {
    BootTimeSleeper sleeper;
    std::stop_source stop;
    // Whether the stop comes before or during the wait, the wait ends.
    std::jthread stopper([&] { stop.request_stop(); });
    // With the stop ignored, this would hang for an hour.
    EXPECT_THROW(sleeper.sleep(3600, stop.get_token()), CancellationError);
    // The token is certainly stopped by now, since the call above ended through it. A wait of no
    // length still has to look at it and throw.
    EXPECT_THROW(sleeper.sleep(0, stop.get_token()), CancellationError);
}

TEST(BootTimeSleeper, ShortAndEmptyWaitsReturn) {
    BootTimeSleeper sleeper;
    // An empty stop token belongs to no source and can't be stopped, so these waits end only by
    // their time. A negative one counts as already over.
    EXPECT_NO_THROW(sleeper.sleep(0, {}));
    EXPECT_NO_THROW(sleeper.sleep(-1, {}));
    EXPECT_NO_THROW(sleeper.sleep(0.000001, {}));
}

}  // namespace
}  // namespace ovellin
