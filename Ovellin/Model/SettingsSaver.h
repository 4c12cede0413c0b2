// Writes the settings file on a thread of its own, so a change applies at
// once and typing never waits for the disk; values that queue up while a
// write runs collapse into the newest, and flush() or the end writes it.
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

namespace ovellin {

class SettingsSaver {
public:
    // What became of a write: nothing when it worked, else the error's text.
    using Outcome = std::optional<std::string>;
    // `write` stores a value (throwing on failure) and runs on the saver's
    // thread. After each write `finished` is posted to `main` (may be null).
    SettingsSaver(std::function<void(const OvellinSettings&)> write, std::shared_ptr<Executor> main,
                  std::function<void()> finished);
    // Writes what is still queued, then ends the thread.
    ~SettingsSaver();
    SettingsSaver(const SettingsSaver&) = delete;
    SettingsSaver& operator=(const SettingsSaver&) = delete;

    // Queues `value` in place of any value not yet being written.
    void save(OvellinSettings value);
    // Waits until every queued value is written.
    void flush();
    // The outcome of the newest finished write, once: nothing when it was
    // taken already or no write has finished since.
    std::optional<Outcome> takeOutcome();

private:
    void work();

    std::function<void(const OvellinSettings&)> write_;
    std::shared_ptr<Executor> main_;
    std::function<void()> finished_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<OvellinSettings> pending_;
    bool writing_ = false;
    bool stopping_ = false;
    std::optional<Outcome> outcome_;
    std::thread thread_;
};

}  // namespace ovellin
