// Coroutine tasks on the main executor. Task<T> is an asynchronous function:
// it starts when awaited and shares its caller's stop token. spawn() starts
// one as a task of its own and returns a SharedTask<T>: any number of callers
// may await it (at once when finished), and cancel() stops its token. Inside
// a task, sleepFor() waits on the continuous clock and runBlocking() runs a
// blocking call on the worker pool; both resume on the main executor.
#pragma once
#include <algorithm>
#include <atomic>
#include <concepts>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <vector>

#include "Platform/Foundation/Cancellation.h"
#include "Platform/Runtime/Runtime.h"

namespace ovellin {

namespace detail {

// One suspended coroutine. Jobs posted to resume it hold this, and the owner
// of the suspension marks it dead when the coroutine is destroyed first.
// Touched on the main thread only.
struct Resumption {
    std::coroutine_handle<> handle;
    bool alive = true;
    void resume() {
        if (!alive) return;
        alive = false;
        handle.resume();
    }
};

inline void postResumption(Executor& executor, const std::shared_ptr<Resumption>& resumption) {
    executor.post([resumption] { resumption->resume(); });
}

// What every coroutine that may await tasks, sleeps and blocking calls carries.
class PromiseBase {
public:
    std::stop_token stopToken;
    std::coroutine_handle<> continuation;
    std::exception_ptr error;
    void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <class P>
concept TaskPromise = std::derived_from<P, PromiseBase>;

struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> done) noexcept {
        if (auto next = done.promise().continuation) return next;
        return std::noop_coroutine();
    }
    void await_resume() const noexcept {}
};

template <class T>
struct ReturnSlot {
    std::optional<T> value;
    template <class U = T>
        requires std::convertible_to<U&&, T>
    void return_value(U&& result) {
        value.emplace(std::forward<U>(result));
    }
};
template <>
struct ReturnSlot<void> {
    void return_void() noexcept {}
};

}  // namespace detail

template <class T = void>
class [[nodiscard]] Task {
public:
    struct promise_type : detail::PromiseBase, detail::ReturnSlot<T> {
        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        detail::FinalAwaiter final_suspend() noexcept { return {}; }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    ~Task() {
        if (handle_) handle_.destroy();
    }

    // Runs the task in the awaiting coroutine, with that coroutine's stop token.
    class Awaiter {
    public:
        explicit Awaiter(Handle child) : child_(child) {}
        Awaiter(Awaiter&& other) noexcept : child_(std::exchange(other.child_, {})) {}
        Awaiter& operator=(Awaiter&&) = delete;
        ~Awaiter() {
            if (child_) child_.destroy();
        }
        bool await_ready() const noexcept { return false; }
        template <detail::TaskPromise P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
            child_.promise().stopToken = parent.promise().stopToken;
            child_.promise().continuation = parent;
            return child_;
        }
        T await_resume() {
            auto& promise = child_.promise();
            if (promise.error) std::rethrow_exception(promise.error);
            if constexpr (!std::is_void_v<T>) return std::move(*promise.value);
        }

    private:
        Handle child_;
    };
    Awaiter operator co_await() && noexcept { return Awaiter(std::exchange(handle_, {})); }

private:
    explicit Task(Handle handle) : handle_(handle) {}
    Handle handle_;
};

template <class T = void>
class SharedTask;

namespace detail {

struct Unit {};
struct Started {};
template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, Unit, T>;

// The state a started task shares with its handles. `stop` may be used from
// any thread; everything else on the main thread only.
template <class T>
struct SharedState {
    std::stop_source stop;
    std::shared_ptr<Executor> executor;
    bool done = false;
    std::optional<Stored<T>> value;
    std::exception_ptr error;
    std::vector<std::shared_ptr<Resumption>> waiters;

    void finish() {
        done = true;
        auto waiting = std::move(waiters);
        waiters.clear();
        for (auto& waiter : waiting) postResumption(*executor, waiter);
    }
};

// The outermost coroutine of a started task; its frame frees itself at the end.
struct RootCoroutine {
    struct promise_type final : PromiseBase, RootTask {
        template <class State, class... Rest>
        explicit promise_type(std::shared_ptr<State>& state, Rest&...)
            : runtime(&Runtime::current()),
              start(std::make_shared<Resumption>()),
              requestStopOf([weak = std::weak_ptr<State>(state)] {
                  if (auto s = weak.lock()) s->stop.request_stop();
              }),
              abandon([weak = std::weak_ptr<State>(state)] {
                  auto s = weak.lock();
                  if (!s || s->done) return;
                  s->error = std::make_exception_ptr(CancellationError());
                  s->finish();
              }) {
            stopToken = state->stop.get_token();
            start->handle = std::coroutine_handle<promise_type>::from_promise(*this);
            runtime->adopt(this);
        }
        ~promise_type() {
            start->alive = false;
            abandon();
            runtime->release(this);
        }
        RootCoroutine get_return_object() {
            return RootCoroutine{start};
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}

