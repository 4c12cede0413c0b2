// An observed value of the application model that everyone may read and
// subscribe to, and only the model (and the tests' seam) may change: the
// windows read `model.token.get()` and subscribe as to any Observable, but
// cannot set what the model decides.
#pragma once
#include <utility>

#include "Platform/Runtime/Observable.h"

namespace ovellin {

class AppModel;
class AppModelTestAccess;

template <class T>
class ModelValue {
public:
    using Observer = typename Observable<T>::Observer;

    ModelValue() = default;
    explicit ModelValue(T initial) : value_(std::move(initial)) {}
    ModelValue(const ModelValue&) = delete;
    ModelValue& operator=(const ModelValue&) = delete;

    const T& get() const { return value_.get(); }
    const T& operator*() const { return value_.get(); }
    const T* operator->() const { return &value_.get(); }

    // `observer` gets each later change, until the subscription ends.
    [[nodiscard]] Subscription subscribe(Observer observer) { return value_.subscribe(std::move(observer)); }
    std::size_t observerCount() const { return value_.observerCount(); }

private:
    friend class AppModel;
    friend class AppModelTestAccess;

    // Stores `value`; returns whether it differed and observers were told.
    bool set(T value) { return value_.set(std::move(value)); }

    Observable<T> value_;
};

}  // namespace ovellin
