#include "Ovellin/Model/SettingsSaver.h"

#include <exception>

namespace ovellin {

SettingsSaver::SettingsSaver(std::function<void(const OvellinSettings&)> write, std::shared_ptr<Executor> main,
                             std::function<void()> finished)
    : write_(std::move(write)), main_(std::move(main)), finished_(std::move(finished)) {
    thread_ = std::thread([this] { work(); });
}

SettingsSaver::~SettingsSaver() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void SettingsSaver::save(OvellinSettings value) {
    {
        std::lock_guard lock(mutex_);
        pending_ = std::move(value);
    }
    changed_.notify_all();
}

void SettingsSaver::flush() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !pending_ && !writing_; });
}

std::optional<SettingsSaver::Outcome> SettingsSaver::takeOutcome() {
    std::lock_guard lock(mutex_);
    return std::exchange(outcome_, std::nullopt);
}

void SettingsSaver::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return pending_ || stopping_; });
        if (!pending_) return;  // stopping, and everything is written
        const OvellinSettings value = std::move(*pending_);
        pending_.reset();
        writing_ = true;
        lock.unlock();
        Outcome outcome;
        try {
            write_(value);
        } catch (const std::exception& error) {
            outcome = error.what();
        } catch (...) {
            outcome = "unknown error";
        }
        lock.lock();
        writing_ = false;
        outcome_ = std::move(outcome);
        changed_.notify_all();
        if (main_ && finished_) main_->post(finished_);
    }
}

}  // namespace ovellin
