/*
 * Two facts decide what a request does: the time of the last reload, set just before the callback
 * runs, and a flag saying that a delayed reload is already waiting.
 */
#include "Ovellin/Services/WidgetReloadCoalescer.h"

#include <chrono>

namespace ovellin {

namespace {

double secondsBetweenInstants(ContinuousInstant from, ContinuousInstant to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

WidgetReloadCoalescer::WidgetReloadCoalescer(std::function<void()> reload) : reload_(std::move(reload)) {}

WidgetReloadCoalescer::~WidgetReloadCoalescer() {
    *alive_ = false;
    later_.cancel();
}

std::function<void()> WidgetReloadCoalescer::requester() {
    std::weak_ptr<bool> alive = alive_;
    return [this, alive] {
        if (!alive.expired()) request();
    };
}

void WidgetReloadCoalescer::request() {
    if (pending_) return;  // the reload at the end of the interval covers it
    const ContinuousInstant now = Runtime::current().timers().now();
    // Before the first reload the full interval counts as elapsed. A request 0.1 s after a reload
    // waits the remaining 0.15 s.
    const double since = lastSent_ ? secondsBetweenInstants(*lastSent_, now) : interval;
    if (since >= interval) {
        lastSent_ = now;
        if (reload_) reload_();
        return;
    }
    pending_ = true;
    later_ = spawn(sendLater(interval - since, alive_));
}

Task<> WidgetReloadCoalescer::sendLater(double delay, std::weak_ptr<bool> alive) {
    co_await sleepFor(delay);
    // The object may be gone after the wait, so this comes before any member is touched.
    if (alive.expired()) co_return;
    pending_ = false;
    lastSent_ = Runtime::current().timers().now();
    if (reload_) reload_();
}

}  // namespace ovellin
