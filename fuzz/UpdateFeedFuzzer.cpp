// The update feed and its signature check. Input: one byte that picks the
// case, then the bytes.
//   0: the bytes are a feed, checked against a key that signed none of it:
//      nothing is ever offered.
//   1: the bytes are the item, signed with the key: what is offered is the
//      item's own version, build and https address; with one bit of the
//      signature flipped nothing is.
//   2: the bytes are a signing key in base64 and two versions: no failure,
//      and no two versions are each newer than the other.
// Nothing throws.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Ovellin/Services/Updater.h"
#include "Platform/Foundation/URL.h"
#include "fuzz/FuzzSupport.h"

namespace {

using ovellin::UpdateItem;
using ovellin::Updater;
using ovellin::UpdateSigningKey;

// One fixed Ed25519 key pair for the run.
struct FeedFuzzKey {
    EVP_PKEY* privateKey = nullptr;
    UpdateSigningKey publicKey{};
    UpdateSigningKey otherPublicKey{};

    FeedFuzzKey() {
        std::uint8_t seed[32];
        for (int i = 0; i < 32; ++i) seed[i] = static_cast<std::uint8_t>(i * 7 + 1);
        privateKey = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, sizeof seed);
        std::size_t length = publicKey.size();
        EVP_PKEY_get_raw_public_key(privateKey, publicKey.data(), &length);
        seed[0] ^= 1;
        EVP_PKEY* other = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, sizeof seed);
        length = otherPublicKey.size();
        EVP_PKEY_get_raw_public_key(other, otherPublicKey.data(), &length);
        EVP_PKEY_free(other);
    }

    std::vector<std::uint8_t> sign(std::string_view message) const {
        std::vector<std::uint8_t> signature(64);
        std::size_t length = signature.size();
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, privateKey);
        EVP_DigestSign(context, signature.data(), &length, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size());
        EVP_MD_CTX_free(context);
        return signature;
    }
};

const FeedFuzzKey& feedFuzzKey() {
    static const FeedFuzzKey key;
    return key;
}

std::string feedFuzzBase64(const std::vector<std::uint8_t>& bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::string feedFuzzFeed(std::string_view payload, std::vector<std::uint8_t> signature) {
    const nlohmann::json feed{{"payload", feedFuzzBase64(std::vector<std::uint8_t>(payload.begin(), payload.end()))},
                              {"signature", feedFuzzBase64(signature)}};
    return feed.dump();
}

void feedFuzzSigned(std::string_view payload) {
    const FeedFuzzKey& key = feedFuzzKey();
    const std::vector<std::uint8_t> signature = key.sign(payload);
    const std::optional<UpdateItem> item = Updater::verifiedItem(feedFuzzFeed(payload, signature), key.publicKey);
    if (item) {
        const auto json = nlohmann::json::parse(payload, nullptr, false);
        FUZZ_CHECK(json.is_object() && json.contains("version") && json["version"] == item->version,
                   "offered version " + item->version);
        FUZZ_CHECK(json["url"] == item->url, "offered address " + item->url);
        // The scheme in any case ("HTTPS:" is https too).
        const auto address = ovellin::URL::parse(item->url);
        FUZZ_CHECK(address && address->scheme() == "https", "offered address " + item->url);
        FUZZ_CHECK(!item->version.empty());
    }
    for (std::size_t bit : {0u, 100u, 511u}) {
        std::vector<std::uint8_t> forged = signature;
        forged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        FUZZ_CHECK(!Updater::verifiedItem(feedFuzzFeed(payload, forged), key.publicKey), "a forged signature passed");
    }
    FUZZ_CHECK(!Updater::verifiedItem(feedFuzzFeed(payload, signature), key.otherPublicKey), "another key passed");
}

void feedFuzzVersions(std::string_view input) {
    const std::size_t newline = input.find('\n');
    const std::string_view keyText = input.substr(0, newline);
    if (const auto key = Updater::decodeSigningKey(keyText)) (void)Updater::verifiedItem("{}", *key);
    if (newline == std::string_view::npos) return;
    const std::string_view versions = input.substr(newline + 1);
    const std::size_t space = versions.find(' ');
    const std::string_view a = versions.substr(0, space);
    const std::string_view b = space == std::string_view::npos ? std::string_view() : versions.substr(space + 1);
    FUZZ_CHECK(!(Updater::isNewer(a, b) && Updater::isNewer(b, a)), std::string(a) + " and " + std::string(b));
    FUZZ_CHECK(!Updater::isNewer(a, a), std::string(a) + " is newer than itself");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input = ovellin::fuzz::bytes(data + 1, size - 1);
    try {
        switch (data[0] % 3) {
        case 0:
            FUZZ_CHECK(!Updater::verifiedItem(input, feedFuzzKey().otherPublicKey), "an unsigned feed passed");
            (void)Updater::verifiedItem(input, feedFuzzKey().publicKey);
            break;
        case 1: feedFuzzSigned(input); break;
        default: feedFuzzVersions(input); break;
        }
    } catch (const std::exception& e) {
        FUZZ_CHECK(false, std::string("an exception escaped: ") + e.what());
    }
    return 0;
}