        void requestStop() override { requestStopOf(); }
        void destroyFrame() override { std::coroutine_handle<promise_type>::from_promise(*this).destroy(); }

        Runtime* runtime;
        std::shared_ptr<Resumption> start;
        std::function<void()> requestStopOf;
        std::function<void()> abandon;
    };
    std::shared_ptr<Resumption> start;
};

template <class T, class Make>
RootCoroutine runRoot(std::shared_ptr<SharedState<T>> state, Make make) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await make();
            state->value.emplace();
        } else {
            state->value.emplace(co_await make());
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->finish();
}

template <class F>
struct TaskResult;
template <class T>
struct TaskResult<Task<T>> {
    using type = T;
};

}  // namespace detail

// A handle to a started task; copies refer to the same task. Dropping every
// handle does not stop the task. Use on the main thread, except cancel().
template <class T>
class SharedTask {
public:
    SharedTask() = default;
    explicit operator bool() const { return state_ != nullptr; }

    // Stops the task's token: its sleeps and blocking calls observe it.
    void cancel() const {
        if (state_) state_->stop.request_stop();
    }
    bool isCancelled() const { return state_ && state_->stop.stop_requested(); }
    bool isDone() const { return state_ && state_->done; }
    friend bool operator==(const SharedTask& a, const SharedTask& b) { return a.state_ == b.state_; }

    // Waits until the task finished; does not end early when the awaiting
    // task is cancelled. With `Value` it gives the task's result (a copy) or
    // rethrows its error; without, it only waits.
    template <bool Value>
    class BasicAwaiter {
    public:
        explicit BasicAwaiter(std::shared_ptr<detail::SharedState<T>> state) : state_(std::move(state)) {}
        BasicAwaiter(BasicAwaiter&& other) noexcept = default;
        BasicAwaiter& operator=(BasicAwaiter&&) = delete;
        ~BasicAwaiter() {
            if (!waiter_) return;
            waiter_->alive = false;
            std::erase(state_->waiters, waiter_);
        }
        bool await_ready() const noexcept { return state_->done; }
        void await_suspend(std::coroutine_handle<> awaiting) {
            waiter_ = std::make_shared<detail::Resumption>();
            waiter_->handle = awaiting;
            state_->waiters.push_back(waiter_);
        }
        std::conditional_t<Value, T, void> await_resume() const {
            if constexpr (Value) {
                if (state_->error) std::rethrow_exception(state_->error);
                if constexpr (!std::is_void_v<T>) return *state_->value;
            }
        }

    private:
        std::shared_ptr<detail::SharedState<T>> state_;
        std::shared_ptr<detail::Resumption> waiter_;
    };
    BasicAwaiter<true> operator co_await() const { return BasicAwaiter<true>(state_); }
    // `co_await task.completion()`: waits for the end, whatever the outcome.
    BasicAwaiter<false> completion() const { return BasicAwaiter<false>(state_); }

    // Made by spawn().
    SharedTask(detail::Started, std::shared_ptr<detail::SharedState<T>> state) : state_(std::move(state)) {}

private:
    std::shared_ptr<detail::SharedState<T>> state_;
};

// Starts `make()` as a task of its own on the next turn of the main executor
// (call on the main thread). `make` (a lambda and its captures) lives in the
// task until it ends, so its captures stay valid across every suspension.
template <class F>
auto spawn(F make) -> SharedTask<typename detail::TaskResult<std::invoke_result_t<F&>>::type> {
    using T = typename detail::TaskResult<std::invoke_result_t<F&>>::type;
    Runtime& runtime = Runtime::current();
    auto state = std::make_shared<detail::SharedState<T>>();
    state->executor = runtime.sharedMain();
    detail::RootCoroutine root = detail::runRoot<T>(state, std::move(make));
    detail::postResumption(runtime.main(), root.start);
    return SharedTask<T>(detail::Started{}, std::move(state));
}

// Starts an already made task (whose arguments it owns) as a task of its own.
template <class T>
SharedTask<T> spawn(Task<T> task) {
    return spawn([task = std::make_shared<Task<T>>(std::move(task))]() mutable { return std::move(*task); });
}

// The awaiting task's stop token, without suspending: `co_await currentStopToken()`.
struct CurrentStopToken {
    std::stop_token token;
    bool await_ready() const noexcept { return false; }
    template <detail::TaskPromise P>
    bool await_suspend(std::coroutine_handle<P> awaiting) noexcept {
        token = awaiting.promise().stopToken;
        return false;
    }
    std::stop_token await_resume() const noexcept { return token; }
};
inline CurrentStopToken currentStopToken() { return {}; }

