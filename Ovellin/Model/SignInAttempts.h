// The sign-in's own state: which attempt is the newest (an answer to an
// older one is dropped), the token the launch found in the keychain and
// whether it may still be signed in with, the retry of that saved session,
// the retry of a keychain that could not be read, and how far the launch's
// keychain read got.
#pragma once
#include <optional>
#include <string>
#include <utility>

#include "Platform/Runtime/Task.h"

namespace ovellin {

class SignInAttempts {
public:
    using TaskHandle = SharedTask<void>;
    // The launch's keychain read: still to answer, answered and taken in, or
    // overtaken by a sign-in, a sign-out or sample data meanwhile.
    enum class LaunchRead { pending, adopted, overtaken };

    // The generation of the newest attempt.
    int current() const { return generation_; }
    // Starts an attempt that overtakes every earlier one; its generation.
    int begin() { return ++generation_; }

    // The token the keychain held at launch (or on a later read of it).
    const std::optional<std::string>& launchToken() const { return launchToken_; }
    void setLaunchToken(std::optional<std::string> token) { launchToken_ = std::move(token); }
    // Whether a failed sign-in with the launch token is tried again.
    bool mayRestoreLaunchToken() const { return mayRestore_; }
    void allowRestore(bool allowed) { mayRestore_ = allowed; }
    // The launch token is not tried again: its pending retry ends.
    void giveUpLaunchToken() {
        mayRestore_ = false;
        savedSessionRetry_.cancel();
        savedSessionRetry_ = {};
    }
    // A sign-out, sample data or a reset: every attempt in flight is
    // overtaken and the launch token is given up.
    void endAll() {
        begin();
        giveUpLaunchToken();
    }

    // The pending retry of the saved session.
    const TaskHandle& savedSessionRetry() const { return savedSessionRetry_; }
    void cancelSavedSessionRetry() { savedSessionRetry_.cancel(); }
    void setSavedSessionRetry(TaskHandle retry) { savedSessionRetry_ = std::move(retry); }

    // The pending read of a keychain that could not be read.
    void cancelKeychainRetry() { keychainRetry_.cancel(); }
    void setKeychainRetry(TaskHandle retry) { keychainRetry_ = std::move(retry); }

    LaunchRead launchRead() const { return launchRead_; }
    void setLaunchRead(LaunchRead read) { launchRead_ = read; }

private:
    int generation_ = 0;
    std::optional<std::string> launchToken_;
    bool mayRestore_ = false;
    TaskHandle savedSessionRetry_;
    TaskHandle keychainRetry_;
    LaunchRead launchRead_ = LaunchRead::pending;
};

}  // namespace ovellin
