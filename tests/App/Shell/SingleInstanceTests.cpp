// Two copies on one store: the second hands its links to the first over the
// local socket and is told to exit once the first says it took them; the
// name depends on the store. A copy that finds the running one ending (not
// listening, or closing the connection unanswered) waits for its lock and
// runs in its place. The socket sits in a folder only this user may enter,
// and each side deals only with a peer the kernel names as this user:
// checked through the injectable test of the user id, and (when the tests
// run as root) against a real process of another user. The later copy runs
// on a thread of its own while the test's event loop serves the first, as
// two processes would.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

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

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// What a later copy's claim came to.
struct Claimed {
    bool runs = true;
    bool handedOver = false;
};

// A later copy's claim, made on a thread of its own while this thread's
// event loop serves the copy that runs. `prepare` sets the copy up first.
Claimed claimBeside(const QString& name, const std::vector<std::string>& links, const fs::path& lock = {},
                    const std::function<void(SingleInstance&)>& prepare = {}) {
    std::atomic<bool> done = false;
    Claimed claimed;
    std::thread copy([&] {
        SingleInstance later(name, lock);
        if (prepare) prepare(later);
        claimed.runs = later.claim(links);
        claimed.handedOver = later.handedOver();
        done = true;
    });
    runUntil([&] { return done.load(); });
    copy.join();
    return claimed;
}

// Waits for the store's lock pass at once, each recorded.
std::shared_ptr<RecordingSleeper> instantWaits(SingleInstance& copy) {
    auto waits = std::make_shared<RecordingSleeper>();
    copy.sleeper = waits;
    return waits;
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

    const Claimed second = claimBeside(name,
                                       {"ovellin://open?url=https%3A%2F%2Fgithub.com%2Facme", "ovellin://access"});
    EXPECT_FALSE(second.runs);
    EXPECT_TRUE(second.handedOver);
    // Taken before the first copy answered.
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

    EXPECT_TRUE(claimBeside(name, {"ovellin://access"}).handedOver);
    EXPECT_TRUE(claimBeside(name, {}).handedOver);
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
    EXPECT_TRUE(
        claimBeside(name, {"a\nb", std::string(SingleInstance::maxLinkBytes + 1, 'x'), "ovellin://access"}).handedOver);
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
        instantWaits(second);
        EXPECT_FALSE(second.claim({"ovellin://access"}));
        EXPECT_FALSE(second.handedOver());
    }
    const Claimed reaching = claimBeside(name, {"ovellin://access"}, lock);
    EXPECT_FALSE(reaching.runs);
    EXPECT_TRUE(reaching.handedOver);
    EXPECT_EQ(got, std::vector<std::string>{"ovellin://access"});

    // The first copy ends: the next one runs, with or without a socket.
    first.reset();
    auto next = std::make_unique<SingleInstance>(QString(), lock);
    EXPECT_TRUE(next->claim({}));
    SingleInstance blocked(name, lock);
    instantWaits(blocked);
    EXPECT_FALSE(blocked.claim({})) << "the socketless copy holds the store";
    next.reset();
    SingleInstance last(name, lock);
    EXPECT_TRUE(last.claim({}));
}

// A running copy as a later one meets it: it holds the store's lock and
// listens on the socket, and a thread of its own takes one connection, reads
// the hand-over up to its empty line and then answers, stops listening and
// closes the connection unanswered (it is ending), or says nothing.
class RawRunningCopy {
public:
    enum class Reply { answers, closes, silent, notListening };

    RawRunningCopy(const std::string& path, const fs::path& lock, Reply reply) {
        lock_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_EQ(::flock(lock_, LOCK_EX | LOCK_NB), 0);
        if (reply == Reply::notListening) return;
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = addressOf(path);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 4), 0);
        thread_ = std::thread([this, reply] {
            const int peer = ::accept(listener_, nullptr, nullptr);
            char buffer[256];
            ssize_t n = 0;
            while (received_.find("\n\n") == std::string::npos && (n = ::read(peer, buffer, sizeof buffer)) > 0)
                received_.append(buffer, static_cast<std::size_t>(n));
            if (reply == Reply::answers) {
                EXPECT_EQ(::send(peer, "ok\n", 3, MSG_NOSIGNAL), 3);
            } else if (reply == Reply::closes) {
                ::close(std::exchange(listener_, -1));  // it stops listening first
            } else {
                while (::read(peer, buffer, sizeof buffer) > 0) {
                }
            }
            ::close(peer);
        });
    }
    ~RawRunningCopy() {
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) ::close(listener_);
        releaseLock();
    }
    void releaseLock() {
        if (lock_ >= 0) ::close(std::exchange(lock_, -1));
    }
    // What the later copy wrote; read once it is done.
    std::string received() {
        if (thread_.joinable()) thread_.join();
        return received_;
    }

private:
    int lock_ = -1;
    int listener_ = -1;
    std::string received_;
    std::thread thread_;
};

