// A watch engine whose calls wait until the test answers them, so every
// interleaving of the model's steps is chosen by the test. Calls are logged
// in order; answers resume the waiting coroutine on the main executor.
#pragma once
#include <coroutine>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Ovellin/Model/ModelEngine.h"
#include "Ovellin/Services/TokenKeychain.h"
#include "Platform/Runtime/Runtime.h"

namespace ovellin::testing {

// Hands control of a call's timing to the test. A call the test can time makes a Pending, files it
// in a list and waits on it; the test later takes it from the list and answers or fails it. The
// waiting coroutine then goes on when the main executor next runs, not inside the test's own call,
// so a test must run the executor before it looks for effects. Engines and the keychain item are
// kept where the test can reach them while the model uses them.
template <class T>
class Pending {
public:
    // Shared by the copies of a Pending and its awaiters, so an answer given through one copy
    // reaches a coroutine waiting on another. There is one handle, so at most one coroutine may
    // wait at a time.
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiting;
    };
    Pending() : state_(std::make_shared<State>()) {}

    // The value is stored before the waiter is woken. With nobody waiting yet, it stays here and a
    // later wait() finds it.
    void answer(T value) {
        state_->value.emplace(std::move(value));
        wake();
    }
    // The error is rethrown in the coroutine that waits, not in the test that calls this.
    void fail(std::exception_ptr error) {
        state_->error = error;
        wake();
    }
    bool answered() const { return state_->value || state_->error; }
    // Turns false as soon as the answer is given, though the coroutine itself may not have run on
    // yet.
    bool awaited() const { return bool(state_->waiting); }

    struct Awaiter {
        std::shared_ptr<State> state;
        // An answer already there lets the caller go on at once, without a turn of the main
        // executor.
        bool await_ready() const noexcept { return state->value || state->error; }
        void await_suspend(std::coroutine_handle<> h) { state->waiting = h; }
        T await_resume() {
            if (state->error) std::rethrow_exception(state->error);
            // Moves the answer out, so one Pending serves one await; answered() stays true
            // afterwards.
            return std::move(*state->value);
        }
    };
    Awaiter wait() const { return Awaiter{state_}; }

private:
    void wake() {
        // Taking the handle out first means a second answer cannot resume the same coroutine
        // twice.
        if (auto h = std::exchange(state_->waiting, {})) Runtime::current().main().post([h] { h.resume(); });
    }
    std::shared_ptr<State> state_;
};

class ScriptedEngine : public ModelEngine {
public:
    struct Update {
        OvellinSettings settings;
        std::optional<std::uint64_t> expected;
        // The bool's value means nothing: update() waits for it and drops it.
        Pending<bool> done;
    };
    struct AccessCall {
        std::string org;
        Pending<OrgAccess> result;
    };

    explicit ScriptedEngine(std::shared_ptr<GitHubClient> client = nullptr, OvellinSettings created = {})
        : client_(std::move(client)), createdWith(std::move(created)) {}

    std::shared_ptr<GitHubClient> client() const override { return client_; }

    Task<> update(OvellinSettings settings, std::optional<std::uint64_t> expected) override {
        updates.push_back(std::make_shared<Update>(Update{std::move(settings), expected, {}}));
        // A pointer of the coroutine's own: a test may clear `updates` while this call still
        // waits.
        auto call = updates.back();
        // Answered before the wait, so the update ends without suspending. With the flag off, the
        // test must answer `done` itself.
        if (answerUpdatesAtOnce) call->done.answer(true);
        co_await call->done.wait();
    }
    Task<> invalidate() override {
        invalidated = true;
        co_return;
    }
    Task<OrgAccess> checkAccess(std::string org, Date) override {
        accessCalls.push_back(std::make_shared<AccessCall>(AccessCall{std::move(org), {}}));
        auto call = accessCalls.back();
        co_return co_await call->result.wait();
    }
    // Answers with `snapshots` at once, or waits for the test when `holdRefreshes`.
    Task<std::vector<WatcherSnapshot>> refresh(Tier tier, Date) override {
        refreshes.push_back(tier);
        refreshCalls.push_back(std::make_shared<Pending<std::vector<WatcherSnapshot>>>());
        auto call = refreshCalls.back();
        // Gives a copy, so `snapshots` stays and answers the next refresh too.
        if (!holdRefreshes) call->answer(snapshots);
        co_return co_await call->wait();
    }
    // Reads and clears the flag in one step: a true is told once.
    Task<bool> takeAccessBlocked() override { co_return std::exchange(accessBlocked, false); }
    Task<bool> takeTokenRejected() override { co_return std::exchange(tokenRejected, false); }
    Task<std::optional<Date>> takeLimitRetry(Tier tier) override {
        const auto retry = limitRetries.find(tier);
        if (retry == limitRetries.end()) co_return std::nullopt;
        // Copied out before the erase, which makes the iterator invalid.
        const Date at = retry->second;
        limitRetries.erase(retry);
        co_return at;
    }
    Task<RateStatus> rateStatus() override {
        rateCalls.push_back(std::make_shared<Pending<RateStatus>>());
        auto call = rateCalls.back();
        if (!holdRateStatus) call->answer(rate);
        co_return co_await call->wait();
    }
    // Answers with `alerts` (then empties it), or waits for the test when `holdAlerts`.
    Task<std::vector<Alert>> takeNewAlerts(std::vector<WatcherSnapshot> published, Date) override {
        alertTakes.push_back(std::move(published));
        alertCalls.push_back(std::make_shared<Pending<std::vector<Alert>>>());
        auto call = alertCalls.back();
        // While held, `alerts` is left as it is, and the caller gets what the test passes to
        // answer().
        if (!holdAlerts) call->answer(std::exchange(alerts, {}));
        co_return co_await call->wait();
    }
    Task<> returnAlerts(std::vector<Alert> given) override {
        // Only recorded: the alerts do not go back into `alerts`, so a later take does not offer
        // them again.
        returned.insert(returned.end(), given.begin(), given.end());
        co_return;
    }
    Task<std::vector<RepoSummary>> listRepos() override {
        // No flag answers this one: it waits until the test answers or fails the entry in
        // `repoCalls`.
        repoCalls.push_back(std::make_shared<Pending<std::vector<RepoSummary>>>());
        auto call = repoCalls.back();
        co_return co_await call->wait();
    }

