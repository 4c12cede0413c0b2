// View state kept across re-renders by identity, and bindings to it.
#pragma once
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace ovellin::view {

// Read and write access to one value owned elsewhere.
template <class T>
class Binding {
public:
    Binding() = default;
    Binding(std::function<T()> get, std::function<void(T)> set) : get_(std::move(get)), set_(std::move(set)) {}

    static Binding constant(T value) {
        return Binding([value] { return value; }, [](T) {});
    }

    T get() const { return get_ ? get_() : T{}; }
    void set(T value) const {
        if (set_) set_(std::move(value));
    }
    explicit operator bool() const { return static_cast<bool>(get_); }

private:
    std::function<T()> get_;
    std::function<void(T)> set_;
};

// The state of every view of one tree, keyed by the view's identity path
// and the state's name. Writing a value tells the owner (the tree
// re-renders); state of views that disappeared is dropped on the next render.
class StateStore {
public:
    StateStore() : storage_(std::make_shared<Storage>()) {}

    void setOnChange(std::function<void()> onChange) { storage_->onChange = std::move(onChange); }

    template <class T>
    Binding<T> binding(const std::string& key, T initial) {
        storage_->used.insert(key);
        auto it = storage_->values.find(key);
        if (it == storage_->values.end()) storage_->values.emplace(key, initial);
        std::weak_ptr<Storage> weak = storage_;
        return Binding<T>(
            [weak, key, initial] {
                auto s = weak.lock();
                if (!s) return initial;
                auto found = s->values.find(key);
                if (found == s->values.end()) return initial;
                const T* value = std::any_cast<T>(&found->second);
                return value ? *value : initial;
            },
            [weak, key](T value) {
                auto s = weak.lock();
                if (!s) return;
                s->values[key] = std::move(value);
                if (s->onChange) s->onChange();
            });
    }

    // Marks the start of a render; `endRender` drops what was not used since.
    void beginRender() { storage_->used.clear(); }
    void endRender() {
        for (auto it = storage_->values.begin(); it != storage_->values.end();) {
            if (storage_->used.count(it->first)) ++it;
            else it = storage_->values.erase(it);
        }
    }
    std::size_t count() const { return storage_->values.size(); }

private:
    struct Storage {
        std::map<std::string, std::any> values;
        std::set<std::string> used;
        std::function<void()> onChange;
    };
    std::shared_ptr<Storage> storage_;
};

}  // namespace ovellin::view
