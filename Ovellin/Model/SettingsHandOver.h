// How settings changes reach the engine: in order, each hand-over waiting
// for the one before; and the generation of the notification settings, so
// a refresh posts no alerts chosen under settings that changed since.
#pragma once
#include <functional>

#include "Platform/Runtime/Task.h"

namespace ovellin {

class SettingsHandOver {
public:
    using TaskHandle = SharedTask<void>;

    // The latest hand-over; empty before the first.
    const TaskHandle& last() const { return last_; }
    // Starts the next hand-over, given the one before.
    void append(const std::function<TaskHandle(TaskHandle prior)>& next) { last_ = next(last_); }

    int notificationGeneration() const { return notifications_; }
    void notificationsChanged() { ++notifications_; }

private:
    TaskHandle last_;
    int notifications_ = 0;
};

}  // namespace ovellin
