// A value that tells its subscribers when it changes: set() always stores,
// and calls each subscriber only when the new value differs (operator==).
// Main-thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace ovellin {

// Ends a subscription when destroyed (or on cancel()).
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> end) : end_(std::move(end)) {}
    Subscription(Subscription&& other) noexcept : end_(std::exchange(other.end_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            end_ = std::exchange(other.end_, {});
        }
        return *this;
    }
    ~Subscription() { cancel(); }
    void cancel() {
        if (auto end = std::exchange(end_, {})) end();
    }

private:
    std::function<void()> end_;
};

template <class T>
class Observable {
public:
    using Observer = std::function<void(const T& value)>;

    Observable() = default;
    explicit Observable(T initial) : value_(std::move(initial)) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& get() const { return value_; }
    const T& operator*() const { return value_; }
    const T* operator->() const { return &value_; }

    // Stores `value`; returns whether it differed and observers were told.
    bool set(T value) {
        const bool changed = !(value == value_);
        value_ = std::move(value);
        if (changed) notify();
        return changed;
    }
    Observable& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    // `observer` gets each later change, until the subscription ends. An
    // observer subscribed or ended during a change takes effect from the next.
    [[nodiscard]] Subscription subscribe(Observer observer) {
        const std::uint64_t id = nextID_++;
        observers_->emplace(id, std::make_shared<Observer>(std::move(observer)));
        return Subscription([weak = std::weak_ptr<Map>(observers_), id] {
            if (auto observers = weak.lock()) observers->erase(id);
        });
    }
    std::size_t observerCount() const { return observers_->size(); }

private:
    using Map = std::map<std::uint64_t, std::shared_ptr<Observer>>;

    void notify() {
        // Observers may end subscriptions (their own or others') or set the value again.
        std::vector<std::pair<std::uint64_t, std::shared_ptr<Observer>>> current(observers_->begin(), observers_->end());
        auto observers = observers_;
        for (auto& [id, observer] : current) {
            if (observers->count(id)) (*observer)(value_);
        }
    }

    T value_{};
    std::shared_ptr<Map> observers_ = std::make_shared<Map>();
    std::uint64_t nextID_ = 1;
};

}  // namespace ovellin
