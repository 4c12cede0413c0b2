#include "Ovellin/Services/TokenKeychain.h"

#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin {
namespace {

KeychainQuery tokenQuery() { return {TokenKeychain::service, TokenKeychain::account}; }

}  // namespace

KeychainError::KeychainError(std::int32_t status)
    : status_(status),
      description_(L10n::format("Could not save the token to the keychain (%lld).",
                                "The argument is a numeric keychain error code", {static_cast<long long>(status)})) {}

std::optional<std::string> TokenRead::value() const {
    if (outcome != Outcome::token) return std::nullopt;
    return token;
}

namespace TokenKeychain {

TokenRead read() { return read(*secretServiceKeychain()); }

TokenRead read(Keychain& keychain) {
    const KeychainRead answer = keychain.copyData(tokenQuery());
    TokenRead result;
    result.status = answer.status;
    if (answer.status == KeychainStatus::success) {
        if (Unicode::isValidUTF8(answer.data)) {
            result.outcome = TokenRead::Outcome::token;
            result.token = answer.data;
        } else {
            result.outcome = TokenRead::Outcome::notFound;
        }
    } else if (answer.status == KeychainStatus::itemNotFound) {
        result.outcome = TokenRead::Outcome::notFound;
    } else {
        result.outcome = TokenRead::Outcome::unavailable;
    }
    return result;
}

void save(const std::string& token) { save(*secretServiceKeychain(), token); }

void save(Keychain& keychain, const std::string& token) {
    const KeychainQuery query = tokenQuery();
    std::int32_t status = keychain.update(query, label, token);
    if (status == KeychainStatus::itemNotFound) {
        status = keychain.add(query, label, token);
        if (status == KeychainStatus::duplicateItem) status = keychain.update(query, label, token);
    }
    if (status != KeychainStatus::success) throw KeychainError(status);
}

bool deleteItem() { return deleteItem(*secretServiceKeychain()); }

bool deleteItem(Keychain& keychain) {
    const std::int32_t status = keychain.remove(tokenQuery());
    return status == KeychainStatus::success || status == KeychainStatus::itemNotFound;
}

}  // namespace TokenKeychain

}  // namespace ovellin
