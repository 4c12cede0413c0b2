// The token's keychain item: the save sequence and the read outcomes against
// a scripted keychain, and the item itself in the test session's real keyring.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Ovellin/Services/CredentialDigest.h"
#include "Ovellin/Services/TokenKeychain.h"
#include "Platform/Runtime/ManualRuntime.h"

namespace ovellin {
namespace {

// Answers each call with the next scripted status and records the calls.
class ScriptedKeychain final : public Keychain {
public:
    // next() takes these from the front, one for each update, add or remove; copyData() takes none
    // and answers with `readAnswer`. Once the script is used up, further calls succeed, so an
    // unexpected extra call does not fail by itself: it shows only when a test compares `calls` or
    // `prompts` as a whole.
    std::deque<std::int32_t> statuses;
    KeychainRead readAnswer;
    std::vector<std::string> calls;
    std::vector<KeychainPrompt> prompts;  // beside each of `calls`
    std::vector<std::string> labels;
    std::vector<std::string> data;

    KeychainRead copyData(const KeychainQuery& query, KeychainPrompt prompt) override {
        record("copy", query, prompt);
        return readAnswer;
    }
    std::int32_t update(const KeychainQuery& query, const std::string& label, std::string_view bytes,
                        KeychainPrompt prompt) override {
        record("update", query, prompt);
        labels.push_back(label);
        // `bytes` is only a view of the caller's data, so it is copied into a string that the test
        // can still read after the call has returned.
        data.emplace_back(bytes);
        return next();
    }
    std::int32_t add(const KeychainQuery& query, const std::string& label, std::string_view bytes,
                     KeychainPrompt prompt) override {
        record("add", query, prompt);
        labels.push_back(label);
        data.emplace_back(bytes);
        return next();
    }
    std::int32_t remove(const KeychainQuery& query, KeychainPrompt prompt) override {
        record("remove", query, prompt);
        return next();
    }

private:
    // Both the lookup and the changes pass through here, so a query for another item fails
    // whichever test made it. EXPECT, unlike ASSERT, lets the call go on and be recorded. `calls`
    // and `prompts` grow together, so one index describes the same call in both.
    void record(const char* call, const KeychainQuery& query, KeychainPrompt prompt) {
        EXPECT_EQ(query.service, "app.ovellin.mac");
        EXPECT_EQ(query.account, "github-token");
        calls.emplace_back(call);
        prompts.push_back(prompt);
    }
    std::int32_t next() {
        if (statuses.empty()) return KeychainStatus::success;
        const auto s = statuses.front();
        statuses.pop_front();
        return s;
    }
};

// Each case scripts the statuses in the order the calls are made. With {-25300, -25299, 0}, update
// finds no item, add finds that one has appeared meanwhile, and the second update succeeds, so
// nothing is thrown. If that second update fails as well, its status is thrown and no further add
// is tried: the expected calls end there.
TEST(TokenKeychainSave, FollowsTheUpdateAddUpdateSequence) {
    using S = std::vector<std::int32_t>;
    using C = std::vector<std::string>;
    // An empty `thrown` means that save() must return normally.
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
        // Stays empty when save() returns. Only KeychainError is caught, so an exception of
        // another type ends the test as a failure.
        std::optional<std::int32_t> thrown;
        try {
            TokenKeychain::save(keychain, "tok");
        } catch (const KeychainError& error) {
            thrown = error.status();
        }
        // The whole list is compared, so a retry too many is caught too, although the used-up
        // script would have let it succeed.
        EXPECT_EQ(keychain.calls, c.calls);
        EXPECT_EQ(thrown, c.thrown);
        // Only the user's sign-in saves: the keychain may ask to be unlocked.
        for (KeychainPrompt prompt : keychain.prompts) EXPECT_EQ(prompt, KeychainPrompt::allowed);
        // Both vectors hold an entry for each update and add, so these loops check that the
        // fallback add and the second update carry the same label and bytes as the first try. They
        // would pass on empty vectors; the comparison of `calls` above rules that out.
        for (const auto& label : keychain.labels) EXPECT_EQ(label, "Ovellin GitHub token");
        for (const auto& bytes : keychain.data) EXPECT_EQ(bytes, "tok");
    }
}

// The status is printed as a signed decimal number, the minus sign included, so it can be looked
// up as it stands.
TEST(TokenKeychainSave, ErrorTextShowsTheSignedStatus) {
    EXPECT_EQ(KeychainError(-25308).localizedDescription(), "Could not save the token to the keyring (-25308).");
    EXPECT_EQ(KeychainError(7).localizedDescription(), "Could not save the token to the keyring (7).");
}

// Success with valid UTF-8 is a token, even an empty one. A missing item and undecodable bytes
// both give notFound, and the remaining statuses here give unavailable, so a caller can tell "no
// token" from "could not look". value() is empty in both of those outcomes. `status` stays as the
// keychain gave it: the damaged item reports notFound together with a success status.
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
        // The outcome must not depend on the prompt setting, which read() hands on unchanged.
        // Comparing `prompts` with a one-element vector also proves that a read makes a single
        // call and does not retry.
        for (KeychainPrompt prompt : {KeychainPrompt::allowed, KeychainPrompt::never}) {
            ScriptedKeychain keychain;
            keychain.readAnswer = c.answer;
            const TokenRead read = TokenKeychain::read(keychain, prompt);
            EXPECT_EQ(read.outcome, c.outcome);
            EXPECT_EQ(read.value(), c.token);
            EXPECT_EQ(read.status, c.answer.status);
            EXPECT_EQ(keychain.prompts, std::vector<KeychainPrompt>{prompt});
        }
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
        // One status is enough for one call. A second remove would get success from the empty
        // script, but `prompts` would then hold two entries and the comparison below would fail.
        keychain.statuses = {status};
        EXPECT_EQ(TokenKeychain::deleteItem(keychain, KeychainPrompt::never), deleted);
        EXPECT_EQ(keychain.prompts, std::vector<KeychainPrompt>{KeychainPrompt::never});
    }
}

