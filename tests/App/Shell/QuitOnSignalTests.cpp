// The real program, on sample data in private folders of its own, is sent
// each quit signal once it listens for other copies: it ends through its
// ordinary shutdown (exit status 0, its socket removed), and what it saved is
// there for the next launch. No bus is reachable, so there is no keychain, no
// token and no sign-in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Ovellin/Shell/SingleInstance.h"
#include "OvellinCore/Store/SharedStore.h"

extern char** environ;

namespace ovellin {
namespace {

namespace fs = std::filesystem;

// A guard against a program that never gets ready or never ends; no step waits for it.
constexpr std::chrono::seconds guard{120};

// Folders of one run: home, data, config and runtime, all 0700.
struct PrivateHome {
    fs::path root;
    PrivateHome() {
        root = fs::temp_directory_path() /
               ("ovellin-quit-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        for (const char* folder : {"", "/data", "/config", "/runtime", "/cache"}) {
            fs::create_directories(root.string() + folder);
            fs::permissions(root.string() + folder, fs::perms::owner_all, fs::perm_options::replace);
        }
    }
    ~PrivateHome() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path data() const { return root / "data"; }
    fs::path runtime() const { return root / "runtime"; }
    fs::path store() const { return data() / std::string(SharedStore::appGroup); }
    fs::path socket() const { return SingleInstance::serverName(runtime(), store()).toStdString(); }
    fs::path output() const { return root / "output.txt"; }
};

std::string readAll(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool isSocket(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// The program with the test's environment, pointed at `home`, and no way to
// a desktop bus.
pid_t startProgram(const PrivateHome& home) {
    std::vector<std::string> variables;
    const std::vector<std::string> replaced = {"HOME",           "XDG_DATA_HOME",           "XDG_CONFIG_HOME",
                                               "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",         "QT_QPA_PLATFORM",
                                               "DISPLAY",        "WAYLAND_DISPLAY",         "DBUS_SESSION_BUS_ADDRESS",
                                               "TMPDIR",         "DBUS_SYSTEM_BUS_ADDRESS", "OVELLIN_TELEMETRY_FORCE"};
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable(*entry);
        const std::string name = variable.substr(0, variable.find('='));
        if (std::find(replaced.begin(), replaced.end(), name) == replaced.end()) variables.push_back(variable);
    }
    const std::string noBus = "unix:path=" + (home.root / "no-bus").string();
    variables.insert(variables.end(), {"HOME=" + home.root.string(), "XDG_DATA_HOME=" + home.data().string(),
                                       "XDG_CONFIG_HOME=" + (home.root / "config").string(),
                                       "XDG_CACHE_HOME=" + (home.root / "cache").string(),
                                       "XDG_RUNTIME_DIR=" + home.runtime().string(), "TMPDIR=" + home.root.string(),
                                       "QT_QPA_PLATFORM=offscreen", "DBUS_SESSION_BUS_ADDRESS=" + noBus,
                                       "DBUS_SYSTEM_BUS_ADDRESS=" + noBus});
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string program = OVELLIN_PROGRAM;
    std::string option = "--sample-data";
    char* argv[] = {program.data(), option.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, home.output().c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // Whatever this process inherited, the program starts with the signals' own defaults.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigemptyset(&none);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return failed == 0 ? pid : -1;
}

// Blocks until `path` is a socket, woken by the folder's changes; false when
// the program ended first or the guard ran out.
bool waitForSocket(const fs::path& path, int programFD) {
    const int changes = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (changes < 0) return false;
    ::inotify_add_watch(changes, path.parent_path().c_str(), IN_CREATE | IN_MOVED_TO);
    const auto deadline = std::chrono::steady_clock::now() + guard;
    bool ready = false;
    while (!(ready = isSocket(path)) && std::chrono::steady_clock::now() < deadline) {
        pollfd watched[] = {{changes, POLLIN, 0}, {programFD, POLLIN, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (::poll(watched, 2, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) continue;
        if (watched[1].revents) break;  // the program ended
        char events[4096];
        while (::read(changes, events, sizeof events) > 0) {
        }
    }
    ::close(changes);
    return ready;
}

// Waits for the program to end (its process descriptor becomes readable) and reaps it.
std::optional<int> waitForExit(pid_t pid, int programFD) {
    pollfd watched{programFD, POLLIN, 0};
    if (::poll(&watched, 1, static_cast<int>(std::chrono::milliseconds(guard).count())) <= 0) return std::nullopt;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return std::nullopt;
    return status;
}

std::string describe(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("killed by ") + ::strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

TEST(QuitOnSignal, TheProgramShutsDownTheOrdinaryWayOnTermIntAndHup) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        PrivateHome home;
        const pid_t pid = startProgram(home);
        ASSERT_GT(pid, 0) << std::strerror(errno);
        const int programFD = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        ASSERT_GE(programFD, 0) << "pidfd_open: " << std::strerror(errno);

        const bool ready = waitForSocket(home.socket(), programFD);
        if (!ready) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ASSERT_TRUE(ready) << "the program never listened at " << home.socket() << "\n" << readAll(home.output());

        ASSERT_EQ(::kill(pid, signal), 0);
        const std::optional<int> status = waitForExit(pid, programFD);
        ::close(programFD);
        if (!status) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ASSERT_TRUE(status) << "the program did not end\n" << readAll(home.output());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << describe(*status) << "\n" << readAll(home.output());

        // The socket goes with the program's ordinary end; a killed program leaves it behind.
        EXPECT_FALSE(fs::exists(fs::symlink_status(home.socket()))) << home.socket();
        // The socket comes before the launch, so the signal may well come
        // during it: the launch still ends, and what it saved (the
        // sample-data session) is there for the next one.
        EXPECT_TRUE(SharedStore(home.store()).isDemo());
    }
}

}  // namespace
}  // namespace ovellin