    std::shared_ptr<GitHubClient> client_;
    OvellinSettings createdWith;
    bool answerUpdatesAtOnce = true;
    bool invalidated = false;
    std::vector<std::shared_ptr<Update>> updates;
    std::vector<std::shared_ptr<AccessCall>> accessCalls;
    std::vector<Tier> refreshes;
    // Refresh answers and what the model takes afterwards.
    bool holdRefreshes = false;
    std::vector<WatcherSnapshot> snapshots;
    std::vector<std::shared_ptr<Pending<std::vector<WatcherSnapshot>>>> refreshCalls;
    bool accessBlocked = false;
    bool tokenRejected = false;
    std::map<Tier, Date> limitRetries;  // what takeLimitRetry() answers, once
    bool holdRateStatus = false;
    RateStatus rate;
    std::vector<std::shared_ptr<Pending<RateStatus>>> rateCalls;
    bool holdAlerts = false;
    std::vector<Alert> alerts;
    std::vector<std::vector<WatcherSnapshot>> alertTakes;
    std::vector<std::shared_ptr<Pending<std::vector<Alert>>>> alertCalls;
    std::vector<Alert> returned;
    std::vector<std::shared_ptr<Pending<std::vector<RepoSummary>>>> repoCalls;
};

// Keeps every engine the model made, newest last.
struct ScriptedEngines {
    std::vector<std::shared_ptr<ScriptedEngine>> made;
    std::vector<OvellinSettings> storedWhenMade;  // the settings file as each was made
    // The factory holds a pointer to this object, which must stay in place for as long as the
    // model can make engines.
    ModelEngineFactory factory() {
        return [this](std::shared_ptr<GitHubClient> client, const SharedStore& store, const OvellinSettings& settings) {
            storedWhenMade.push_back(store.settings());
            made.push_back(std::make_shared<ScriptedEngine>(std::move(client), settings));
            return made.back();
        };
    }
};

// The keychain item in memory; each call answers at once and records
// whether it was allowed to ask the user to unlock the keychain.
class MemoryTokenStore : public TokenStore {
public:
    TokenRead next;  // what read() answers
    bool deletable = true;
    std::optional<std::int32_t> refusal;  // the status a save fails with
    int reads = 0;
    int deletes = 0;
    std::vector<std::string> saves;
    // Calls that could have raised the unlock prompt (saves always can).
    int prompting = 0;
    Task<TokenRead> read(KeychainPrompt prompt) override {
        ++reads;
        if (prompt == KeychainPrompt::allowed) ++prompting;
        co_return next;
    }
    Task<> save(std::string token) override {
        ++prompting;
        // A refused save has counted as prompting, but `saves` and `next` stay as they were.
        if (refusal) throw KeychainError(*refusal);
        saves.push_back(token);
        // From here on read() answers the saved token.
        hold(std::move(token));
        co_return;
    }
    Task<bool> deleteItem(KeychainPrompt prompt) override {
        ++deletes;
        if (prompt == KeychainPrompt::allowed) ++prompting;
        // A refused deletion is counted as well, and the item stays readable.
        if (!deletable) co_return false;
        next = TokenRead{TokenRead::Outcome::notFound, "", KeychainStatus::itemNotFound};
        co_return true;
    }
    void hold(std::string token) { next = TokenRead{TokenRead::Outcome::token, std::move(token), 0}; }
    void lock() { next = TokenRead{TokenRead::Outcome::unavailable, "", -1}; }
};

}  // namespace ovellin::testing
