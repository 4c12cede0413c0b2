// Offers new versions of the application: fetches a signed feed, verifies
// its Ed25519 signature against the build's public key and, for a newer
// version, offers it (the observable availableUpdate() and the offer
// handler, a notification); its download page opens only when the user asks
// (openAvailableUpdate()). It never replaces the program's own files.
//
// Feed format (served over https; plain http only from a loopback host):
//   {"payload": "<base64 of the item's JSON text>",
//    "signature": "<base64 of the 64-byte Ed25519 signature of those exact bytes>"}
// where the item is
//   {"version": "1.4.0", "build": "57", "url": "https://ovellin.app/download/1.4.0"}
// Anything that does not verify, or an item without a version or an https
// download address, offers nothing.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "OvellinCore/HTTP/HTTPSession.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Runtime/Observable.h"
#include "Platform/Runtime/Task.h"
#include "Platform/System/Defaults.h"

namespace ovellin {

class Telemetry;

struct UpdateItem {
    std::string version;
    std::string build;
    std::string url;  // the download page
    friend bool operator==(const UpdateItem&, const UpdateItem&) = default;
};

using UpdateSigningKey = std::array<std::uint8_t, 32>;

class Updater {
public:
    struct Configuration {
        std::string signingKey;  // base64 of the 32-byte Ed25519 public key
        std::string feedURL;
        std::string currentVersion;
        std::shared_ptr<HTTPTransport> transport;
        Defaults* defaults = nullptr;
        Telemetry* telemetry = nullptr;
        // Tells the user of a newer version, once per version; it must not
        // open anything by itself. None: the state alone offers it.
        std::function<void(const UpdateItem&)> offer;
        // Hands an https address to the browser; none: the link opener.
        std::function<bool(std::string_view address)> openLink;
    };

    static constexpr double automaticCheckInterval = 86400;
    static constexpr const char* automaticKey = "Updates.AutomaticallyCheck";

    // Made without starting: nothing is checked until start().
    explicit Updater(Configuration configuration);
    ~Updater();
    static Updater& shared();

    // Starts the updater when the build carries a valid signing key; returns whether it did.
    bool start();
    bool isStarted() const { return started_; }
    Observable<bool>& canCheckForUpdates() { return canCheck_; }

    // Records "update_check" and checks now.
    void checkForUpdates();
    // The newer version the last checks found, for the tray menu's item;
    // nothing until one is found.
    Observable<std::optional<UpdateItem>>& availableUpdate() { return available_; }
    // The user chose the offered update: opens its download page (https
    // only). False when none is offered or the page could not be opened.
    bool openAvailableUpdate();
    // The host of the update feed's address, the site updates come from
    // (empty when the address has none).
    std::string feedHost() const;
    // The automatic-check setting, persisted.
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool value);

    // The 32 key bytes, or nothing unless `base64` decodes to a valid Ed25519 public key.
    static std::optional<UpdateSigningKey> decodeSigningKey(std::string_view base64);
    // The item of a feed whose signature verifies with `key`, else nothing.
    static std::optional<UpdateItem> verifiedItem(std::string_view feed, const UpdateSigningKey& key);
    // Dotted versions compared number by number ("1.10" is newer than "1.9").
    static bool isNewer(std::string_view candidate, std::string_view current);

private:
    void check(bool userAsked);
    void finishCheck(const std::optional<std::string>& feed);

    Configuration configuration_;
    std::optional<UpdateSigningKey> key_;
    std::shared_ptr<HTTPSession> session_;
    Observable<bool> canCheck_{false};
    Observable<std::optional<UpdateItem>> available_;
    bool started_ = false;
    bool checking_ = false;
    bool userAsked_ = false;  // the check in flight was asked for by the user
    SharedTask<void> automaticTask_;
    Logger logger_{"app.ovellin.mac", "Updates"};
    std::shared_ptr<Updater*> self_;
};

}  // namespace ovellin