// Bytes in the running copy's socket are not links taken: the later copy
// exits as having handed its links over only on the running copy's answer.
// Where that copy is ending (nobody listens, or it closes the connection
// unanswered), the later copy waits for the store's lock and runs in its
// place once it is let go, or says it could not reach it; one that says
// nothing is not reached, without waiting for the lock.
TEST(SingleInstance, OnlyTheRunningCopysAnswerHandsTheLinksOver) {
    application();
    using Reply = RawRunningCopy::Reply;
    constexpr int never = -1;
    const struct {
        const char* name;
        Reply reply;
        int lockLetGoAtWait;
        bool runs;
        bool handedOver;
        std::size_t waits;
    } cases[] = {
        {"answers", Reply::answers, never, false, true, 0},
        {"ending: closes unanswered, then lets go of the lock", Reply::closes, 3, true, false, 3},
        {"ending: closes unanswered and keeps the lock", Reply::closes, never, false, false, 100},
        {"ending: not listening, then lets go of the lock", Reply::notListening, 2, true, false, 2},
        {"says nothing", Reply::silent, never, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder("answer");
        Folder store("answer-store");
        const fs::path lock = SingleInstance::storeLockFile(store.path);
        const QString name = SingleInstance::serverName(folder.path, store.path);
        RawRunningCopy running(name.toStdString(), lock, c.reply);

        SingleInstance later(name, lock);
        later.answerPatience = std::chrono::milliseconds(100);
        auto waits = instantWaits(later);
        waits->onSleep = [&](double) {
            if (static_cast<int>(waits->waits().size()) == c.lockLetGoAtWait) running.releaseLock();
        };
        EXPECT_EQ(later.claim({"ovellin://access"}), c.runs);
        EXPECT_EQ(later.handedOver(), c.handedOver);
        EXPECT_EQ(waits->waits().size(), c.waits);
        if (c.reply != Reply::notListening) {
            EXPECT_EQ(running.received(), "ovellin://access\n\n");
        }
        if (c.runs) {
            // It listens in the running copy's place.
            std::vector<std::string> got;
            later.onLink = [&](const std::string& link) { got.push_back(link); };
            EXPECT_TRUE(claimBeside(name, {"ovellin://next"}).handedOver);
            EXPECT_EQ(got, std::vector<std::string>{"ovellin://next"});
        }
    }
}

// The running copy stops listening as its teardown begins: a hand-over it
// had not yet read is closed unanswered and opens nothing, and the next copy
// waits for the lock, which goes with the copy, and runs in its place.
TEST(SingleInstance, AnEndingCopyTakesNoLinksAndTheNextRunsInItsPlace) {
    application();
    Folder folder("ending");
    Folder store("ending-store");
    const fs::path lock = SingleInstance::storeLockFile(store.path);
    const QString name = SingleInstance::serverName(folder.path, store.path);
    auto first = std::make_unique<SingleInstance>(name, lock);
    std::vector<std::string> got;
    first->onLink = [&](const std::string& link) { got.push_back(link); };
    ASSERT_TRUE(first->claim({}));

    // A copy connects and hands its link over while the first is busy.
    const int early = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(name.toStdString());
    ASSERT_EQ(::connect(early, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const char handOver[] = "ovellin://early\n\n";
    ASSERT_EQ(::send(early, handOver, sizeof handOver - 1, MSG_NOSIGNAL), ssize_t(sizeof handOver - 1));

    first->stopListening();
    char answer[8];
    EXPECT_LE(::read(early, answer, sizeof answer), 0) << "closed unanswered";
    ::close(early);
    QCoreApplication::processEvents();
    EXPECT_TRUE(got.empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(name.toStdString())));

    // The first copy goes on ending; it lets go of the lock last.
    SingleInstance next(name, lock);
    auto waits = instantWaits(next);
    waits->onSleep = [&](double) {
        if (waits->waits().size() == 2) first.reset();
    };
    std::vector<std::string> nextGot;
    next.onLink = [&](const std::string& link) { nextGot.push_back(link); };
    EXPECT_TRUE(next.claim({"ovellin://late"}));
    EXPECT_EQ(waits->waits().size(), 2u);
    EXPECT_TRUE(claimBeside(name, {"ovellin://third"}, lock).handedOver);
    EXPECT_EQ(nextGot, std::vector<std::string>{"ovellin://third"});
    EXPECT_TRUE(got.empty());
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

    const Claimed refused = claimBeside(name, {"ovellin://refused"});
    EXPECT_FALSE(refused.runs) << "the socket is the first copy's";
    EXPECT_FALSE(refused.handedOver) << "no answer came";
    ASSERT_EQ(asked, std::vector<uid_t>{::geteuid()});

    trusting = true;
    EXPECT_TRUE(claimBeside(name, {"ovellin://trusted"}).handedOver);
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

    EXPECT_TRUE(claimBeside(name, {"ovellin://later"}).handedOver);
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
