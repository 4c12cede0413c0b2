/*
 * Checks which addresses a LinkOpener passes on and how they reach the program that opens them.
 * The table test and the failure test inject a launcher that only records, so no browser is
 * started. The last test uses the real XdgOpenLauncher with a shell script in place of xdg-open
 * and reads the arguments that script received through a FIFO.
 */
#include "Platform/System/LinkOpener.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/Foundation/TestSupport.h"

namespace ovellin {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The address is recorded even when succeeds is false, so a test can tell an address that was
// refused beforehand from one whose launch failed.
class RecordingLauncher final : public URLLauncher {
public:
    bool launch(const std::string& address) override {
        launched.push_back(address);
        return succeeds;
    }
    std::vector<std::string> launched;
    bool succeeds = true;
};

struct LinkCase {
    const char* name;
    const char* address;
    const char* handedOver;  // nullptr: refused
};

TEST(LinkOpenerTests, OnlyAbsoluteHttpsAddressesWithAHostReachTheBrowser) {
    const LinkCase cases[] = {
        {"https", "https://github.com/acme/api/pull/7", "https://github.com/acme/api/pull/7"},
        {"upper-case scheme", "HTTPS://github.com/acme", "https://github.com/acme"},
        {"mixed-case scheme keeps the rest", "hTTpS://GitHub.com/Acme?q=A#F", "https://GitHub.com/Acme?q=A#F"},
        {"http", "http://github.com/acme", nullptr},
        {"file", "file:///etc/passwd", nullptr},
        {"desktop entry path", "/usr/share/applications/evil.desktop", nullptr},
        {"relative", "acme/api/pull/7", nullptr},
        {"javascript", "javascript:alert(1)", nullptr},
        {"own scheme", "ovellin://open?url=https%3A%2F%2Fgithub.com", nullptr},
        {"https without host", "https:///pulls", nullptr},
        {"https without authority", "https:github.com/acme", nullptr},
        {"space inside", "https://github.com/a b", nullptr},
        {"empty", "", nullptr},
    };
    // Each case gets a launcher of its own, so an address recorded for one case cannot satisfy the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto launcher = std::make_shared<RecordingLauncher>();
        LinkOpener opener(launcher);
        const bool opened = opener.open(c.address);
        if (c.handedOver) {
            EXPECT_TRUE(opened);
            // ElementsAre demands exactly one launch with exactly this text: the scheme is lowered
            // while the case of host, path, query and fragment stays as given.
            EXPECT_THAT(launcher->launched, ElementsAre(c.handedOver));
        } else {
            EXPECT_FALSE(opened);
            EXPECT_THAT(launcher->launched, IsEmpty());
        }
    }
}

TEST(LinkOpenerTests, ALauncherThatCannotStartIsReportedAsNotOpened) {
    auto launcher = std::make_shared<RecordingLauncher>();
    launcher->succeeds = false;
    EXPECT_FALSE(LinkOpener(launcher).open("https://github.com"));
    // The address was handed over once, so the false result comes from the launcher and there was
    // no second attempt.
    EXPECT_THAT(launcher->launched, ElementsAre("https://github.com"));
}

// A stand-in for xdg-open that writes its arguments, one per line, into a FIFO.
TEST(LinkOpenerTests, XdgOpenGetsTheAddressAsItsOneArgument) {
    testing::TemporaryDirectory dir;
    const auto fifo = dir / "arguments";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto program = dir / "xdg-open";
    {
        std::ofstream script(program);
        // The script prints the argument count, then each argument on its own line, then "end",
        // which tells the reader that the output is complete.
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" end > '" << fifo.string() << "'\n";
    }
    ASSERT_EQ(::chmod(program.c_str(), 0700), 0);

    // The reading end is opened first because the script's redirection blocks until a reader
    // exists. O_NONBLOCK keeps this open from waiting in turn for a writer that has not been
    // started yet.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // A shell would split this address at '&' and run $(id), so its unchanged arrival shows that
    // no shell interpreted it on the way.
    const std::string address = "https://github.com/acme/api/pulls?q=is:open+author:@me&x=$(id)";
    ASSERT_TRUE(LinkOpener(std::make_shared<XdgOpenLauncher>(program.string())).open(address));

    // Reads until the stand-in's closing line; the poll's limit only guards
    // against a launcher that never ran.
    std::string received;
    while (!received.ends_with("end\n")) {
        pollfd ready{reader, POLLIN, 0};
        ASSERT_GT(::poll(&ready, 1, 20000), 0) << "the stand-in never wrote";
        char buffer[512];
        const ssize_t n = ::read(reader, buffer, sizeof buffer);
        // The text may arrive in pieces, so they are collected. A read that returns 0 or fails
        // adds nothing and the loop polls again.
        if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(reader);
    // The leading "1" is the argument count, so an extra option or a split address would fail even
    // if the text looked right.
    EXPECT_EQ(received, "1\n" + address + "\nend\n");
}

}  // namespace
}  // namespace ovellin
