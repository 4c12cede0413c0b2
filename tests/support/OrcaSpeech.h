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
#include <pty.h>
#include <sys/file.h>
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
#include <functional>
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

    // Starts orca and waits until it listens; else why it cannot. Orca
    // missing is a reason to skip on a developer's machine only: the test
    // command installs it and says so (OVELLIN_REQUIRE_ORCA).
    std::optional<std::string> start() {
        const QString orca = QStandardPaths::findExecutable("orca");
        if (orca.isEmpty()) {
            if (qEnvironmentVariableIntValue("OVELLIN_REQUIRE_ORCA")) ADD_FAILURE() << "orca is not installed";
            return "orca is not installed";
        }
        if (!prefs_.isValid()) return "no directory for orca's preferences";
        // Orca will not start beside another Orca of the same user: one at
        // a time among the tests (another, the user's own, is a reason to skip).
        const QString lockPath = QDir::temp().filePath(QStringLiteral("ovellin-orca-%1.lock").arg(::getuid()));
        lock_ = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock_ < 0) return "cannot open " + lockPath.toStdString();
        while (::flock(lock_, LOCK_EX) != 0)
            if (errno != EINTR) return "cannot lock " + lockPath.toStdString();
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return "no pseudo-terminal";
        termios raw{};
        ::tcgetattr(slave_, &raw);
        ::cfmakeraw(&raw);  // the lines as written, not echoed
        ::tcsetattr(slave_, TCSANOW, &raw);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        const QString log = QString::fromLocal8Bit(::ttyname(slave_));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Never a real voice: no speech server to reach.
        environment.insert("SPEECHD_ADDRESS", "unix_socket:" + prefs_.filePath("no-speech-server"));
        environment.insert("HOME", prefs_.path());
        environment.remove("OVELLIN_TEST_BRIDGE_CHILD");
        orca_.setProcessEnvironment(environment);
        orca_.setStandardOutputFile(prefs_.filePath("output"));
        orca_.setStandardErrorFile(QProcess::nullDevice());
        orca_.start(orca, {"-u", prefs_.filePath("prefs"), "--debug-file=" + log});
        if (!orca_.waitForStarted(30000)) return "orca did not start";
        if (!readUntil([this] { return started_; })) {
            QFile output(prefs_.filePath("output"));
            output.open(QIODevice::ReadOnly);
            return "orca did not start listening: " + output.readAll().trimmed().toStdString();
        }
        said.clear();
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

    QTemporaryDir prefs_;
    QProcess orca_;
    int master_ = -1;
    int slave_ = -1;
    int lock_ = -1;
    std::string partial_;
    bool started_ = false;
    std::string focusName_;  // of what Orca last took to have the focus
    bool continuing_ = false;
};

}  // namespace ovellin::testing
