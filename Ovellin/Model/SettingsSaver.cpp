/*
 * Passes settings from the calling thread to one writer thread through a mutex-guarded queue with
 * a single pending slot. save() fills the slot, a timer or writeNow() marks it due, and work()
 * empties it, writes without the lock and records the outcome. The timer handle is not guarded by
 * the mutex, so saving, flushing and destruction belong on one thread.
 */
#include "Ovellin/Model/SettingsSaver.h"

#include <exception>
#include <utility>

#include "Platform/Foundation/Log.h"

namespace ovellin {

namespace {

const Logger& saverLog() {
    static const Logger logger("app.ovellin", "Settings");
    return logger;
}

}  // namespace

SettingsSaver::SettingsSaver(std::function<void(const OvellinSettings&)> write, std::shared_ptr<Executor> main,
                             std::function<void()> finished, std::shared_ptr<TimerService> timers, double pause)
    : write_(std::move(write)),
      main_(std::move(main)),
      finished_(std::move(finished)),
      timers_(std::move(timers)),
      pause_(timers_ ? pause : 0) {
    thread_ = std::thread([this] { work(); });
}

SettingsSaver::~SettingsSaver() {
    if (timer_) timers_->cancel(*timer_);
    {
        std::lock_guard lock(queue_->mutex);
        // Stopping wakes work() even if the value is not due; it writes that value, then finds the
        // slot empty and returns.
        queue_->stopping = true;
    }
    queue_->changed.notify_all();
    // After the join no writer is left, so the outcome is read without the lock.
    thread_.join();
    // A failure written at the end, or told to nobody: nobody else will say it.
    if (queue_->outcome && *queue_->outcome) saverLog().error("Could not save the settings: " + **queue_->outcome);
}

void SettingsSaver::save(OvellinSettings value) {
    std::uint64_t saved = 0;
    {
        std::lock_guard lock(queue_->mutex);
        queue_->pending = std::move(value);
        saved = ++queue_->saved;
        if (pause_ <= 0) queue_->due = true;
    }
    if (pause_ <= 0) {
        queue_->changed.notify_all();
        return;
    }
    if (timer_) timers_->cancel(*timer_);
    // The callback holds neither the saver nor the queue alive, so one that fires late finds
    // nothing to do.
    std::weak_ptr<Queue> weak = queue_;
    timer_ = timers_->schedule(instantAfter(timers_->now(), pause_), [weak, saved] {
        const std::shared_ptr<Queue> queue = weak.lock();
        if (!queue) return;
        {
            std::lock_guard lock(queue->mutex);
            // After two quick saves the count is 2, so a late timer carrying 1 stops here.
            if (queue->saved != saved) return;  // a newer value waits for its own pause
            queue->due = true;
        }
        queue->changed.notify_all();
    });
}

void SettingsSaver::writeNow() {
    if (timer_) {
        timers_->cancel(*timer_);
        timer_.reset();
    }
    {
        std::lock_guard lock(queue_->mutex);
        // Setting due with an empty slot would let the next save skip its pause.
        if (!queue_->pending) return;
        queue_->due = true;
    }
    queue_->changed.notify_all();
}

void SettingsSaver::flush() {
    writeNow();
    std::unique_lock lock(queue_->mutex);
    // The slot empties before the write begins, so both conditions are needed.
    queue_->changed.wait(lock, [this] { return !queue_->pending && !queue_->writing; });
}

std::optional<SettingsSaver::Outcome> SettingsSaver::takeOutcome() {
    std::lock_guard lock(queue_->mutex);
    return std::exchange(queue_->outcome, std::nullopt);
}

void SettingsSaver::work() {
    Queue& queue = *queue_;
    std::unique_lock lock(queue.mutex);
    for (;;) {
        queue.changed.wait(lock, [&] { return (queue.pending && queue.due) || queue.stopping; });
        if (!queue.pending) return;  // stopping, and everything is written
        const OvellinSettings value = std::move(*queue.pending);
        queue.pending.reset();
        queue.due = false;
        queue.writing = true;
        // Unlocked so that save() can queue a newer value during a slow write.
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
        queue.writing = false;
        // Replaces an outcome not yet taken, and is stored before the post so the callback can
        // take it.
        queue.outcome = std::move(outcome);
        queue.changed.notify_all();
        if (main_ && finished_) main_->post(finished_);
    }
}

}  // namespace ovellin
