// The GitHub token's one keychain item: service "app.ovellin.mac", account
// "github-token", label "Ovellin GitHub token", the token's UTF-8 bytes as
// its data. Nothing else stores the token. Every call blocks on the Secret
// Service (an unlock prompt may wait for the user): run them off the UI
// thread. The overloads that take a Keychain exist for tests.
#pragma once
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "Platform/System/Keychain.h"

namespace ovellin {

// A save the keychain refused; carries the final keychain status.
class KeychainError : public std::exception {
public:
    explicit KeychainError(std::int32_t status);
    std::int32_t status() const { return status_; }
    // "Could not save the token to the keychain (<status>)."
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
// notFound, so the next sign-in replaces it.
TokenRead read();
TokenRead read(Keychain& keychain);

// Update the item; when there is none, add it; when the add finds that one
// appeared in between, update once more. Throws KeychainError with the
// status of the last call unless it succeeded.
void save(const std::string& token);
void save(Keychain& keychain, const std::string& token);

// True when no item is left: it was deleted or there was none. False when
// the keychain refused (locked, no Secret Service), so a sign-out that could
// not remove the token is not reported as done.
bool deleteItem();
bool deleteItem(Keychain& keychain);

}  // namespace TokenKeychain

}  // namespace ovellin
