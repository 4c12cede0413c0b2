/*
 * Looks for a newer version in a signed JSON feed and offers it; opening its address is left to
 * the link opener. The loop begun by start() and the user's checkForUpdates() both go through
 * check(), which lets one fetch run at a time, and finishCheck(), which offers an item only if its
 * signature verifies and its version beats the configured one. The flags started_ and checking_
 * gate that path, and canCheck_ shows observers the result. Tasks reach the updater through self_,
 * a shared cell that the destructor nulls.
 */
#include "Ovellin/Services/Updater.h"

#include <openssl/evp.h>

#include <limits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Ovellin/Services/Telemetry.h"
#include "Ovellin/Services/UsageEvents.h"
#include "OvellinCore/GitHub/GitHubHosts.h"
#include "OvellinCore/HTTP/CurlTransport.h"
#include "Platform/Foundation/Cancellation.h"
#include "Platform/System/LinkOpener.h"

#ifndef OVELLIN_UPDATE_SIGNING_KEY
#define OVELLIN_UPDATE_SIGNING_KEY ""
#endif
#ifndef OVELLIN_UPDATE_FEED
#define OVELLIN_UPDATE_FEED "https://ovellin.app/updates/feed.json"
#endif

namespace ovellin {

namespace {

// EVP_DecodeBlock counts padding as zero bytes, so its length is a multiple of three and each
// trailing '=' must be taken off here: 44 characters ending in one '=' decode to 33 bytes and are
// cut to 32.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
    const int length = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0) return std::nullopt;
    std::size_t padding = 0;
    if (text.back() == '=') ++padding;
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
    bytes.resize(static_cast<std::size_t>(length) - padding);
    return bytes;
}

// A transport error or a status outside 200 to 299 becomes nothing, so the caller has one failure
// case; cancellation alone is passed on as an exception.
auto fetch(std::shared_ptr<HTTPSession> session, HTTPRequest request) {
    return runBlocking([session = std::move(session), request = std::move(request)](
                           std::stop_token token) -> std::optional<std::string> {
        try {
            HTTPResponse response = session->perform(request, token);
            if (response.status < 200 || response.status > 299) return std::nullopt;
            return std::move(response.body);
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    });
}

}  // namespace

// The initializers read configuration_, since the parameter has been moved from by then;
// configuration_ must therefore be declared before key_ and session_.
Updater::Updater(Configuration configuration)
    : configuration_(std::move(configuration)),
      key_(decodeSigningKey(configuration_.signingKey)),
      session_(std::make_shared<HTTPSession>(configuration_.transport ? configuration_.transport
                                                                      : std::make_shared<CurlTransport>())),
      self_(std::make_shared<Updater*>(this)) {
    if (!configuration_.openLink) {
        configuration_.openLink = [](std::string_view address) { return LinkOpener().open(address); };
    }
}

// Nulling the cell covers a task that has already locked its weak pointer, for which the lock
// alone proves nothing.
Updater::~Updater() {
    *self_ = nullptr;
    automaticTask_.cancel();
}

Updater& Updater::shared() {
    static Updater* instance = new Updater(Configuration{OVELLIN_UPDATE_SIGNING_KEY, OVELLIN_UPDATE_FEED,
                                                         appShortVersion(), nullptr, &Defaults::standard(),
                                                         &Telemetry::shared(), nullptr, nullptr});
    return *instance;
}

std::optional<UpdateSigningKey> Updater::decodeSigningKey(std::string_view base64) {
    auto bytes = base64Decode(base64);
    if (!bytes || bytes->size() != 32) return std::nullopt;
    // The key object is built only to learn whether OpenSSL accepts the bytes; the raw 32 bytes
    // are what is kept.
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes->data(), bytes->size());
    if (!key) return std::nullopt;
    EVP_PKEY_free(key);
    UpdateSigningKey result;
    std::copy(bytes->begin(), bytes->end(), result.begin());
    return result;
}

std::optional<UpdateItem> Updater::verifiedItem(std::string_view feed, const UpdateSigningKey& key) {
    // Bad JSON yields a discarded value instead of an exception, and that fails is_object().
    const auto document = nlohmann::json::parse(feed, nullptr, false);
    if (!document.is_object() || !document.contains("payload") || !document.contains("signature") ||
        !document["payload"].is_string() || !document["signature"].is_string()) {
        return std::nullopt;
    }
    auto payload = base64Decode(document["payload"].get<std::string>());
    auto signature = base64Decode(document["signature"].get<std::string>());
    if (!payload || !signature || signature->size() != 64) return std::nullopt;
    EVP_PKEY* publicKey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size());
    if (!publicKey) return std::nullopt;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Ed25519 takes no separate digest, hence the null type, and verifies the whole payload in one
    // call. Both steps must return exactly 1, as errors can be negative.
    bool verified = context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, publicKey) == 1 &&
                    EVP_DigestVerify(context, signature->data(), signature->size(), payload->data(), payload->size()) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(publicKey);
    if (!verified) return std::nullopt;
    // The item is read from the very bytes the signature covers, and only after they verified;
    // parsing earlier would act on unsigned data.
    const auto item = nlohmann::json::parse(payload->begin(), payload->end(), nullptr, false);
    if (!item.is_object() || !item.contains("version") || !item["version"].is_string() || !item.contains("url") ||
        !item["url"].is_string()) {
        return std::nullopt;
    }
    UpdateItem result{item["version"].get<std::string>(),
                      item.contains("build") && item["build"].is_string() ? item["build"].get<std::string>() : "",
                      item["url"].get<std::string>()};
    if (result.version.empty() || !LinkOpener::browserAddress(result.url)) return std::nullopt;
    return result;
}

