// A D-Bus daemon of the test's own with no activatable services, so nothing
// on it starts unless the test starts it (no keyring, no notification
// server). The daemon ends with the object.
#pragma once
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/Foundation/TestSupport.h"

extern char** environ;

namespace ovellin::testing {

// A session bus configuration listening in `socketDir`, allowing everything,
// and without service directories.
inline void writeBareBusConfig(const std::filesystem::path& path, const std::filesystem::path& socketDir) {
    std::ofstream out(path);
    out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n  <type>session</type>\n  <listen>unix:dir="
        << socketDir.string()
        << "</listen>\n  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
}

class PrivateBus {
public:
    PrivateBus() {
        writeBareBusConfig(directory_ / "bus.conf", directory_.path());
        int pipeFDs[2];
        if (::pipe(pipeFDs) != 0) throw std::runtime_error("pipe failed");
        std::vector<std::string> args = {"dbus-daemon", "--nofork", "--print-address",
                                         "--config-file=" + (directory_ / "bus.conf").string()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFDs[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFDs[0]);
        const int spawned = posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFDs[1]);
        if (spawned != 0) {
            ::close(pipeFDs[0]);
            throw std::runtime_error("cannot start dbus-daemon");
        }
        // The daemon prints its address once it listens.
        char c = 0;
        while (::read(pipeFDs[0], &c, 1) == 1 && c != '\n') address_ += c;
        ::close(pipeFDs[0]);
        if (address_.empty()) throw std::runtime_error("dbus-daemon printed no address");
    }
    ~PrivateBus() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return address_; }

private:
    TemporaryDirectory directory_;
    pid_t pid_ = 0;
    std::string address_;
};

}  // namespace ovellin::testing
