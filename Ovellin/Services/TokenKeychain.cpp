/*
 * Turns the blocking calls on one keychain item into awaitable ones that reach the keychain one at
 * a time. The TokenKeychain functions reduce raw statuses to an outcome, an exception or a bool.
 * KeychainTokenStore wraps each of them in a closure for enqueue, which chains it behind the
 * previous task through last_; the method then awaits that task and takes the value or the
 * exception from the Outcome both share.
 */
#include "Ovellin/Services/TokenKeychain.h"

#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin {
namespace {

KeychainQuery tokenQuery() { return {TokenKeychain::service, TokenKeychain::account}; }

}  // namespace

KeychainError::KeychainError(std::int32_t status)
    : status_(status),
      description_(L10n::format("Could not save the token to the keyring (%lld).",
                                "The argument is a numeric keyring error code", {static_cast<long long>(status)})) {}

// The outcome decides, not the text: a stored empty token comes back as an empty string, while
// notFound and unavailable give nothing.
std::optional<std::string> TokenRead::value() const {
    if (outcome != Outcome::token) return std::nullopt;
    return token;
}

namespace TokenKeychain {

TokenRead read(Keychain& keychain, KeychainPrompt prompt) {
    const KeychainRead answer = keychain.copyData(tokenQuery(), prompt);
    TokenRead result;
    result.status = answer.status;
    if (answer.status == KeychainStatus::success) {
        if (Unicode::isValidUTF8(answer.data)) {
            result.outcome = TokenRead::Outcome::token;
            result.token = answer.data;
        } else {
            // The status stays success here, so a damaged item differs from a missing one in
            // status only.
            result.outcome = TokenRead::Outcome::notFound;
        }
    } else if (answer.status == KeychainStatus::itemNotFound) {
        result.outcome = TokenRead::Outcome::notFound;
    } else {
        result.outcome = TokenRead::Outcome::unavailable;
    }
    return result;
}

void save(Keychain& keychain, const std::string& token) {
    const KeychainQuery query = tokenQuery();
    const KeychainPrompt prompt = KeychainPrompt::allowed;
    std::int32_t status = keychain.update(query, label, token, prompt);
    if (status == KeychainStatus::itemNotFound) {
        status = keychain.add(query, label, token, prompt);
        // With no item at first, the statuses may run itemNotFound, duplicateItem, success: the
        // last update then overwrites what was added in between. There is no further round;
        // whatever this call returns is final.
        if (status == KeychainStatus::duplicateItem) status = keychain.update(query, label, token, prompt);
    }
    if (status != KeychainStatus::success) throw KeychainError(status);
}

bool deleteItem(Keychain& keychain, KeychainPrompt prompt) {
    const std::int32_t status = keychain.remove(tokenQuery(), prompt);
    return status == KeychainStatus::success || status == KeychainStatus::itemNotFound;
}

}  // namespace TokenKeychain

namespace {

class KeychainTokenStore final : public TokenStore {
public:
    explicit KeychainTokenStore(std::shared_ptr<Keychain> keychain) : keychain_(std::move(keychain)) {}

    Task<TokenRead> read(KeychainPrompt prompt) override {
        Turn<TokenRead> turn =
            enqueue<TokenRead>([keychain = keychain_, prompt] { return TokenKeychain::read(*keychain, prompt); });
        co_await turn.task.completion();
        co_return turn.result();
    }
    Task<> save(std::string token) override {
        Turn<bool> turn = enqueue<bool>([keychain = keychain_, token = std::move(token)] {
            TokenKeychain::save(*keychain, token);
            // A save has no value of its own; true fills the Outcome, and result() below serves
            // only to rethrow.
            return true;
        });
        co_await turn.task.completion();
        turn.result();
    }
    Task<bool> deleteItem(KeychainPrompt prompt) override {
        Turn<bool> turn =
            enqueue<bool>([keychain = keychain_, prompt] { return TokenKeychain::deleteItem(*keychain, prompt); });
        co_await turn.task.completion();
        co_return turn.result();
    }

private:
    template <class R>
    struct Outcome {
        std::optional<R> value;
        std::exception_ptr error;
    };
    // One call's task and what it came to.
    template <class R>
    struct Turn {
        SharedTask<void> task;
        std::shared_ptr<Outcome<R>> outcome;
        // Valid once, after the task has completed: before that neither field is set, and the
        // value is moved out.
        R result() {
            if (outcome->error) std::rethrow_exception(outcome->error);
            return std::move(*outcome->value);
        }
    };

    // Starts `call` on the worker pool once every call made before it has
    // ended, in a task of its own, so a caller that is cancelled meanwhile
    // neither skips nor stops it.
    template <class R, class F>
    Turn<R> enqueue(F call) {
        auto outcome = std::make_shared<Outcome<R>>();
        const SharedTask<void> prior = last_;
        last_ = spawn([prior, outcome, call = std::move(call)]() mutable -> Task<> {
            if (prior) co_await prior.completion();
            try {
                outcome->value.emplace(co_await runBlocking(std::move(call)));
            } catch (...) {
                // The exception is kept rather than let out, so the task still completes normally
                // and the next call in the chain runs: a refused save does not block a later read.
                outcome->error = std::current_exception();
            }
        });
        return Turn<R>{last_, std::move(outcome)};
    }

    std::shared_ptr<Keychain> keychain_;
    // Tail of the chain, empty until the first call. It is read and replaced without a lock, so
    // calls belong on one thread.
    SharedTask<void> last_;
};

}  // namespace

std::shared_ptr<TokenStore> keychainTokenStore(std::shared_ptr<Keychain> keychain) {
    return std::make_shared<KeychainTokenStore>(std::move(keychain));
}

std::shared_ptr<TokenStore> systemTokenStore() { return keychainTokenStore(secretServiceKeychain()); }

}  // namespace ovellin
