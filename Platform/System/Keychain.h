// Generic passwords kept by the Secret Service on the session D-Bus
// (libsecret): one item per service and account, with a label and the data
// bytes exactly as given. Every call blocks (an unlock prompt may wait for
// the user), so callers run them off the UI thread. There is no fallback
// store: without a Secret Service every call answers notAvailable.
//
// A locked collection is told apart from a missing item without unlocking
// anything: a search sees locked items too. Only a call that allows it asks
// the user to unlock (one prompt of the desktop's keyring); any other call
// answers interactionNotAllowed for a locked item or collection at once.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ovellin {

// The answers of the keychain calls, as the signed 32-bit status codes the
// rest of the program reports. How Secret Service outcomes map onto them:
//   success                the call did what it was asked
//   userCanceled           an unlock prompt was dismissed
//   notAvailable           no Secret Service on the session bus (none
//                          running, none activatable, or no bus at all)
//   duplicateItem          add: an item with that service and account exists
//   itemNotFound           no item with that service and account
//   interactionNotAllowed  the collection (or item) is locked and stayed locked
//   internalError          any other refusal of the service
namespace KeychainStatus {
inline constexpr std::int32_t success = 0;
inline constexpr std::int32_t userCanceled = -128;
inline constexpr std::int32_t notAvailable = -25291;
inline constexpr std::int32_t duplicateItem = -25299;
inline constexpr std::int32_t itemNotFound = -25300;
inline constexpr std::int32_t interactionNotAllowed = -25308;
inline constexpr std::int32_t internalError = -26276;
}  // namespace KeychainStatus

// Whether a call may ask the user to unlock a locked item or collection.
enum class KeychainPrompt { allowed, never };

// Service and account identify an item; there is at most one per pair.
struct KeychainQuery {
    std::string service;
    std::string account;
};

struct KeychainRead {
    std::int32_t status = KeychainStatus::itemNotFound;
    std::string data;  // the item's bytes when status is success
};

class Keychain {
public:
    virtual ~Keychain() = default;

    // The data of the item.
    virtual KeychainRead copyData(const KeychainQuery& query, KeychainPrompt prompt) = 0;
    // Replaces the label and data of the existing item; itemNotFound when
    // there is none.
    virtual std::int32_t update(const KeychainQuery& query, const std::string& label, std::string_view data,
                                KeychainPrompt prompt) = 0;
    // Creates the item in the default collection; duplicateItem when one exists.
    virtual std::int32_t add(const KeychainQuery& query, const std::string& label, std::string_view data,
                             KeychainPrompt prompt) = 0;
    // Deletes the item; itemNotFound when there is none.
    virtual std::int32_t remove(const KeychainQuery& query, KeychainPrompt prompt) = 0;
};

// The Secret Service backend (one shared instance; safe from any thread).
std::shared_ptr<Keychain> secretServiceKeychain();

}  // namespace ovellin
