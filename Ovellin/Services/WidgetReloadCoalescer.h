// Asks the widgets to reload their timelines at most once per interval
// (250 ms): the first request goes out at once, the requests that follow
// within the interval become one more request at its end, so a slider drag
// or a burst of keystrokes, each of which changes the settings, costs the
// widgets a few reloads, and the last change is always reloaded. Main
// thread only; waits on the runtime's continuous clock.
#pragma once
#include <functional>
#include <memory>
#include <optional>

#include "Platform/Runtime/Task.h"

namespace ovellin {

class WidgetReloadCoalescer {
public:
    static constexpr double interval = 0.25;

    explicit WidgetReloadCoalescer(std::function<void()> reload);
    ~WidgetReloadCoalescer();
    WidgetReloadCoalescer(const WidgetReloadCoalescer&) = delete;
    WidgetReloadCoalescer& operator=(const WidgetReloadCoalescer&) = delete;

    void request();
    // A function that calls request() while this object lives.
    std::function<void()> requester();

private:
    Task<> sendLater(double delay, std::weak_ptr<bool> alive);

    std::function<void()> reload_;
    // When the last reload went out, on the continuous clock; nothing before the first.
    std::optional<ContinuousInstant> lastSent_;
    bool pending_ = false;
    SharedTask<void> later_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ovellin