// MARK: - Off the main thread, in order

// Records on which thread each call ran and when it ended; a delete waits
// until the test lets it end.
class GatedKeychain final : public Keychain {
public:
    // Atomic because a worker sets it while the test's thread polls it in runUntil().
    std::atomic<bool> removeStarted{false};
    std::atomic<int> inFlight{0};
    // The highest value `inFlight` has reached. If it is still 1 at the end, no two calls
    // overlapped, which the order in `ended_` alone could not show.
    std::atomic<int> mostInFlight{0};

    KeychainRead copyData(const KeychainQuery&, KeychainPrompt prompt) override {
        enter();
        leave("copy", prompt);
        return {KeychainStatus::success, "new"};
    }
    std::int32_t update(const KeychainQuery&, const std::string&, std::string_view, KeychainPrompt prompt) override {
        enter();
        leave("update", prompt);
        return KeychainStatus::success;
    }
    std::int32_t add(const KeychainQuery&, const std::string&, std::string_view, KeychainPrompt prompt) override {
        enter();
        leave("add", prompt);
        return KeychainStatus::success;
    }
    std::int32_t remove(const KeychainQuery&, KeychainPrompt prompt) override {
        enter();
        // Set before the post, so that the test's condition is already true when the main loop
        // wakes to evaluate it. enter() comes earlier still: the waiting delete counts as in
        // flight, and a call running beside it would raise `mostInFlight` to 2.
        removeStarted = true;
        MainActor::post([] {});  // wakes the test's wait for this
        {
            // This block ends the lock before leave() takes the same mutex, which is not recursive
            // and would deadlock. The predicate covers both a release that came before the wait
            // and a spurious wake-up.
            std::unique_lock lock(mutex_);
            released_.wait(lock, [this] { return release_; });
        }
        leave("remove", prompt);
        return KeychainStatus::success;
    }

