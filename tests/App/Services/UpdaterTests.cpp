// The updater's signing key, its signed feed and what a check offers,
// against a real loopback server.
#include <gtest/gtest.h>

#include <optional>

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <vector>

#include "OvellinCore/HTTP/CurlTransport.h"
#include "Ovellin/Services/Telemetry.h"
#include "Ovellin/Services/Updater.h"
#include "Platform/Runtime/ManualRuntime.h"
#include "tests/fakes/RecordingHTTPServer.h"

namespace ovellin {
namespace updater_tests {

std::string base64(const std::string& bytes) {
    // Each group of up to three bytes becomes four characters, and EVP_EncodeBlock also writes a
    // closing zero byte, hence the extra one. For 32 bytes that is 4 * 11 + 1 = 45. The function
    // returns the length without the zero, 44, and the resize below cuts it off.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// A fresh Ed25519 key pair that signs feeds the way the release tooling does.
struct SigningKeyPair {
    // Owned by this struct and freed in its destructor. It starts as null so that EVP_PKEY_keygen
    // allocates a new key into it.
    EVP_PKEY* key = nullptr;
    SigningKeyPair() {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        EVP_PKEY_keygen(context, &key);
        EVP_PKEY_CTX_free(context);
    }
    ~SigningKeyPair() { EVP_PKEY_free(key); }
    // Gives the bare 32-byte key in base64, without any PEM or DER wrapping, which is the form
    // decodeSigningKey() accepts.
    std::string publicBase64() const {
        std::string raw(32, '\0');
        std::size_t length = raw.size();
        EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &length);
        return base64(raw);
    }
    std::string sign(const std::string& payload) const {
        std::string signature(64, '\0');
        std::size_t length = signature.size();
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        // The digest argument is null because Ed25519 does its own hashing and OpenSSL accepts no
        // separate digest for it. For the same reason the payload is signed in one EVP_DigestSign
        // call and not fed in pieces.
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(payload.data()), payload.size());
        EVP_MD_CTX_free(context);
        return signature;
    }
    // The signature covers the payload's raw bytes, not their base64 text. Both values go into the
    // JSON unescaped, which works because base64 contains neither quotes nor backslashes.
    std::string feed(const std::string& payload) const {
        return R"({"payload":")" + base64(payload) + R"(","signature":")" + base64(sign(payload)) + R"("})";
    }
};

// The payload most tests sign. Its version is above the 0.1.0 that make() gives as the running
// one, so a check that verifies it has something to offer.
const std::string item = R"({"version":"0.2.0","build":"7","url":"https://ovellin.app/download/0.2.0"})";

TEST(UpdateSigningKey, OnlyA32ByteEd25519KeyIsUsable) {
    SigningKeyPair pair;
    // The 31 and 33 byte keys sit on either side of the one accepted length. The last case is a
    // real key cut short: 40 of its 44 characters still decode, but only to 30 bytes.
    const std::pair<std::string, bool> cases[] = {
        {pair.publicBase64(), true},
        {"", false},
        {"REPLACE_WITH_PUBLIC_KEY", false},
        {base64(std::string(31, 'k')), false},
        {base64(std::string(33, 'k')), false},
        {base64(std::string(64, 'k')), false},
        {"not base64 at all!!", false},
        {pair.publicBase64().substr(0, 40), false},
    };
    for (const auto& [text, usable] : cases) {
        EXPECT_EQ(Updater::decodeSigningKey(text).has_value(), usable) << text;
    }
}

TEST(UpdateFeed, OnlyAVerifiedFeedYieldsItsItem) {
    SigningKeyPair pair, other;
    const auto key = *Updater::decodeSigningKey(pair.publicBase64());
    EXPECT_EQ(Updater::verifiedItem(pair.feed(item), key),
              (UpdateItem{"0.2.0", "7", "https://ovellin.app/download/0.2.0"}));
    EXPECT_FALSE(Updater::verifiedItem(other.feed(item), key));  // signed by someone else
    // The altered payload is sent with a signature made for the original one. The key is right and
    // both parts are well formed, so only the check of the signature against the payload can
    // refuse it.
    std::string altered = item;
    altered.replace(altered.find("0.2.0"), 5, "9.9.9");
    const std::string tampered =
        R"({"payload":")" + base64(altered) + R"(","signature":")" + base64(pair.sign(item)) + R"("})";
    EXPECT_FALSE(Updater::verifiedItem(tampered, key));
    EXPECT_FALSE(Updater::verifiedItem(item, key));  // not signed at all
    // A good signature is not enough: this payload is signed with the right key and still refused.
    // It has a file address and no build.
    EXPECT_FALSE(Updater::verifiedItem(pair.feed(R"({"version":"0.2.0","url":"file:///bin/sh"})"), key));
}

// As text "1.10" would sort before "1.9"; as numbers 10 is above 9. A missing part adds nothing,
// so "0.1.0" is not newer than "0.1". The first part that differs decides: in "0.0.9" against
// "0.1.0" the 0 loses to the 1 before the 9 is looked at.
TEST(UpdateVersions, ComparedNumberByNumber) {
    EXPECT_TRUE(Updater::isNewer("1.10", "1.9"));
    EXPECT_TRUE(Updater::isNewer("0.2.0", "0.1.0"));
    EXPECT_FALSE(Updater::isNewer("0.1.0", "0.1"));
    EXPECT_FALSE(Updater::isNewer("0.0.9", "0.1.0"));
}

// Found by fuzzing: a part too long for a long overflowed (undefined
// behaviour); it now counts as the largest number.
TEST(UpdateVersions, APartTooLongForANumberCountsAsTheLargest) {
    // Twenty nines exceed even a 64-bit long, whose largest value has 19 digits. Two such parts
    // count as equal, so neither version is newer than the other.
    EXPECT_TRUE(Updater::isNewer("1.99999999999999999999", "1.2"));
    EXPECT_FALSE(Updater::isNewer("1.2", "1.99999999999999999999"));
    EXPECT_FALSE(Updater::isNewer("1.99999999999999999999", "1.99999999999999999999"));
}

// The updater holds pointers to `defaults` and `telemetry`, so it is declared after both and is
// destroyed before them. `runtime` comes first and therefore goes last.
class UpdaterTest : public ::testing::Test {
protected:
    ManualRuntime runtime;
    fakes::RecordingHTTPServer server;
    Defaults defaults{std::nullopt};
    SigningKeyPair pair;
    std::vector<UpdateItem> offered;
    std::vector<std::string> opened;  // pages handed to the browser
    std::unique_ptr<Telemetry> telemetry;
    std::unique_ptr<Updater> updater;

    // Builds a new telemetry and updater over the same `defaults`, so a setting written through
    // one updater is there for the next. The updater is not started; tests that want it running
    // call start() themselves. Without a `feed`, the local server's address is used.
    Updater& make(std::string key, std::optional<std::string> feed = std::nullopt, bool withOffer = true) {
        TelemetryEnvironment environment;
        // Answers for one variable and reports the others as unset, so the environment of the
        // machine running the tests has no influence.
        environment.variable = [](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "OVELLIN_TELEMETRY_FORCE") return "1";
            return std::nullopt;
        };
        telemetry = std::make_unique<Telemetry>(defaults, std::make_shared<CurlTransport>(), environment);
        updater = std::make_unique<Updater>(Updater::Configuration{
            std::move(key), feed.value_or(server.baseURL() + "/feed.json"), "0.1.0", std::make_shared<CurlTransport>(), &defaults,
            telemetry.get(), withOffer ? std::function<void(const UpdateItem&)>([this](const UpdateItem& i) { offered.push_back(i); })
                                       : nullptr,
            [this](std::string_view page) {
                // `page` is a view, so the recorder keeps a copy. Returning true reports the page
                // as opened, and openAvailableUpdate() then returns true in the tests.
                opened.emplace_back(page);
                return true;
            }});
        return *updater;
    }
    // Waits for a check to end: the flag is false while one runs. It is false before start() as
    // well, so this needs a started updater. The ASSERT leaves only this helper, and the calling
    // test goes on after a failure.
    void settle() {
        ASSERT_TRUE(runtime.runUntil([&] { return updater->canCheckForUpdates().get(); }));
    }
};

TEST_F(UpdaterTest, WithoutAValidKeyNothingStartsOrChecks) {
    make("REPLACE_ME");
    EXPECT_FALSE(updater->start());
    // A manual check is refused too, not just the automatic one: the server sees no request.
    updater->checkForUpdates();
    runtime.runUntilIdle();
    EXPECT_FALSE(updater->canCheckForUpdates().get());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdaterTest, AManualCheckOffersAVerifiedNewerVersion) {
    server.setBody(pair.feed(item));
    defaults.setBool(Updater::automaticKey, false);
    make(pair.publicBase64());
    EXPECT_FALSE(updater->canCheckForUpdates().get());  // created, not started
    ASSERT_TRUE(updater->start());
    EXPECT_TRUE(updater->canCheckForUpdates().get());
    runtime.runUntilIdle();
    EXPECT_TRUE(server.requests().empty());  // automatic checks are off
    updater->checkForUpdates();
    // The flag falls inside checkForUpdates() itself, before the main loop has run, so settle()
    // cannot return before the check has ended.
    EXPECT_FALSE(updater->canCheckForUpdates().get());
    settle();
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].version, "0.2.0");
    ASSERT_EQ(telemetry->queue().size(), 1u);
    EXPECT_EQ(telemetry->queue()[0]["event"], "update_check");
}

// The daily check tells of a newer version once and opens nothing; the
// download page opens when the user chooses the offer.
TEST_F(UpdaterTest, TheDailyCheckOffersAnUpdateAndOpensItsPageOnlyWhenAsked) {
    server.setBody(pair.feed(item));
    make(pair.publicBase64());
    ASSERT_TRUE(updater->start());  // automatic checks are on by default
    // start() begins the first check at once, so the result arrives without the clock being moved.
    settle();
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(updater->availableUpdate().get(), offered[0]);
    EXPECT_TRUE(opened.empty()) << "nothing opens unasked";

    runtime.advance(Updater::automaticCheckInterval);
    settle();
    // The second request proves that the daily check did run, so the single offer below comes from
    // recognising the version and not from a timer that never fired.
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(offered.size(), 1u) << "the same version is offered once";
    EXPECT_TRUE(opened.empty());

    EXPECT_TRUE(updater->openAvailableUpdate());
    EXPECT_EQ(opened, std::vector<std::string>{"https://ovellin.app/download/0.2.0"});

    updater->checkForUpdates();  // the user asks: told again
    settle();
    EXPECT_EQ(offered.size(), 2u);
    // Being told again does not open the page again; that takes another openAvailableUpdate().
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(UpdaterTest, WithoutAnOfferHandlerTheStateAloneOffersTheUpdate) {
    server.setBody(pair.feed(item));
    make(pair.publicBase64(), std::nullopt, false);
    // With no update found there is no page to open, so the call reports false and the opener is
    // not used.
    EXPECT_FALSE(updater->openAvailableUpdate()) << "nothing offered yet";
    ASSERT_TRUE(updater->start());
    settle();
    ASSERT_TRUE(updater->availableUpdate().get());
    EXPECT_EQ(updater->availableUpdate().get()->version, "0.2.0");
    EXPECT_TRUE(opened.empty());
}

TEST_F(UpdaterTest, AFeedWhoseSignatureFailsOffersNothing) {
    SigningKeyPair other;
    server.setBody(other.feed(item));
    make(pair.publicBase64());
    ASSERT_TRUE(updater->start());  // automatic checks are on by default
    settle();
    // The feed was fetched, so it is the signature that stops the offer and not a failed request.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(offered.empty());
    EXPECT_FALSE(updater->availableUpdate().get());
}

// Plain http is for this computer only; a name that starts like a loopback
// address is another host, and a check never starts.
TEST_F(UpdaterTest, AFeedOnPlainHttpElsewhereIsNeverFetched) {
    defaults.setBool(Updater::automaticKey, false);
    for (const char* feed : {"http://127.evil.example/feed.json", "http://updates.example.com/feed.json"}) {
        SCOPED_TRACE(feed);
        make(pair.publicBase64(), feed);
        // Starting succeeds because the key is valid; the feed's address is refused only when a
        // check is asked for.
        ASSERT_TRUE(updater->start());
        updater->checkForUpdates();
        // Read before the loop runs. A check that had begun would have made this false at once, as
        // it does with the local feed.
        EXPECT_TRUE(updater->canCheckForUpdates().get()) << "no check in flight";
        runtime.runUntilIdle();
        EXPECT_TRUE(offered.empty());
    }
}

TEST_F(UpdaterTest, TheAutomaticSettingIsPersisted) {
    make(pair.publicBase64());
    EXPECT_TRUE(updater->automaticallyChecksForUpdates());
    updater->setAutomaticallyChecksForUpdates(false);
    EXPECT_EQ(defaults.boolValue(Updater::automaticKey), false);
    // A second updater over the same `defaults` reads the stored choice. Neither one is started,
    // so no check runs here.
    EXPECT_FALSE(make(pair.publicBase64()).automaticallyChecksForUpdates());
}

}  // namespace updater_tests
}  // namespace ovellin