// Waits `seconds` on the continuous clock; throws CancellationError when the
// task is stopped before or during the wait. No wait for 0, negative or NaN.
class SleepAwaiter {
public:
    explicit SleepAwaiter(double seconds) : seconds_(seconds) {}
    SleepAwaiter(SleepAwaiter&& other) noexcept : seconds_(other.seconds_) {}
    SleepAwaiter& operator=(SleepAwaiter&&) = delete;
    ~SleepAwaiter();

    bool await_ready() const noexcept { return false; }
    template <detail::TaskPromise P>
    bool await_suspend(std::coroutine_handle<P> awaiting) {
        return suspend(awaiting, awaiting.promise().stopToken);
    }
    void await_resume() const;

    struct State;

protected:
    bool stopped() const;

private:
    bool suspend(std::coroutine_handle<> awaiting, std::stop_token token);
    double seconds_;
    bool stoppedBefore_ = false;
    std::shared_ptr<State> state_;
    std::unique_ptr<std::stop_callback<std::function<void()>>> onStop_;
};
inline SleepAwaiter sleepFor(double seconds) { return SleepAwaiter(seconds); }

// The same wait, for callers that go on either way: never throws; true when
// the whole wait passed, false when the task was stopped before it resumed.
class PauseAwaiter : public SleepAwaiter {
public:
    using SleepAwaiter::SleepAwaiter;
    template <detail::TaskPromise P>
    bool await_suspend(std::coroutine_handle<P> awaiting) {
        token_ = awaiting.promise().stopToken;
        return SleepAwaiter::await_suspend(awaiting);
    }
    bool await_resume() const noexcept { return !stopped() && !token_.stop_requested(); }

private:
    std::stop_token token_;
};
inline PauseAwaiter pauseFor(double seconds) { return PauseAwaiter(seconds); }

namespace detail {
template <class F>
struct BlockingResult {
    static constexpr bool takesToken = std::is_invocable_v<F&, std::stop_token>;
    using type =
        typename std::conditional_t<takesToken, std::invoke_result<F&, std::stop_token>, std::invoke_result<F&>>::type;
};
}  // namespace detail

// Runs `fn` (taking the task's std::stop_token, or nothing) on the worker
// pool and resumes on the main executor with its result or its exception.
// A task stopped before the call throws CancellationError without running
// `fn`; once running, `fn` decides how to end. `fn` is owned by the call
// (capture by value): a task destroyed meanwhile does not wait for it.
template <class F>
class BlockingAwaiter {
public:
    using Result = typename detail::BlockingResult<F>::type;

    explicit BlockingAwaiter(F fn) : state_(std::make_shared<State>()) { state_->fn.emplace(std::move(fn)); }
    BlockingAwaiter(BlockingAwaiter&& other) noexcept = default;
    BlockingAwaiter& operator=(BlockingAwaiter&&) = delete;
    ~BlockingAwaiter() {
        if (state_) state_->alive = false;
    }

    bool await_ready() const noexcept { return false; }
    template <detail::TaskPromise P>
    bool await_suspend(std::coroutine_handle<P> awaiting) {
        std::stop_token token = awaiting.promise().stopToken;
        if (token.stop_requested()) {
            state_->error = std::make_exception_ptr(CancellationError());
            return false;
        }
        state_->handle = awaiting;
        Runtime& runtime = Runtime::current();
        runtime.workers().submit([state = state_, token, executor = runtime.sharedMain()] {
            {
                F fn = std::move(*state->fn);
                state->fn.reset();
                try {
                    if (token.stop_requested()) throw CancellationError();
                    if constexpr (std::is_void_v<Result>) {
                        invoke(fn, token);
                        state->value.emplace();
                    } else {
                        state->value.emplace(invoke(fn, token));
                    }
                } catch (...) {
                    state->error = std::current_exception();
                }
            }  // `fn` and its captures end here, on the worker.
            detail::postResumption(*executor, state);
        });
        return true;
    }
    Result await_resume() {
        if (state_->error) std::rethrow_exception(state_->error);
        if constexpr (!std::is_void_v<Result>) return std::move(*state_->value);
    }

private:
    static decltype(auto) invoke(F& fn, const std::stop_token& token) {
        if constexpr (detail::BlockingResult<F>::takesToken) return fn(token);
        else return fn();
    }
    struct State : detail::Resumption {
        std::optional<F> fn;
        std::optional<detail::Stored<Result>> value;
        std::exception_ptr error;
    };
    std::shared_ptr<State> state_;
};

template <class F>
BlockingAwaiter<std::decay_t<F>> runBlocking(F&& fn) {
    return BlockingAwaiter<std::decay_t<F>>(std::forward<F>(fn));
}

}  // namespace ovellin
