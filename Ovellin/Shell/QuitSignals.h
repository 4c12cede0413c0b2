// Quits the program the ordinary way when the session or the terminal asks
// it to (SIGTERM at log-out, SIGINT from Ctrl+C, SIGHUP when the terminal
// goes away), so that everything after the event loop still runs. The
// handler only writes the signal's number to a pipe; the main thread reads it
// and quits the event loop.
#pragma once
#include <functional>

#include <QObject>

class QSocketNotifier;

namespace ovellin {

class QuitSignals : public QObject {
public:
    // Installs the handlers (a signal the starter left ignored stays so);
    // call it first thing in main. A signal that comes before a QuitSignals
    // reads the pipe waits in it. False (and logged) when the pipe or a
    // handler cannot be set up.
    static bool install();

    // Calls `quit` on the main thread for each of the signals received (the
    // handlers must be installed first). Needs the Qt application.
    explicit QuitSignals(std::function<void(int signal)> quit, QObject* parent = nullptr);
    ~QuitSignals() override;

private:
    void drain();

    std::function<void(int signal)> quit_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace ovellin
