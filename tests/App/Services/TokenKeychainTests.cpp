// The token's keychain item: the save sequence and the read outcomes against
// a scripted keychain, and the item itself in the test session's real keyring.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>


#include "Ovellin/Services/CredentialDigest.h"
#include "Ovellin/Services/TokenKeychain.h"

namespace ovellin {
namespace {

// Answers each call with the next scripted status and records the calls.
class ScriptedKeychain final : public Keychain {
public:
    std::deque<std::int32_t> statuses;
    KeychainRead readAnswer;
    std::vector<std::string> calls;
    std::vector<std::string> labels;
    std::vector<std::string> data;

    KeychainRead copyData(const KeychainQuery& query) override {
        record("copy", query);
        return readAnswer;
    }
    std::int32_t update(const KeychainQuery& query, const std::string& label, std::string_view bytes) override {
        record("update", query);
        labels.push_back(label);
        data.emplace_back(bytes);
        return next();
    }
    std::int32_t add(const KeychainQuery& query, const std::string& label, std::string_view bytes) override {
        record("add", query);
        labels.push_back(label);
        data.emplace_back(bytes);
        return next();
    }
    std::int32_t remove(const KeychainQuery& query) override {
        record("remove", query);
        return next();
    }

private:
    void record(const char* call, const KeychainQuery& query) {
        EXPECT_EQ(query.service, "app.ovellin.mac");
        EXPECT_EQ(query.account, "github-token");
        calls.emplace_back(call);
    }
    std::int32_t next() {
        if (statuses.empty()) return KeychainStatus::success;
        const auto s = statuses.front();
        statuses.pop_front();
        return s;
    }
};

TEST(TokenKeychainSave, FollowsTheUpdateAddUpdateSequence) {
    using S = std::vector<std::int32_t>;
    using C = std::vector<std::string>;
    struct Case {
        const char* name;
        S statuses;
        C calls;
        std::optional<std::int32_t> thrown;
    };
    const std::vector<Case> cases = {
        {"existing item is updated", {0}, {"update"}, {}},
        {"missing item is added", {-25300, 0}, {"update", "add"}, {}},
        {"item that appeared in between is updated again", {-25300, -25299, 0}, {"update", "add", "update"}, {}},
        {"second update's failure is thrown", {-25300, -25299, -25308}, {"update", "add", "update"}, -25308},
        {"add's other failure is thrown", {-25300, -25291}, {"update", "add"}, -25291},
        {"first update's other failure is thrown at once", {-25308}, {"update"}, -25308},
        {"positive statuses too", {42}, {"update"}, 42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedKeychain keychain;
        keychain.statuses.assign(c.statuses.begin(), c.statuses.end());
        std::optional<std::int32_t> thrown;
        try {
            TokenKeychain::save(keychain, "tok");
        } catch (const KeychainError& error) {
            thrown = error.status();
        }
        EXPECT_EQ(keychain.calls, c.calls);
        EXPECT_EQ(thrown, c.thrown);
        for (const auto& label : keychain.labels) EXPECT_EQ(label, "Ovellin GitHub token");
        for (const auto& bytes : keychain.data) EXPECT_EQ(bytes, "tok");
    }
}

TEST(TokenKeychainSave, ErrorTextShowsTheSignedStatus) {
    EXPECT_EQ(KeychainError(-25308).localizedDescription(), "Could not save the token to the keychain (-25308).");
    EXPECT_EQ(KeychainError(7).localizedDescription(), "Could not save the token to the keychain (7).");
}

TEST(TokenKeychainRead, OnlyAMissingItemMeansNoToken) {
    using O = TokenRead::Outcome;
    struct Case {
        KeychainRead answer;
        O outcome;
        std::optional<std::string> token;
    };
    const std::vector<Case> cases = {
        {{KeychainStatus::success, "gho_abc"}, O::token, "gho_abc"},
        {{KeychainStatus::success, ""}, O::token, ""},
        {{KeychainStatus::success, "\xff\xfe"}, O::notFound, std::nullopt},  // damaged item
        {{KeychainStatus::itemNotFound, ""}, O::notFound, std::nullopt},
        {{KeychainStatus::interactionNotAllowed, ""}, O::unavailable, std::nullopt},
        {{KeychainStatus::userCanceled, ""}, O::unavailable, std::nullopt},
        {{KeychainStatus::notAvailable, ""}, O::unavailable, std::nullopt},
        {{KeychainStatus::internalError, ""}, O::unavailable, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.status);
        ScriptedKeychain keychain;
        keychain.readAnswer = c.answer;
        const TokenRead read = TokenKeychain::read(keychain);
        EXPECT_EQ(read.outcome, c.outcome);
        EXPECT_EQ(read.value(), c.token);
        EXPECT_EQ(read.status, c.answer.status);
    }
}

TEST(TokenKeychainDelete, AMissingItemCountsAsDeletedARefusalDoesNot) {
    const std::vector<std::pair<std::int32_t, bool>> cases = {
        {KeychainStatus::success, true},
        {KeychainStatus::itemNotFound, true},
        {KeychainStatus::interactionNotAllowed, false},
        {KeychainStatus::notAvailable, false},
        {KeychainStatus::internalError, false},
    };
    for (const auto& [status, deleted] : cases) {
        SCOPED_TRACE(status);
        ScriptedKeychain keychain;
        keychain.statuses = {status};
        EXPECT_EQ(TokenKeychain::deleteItem(keychain), deleted);
    }
}

// MARK: - The real keyring

// One test only: ctest runs each test in a process of its own, in parallel,
// and this is the application's one item.
TEST(TokenKeychainInKeyring, SavesReadsReplacesAndDeletesTheItem) {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) GTEST_SKIP() << "needs a private D-Bus session with a keyring (scripts/with-keyring.sh)";
    const KeychainQuery item{"app.ovellin.mac", "github-token"};
    auto keychain = secretServiceKeychain();
    ASSERT_TRUE(TokenKeychain::deleteItem());
    EXPECT_EQ(TokenKeychain::read().outcome, TokenRead::Outcome::notFound);

    TokenKeychain::save("");
    const TokenRead empty = TokenKeychain::read();
    EXPECT_EQ(empty.outcome, TokenRead::Outcome::token);
    EXPECT_EQ(empty.token, "");

    TokenKeychain::save("gho_first");
    TokenKeychain::save("gho_second ");
    EXPECT_EQ(TokenKeychain::read().value(), "gho_second ");
    EXPECT_EQ(keychain->copyData(item).data, "gho_second ");

    EXPECT_TRUE(TokenKeychain::deleteItem());
    EXPECT_TRUE(TokenKeychain::deleteItem());
    EXPECT_EQ(TokenKeychain::read().outcome, TokenRead::Outcome::notFound);

    // A damaged item (not UTF-8) reads as no token, and the next save replaces it.
    ASSERT_EQ(keychain->add(item, "Ovellin GitHub token", "\xc3\x28"), KeychainStatus::success);
    EXPECT_EQ(TokenKeychain::read().outcome, TokenRead::Outcome::notFound);
    TokenKeychain::save("gho_fresh");
    EXPECT_EQ(TokenKeychain::read().value(), "gho_fresh");
    EXPECT_TRUE(TokenKeychain::deleteItem());
}

// MARK: - Digest

TEST(TokenDigest, IsTheLowerCaseHexSHA256OfTheBytes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string("a\0b", 3), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
    };
    for (const auto& [token, digest] : cases) EXPECT_EQ(tokenDigest(token), digest) << token;
}

TEST(TokenDigest, LetterCaseAndTrailingSpaceMatter) {
    const std::string a = tokenDigest("gho_Token");
    EXPECT_NE(a, tokenDigest("gho_token"));
    EXPECT_NE(a, tokenDigest("gho_Token "));
    EXPECT_EQ(a, tokenDigest("gho_Token"));
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace ovellin
