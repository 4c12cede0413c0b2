// Opens web addresses in the user's browser: only absolute https addresses
// with a host are handed to the desktop; anything else (file:, .desktop
// paths, other schemes) is refused and logged, since it could start a program.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ovellin {

// Hands one address to the desktop's browser.
class URLLauncher {
public:
    virtual ~URLLauncher() = default;
    virtual bool launch(const std::string& address) = 0;  // false when it could not be started
};

// Runs `program` (xdg-open) detached, with the address as its one argument.
class XdgOpenLauncher final : public URLLauncher {
public:
    explicit XdgOpenLauncher(std::string program = "xdg-open") : program_(std::move(program)) {}
    bool launch(const std::string& address) override;

private:
    std::string program_;
};

class LinkOpener {
public:
    explicit LinkOpener(std::shared_ptr<URLLauncher> launcher = std::make_shared<XdgOpenLauncher>());

    // The address as it goes to the browser (scheme written "https"), or
    // nothing when it is not an absolute https address with a host.
    static std::optional<std::string> browserAddress(std::string_view address);
    // True when the address was handed to the browser.
    bool open(std::string_view address);

private:
    std::shared_ptr<URLLauncher> launcher_;
};

}  // namespace ovellin
