// Two copies on one store: the second hands its links to the first over the
// local socket and is told to exit; the name depends on the store. The socket
// sits in a folder only this user may enter, and each side deals only with a
// peer the kernel names as this user: checked through the injectable test of
// the user id, and (when the tests run as root) against a real process of
// another user.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include "Ovellin/Shell/SingleInstance.h"

namespace ovellin {
namespace {

namespace fs = std::filesystem;

constexpr uid_t nobody = 65534;

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "AppTests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);  // lives for the whole program
    return *QCoreApplication::instance();
}

// A folder of the test's own, removed afterwards; private (0700) unless told otherwise.
struct Folder {
    fs::path path;
    explicit Folder(const char* what, fs::perms mode = fs::perms::owner_all) {
        path = fs::temp_directory_path() / ("ovellin-single-" + std::to_string(::getpid()) + "-" + what);
        fs::remove_all(path);
        fs::create_directories(path);
        fs::permissions(path, mode, fs::perm_options::replace);
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

QString uniqueName(const Folder& folder, const char* what) {
    return SingleInstance::serverName(folder.path, fs::path("/tmp/ovellin-test") / what);
}

// Runs the event loop until `done` (or a generous guard ends it).
void runUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if (!done()) loop.exec();
}

void waitForLinks(const std::vector<std::string>& got, std::size_t count) {
    runUntil([&] { return got.size() >= count; });
}

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(SingleInstance, TheSecondCopyHandsItsLinksToTheFirst) {
    application();
    Folder folder("handoff");
    const QString name = uniqueName(folder, "handoff");
    SingleInstance first(name);
    std::vector<std::string> got;
    first.onLink = [&](const std::string& link) { got.push_back(link); };
    ASSERT_TRUE(first.claim({}));

    SingleInstance second(name);
    EXPECT_FALSE(second.claim({"ovellin://open?url=https%3A%2F%2Fgithub.com%2Facme", "ovellin://access"}));
    waitForLinks(got, 2);
    EXPECT_EQ(got, (std::vector<std::string>{"ovellin://open?url=https%3A%2F%2Fgithub.com%2Facme", "ovellin://access"}));
}

TEST(SingleInstance, ACopyWithoutLinksAsksTheFirstToReopen) {
    application();
    Folder folder("reopen");
    const QString name = uniqueName(folder, "reopen");
    SingleInstance first(name);
    std::vector<std::string> got;
    int reopens = 0;
    first.onLink = [&](const std::string& link) { got.push_back(link); };
    first.onReopen = [&] { ++reopens; };
    ASSERT_TRUE(first.claim({}));

    SingleInstance withLinks(name);
    EXPECT_FALSE(withLinks.claim({"ovellin://access"}));
    SingleInstance withoutLinks(name);
    EXPECT_FALSE(withoutLinks.claim({}));
    runUntil([&] { return got.size() == 1 && reopens == 1; });
    EXPECT_EQ(got, std::vector<std::string>{"ovellin://access"});
    EXPECT_EQ(reopens, 1) << "a copy that handed links over asks for no reopen";
}

TEST(SingleInstance, LinksWithLineBreaksOrOverLongAreNotHandedOver) {
    application();
    Folder folder("odd");
    const QString name = uniqueName(folder, "odd");
    SingleInstance first(name);
    std::vector<std::string> got;
    first.onLink = [&](const std::string& link) { got.push_back(link); };
    ASSERT_TRUE(first.claim({}));
    SingleInstance second(name);
    EXPECT_FALSE(second.claim({"a\nb", std::string(SingleInstance::maxLinkBytes + 1, 'x'), "ovellin://access"}));
    waitForLinks(got, 1);
    EXPECT_EQ(got, std::vector<std::string>{"ovellin://access"});
}

TEST(SingleInstance, OtherStoresRunSideBySideAndAClosedCopyFreesTheName) {
    application();
    Folder folder("reuse");
    EXPECT_NE(SingleInstance::serverName(folder.path, "/a/store"), SingleInstance::serverName(folder.path, "/b/store"));
    EXPECT_EQ(SingleInstance::serverName(folder.path, "/a/store"), SingleInstance::serverName(folder.path, "/a/./store"));
    const QString name = uniqueName(folder, "reuse");
    {
        SingleInstance first(name);
        ASSERT_TRUE(first.claim({}));
        EXPECT_TRUE(fs::exists(fs::symlink_status(name.toStdString())));
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(name.toStdString()))) << "a closed copy removes its socket";
    SingleInstance next(name);
    EXPECT_TRUE(next.claim({}));
}

TEST(SingleInstance, WithoutASafeFolderTheCopyRunsAlone) {
    application();
    SingleInstance alone(QString{});
    EXPECT_TRUE(alone.claim({"ovellin://access"}));
}

// The store's lock decides which copy runs, also where the later copy has
// no socket to reach the first through (no safe folder, or another folder
// than the running copy's): it says so and is told to exit.
TEST(SingleInstance, TheStoresLockKeepsASecondCopyFromRunningWithoutASocket) {
    application();
    Folder folder("store-lock");
    Folder other("store-lock-other");
    Folder store("store-lock-store");
    const fs::path lock = SingleInstance::storeLockFile(store.path / "group");
    const QString name = SingleInstance::serverName(folder.path, store.path / "group");
    const QString elsewhere = SingleInstance::serverName(other.path, store.path / "group");

    auto first = std::make_unique<SingleInstance>(name, lock);
    std::vector<std::string> got;
    first->onLink = [&](const std::string& link) { got.push_back(link); };
    ASSERT_TRUE(first->claim({}));
    EXPECT_TRUE(fs::exists(lock)) << "made with the store's folder";
    EXPECT_EQ(modeOf(lock.parent_path()), 0700u) << "a folder of this user's only, as the store makes it";

    const struct {
        const char* name;
        QString socket;
    } unreachable[] = {{"no safe folder", QString()}, {"another folder", elsewhere}};
    for (const auto& c : unreachable) {
        SCOPED_TRACE(c.name);
        SingleInstance second(c.socket, lock);
        EXPECT_FALSE(second.claim({"ovellin://access"}));
        EXPECT_FALSE(second.handedOver());
    }
    SingleInstance reaching(name, lock);
    EXPECT_FALSE(reaching.claim({"ovellin://access"}));
    EXPECT_TRUE(reaching.handedOver());
    waitForLinks(got, 1);
    EXPECT_EQ(got, std::vector<std::string>{"ovellin://access"});

    // The first copy ends: the next one runs, with or without a socket.
    first.reset();
    auto next = std::make_unique<SingleInstance>(QString(), lock);
    EXPECT_TRUE(next->claim({}));
    SingleInstance blocked(name, lock);
    EXPECT_FALSE(blocked.claim({})) << "the socketless copy holds the store";
    next.reset();
    SingleInstance last(name, lock);
    EXPECT_TRUE(last.claim({}));
}

// The socket's folder: the runtime folder when it is private to this user,
// else a 0700 folder of the program's own in the temporary folder.
TEST(SingleInstance, TheSocketSitsInAFolderOnlyThisUserMayEnter) {
    Folder temporary("tmp", fs::perms::all);
    Folder runtime("runtime");
    Folder open("open", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
    Folder target("target");
    const fs::path link = temporary.path / "link";
    fs::create_directory_symlink(runtime.path, link);
    const fs::path own = temporary.path / ("ovellin-" + std::to_string(::geteuid()));

    const struct {
        const char* name;
        std::optional<std::string> runtime;
    } fallBack[] = {
        {"unset", std::nullopt},
        {"empty", std::string()},
        {"relative", std::string("run/user")},
        {"missing", (runtime.path / "missing").string()},
        {"open to others", open.path.string()},
        {"a link to a private folder", link.string()},
    };
    EXPECT_EQ(SingleInstance::socketFolder(runtime.path.string(), temporary.path), runtime.path);
    for (const auto& c : fallBack) {
        SCOPED_TRACE(c.name);
        fs::remove_all(own);
        EXPECT_EQ(SingleInstance::socketFolder(c.runtime, temporary.path), own);
        EXPECT_EQ(modeOf(own), 0700u);
        // Made once, then found again.
        EXPECT_EQ(SingleInstance::socketFolder(c.runtime, temporary.path), own);
    }

    // The program's own folder that someone could enter, or that is a link, is never used.
    fs::permissions(own, fs::perms::all, fs::perm_options::replace);
    EXPECT_EQ(SingleInstance::socketFolder(std::nullopt, temporary.path), std::nullopt);
    fs::remove_all(own);
    fs::create_directory_symlink(target.path, own);
    EXPECT_EQ(SingleInstance::socketFolder(std::nullopt, temporary.path), std::nullopt);
    fs::remove(own);

    // A listening copy's socket is in that folder.
    application();
    const QString name = SingleInstance::serverName(runtime.path, "/a/store");
    EXPECT_EQ(fs::path(name.toStdString()).parent_path(), runtime.path);
    SingleInstance copy(name);
    ASSERT_TRUE(copy.claim({}));
    struct stat info {};
    ASSERT_EQ(::lstat(name.toStdString().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
}

TEST(SingleInstance, AFolderOfAnotherUserIsNeverUsed) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    Folder temporary("foreign-tmp", fs::perms::all);
    Folder runtime("foreign-runtime");
    ASSERT_EQ(::chown(runtime.path.c_str(), nobody, nobody), 0);
    const fs::path own = temporary.path / "ovellin-0";
    EXPECT_EQ(SingleInstance::socketFolder(runtime.path.string(), temporary.path), own) << "falls back";
    ASSERT_EQ(::chown(own.c_str(), nobody, nobody), 0);
    EXPECT_EQ(SingleInstance::socketFolder(runtime.path.string(), temporary.path), std::nullopt);
}

// The test of the user id sees the kernel's word on the peer: here this
// process's own user, refused on purpose.
TEST(SingleInstance, TheListeningCopyRefusesAPeerOfAnotherUser) {
    application();
    Folder folder("refuse");
    const QString name = uniqueName(folder, "refuse");
    SingleInstance first(name);
    std::vector<std::string> got;
    std::vector<uid_t> asked;
    bool trusting = false;
    first.onLink = [&](const std::string& link) { got.push_back(link); };
    first.isTrustedUser = [&](uid_t user) {
        asked.push_back(user);
        return trusting;
    };
    ASSERT_TRUE(first.claim({}));

    SingleInstance refused(name);
    EXPECT_FALSE(refused.claim({"ovellin://refused"})) << "as far as it can tell, it handed its links over";
    runUntil([&] { return asked.size() == 1; });
    ASSERT_EQ(asked, std::vector<uid_t>{::geteuid()});

    trusting = true;
    SingleInstance trusted(name);
    EXPECT_FALSE(trusted.claim({"ovellin://trusted"}));
    waitForLinks(got, 1);
    EXPECT_EQ(got, std::vector<std::string>{"ovellin://trusted"});
}

TEST(SingleInstance, ACopyHandsNothingToAListenerOfAnotherUserAndRunsAlone) {
    application();
    Folder folder("untrusted");
    const QString name = uniqueName(folder, "untrusted");
    SingleInstance first(name);
    std::vector<std::string> got;
    first.onLink = [&](const std::string& link) { got.push_back(link); };
    ASSERT_TRUE(first.claim({}));

    SingleInstance wary(name);
    std::vector<uid_t> asked;
    wary.isTrustedUser = [&](uid_t user) {
        asked.push_back(user);
        return false;
    };
    EXPECT_TRUE(wary.claim({"ovellin://withheld"})) << "runs alone";
    EXPECT_EQ(asked, std::vector<uid_t>{::geteuid()});
    EXPECT_TRUE(fs::exists(fs::symlink_status(name.toStdString()))) << "the other's socket stays";

    SingleInstance later(name);
    EXPECT_FALSE(later.claim({"ovellin://later"}));
    waitForLinks(got, 1);
    EXPECT_EQ(got, std::vector<std::string>{"ovellin://later"}) << "nothing came from the wary copy";
}

// --- Against a real process of another user (root only) ---

// Runs `body` in a child that has become `nobody`; only system calls there.
// Returns the child's id; `report` is the read end of a pipe it writes to.
pid_t asNobody(int& report, const std::function<void(int out)>& body) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(3);
        body(fds[1]);
        ::_exit(0);
    }
    ::close(fds[1]);
    report = fds[0];
    return pid;
}

// Blocks until the child writes a byte (or ends), within a generous guard.
char awaitByte(int fd) {
    pollfd watched{fd, POLLIN, 0};
    char byte = 0;
    if (::poll(&watched, 1, 10000) > 0 && ::read(fd, &byte, 1) == 1) return byte;
    return 0;
}

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

TEST(SingleInstance, ARealListenerOfAnotherUserGetsNoLinks) {
    if (::geteuid() != 0) GTEST_SKIP() << "running a process as another user needs root";
    application();
    Folder shared("squatted", fs::perms::all);  // as open as the shared temporary folder
    const QString name = uniqueName(shared, "squatted");
    const std::string path = name.toStdString();

    int report = -1;
    const sockaddr_un address = addressOf(path);
    const pid_t squatter = asNobody(report, [&address](int out) {
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 4) != 0)
            ::_exit(4);
        if (::write(out, "l", 1) != 1) ::_exit(5);  // listening
        const int peer = ::accept(listener, nullptr, nullptr);
        char buffer[256];
        ssize_t received = 0, n = 0;
        while ((n = ::read(peer, buffer, sizeof buffer)) > 0) received += n;
        if (::write(out, received > 0 ? "y" : "n", 1) != 1) ::_exit(5);  // were links handed over?
    });
    ASSERT_GT(squatter, 0);
    ASSERT_EQ(awaitByte(report), 'l');

    SingleInstance victim(name);
    EXPECT_TRUE(victim.claim({"ovellin://access"})) << "the program still starts";
    EXPECT_EQ(awaitByte(report), 'n') << "the squatter was handed links";
    ::close(report);
    int status = 0;
    ::waitpid(squatter, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(SingleInstance, ARealPeerOfAnotherUserIsRefusedByTheListeningCopy) {
    if (::geteuid() != 0) GTEST_SKIP() << "running a process as another user needs root";
    application();
    Folder shared("intruded", fs::perms::all);
    const QString name = uniqueName(shared, "intruded");
    const std::string path = name.toStdString();
    SingleInstance first(name);
    std::vector<std::string> got;
    first.onLink = [&](const std::string& link) { got.push_back(link); };
    ASSERT_TRUE(first.claim({}));
    // Open the socket itself to everyone, so only the check of the peer stands in the way.
    ASSERT_EQ(::chmod(path.c_str(), 0777), 0);

    int report = -1;
    const sockaddr_un address = addressOf(path);
    const pid_t intruder = asNobody(report, [&address](int out) {
        const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(4);
        const char link[] = "ovellin://intruder\n";
        ::send(socket, link, sizeof link - 1, MSG_NOSIGNAL);
        ::shutdown(socket, SHUT_WR);
        char buffer[16];
        while (::read(socket, buffer, sizeof buffer) > 0) {
        }
        if (::write(out, "d", 1) != 1) ::_exit(5);  // the listening copy closed the connection
    });
    ASSERT_GT(intruder, 0);
    // The listening copy has dealt with the connection once it closes it.
    QSocketNotifier done(report, QSocketNotifier::Read);
    bool closed = false;
    QObject::connect(&done, &QSocketNotifier::activated, [&] { closed = true; });
    runUntil([&] { return closed; });
    EXPECT_EQ(awaitByte(report), 'd');
    EXPECT_TRUE(got.empty()) << got.front();
    ::close(report);
    int status = 0;
    ::waitpid(intruder, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace ovellin
