#include "Platform/Runtime/Task.h"

namespace ovellin {

// Fired by the timer or by a stop, whichever comes first; only the first one
// resumes the sleeping coroutine. The timer's callback holds this state, and
// the timer thread may drop it after the runtime let go of its timers, so it
// holds them weakly: the timers must never end on their own thread.
struct SleepAwaiter::State : detail::Resumption {
    enum Outcome : int { pending, fired, stoppedFirst };
    std::atomic<int> outcome{pending};
    std::atomic<TimerID> timer{0};
    std::shared_ptr<Executor> executor;
    std::weak_ptr<TimerService> timers;

    void cancelTimer() {
        if (const std::shared_ptr<TimerService> service = timers.lock()) service->cancel(timer);
    }

    static bool finish(const std::shared_ptr<State>& state, Outcome how) {
        int expected = pending;
        if (!state->outcome.compare_exchange_strong(expected, how)) return false;
        detail::postResumption(*state->executor, state);
        return true;
    }
};

bool SleepAwaiter::suspend(std::coroutine_handle<> awaiting, std::stop_token token) {
    if (token.stop_requested()) {
        stoppedBefore_ = true;
        return false;
    }
    if (!(seconds_ > 0)) return false;
    Runtime& runtime = Runtime::current();
    state_ = std::make_shared<State>();
    state_->handle = awaiting;
    state_->executor = runtime.sharedMain();
    state_->timers = runtime.sharedTimers();
    TimerService& timers = runtime.timers();
    state_->timer = timers.schedule(instantAfter(timers.now(), seconds_),
                                    [state = state_] { State::finish(state, State::fired); });
    if (token.stop_possible()) {
        onStop_ = std::make_unique<std::stop_callback<std::function<void()>>>(
            std::move(token), std::function<void()>([state = state_] {
                if (State::finish(state, State::stoppedFirst)) state->cancelTimer();
            }));
    }
    return true;
}

bool SleepAwaiter::stopped() const { return stoppedBefore_ || (state_ && state_->outcome == State::stoppedFirst); }

void SleepAwaiter::await_resume() const {
    if (stopped()) throw CancellationError();
}

SleepAwaiter::~SleepAwaiter() {
    onStop_.reset();  // waits for a stop callback running on another thread
    if (!state_) return;
    if (state_->outcome == State::pending) state_->cancelTimer();
    state_->alive = false;
}

}  // namespace ovellin
