// The credential digest: the lower-case hexadecimal SHA-256 of a token's
// UTF-8 bytes (64 characters). The shared store keeps it so the application
// can tell whether its stored state belongs to the token in the keychain;
// it is never sent anywhere and never used to authenticate.
#pragma once
#include <string>
#include <string_view>

namespace ovellin {

// The bytes exactly as given: no trimming, no normalisation. Never fails.
std::string tokenDigest(std::string_view token);

}  // namespace ovellin
