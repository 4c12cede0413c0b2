/*
 * Hashes the token in a single SHA-256 call and spells out each digest byte as two hex digits,
 * high half first, so byte 0x0a becomes "0a" with its zero kept.
 */
#include "Ovellin/Services/CredentialDigest.h"

#include <openssl/sha.h>

#include <array>

namespace ovellin {

std::string tokenDigest(std::string_view token) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest.data());
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (const unsigned char byte : digest) {
        text.push_back(hex[byte >> 4]);
        text.push_back(hex[byte & 0x0f]);
    }
    return text;
}

}  // namespace ovellin
