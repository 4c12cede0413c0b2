// What the tests that run the real program share (the fault matrix, the
// quit signals): private folders for one run of the program, the program
// (or this test program as a helper) started as a child with an environment
// of the test's choosing, waits on what a child does (a socket or a file
// appearing, the child ending) without sleeping, a keyring daemon on a bus
// of the test's own, and a check that every file of a store reads.
#pragma once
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
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Ovellin/Shell/SingleInstance.h"
#include "OvellinCore/Coding/JSON.h"
#include "OvellinCore/Store/SharedStore.h"
#include "Platform/Foundation/Files.h"
#include "tests/System/PrivateBus.h"

extern char** environ;

namespace ovellin::fault_matrix {

namespace fs = std::filesystem;

// A guard against a child that never gets ready or never ends; no step waits for it.
constexpr std::chrono::seconds guard{120};

inline std::string readText(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Folders of one run: home, data, config, cache and runtime, all 0700.
struct ProgramHome {
    fs::path root;
    explicit ProgramHome(const std::string& what) {
        root = fs::temp_directory_path() / ("ovellin-fault-" + std::to_string(::getpid()) + "-" + what);
        fs::remove_all(root);
        for (const char* folder : {"", "/data", "/config", "/runtime", "/cache"}) {
            fs::create_directories(root.string() + folder);
            fs::permissions(root.string() + folder, fs::perms::owner_all, fs::perm_options::replace);
        }
    }
    ~ProgramHome() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    ProgramHome(const ProgramHome&) = delete;
    ProgramHome& operator=(const ProgramHome&) = delete;

    fs::path data() const { return root / "data"; }
    fs::path runtime() const { return root / "runtime"; }
    fs::path store() const { return data() / std::string(SharedStore::appGroup); }
    fs::path socket() const { return SingleInstance::serverName(runtime(), store()).toStdString(); }
    // An address where no bus listens.
    std::string noBus() const { return "unix:path=" + (root / "no-bus").string(); }

    // The test's environment pointed at these folders, with no display, no
    // bus but `bus`, and `extra` added ("NAME=value").
    std::vector<std::string> environment(const std::string& bus, const std::vector<std::string>& extra = {}) const {
        const std::vector<std::string> replaced = {"HOME",
                                                   "XDG_DATA_HOME",
                                                   "XDG_CONFIG_HOME",
                                                   "XDG_CACHE_HOME",
                                                   "XDG_RUNTIME_DIR",
                                                   "TMPDIR",
                                                   "QT_QPA_PLATFORM",
                                                   "DISPLAY",
                                                   "WAYLAND_DISPLAY",
                                                   "DBUS_SESSION_BUS_ADDRESS",
                                                   "DBUS_SYSTEM_BUS_ADDRESS"};
        std::vector<std::string> variables;
        for (char** entry = environ; *entry; ++entry) {
            const std::string variable(*entry);
            const std::string name = variable.substr(0, variable.find('='));
            if (name.starts_with("GTEST_") || name.starts_with("OVELLIN_")) continue;
            if (std::find(replaced.begin(), replaced.end(), name) == replaced.end()) variables.push_back(variable);
        }
        variables.insert(variables.end(),
                         {"HOME=" + root.string(), "XDG_DATA_HOME=" + data().string(),
                          "XDG_CONFIG_HOME=" + (root / "config").string(),
                          "XDG_CACHE_HOME=" + (root / "cache").string(), "XDG_RUNTIME_DIR=" + runtime().string(),
                          "TMPDIR=" + root.string(), "QT_QPA_PLATFORM=offscreen", "DBUS_SESSION_BUS_ADDRESS=" + bus,
                          "DBUS_SYSTEM_BUS_ADDRESS=" + noBus()});
        variables.insert(variables.end(), extra.begin(), extra.end());
        return variables;
    }
};

// A child process: its output (standard output and error together) goes to
// a file, or to a pipe the test reads. Killed and reaped when the object
// goes while it still runs.
class Child {
public:
    enum class Output { file, pipe };

    Child(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
          const fs::path& outputFile, Output output = Output::file)
        : outputFile_(outputFile) {
        std::vector<std::string> args = arguments;
        std::vector<std::string> env = environment;
        std::vector<char*> argv;
        for (std::string& argument : args) argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& variable : env) envp.push_back(variable.data());
        envp.push_back(nullptr);

        int pipeFDs[2] = {-1, -1};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (output == Output::pipe && ::pipe2(pipeFDs, O_CLOEXEC) == 0) {
            posix_spawn_file_actions_adddup2(&actions, pipeFDs[1], STDOUT_FILENO);
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
            posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        }
        // Whatever this process inherited, the child starts with the signals' own defaults.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults, none;
        sigemptyset(&defaults);
        sigemptyset(&none);
        for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaddset(&defaults, signal);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        const int failed = posix_spawnp(&pid_, args[0].c_str(), &actions, &attributes, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (pipeFDs[1] >= 0) ::close(pipeFDs[1]);
        if (failed != 0) {
            pid_ = -1;
            if (pipeFDs[0] >= 0) ::close(pipeFDs[0]);
            return;
        }
        pipe_ = pipeFDs[0];
        processFD_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    }
    ~Child() {
        if (running()) {
            ::kill(pid_, SIGKILL);
            waitForExit();
        }
        if (processFD_ >= 0) ::close(processFD_);
        if (pipe_ >= 0) ::close(pipe_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0 && processFD_ >= 0; }
    pid_t pid() const { return pid_; }
    int processFD() const { return processFD_; }
    bool running() const { return started() && !status_; }
    std::string output() const { return readText(outputFile_); }

    void signal(int number) const {
        if (running()) ::kill(pid_, number);
    }

    // Waits until the child ends (its process descriptor becomes readable)
    // and reaps it: its wait status, or nothing when the guard ran out.
    std::optional<int> waitForExit(std::chrono::milliseconds patience = guard) {
        if (status_ || !started()) return status_;
        pollfd watched{processFD_, POLLIN, 0};
        if (::poll(&watched, 1, static_cast<int>(patience.count())) <= 0) return std::nullopt;
        int status = 0;
        if (::waitpid(pid_, &status, 0) == pid_) status_ = status;
        return status_;
    }
    bool exitedWith(int code) {
        const std::optional<int> status = waitForExit();
        return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
    }

    // The next line on the pipe; nothing once the child closed it (ended)
    // or the guard ran out.
    std::optional<std::string> readLine() {
        for (;;) {
            const std::size_t end = buffered_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffered_.substr(0, end);
                buffered_.erase(0, end + 1);
                return line;
            }
            pollfd watched{pipe_, POLLIN, 0};
            if (pipe_ < 0 || ::poll(&watched, 1, static_cast<int>(std::chrono::milliseconds(guard).count())) <= 0)
                return std::nullopt;
            char chunk[4096];
            const ssize_t n = ::read(pipe_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffered_.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    fs::path outputFile_;
    pid_t pid_ = -1;
    int processFD_ = -1;
    int pipe_ = -1;
    std::string buffered_;
    std::optional<int> status_;
};

inline std::string describe(const std::optional<int>& status) {
    if (!status) return "still running";
    if (WIFEXITED(*status)) return "exit status " + std::to_string(WEXITSTATUS(*status));
    if (WIFSIGNALED(*status)) return std::string("killed by ") + ::strsignal(WTERMSIG(*status));
    return "status " + std::to_string(*status);
}

// Watches one folder for files that are created or renamed into it (or,
// given IN_DELETE, removed from it).
class FolderWatch {
public:
    explicit FolderWatch(const fs::path& folder, std::uint32_t events = IN_CREATE | IN_MOVED_TO) {
        fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), events);
    }
    ~FolderWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Blocks until a file whose name `wanted` accepts is created or renamed
    // into the folder (or removed from it, as asked) after this watch began
    // (or `ready` holds first); false
    // when `child` ended first or the guard ran out.
    bool waitFor(const std::function<bool(const std::string& name)>& wanted, const Child& child,
                 const std::function<bool()>& ready = {}) {
        const auto deadline = std::chrono::steady_clock::now() + guard;
        while (std::chrono::steady_clock::now() < deadline) {
            if (ready && ready()) return true;
            pollfd watched[] = {{fd_, POLLIN, 0}, {child.processFD(), POLLIN, 0}};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (::poll(watched, 2, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) continue;
            bool seen = false;
            alignas(inotify_event) char events[8192];
            ssize_t n;
            while ((n = ::read(fd_, events, sizeof events)) > 0) {
                for (char* at = events; at < events + n;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(at);
                    if (event->len > 0 && wanted(event->name)) seen = true;
                    at += sizeof(inotify_event) + event->len;
                }
            }
            if (seen) return true;
            if (watched[1].revents) return ready && ready();  // the child ended
        }
        return false;
    }

private:
    int fd_ = -1;
};

inline bool isSocket(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Blocks until the program listens for other copies at `home`'s socket.
inline bool waitForSocket(const ProgramHome& home, const Child& program) {
    FolderWatch watch(home.runtime());
    const auto listening = [&] { return isSocket(home.socket()); };
    return watch.waitFor([&](const std::string&) { return listening(); }, program, listening);
}

// Watches for the socket of a program about to start: begun before the
// start, it takes only a socket made after it for the program's, never one
// an earlier run left behind (a killed copy does not remove its socket).
// The program sets up its quit signals before it makes the socket.
class SocketWatch {
public:
    explicit SocketWatch(const ProgramHome& home) : home_(home), watch_(home.runtime()) {}

    // Blocks until the program has made its socket; false when it ended first.
    bool waitUntilMade(const Child& program) {
        const std::string name = home_.socket().filename().string();
        return watch_.waitFor([&](const std::string& made) { return made == name && isSocket(home_.socket()); },
                              program);
    }

private:
    const ProgramHome& home_;
    FolderWatch watch_;
};

// What is wrong with the files of a store: a file that does not parse as
// JSON, a record file that does not decode, or (unless `leftoversAllowed`,
// as they are until the next start) a temporary file of a write that was
// ended. Lock files (empty by design) are not read.
inline std::vector<std::string> storeProblems(const fs::path& root, bool leftoversAllowed) {
    std::vector<std::string> problems;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file()) continue;
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        const std::string relative = fs::relative(path, root).string();
        if (name.ends_with(".lock")) continue;
        if (name.find(".tmp-") != std::string::npos) {
            if (!leftoversAllowed) problems.push_back(relative + ": a write's temporary file was left behind");
            continue;
        }
        const std::optional<std::string> text = Files::readAll(path);
        try {
            if (!text) throw std::runtime_error("unreadable");
            (void)JSON::parse(*text);
        } catch (const std::exception& failure) {
            problems.push_back(relative + " does not parse: " + failure.what() + "\n" + text.value_or(""));
        }
    }
    // The records the program reads at start-up decode wherever their file is.
    const SharedStore store(root);
    for (const WatcherKind kind : WatcherKinds::allCases()) {
        if (fs::exists(root / SharedStore::snapshotFile(kind)) && !store.snapshot(kind))
            problems.push_back(SharedStore::snapshotFile(kind) + " does not decode");
    }
    if (fs::exists(root / SharedStore::accessFile) && !store.access())
        problems.push_back(std::string(SharedStore::accessFile) + " does not decode");
    return problems;
}

inline std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

inline std::string selfExecutable() { return fs::read_symlink("/proc/self/exe").string(); }

// This test program run as a helper: only `test` is selected and
// OVELLIN_FAULT_CHILD names it.
inline std::vector<std::string> helperArguments(const std::string& test) {
    return {selfExecutable(), "--gtest_filter=" + test};
}

// True inside a helper started for `test`.
inline bool inHelper(const std::string& test) {
    const char* marker = std::getenv("OVELLIN_FAULT_CHILD");
    return marker && test == marker;
}

// A keyring daemon on a bus of the test's own, started as
// scripts/with-keyring.sh starts it: unlocked with an empty password (the
// "login" collection is created then), or only started, so that a keyring
// kept from an earlier run stays locked. The daemon ends with the bus.
class KeyringBus {
public:
    KeyringBus(const fs::path& folder, bool unlocked) : folder_(folder) { start(unlocked); }
    KeyringBus(const KeyringBus&) = delete;
    KeyringBus& operator=(const KeyringBus&) = delete;

    const std::string& address() const { return bus_->address(); }
    bool running() const { return running_; }

    // The bus goes (and the daemon with it); a new one starts over the same
    // keyring files.
    void restart(bool unlocked) {
        bus_.reset();
        start(unlocked);
    }

private:
    void start(bool unlocked) {
        bus_ = std::make_unique<testing::PrivateBus>();
        fs::create_directories(folder_ / "runtime");
        fs::create_directories(folder_ / "data");
        fs::permissions(folder_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        std::string script;
        if (unlocked) script += "printf '\\n' | gnome-keyring-daemon --unlock --components=secrets >/dev/null; ";
        script += "gnome-keyring-daemon --start --components=secrets >/dev/null; ";
        // The daemon is on the bus once the start returns.
        script += "exec dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
                  "org.freedesktop.DBus.Peer.Ping >/dev/null";
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            const std::string variable(*entry);
            const std::string name = variable.substr(0, variable.find('='));
            if (name != "DBUS_SESSION_BUS_ADDRESS" && name != "XDG_RUNTIME_DIR" && name != "XDG_DATA_HOME" &&
                name != "HOME")
                environment.push_back(variable);
        }
        environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_->address());
        environment.push_back("XDG_RUNTIME_DIR=" + (folder_ / "runtime").string());
        environment.push_back("XDG_DATA_HOME=" + (folder_ / "data").string());
        environment.push_back("HOME=" + folder_.string());
        Child starter({"bash", "-c", script}, environment, folder_ / "keyring-start.txt");
        running_ = starter.exitedWith(0);
    }

    fs::path folder_;
    std::unique_ptr<testing::PrivateBus> bus_;
    bool running_ = false;
};

}  // namespace ovellin::fault_matrix
