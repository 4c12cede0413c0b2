// What Orca, the screen reader, says of this program: Debian's orca run
// on the test's session with preferences of its own, in a process whose
// AT-SPI bridge is on (runOnTheAccessibilityBridge()). Orca writes each
// utterance to its debug log as "SPEECH OUTPUT: '…'", with or without a
// speech server; the log goes to a pseudo-terminal, to which Orca writes
// line by line (to a file it would write in blocks), and is read as it comes.
#pragma once
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace ovellin::testing {

class OrcaSpeech {
public:
    OrcaSpeech() = default;
    ~OrcaSpeech() {
        if (orca_.state() != QProcess::NotRunning) {
            orca_.terminate();
            if (!orca_.waitForFinished(10000)) orca_.kill();
            orca_.waitForFinished(10000);
        }
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
        if (lock_ >= 0) ::close(lock_);  // lets go of the lock
    }
    OrcaSpeech(const OrcaSpeech&) = delete;
    OrcaSpeech& operator=(const OrcaSpeech&) = delete;

    // Starts orca and waits until it listens; else why it cannot. Another
    // Orca of the same user (the user's own screen reader) keeps Orca from
    // starting: a reason to skip. Any other reason (Orca missing, ending,
    // or never listening within the wait) is one to skip on a developer's
    // machine only: the test command installs Orca and says so
    // (OVELLIN_REQUIRE_ORCA), and there it fails the test.
    std::optional<std::string> start() {
        const QString orca = QStandardPaths::findExecutable("orca");
        if (orca.isEmpty()) return failed("orca is not installed");
        if (!prefs_.isValid()) return failed("no directory for orca's preferences");
        // Orca will not start beside another Orca of the same user: one at
        // a time among the tests, each waiting its turn for a while.
        const QString lockPath = QDir::temp().filePath(QStringLiteral("ovellin-orca-%1.lock").arg(::getuid()));
        lock_ = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock_ < 0) return failed("cannot open " + lockPath.toStdString());
        if (const auto why = lock(lockPath.toStdString())) return failed(*why);
        if (const auto other = besideAnotherOrca()) return *other;
        if (const auto why = openTerminal()) return failed(*why);
        const QString log = QString::fromStdString(slaveName_);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Never a real voice: no speech server to reach.
        environment.insert("SPEECHD_ADDRESS", "unix_socket:" + prefs_.filePath("no-speech-server"));
        environment.insert("HOME", prefs_.path());
        environment.remove("OVELLIN_TEST_BRIDGE_CHILD");
        orca_.setProcessEnvironment(environment);
        orca_.setStandardOutputFile(prefs_.filePath("output"));
        orca_.setStandardErrorFile(QProcess::nullDevice());
        orca_.start(orca, {"-u", prefs_.filePath("prefs"), "--debug-file=" + log});
        if (!orca_.waitForStarted(30000)) return failed("orca did not start");
        if (!readUntil([this] { return started_; })) {
            QFile output(prefs_.filePath("output"));
            output.open(QIODevice::ReadOnly);
            const std::string printed = output.readAll().trimmed().toStdString();
            // Another Orca came meanwhile.
            if (printed.find(otherOrcaMessage) != std::string::npos) return otherOrcaRuns("as orca says");
            if (orca_.state() == QProcess::NotRunning) return failed("orca ended before it listened: " + printed);
            return failed("orca did not start listening within a minute: " + printed);
        }
        said.clear();
        return std::nullopt;
    }

    // Why Orca cannot start here: another Orca of this user runs, not one of
    // the tests' (the user's own screen reader). A case that runs Orca in a
    // child process asks this first, so that it skips as the child would.
    static std::optional<std::string> besideAnotherOrca() {
        if (const auto other = otherOrca()) return otherOrcaRuns(*other);
        return std::nullopt;
    }

    // What it said since it started (or since forget()), in order.
    std::vector<std::string> said;
    void forget() { said.clear(); }

    // Runs the event loop, reading the log, until what was said satisfies
    // `enough`, for at most a minute.
    bool hearUntil(const std::function<bool(const std::vector<std::string>&)>& enough) {
        return readUntil([&] { return enough(said); });
    }
    // Whether it says something with `text` in it (waiting as above).
    bool hears(const std::string& text) {
        return hearUntil([&text](const std::vector<std::string>& all) {
            for (const std::string& s : all)
                if (s.find(text) != std::string::npos) return true;
            return false;
        });
    }
    // Whether Orca comes to take the element named `name` as the one that
    // has the focus (waiting as above): it may say nothing as it does, when
    // it saw the focus there first by another event (a caret's move).
    bool followsFocusTo(const std::string& name) {
        return readUntil([&] { return focusName_ == name; });
    }
    // Everything said, one utterance a line, for a failure's message.
    std::string transcript() const {
        std::string all;
        for (const std::string& s : said) all += "  '" + s + "'\n";
        return all;
    }

private:
    // The start of the name of every test Orca's preferences folder.
    static constexpr const char* prefsPrefix = "ovellin-orca-prefs-";
    // What Orca says when another Orca of the same user runs.
    static constexpr const char* otherOrcaMessage = "Another screen reader process is already running";

    // `why` Orca cannot be heard, a failure where the test command asks for Orca.
    static std::string failed(const std::string& why) {
        if (qEnvironmentVariableIntValue("OVELLIN_REQUIRE_ORCA")) ADD_FAILURE() << why;
        return why;
    }
    static std::string otherOrcaRuns(const std::string& which) {
        return std::string(otherOrcaMessage) + " for this session (" + which +
               "): Orca starts only once per user, so these tests skip";
    }

    // Takes the tests' lock, waiting for another test's Orca to end for at
    // most five minutes.
    std::optional<std::string> lock(const std::string& path) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) return "cannot lock " + path;
            if (std::chrono::steady_clock::now() > end) return "another test held " + path + " for five minutes";
            ::poll(nullptr, 0, 100);
        }
        return std::nullopt;
    }

    // An Orca of this user that is none of the tests' ("orca, process
    // 1234"), as Orca itself looks for one: a process of the user named
    // "orca"; the tests' own read their preferences from a folder named so.
    static std::optional<std::string> otherOrca() {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
            const std::string pid = entry.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
            std::string name;
            std::getline(std::ifstream(entry.path() / "comm"), name);
            if (name != "orca") continue;
            struct stat owner {};
            if (::stat(entry.path().c_str(), &owner) != 0 || owner.st_uid != ::getuid()) continue;
            std::ifstream arguments(entry.path() / "cmdline");
            const std::string command((std::istreambuf_iterator<char>(arguments)), std::istreambuf_iterator<char>());
            if (command.find(prefsPrefix) == std::string::npos) return "orca, process " + pid;
        }
        return std::nullopt;
    }

    // The pseudo-terminal Orca writes its log to, raw; neither end is handed
    // to Orca or to any later child (Orca opens the terminal by its name).
    std::optional<std::string> openTerminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return "no pseudo-terminal";
        char name[128];
        if (::ptsname_r(master_, name, sizeof name) != 0) return "no pseudo-terminal";
        slaveName_ = name;
        slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_ < 0) return "cannot open " + slaveName_;
        termios raw{};
        ::tcgetattr(slave_, &raw);
        ::cfmakeraw(&raw);  // the lines as written, not echoed
        ::tcsetattr(slave_, TCSANOW, &raw);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        return std::nullopt;
    }

    bool readUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (;;) {
            QCoreApplication::processEvents();
            read();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end || orca_.state() == QProcess::NotRunning) return false;
            // Wakes as soon as Orca writes, or to let the program's own events run.
            pollfd wake{master_, POLLIN, 0};
            ::poll(&wake, 1, 20);
        }
    }

    void read() {
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(master_, chunk, sizeof chunk);
            if (n <= 0) break;
            partial_.append(chunk, static_cast<std::size_t>(n));
        }
        for (std::size_t end; (end = partial_.find('\n')) != std::string::npos;) {
            line(partial_.substr(0, end));
            partial_.erase(0, end + 1);
        }
    }

    // "12:00:00.000000 - SPEECH OUTPUT: 'text'" then the voice; a line of
    // an utterance that spans lines goes on indented.
    void line(const std::string& text) {
        // OVELLIN_ORCA_LOG=1 shows Orca's whole log, to see why it said what it said.
        if (qEnvironmentVariableIsSet("OVELLIN_ORCA_LOG")) std::fprintf(stderr, "orca: %s\n", text.c_str());
        if (text.find("ORCA: Starting registry") != std::string::npos) started_ = true;
        // "EVENT MANAGER: locusOfFocus: [password text | Personal access token] activeScript: …"
        static const std::string locus = "locusOfFocus: [";
        if (const std::size_t at = text.find(locus); at != std::string::npos) {
            const std::size_t bar = text.find(" | ", at);
            const std::size_t end = text.find("] ", at);
            if (bar != std::string::npos && end != std::string::npos && bar < end)
                focusName_ = text.substr(bar + 3, end - bar - 3);
        }
        static const std::string mark = "SPEECH OUTPUT: '";
        const std::size_t at = text.find(mark);
        if (at == std::string::npos) {
            if (continuing_ && !said.empty() && text.rfind(std::string(18, ' '), 0) == 0) {
                said.back() += "\n";
                said.back() += ended(text.substr(18));
            }
            return;
        }
        said.push_back(ended(text.substr(at + mark.size())));
    }
    // The utterance's text up to its closing quote (which the voice follows),
    // noting whether it goes on on the next line.
    std::string ended(const std::string& spoken) {
        std::size_t end = std::string::npos;
        for (const char* after : {"'{", "' {", "' voice="})
            if (end == std::string::npos) end = spoken.rfind(after);
        if (end == std::string::npos && !spoken.empty() && spoken.back() == '\'') end = spoken.size() - 1;
        continuing_ = end == std::string::npos;
        return continuing_ ? spoken : spoken.substr(0, end);
    }

    QTemporaryDir prefs_{QDir::temp().filePath(QString::fromLatin1(prefsPrefix) + "XXXXXX")};
    QProcess orca_;
    int master_ = -1;
    int slave_ = -1;
    int lock_ = -1;
    std::string slaveName_;
    std::string partial_;
    bool started_ = false;
    std::string focusName_;  // of what Orca last took to have the focus
    bool continuing_ = false;
};

}  // namespace ovellin::testing
