// Which session and which shown data are current, for the organization and
// its access: the generations a late answer is checked against, the access
// check in flight, its recheck while access is blocked, and the refresh of
// the repositories after the watch scope changed.
#pragma once
#include <functional>
#include <optional>
#include <utility>

#include "Platform/Runtime/Task.h"

namespace ovellin {

class SessionGenerations {
public:
    using TaskHandle = SharedTask<void>;

    int session() const { return session_; }
    int data() const { return data_; }
    // A new session and new data: the repository refresh and the access
    // check of the old session end.
    void beginSession() {
        ++session_;
        ++data_;
        repositoryRefresh_.cancel();
        repositoryRefresh_ = {};
        accessCheck_.reset();
    }
    // New shown data in the same session (the watch scope changed).
    void beginData() { ++data_; }

    // The access check of `session` is in flight.
    bool isChecking(int session) const { return accessCheck_ == session; }
    void beginCheck(int session) { accessCheck_ = session; }
    void endCheck() { accessCheck_.reset(); }

    // The check that runs again while access is blocked; `schedule` runs
    // after the pending one was cancelled.
    void scheduleRecheck(const std::function<TaskHandle()>& schedule) {
        recheck_.cancel();
        recheck_ = schedule();
    }
    void cancelRecheck() {
        recheck_.cancel();
        recheck_ = {};
    }

    // The refresh of every tier after the watch scope changed; replaces the pending one.
    void replaceRepositoryRefresh(const std::function<TaskHandle()>& start) {
        repositoryRefresh_.cancel();
        repositoryRefresh_ = start();
    }
    bool repositoryRefreshPending() const { return bool(repositoryRefresh_); }

private:
    int session_ = 0;
    int data_ = 0;
    std::optional<int> accessCheck_;
    TaskHandle recheck_;
    TaskHandle repositoryRefresh_;
};

}  // namespace ovellin
