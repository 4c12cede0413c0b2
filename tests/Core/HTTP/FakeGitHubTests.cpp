// The fake GitHub as tests that start and end clients one after another use
// it: a release lets go of every answer chosen before it, also one whose
// hold had not begun yet; a released answer is no longer counted as held,
// so a later wait counts only holds of its own; and once a client is gone,
// a wait ends only when everything it sent has been handled.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "tests/fakes/FakeGitHub.h"

namespace ovellin {
namespace {

using fakes::FakeGitHub;
using fakes::FakeRequest;
using fakes::FakeResponse;

// A guard against a broken fake; no step waits for it to pass.
constexpr auto guard = std::chrono::seconds(10);

// A client of one request on a connection of its own.
class RawClient {
public:
    // Without a path, the client only connects.
    RawClient(const FakeGitHub& github, const std::string& path) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(github.port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        sent_ = connected_ && !path.empty() &&
                ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    }
    ~RawClient() { close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool sent() const { return sent_; }
    // The whole answer, read until the server closes the connection.
    std::string answer() {
        std::string text;
        char chunk[4096];
        for (ssize_t n; (n = ::recv(fd_, chunk, sizeof chunk, 0)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
        return text;
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool sent_ = false;
};

TEST(FakeGitHubHeldAnswers, AReleaseLetsGoOfAnAnswerChosenBeforeItsHoldBegan) {
    FakeGitHub github;
    std::promise<void> chosen;
    std::promise<void> proceed;
    std::shared_future<void> proceeding = proceed.get_future().share();
    github.route("GET", "/held", [&chosen, proceeding](const FakeRequest&) {
        FakeResponse answer = FakeResponse::json({{"held", true}}).stalled();
        chosen.set_value();
        proceeding.wait();  // the test releases here, before the hold begins
        return answer;
    });
    RawClient client(github, "/held");
    ASSERT_TRUE(client.sent());
    auto answered = std::async(std::launch::async, [&client] { return client.answer(); });
    chosen.get_future().wait();
    github.releaseStalled();
    proceed.set_value();

    const bool inTime = answered.wait_for(guard) == std::future_status::ready;
    const std::size_t held = github.stalledCount();
    github.releaseStalled();  // where the answer still waits, it goes now
    EXPECT_TRUE(inTime) << "the answer waits for a later release";
    EXPECT_EQ(held, 0u) << "a later wait would count it as one of its own";
    EXPECT_NE(answered.get().find("\"held\":true"), std::string::npos);
}

TEST(FakeGitHubHeldAnswers, AReleasedAnswerIsNoLongerCountedAsHeld) {
    FakeGitHub github;
    for (const FakeResponse::Stall stall : {FakeResponse::Stall::beforeAnswer, FakeResponse::Stall::afterHeaders}) {
        github.answer("GET", "/held", FakeResponse::json({{"held", true}}).stalled(stall));
        for (int client = 0; client < 20; ++client) {
            SCOPED_TRACE((stall == FakeResponse::Stall::beforeAnswer ? "before the answer, client "
                                                                     : "after the headers, client ") +
                         std::to_string(client));
            const std::size_t begun = github.stallsBegun();
            RawClient held(github, "/held");
            ASSERT_TRUE(held.sent());
            ASSERT_TRUE(github.waitForStalled(1, guard));
            EXPECT_EQ(github.stalledCount(), 1u);
            github.releaseStalled();
            EXPECT_EQ(github.stalledCount(), 0u) << "counted until its thread woke";
            EXPECT_EQ(github.stallsBegun(), begun + 1) << "the mark counts every hold, released or not";
            EXPECT_NE(held.answer().find("\"held\":true"), std::string::npos);
        }
    }
}

TEST(FakeGitHubClients, AGoneClientIsGoneOnceEverythingItSentWasHandled) {
    FakeGitHub github;
    std::promise<void> arrived;
    std::promise<void> proceed;
    std::shared_future<void> proceeding = proceed.get_future().share();
    github.route("GET", "/slow", [&arrived, proceeding](const FakeRequest&) {
        arrived.set_value();
        proceeding.wait();
        return FakeResponse::json({{"slow", true}});
    });
    // A client that still runs keeps a connection open, as a kept-alive one is.
    RawClient running(github, "");
    {
        RawClient client(github, "/slow");
        ASSERT_TRUE(client.sent());
    }  // the client ends without waiting for the answer
    arrived.get_future().wait();
    // However long it waits, not while the handler has the request.
    EXPECT_FALSE(github.waitForClientsGone(std::chrono::milliseconds(200))) << "gone while its request was handled";
    proceed.set_value();
    EXPECT_TRUE(github.waitForClientsGone(guard));
    EXPECT_EQ(github.gauge("/slow").answered, 1u);
    EXPECT_EQ(github.requests().size(), 1u) << "the wait's own request is not logged";
    running.close();
    EXPECT_TRUE(github.waitForClientsGone(guard)) << "once the last client has gone";
}

}  // namespace
}  // namespace ovellin
