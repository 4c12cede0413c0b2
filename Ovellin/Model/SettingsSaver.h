// Writes the settings file on a thread of its own, so a change applies at
// once and typing never waits for the disk: a value is written once the
// changes pause, or at once when asked; values that queue up meanwhile
// collapse into the newest, and flush() or the end writes it.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "OvellinCore/Model/Settings.h"
#include "Platform/Runtime/Executor.h"
#include "Platform/Runtime/Timers.h"

namespace ovellin {

class SettingsSaver {
public:
    // What became of a write: nothing when it worked, else the error's text.
    using Outcome = std::optional<std::string>;
    // `write` stores a value (throwing on failure) and runs on the saver's
    // thread. After each write `finished` is posted to `main` (may be null).
    // A value is written once `pause` seconds pass on `timers` without a
    // newer one; without timers, at once.
    SettingsSaver(std::function<void(const OvellinSettings&)> write, std::shared_ptr<Executor> main,
                  std::function<void()> finished, std::shared_ptr<TimerService> timers = nullptr, double pause = 0);
    // Writes what is still queued, logs a failure nobody took, then ends the thread.
    ~SettingsSaver();
    SettingsSaver(const SettingsSaver&) = delete;
    SettingsSaver& operator=(const SettingsSaver&) = delete;

    // Queues `value` in place of any value not yet being written, and
    // starts the pause again.
    void save(OvellinSettings value);
    // Starts writing the queued value now, without waiting for the pause.
    void writeNow();
    // Writes the queued value now and waits until every value is written.
    void flush();
    // The outcome of the newest finished write, once: nothing when it was
    // taken already or no write has finished since.
    std::optional<Outcome> takeOutcome();

private:
    // What the saver's thread and the pause's timer share.
    struct Queue {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<OvellinSettings> pending;
        std::uint64_t saved = 0;  // counts save() calls: a timer of an older one does nothing
        bool due = false;         // the pending value is to be written now
        bool writing = false;
        bool stopping = false;
        std::optional<Outcome> outcome;
    };

    void work();

    std::function<void(const OvellinSettings&)> write_;
    std::shared_ptr<Executor> main_;
    std::function<void()> finished_;
    std::shared_ptr<TimerService> timers_;
    double pause_;
    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
    std::optional<TimerID> timer_;  // the pause running; main thread only
    std::thread thread_;
};

}  // namespace ovellin
