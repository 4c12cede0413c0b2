// The GitHub token's one keychain item: service "app.ovellin.mac", account
// "github-token", label "Ovellin GitHub token", the token's UTF-8 bytes as
// its data. Nothing else stores the token. The TokenKeychain calls block on
// the Secret Service (an unlock prompt may wait for the user); the
// application reaches them through a TokenStore, which runs them on the
// worker pool.
#pragma once
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Runtime/Task.h"
#include "Platform/System/Keychain.h"

namespace ovellin {

// A save the keychain refused; carries the final keychain status.
class KeychainError : public std::exception {
public:
    explicit KeychainError(std::int32_t status);
    std::int32_t status() const { return status_; }
    // "Could not save the token to the keyring (<status>)."
    const std::string& localizedDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::int32_t status_;
    std::string description_;
};

// What a read found. Only `notFound` means there is no token: a locked
// keychain or a missing Secret Service is `unavailable`, so the caller can
// keep the user's stored state and try again later.
struct TokenRead {
    enum class Outcome { token, notFound, unavailable };

    Outcome outcome = Outcome::notFound;
    std::string token;  // when outcome is token (may be empty)
    std::int32_t status = KeychainStatus::itemNotFound;

    // The token, or nothing for the two other outcomes.
    std::optional<std::string> value() const;
    friend bool operator==(const TokenRead&, const TokenRead&) = default;
};

namespace TokenKeychain {

inline constexpr const char* service = "app.ovellin.mac";
inline constexpr const char* account = "github-token";
inline constexpr const char* label = "Ovellin GitHub token";

// An item whose data are not valid UTF-8 is damaged beyond use and reads as
// notFound, so the next sign-in replaces it. A locked item reads as
// unavailable; with `prompt` allowed the user is asked to unlock it first.
TokenRead read(Keychain& keychain, KeychainPrompt prompt);

// Update the item; when there is none, add it; when the add finds that one
// appeared in between, update once more. Throws KeychainError with the
// status of the last call unless it succeeded. Only a sign-in by the user
// saves, so a locked keychain may ask to be unlocked.
void save(Keychain& keychain, const std::string& token);

// True when no item is left: it was deleted or there was none. False when
// the keychain refused (locked, no Secret Service), so a sign-out that could
// not remove the token is not reported as done.
bool deleteItem(Keychain& keychain, KeychainPrompt prompt);

}  // namespace TokenKeychain

// The token's keychain item as the application model uses it, on the main
// thread: each call resumes there with its answer.
class TokenStore {
public:
    virtual ~TokenStore() = default;
    virtual Task<TokenRead> read(KeychainPrompt prompt) = 0;
    // Throws KeychainError when the keychain refuses.
    virtual Task<> save(std::string token) = 0;
    // True when no token is left.
    virtual Task<bool> deleteItem(KeychainPrompt prompt) = 0;
};

// The item in `keychain`: every call runs on the runtime's worker pool, one
// after another in the order they were made, so a sign-out's delete and the
// save of the next sign-in never overtake each other. A call once made runs
// to its end even when its caller is cancelled.
std::shared_ptr<TokenStore> keychainTokenStore(std::shared_ptr<Keychain> keychain);
// The item in the Secret Service.
std::shared_ptr<TokenStore> systemTokenStore();

}  // namespace ovellin