// Compares the dot-separated numbers as lists, so 1.10 gives {1, 10} and beats {1, 9}. Trailing
// zeros are dropped, making 1.2.0 equal to 1.2, and reading stops at the first other character, so
// 1.3-beta counts as 1.3. Text starting with a letter gives an empty list, which is never newer.
bool Updater::isNewer(std::string_view candidate, std::string_view current) {
    auto numbers = [](std::string_view text) {
        std::vector<long> parts;
        long value = 0;
        bool any = false;
        for (char c : text) {
            if (c >= '0' && c <= '9') {
                // A number too long for a long counts as the largest one.
                const long digit = c - '0';
                value = value > (std::numeric_limits<long>::max() - digit) / 10 ? std::numeric_limits<long>::max()
                                                                                : value * 10 + digit;
                any = true;
            } else if (c == '.') {
                parts.push_back(value);
                value = 0;
                any = false;
            } else {
                break;
            }
        }
        if (any) parts.push_back(value);
        while (!parts.empty() && parts.back() == 0) parts.pop_back();
        return parts;
    };
    return numbers(candidate) > numbers(current);
}

bool Updater::start() {
    if (started_) return true;
    if (!key_) {
        logger_.notice("Updates are off: this build carries no valid update signing key");
        return false;
    }
    // Set before the loop starts, because check() returns at once while it is false.
    started_ = true;
    canCheck_.set(!checking_);
    automaticTask_ = spawn([weak = std::weak_ptr<Updater*>(self_)]() -> Task<void> {
        for (;;) {
            {
                // The inner scope releases the cell before the sleep. The setting is read each
                // round, so a change takes effect at the next one without a restart.
                auto self = weak.lock();
                if (!self || !*self) co_return;
                if ((*self)->automaticallyChecksForUpdates()) (*self)->check(false);
            }
            co_await sleepFor(automaticCheckInterval);
        }
    });
    return true;
}

std::string Updater::feedHost() const {
    const auto url = URL::parse(configuration_.feedURL);
    return url ? url->host() : std::string();
}

bool Updater::automaticallyChecksForUpdates() const {
    if (!configuration_.defaults) return true;
    return configuration_.defaults->boolValue(automaticKey).value_or(true);
}

void Updater::setAutomaticallyChecksForUpdates(bool value) {
    if (configuration_.defaults) configuration_.defaults->setBool(automaticKey, value);
}

void Updater::checkForUpdates() {
    if (configuration_.telemetry) configuration_.telemetry->track("update_check");
    check(true);
}

void Updater::check(bool userAsked) {
    // A call made during another check is dropped, not queued, and leaves userAsked_ as it was.
    if (!started_ || checking_) return;
    std::optional<URL> url = GitHubHosts::acceptedAddress(configuration_.feedURL);
    if (!url) {
        logger_.error("Updates are off: the feed address is not https");
        return;
    }
    checking_ = true;
    userAsked_ = userAsked;
    canCheck_.set(false);
    HTTPRequest request;
    request.url = *url;
    request.headers.add("Accept", "application/json");
    request.timeout = 30;
    spawn([weak = std::weak_ptr<Updater*>(self_), session = session_, request = std::move(request)]() -> Task<void> {
        const std::optional<std::string> feed = co_await fetch(session, request);
        auto self = weak.lock();
        if (!self || !*self) co_return;
        (*self)->finishCheck(feed);
    });
}

void Updater::finishCheck(const std::optional<std::string>& feed) {
    // The flags are reset before any of the returns below, so a failed check still allows the next
    // one.
    const bool userAsked = std::exchange(userAsked_, false);
    checking_ = false;
    canCheck_.set(started_);
    if (!feed) {
        logger_.notice("Update check failed: the feed could not be read");
        return;
    }
    // key_ is set here: check() goes ahead only after start(), which refuses without a key.
    auto item = verifiedItem(*feed, *key_);
    if (!item) {
        logger_.error("Update check: the feed's signature does not verify; nothing offered");
        return;
    }
    // With 1.4 running and 1.5 already offered, an automatic check that finds 1.5 stays quiet, one
    // that finds 1.6 offers it, and a user's check offers 1.5 again.
    if (!isNewer(item->version, configuration_.currentVersion)) return;
    // The daily check offers each version once; a check the user asked for tells again.
    if (!userAsked && available_.get() && !isNewer(item->version, available_.get()->version)) return;
    logger_.info("Update available: " + item->version);
    // Stored before offer() runs, so a handler that calls openAvailableUpdate() finds this item.
    available_.set(*item);
    if (configuration_.offer) configuration_.offer(*item);
}

bool Updater::openAvailableUpdate() {
    const std::optional<UpdateItem>& item = available_.get();
    if (!item || !LinkOpener::browserAddress(item->url)) return false;
    return configuration_.openLink(item->url);
}

}  // namespace ovellin