    // `release_` is not set back, so later deletes pass straight through and a second release()
    // changes nothing. The tests need both: one queues two deletes, and ReleaseAtEnd releases
    // again after the test has done so.
    void release() {
        std::lock_guard lock(mutex_);
        release_ = true;
        released_.notify_all();
    }
    // This and the two getters below return copies made under the lock, because workers may still
    // be appending.
    std::vector<std::string> ended() {
        std::lock_guard lock(mutex_);
        return ended_;
    }
    std::vector<KeychainPrompt> prompts() {
        std::lock_guard lock(mutex_);
        return prompts_;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    void enter() {
        const int now = ++inFlight;
        int most = mostInFlight.load();
        // Raises the maximum without a lock. When the exchange fails, `most` is reloaded with the
        // current value, so the loop ends once this thread has stored its number or another has
        // stored one at least as large. With `now` 2 and `most` 1 it stores 2; with both at 1 it
        // stores nothing.
        while (now > most && !mostInFlight.compare_exchange_weak(most, now)) {
        }
    }
    void leave(const char* call, KeychainPrompt prompt) {
        --inFlight;
        // One lock covers the three vectors, so an index means the same call in each of them, and
        // their order is the order in which the calls ended.
        std::lock_guard lock(mutex_);
        ended_.emplace_back(call);
        prompts_.push_back(prompt);
        threads_.push_back(std::this_thread::get_id());
    }
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
    std::vector<std::string> ended_;
    std::vector<KeychainPrompt> prompts_;
    std::vector<std::thread::id> threads_;
};

// A sign-out's delete, the next sign-in's save and a read, made one after
// another while the delete waits (an unlock prompt, say): each runs on a
// worker, never beside another, in the order made, and the main thread
// stays free meanwhile.
// Lets a waiting delete end before the runtime joins its workers, whatever the test did.
struct ReleaseAtEnd {
    // A plain reference, so the keychain must be declared before this guard and outlive it.
    GatedKeychain& keychain;
    ~ReleaseAtEnd() { keychain.release(); }
};

TEST(KeychainTokenStore, RunsEachCallOnAWorkerInTheOrderTheyWereMade) {
    ManualRuntime runtime;
    auto keychain = std::make_shared<GatedKeychain>();
    // Locals are destroyed in reverse order, so being declared after `runtime` makes this release
    // the delete first. That matters when an ASSERT below returns early: the worker would
    // otherwise still be waiting when the runtime is destroyed.
    const ReleaseAtEnd releaseAtEnd{*keychain};
    const std::shared_ptr<TokenStore> store = keychainTokenStore(keychain);
    const SharedTask<bool> deleted = spawn([store]() -> Task<bool> {
        co_return co_await store->deleteItem(KeychainPrompt::allowed);
    });
    const SharedTask<void> saved = spawn([store]() -> Task<> { co_await store->save("new"); });
    const SharedTask<TokenRead> read = spawn([store]() -> Task<TokenRead> {
        co_return co_await store->read(KeychainPrompt::never);
    });
    // Waits until the delete is really running on its worker; only then do the checks below say
    // something about calls queued behind it.
    ASSERT_TRUE(runtime.runUntil([&] { return keychain->removeStarted.load(); }));
    runtime.runUntilIdle();  // the main thread goes on while the delete waits
    EXPECT_FALSE(deleted.isDone());
    // Nothing has ended, so neither the save nor the read has overtaken the waiting delete.
    EXPECT_TRUE(keychain->ended().empty());
    keychain->release();
    // The read was made last, so once it is done the other two must be done as well, which the
    // next checks confirm.
    ASSERT_TRUE(runtime.runUntil([&] { return read.isDone(); }));
    EXPECT_TRUE(deleted.isDone());
    EXPECT_TRUE(saved.isDone());
    // The save appears as a lone "update" because this keychain answers it with success, so no add
    // follows.
    EXPECT_EQ(keychain->ended(), (std::vector<std::string>{"remove", "update", "copy"}));
    EXPECT_EQ(keychain->mostInFlight.load(), 1);
    // In the order of the calls: the delete's own setting, then `allowed`, which save() chooses
    // itself since it takes no prompt argument, then the read's `never`.
    EXPECT_EQ(keychain->prompts(), (std::vector<KeychainPrompt>{KeychainPrompt::allowed, KeychainPrompt::allowed,
                                                                 KeychainPrompt::never}));
    for (const std::thread::id thread : keychain->threads()) EXPECT_NE(thread, std::this_thread::get_id());
}

// A sign-out's delete still waiting for its turn when its caller is
// cancelled still runs: a token must not stay behind.
TEST(KeychainTokenStore, ACallMadeRunsEvenWhenItsCallerIsCancelled) {
    ManualRuntime runtime;
    auto keychain = std::make_shared<GatedKeychain>();
    const ReleaseAtEnd releaseAtEnd{*keychain};
    const std::shared_ptr<TokenStore> store = keychainTokenStore(keychain);
    const SharedTask<bool> first = spawn([store]() -> Task<bool> {
        co_return co_await store->deleteItem(KeychainPrompt::never);
    });
    // The first delete must hold the worker before the second is made, or the second might run
    // before it can be cancelled.
    ASSERT_TRUE(runtime.runUntil([&] { return keychain->removeStarted.load(); }));
    const SharedTask<bool> second = spawn([store]() -> Task<bool> {
        co_return co_await store->deleteItem(KeychainPrompt::never);
    });
    // Lets the second task get as far as it can, so that its call is made and queued behind the
    // first. The cancellation then meets a waiting call and not a task that has yet to ask for
    // anything.
    runtime.runUntilIdle();
    second.cancel();
    keychain->release();
    ASSERT_TRUE(runtime.runUntil([&] { return first.isDone() && second.isDone(); }));
    // Two removes prove that the cancelled caller's delete reached the keychain. What that caller
    // got back is left unchecked.
    EXPECT_EQ(keychain->ended(), (std::vector<std::string>{"remove", "remove"}));
}

// MARK: - The real keyring

// One test only: ctest runs each test in a process of its own, in parallel,
// and this is the application's one item.
TEST(TokenKeychainInKeyring, SavesReadsReplacesAndDeletesTheItem) {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Unset and empty both skip the test, so a run without a session bus does not fail.
    if (!bus || !*bus) GTEST_SKIP() << "needs a private D-Bus session with a keyring (scripts/with-keyring.sh)";
    // Names the item directly, for the calls below that go round TokenKeychain to see or plant raw
    // bytes.
    const KeychainQuery item{"app.ovellin.mac", "github-token"};
    auto keychain = secretServiceKeychain();
    const auto read = [&] { return TokenKeychain::read(*keychain, KeychainPrompt::never); };
    // Clears what an earlier, interrupted run may have left. A missing item counts as deleted, so
    // this holds on a fresh keyring too.
    ASSERT_TRUE(TokenKeychain::deleteItem(*keychain, KeychainPrompt::never));
    EXPECT_EQ(read().outcome, TokenRead::Outcome::notFound);

    // An empty token is stored as an item of its own and reads back as a token, unlike the missing
    // item just before.
    TokenKeychain::save(*keychain, "");
    const TokenRead empty = read();
    EXPECT_EQ(empty.outcome, TokenRead::Outcome::token);
    EXPECT_EQ(empty.token, "");

    TokenKeychain::save(*keychain, "gho_first");
    // Replaces the first value, and its trailing space must survive. The raw copyData() below
    // shows that the space is in the stored item too.
    TokenKeychain::save(*keychain, "gho_second ");
    EXPECT_EQ(read().value(), "gho_second ");
    EXPECT_EQ(keychain->copyData(item, KeychainPrompt::never).data, "gho_second ");

    EXPECT_TRUE(TokenKeychain::deleteItem(*keychain, KeychainPrompt::never));
    // The second delete finds nothing and still reports true.
    EXPECT_TRUE(TokenKeychain::deleteItem(*keychain, KeychainPrompt::never));
    EXPECT_EQ(read().outcome, TokenRead::Outcome::notFound);

    // A damaged item (not UTF-8) reads as no token, and the next save replaces it.
    ASSERT_EQ(keychain->add(item, "Ovellin GitHub token", "\xc3\x28", KeychainPrompt::never), KeychainStatus::success);
    EXPECT_EQ(read().outcome, TokenRead::Outcome::notFound);
    TokenKeychain::save(*keychain, "gho_fresh");
    EXPECT_EQ(read().value(), "gho_fresh");
    // Leaves the keyring without the item, as the test found it after its first delete.
    EXPECT_TRUE(TokenKeychain::deleteItem(*keychain, KeychainPrompt::never));
}

// MARK: - Digest

TEST(TokenDigest, IsTheLowerCaseHexSHA256OfTheBytes) {
    // The last input holds a zero byte. Its length is given as 3 because a string built from the
    // bare literal would stop after "a", and the case would no longer show that bytes after a zero
    // are hashed.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string("a\0b", 3), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
    };
    for (const auto& [token, digest] : cases) EXPECT_EQ(tokenDigest(token), digest) << token;
}

// The digest is taken over the exact bytes, with no trimming or case folding, so tokens that
// differ in one letter's case or a final space count as different ones.
TEST(TokenDigest, LetterCaseAndTrailingSpaceMatter) {
    const std::string a = tokenDigest("gho_Token");
    EXPECT_NE(a, tokenDigest("gho_token"));
    EXPECT_NE(a, tokenDigest("gho_Token "));
    EXPECT_EQ(a, tokenDigest("gho_Token"));
    // SHA-256 gives 32 bytes and each takes two hex digits, hence 64 characters.
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace ovellin
