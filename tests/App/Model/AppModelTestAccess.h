// The tests' one way into the application model: the state a window
// shows, staged without the events that would lead to it, and the parts'
// own interfaces, read-only, for what a test checks of them.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "Ovellin/Model/AppModel.h"

namespace ovellin {

class AppModelTestAccess {
public:
    // Sets an observed value of the model as the model itself would.
    template <class T>
    static void set(ModelValue<T>& value, std::type_identity_t<T> to) {
        value.set(std::move(to));
    }

    // A problem of `kind` on show, as the model would show it.
    static void showProblem(AppModel& m, ProblemKind kind, std::string text) { m.showProblem(kind, std::move(text)); }

    // The engine a finished sign-in starts for `client`, made by the model's
    // engine factory; the one running before is left as it is.
    static void startEngine(AppModel& m, std::shared_ptr<GitHubClient> client = nullptr) {
        m.startEngine(std::move(client));
    }
    // No engine runs any more, as after sample data began (the one running is retired).
    static void stopEngine(AppModel& m) { m.stopEngine(); }

    // A sign-in attempt that overtakes the running ones; its generation.
    static int newSignInAttempt(AppModel& m) { return m.attempts_.begin(); }
    // The keychain held `token` at launch and it may still be restored.
    static void holdLaunchToken(AppModel& m, std::string token) {
        m.attempts_.setLaunchToken(std::move(token));
        m.attempts_.allowRestore(true);
    }
    // The launch token is no longer to be restored (its pending retry is left to notice).
    static void forbidRestore(AppModel& m) { m.attempts_.allowRestore(false); }
    // The next settings hand-over waits for `task` (the engine is still busy with the last one).
    static void holdSettingsHandOver(AppModel& m, AppModel::TaskHandle task) {
        m.handOver_.append([&](AppModel::TaskHandle) { return std::move(task); });
    }

    static const SignInAttempts& attempts(const AppModel& m) { return m.attempts_; }
    static const SessionGenerations& generations(const AppModel& m) { return m.generations_; }
    static const RefreshLoops& loops(const AppModel& m) { return m.loops_; }
    static const SettingsHandOver& handOver(const AppModel& m) { return m.handOver_; }
};

}  // namespace ovellin
