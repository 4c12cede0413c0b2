// The real program started as a second copy, with links on its command
// line, while this test listens as the first copy on the socket of the
// program's store: it hands over exactly its ovellin: links, in order, and
// exits; any other argument stays behind.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Ovellin/Shell/SingleInstance.h"
#include "OvellinCore/Store/SharedStore.h"

// POSIX leaves it to the program to declare this variable; the test copies its entries into the
// child's environment.
extern char** environ;

namespace ovellin {
namespace {

namespace fs = std::filesystem;

TEST(LinkHandOver, ASecondProcessHandsItsOwnLinksInOrder) {
    ASSERT_TRUE(QCoreApplication::instance());
    const fs::path root = fs::temp_directory_path() / ("ovellin-handover-" + std::to_string(::getpid()));
    fs::remove_all(root);
    // The empty entry is the root itself. Replacing the permissions makes each folder 0700
    // whatever the umask, which matters for the runtime folder: the socket goes there only if no
    // other user may enter it.
    for (const char* folder : {"", "/data", "/config", "/runtime", "/cache"}) {
        fs::create_directories(root.string() + folder);
        fs::permissions(root.string() + folder, fs::perms::owner_all, fs::perm_options::replace);
    }
    // This has to be the path the child works out from its own XDG_DATA_HOME, since the socket's
    // name depends on the store.
    const fs::path store = root / "data" / std::string(SharedStore::appGroup);
    SingleInstance first(SingleInstance::serverName(root / "runtime", store));
    std::vector<std::string> got;
    int reopens = 0;
    first.onLink = [&](const std::string& link) { got.push_back(link); };
    first.onReopen = [&] { ++reopens; };
    ASSERT_TRUE(first.claim({}));

    std::vector<std::string> variables;
    const std::vector<std::string> replaced = {"HOME",
                                               "XDG_DATA_HOME",
                                               "XDG_CONFIG_HOME",
                                               "XDG_CACHE_HOME",
                                               "XDG_RUNTIME_DIR",
                                               "QT_QPA_PLATFORM",
                                               "DBUS_SESSION_BUS_ADDRESS"};
    // Inherited values of the replaced names are dropped, as a name listed twice could give the
    // child either value. The name is the part before the first equals sign, so "HOME=/x" is
    // compared as "HOME".
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable(*entry);
        if (std::find(replaced.begin(), replaced.end(), variable.substr(0, variable.find('='))) == replaced.end())
            variables.push_back(variable);
    }
    variables.insert(variables.end(),
                     {"HOME=" + root.string(), "XDG_DATA_HOME=" + (root / "data").string(),
                      "XDG_CONFIG_HOME=" + (root / "config").string(), "XDG_CACHE_HOME=" + (root / "cache").string(),
                      "XDG_RUNTIME_DIR=" + (root / "runtime").string(), "QT_QPA_PLATFORM=offscreen",
                      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (root / "no-bus").string()});
    // These pointers lead into the strings of `variables`, so that vector must not change between
    // here and the spawn.
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments = {OVELLIN_PROGRAM, "ovellin://watcher?kind=delivery",
                                          "https://example.org/not-ours", "ovellin://access"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, arguments[0].c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);

    // Serve the hand-over until the second copy has ended.
    int status = -1;
    // The first copy answers from this thread's event loop. A blocking waitpid would leave the
    // child waiting for an answer that could not come.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (::waitpid(pid, &status, WNOHANG) == pid) loop.quit();
    });
    poll.start(5);
    // If this fires first, status is still -1, which WIFEXITED does not take for an ordinary exit,
    // so the test fails instead of hanging.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);  // a guard against a copy that never ends
    loop.exec();
    // Delivers what was still queued when the loop quit, so that a late link or reopen is counted
    // too.
    QCoreApplication::processEvents();

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(got, (std::vector<std::string>{"ovellin://watcher?kind=delivery", "ovellin://access"}));
    EXPECT_EQ(reopens, 0);
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

}  // namespace
}  // namespace ovellin
