/*
 * Carries a signal from the handler, where hardly anything may be called, to the main thread. The
 * handler writes one byte to a pipe, a socket notifier wakes the event loop, and drain() reads the
 * bytes and calls the quit function. The pipe is shared by the whole process, so install() comes
 * before the QuitSignals object.
 */
#include "Ovellin/Shell/QuitSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include <QSocketNotifier>

#include "Platform/Foundation/Log.h"

namespace ovellin {

namespace {

const Logger& log() {
    static const Logger logger("app.ovellin", "Shell");
    return logger;
}

constexpr int quitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe between the handler and the main thread: [0] is read, [1] written.
int signalPipe[2] = {-1, -1};

// Only async-signal-safe calls here: write(2) and errno.
void onSignal(int signal) {
    // write() may change errno under the code that was interrupted, so it is put back at the end.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a quit request: dropping this one loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &number, 1);
    errno = saved;
}

const char* name(int signal) {
    switch (signal) {
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        case SIGHUP: return "SIGHUP";
        default: return "a signal";
    }
}

}  // namespace

bool QuitSignals::install() {
    // A repeated call does nothing once the pipe exists.
    if (signalPipe[0] >= 0) return true;
    // Non-blocking at both ends: the handler cannot hang on a full pipe, and drain() can read
    // until nothing is left.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        log().error(std::string("Cannot make the pipe for quit signals: ") + std::strerror(errno));
        return false;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Blocks all three signals while the handler runs, so that one does not interrupt another.
    for (const int signal : quitSignals) sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    bool installed = true;
    for (const int signal : quitSignals) {
        // A signal the starter chose to ignore (nohup, a background job) stays ignored.
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        if (::sigaction(signal, &action, nullptr) != 0) {
            log().error(std::string("Cannot handle ") + name(signal) + ": " + std::strerror(errno));
            installed = false;
        }
    }
    return installed;
}

QuitSignals::QuitSignals(std::function<void(int signal)> quit, QObject* parent)
    : QObject(parent), quit_(std::move(quit)) {
    // Without the pipe the object stays idle and never calls `quit`.
    if (signalPipe[0] < 0) return;
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
}

QuitSignals::~QuitSignals() = default;

// Empties the pipe in one go: with 20 bytes waiting it reads 16, then 4, and stops when the next
// read finds nothing. `quit` runs once per byte, so it must bear repeated calls.
void QuitSignals::drain() {
    unsigned char numbers[16];
    for (;;) {
        const ssize_t count = ::read(signalPipe[0], numbers, sizeof numbers);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;
        for (ssize_t i = 0; i < count; ++i) {
            log().notice(std::string("Quitting on ") + name(numbers[i]) + ".");
            if (quit_) quit_(numbers[i]);
        }
    }
}

}  // namespace ovellin
