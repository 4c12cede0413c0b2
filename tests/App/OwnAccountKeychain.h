// The application's keychain item under an account of a test's own: the
// account gets the test's suffix, so that the keyring tests running beside
// it keep their items.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "Platform/System/Keychain.h"

namespace ovellin::testing {

class OwnAccountKeychain final : public Keychain {
public:
    OwnAccountKeychain(std::shared_ptr<Keychain> keychain, std::string suffix)
        : keychain_(std::move(keychain)), suffix_(std::move(suffix)) {}
    KeychainRead copyData(const KeychainQuery& q, KeychainPrompt p) override { return keychain_->copyData(own(q), p); }
    std::int32_t update(const KeychainQuery& q, const std::string& label, std::string_view data,
                        KeychainPrompt p) override {
        return keychain_->update(own(q), label, data, p);
    }
    std::int32_t add(const KeychainQuery& q, const std::string& label, std::string_view data,
                     KeychainPrompt p) override {
        return keychain_->add(own(q), label, data, p);
    }
    std::int32_t remove(const KeychainQuery& q, KeychainPrompt p) override { return keychain_->remove(own(q), p); }

private:
    KeychainQuery own(KeychainQuery q) const {
        q.account += suffix_;
        return q;
    }
    std::shared_ptr<Keychain> keychain_;
    std::string suffix_;
};

}  // namespace ovellin::testing
