// The application's own login item: an XDG autostart entry that starts it
// when the user logs in, marked by an argument so the launch can tell.
#pragma once
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace ovellin {

// As the system reports the item: not registered, enabled, waiting for the
// user's approval, or not found.
enum class LoginItemStatus { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

// A login item could not be registered or removed; what() is the message for the user.
class LoginItemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class LoginItem {
public:
    virtual ~LoginItem() = default;
    virtual LoginItemStatus status() const = 0;
    // Both throw LoginItemError.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
};

// The autostart entry `fileName` in $XDG_CONFIG_HOME/autostart (default
// ~/.config/autostart). Enabled while the file exists and is not Hidden.
class XdgAutostartLoginItem final : public LoginItem {
public:
    // The argument the entry starts the executable with.
    static constexpr const char* launchedAtLoginArgument = "--launched-at-login";
    static constexpr const char* defaultFileName = "app.ovellin.Ovellin.desktop";

    // `configHome` replaces the environment's configuration folder (tests).
    explicit XdgAutostartLoginItem(std::filesystem::path executable, std::string fileName = defaultFileName,
                                   std::optional<std::filesystem::path> configHome = std::nullopt);

    LoginItemStatus status() const override;
    // Writes the entry atomically; throws for an executable path that is
    // not absolute or holds control characters, and for a write failure.
    void registerItem() override;
    // Removes the entry; nothing to remove is no error.
    void unregisterItem() override;

    std::filesystem::path file() const;
    // $XDG_CONFIG_HOME (when absolute) or ~/.config, then "autostart".
    static std::filesystem::path autostartDirectory();
    // The Exec value that runs `executable` with the launch-at-login argument:
    // the path quoted, with '"', '`', '$' and '\' escaped inside the quotes,
    // '%' doubled, and then the value's own backslash escaping applied, so no
    // character of the path can add an argument or a field code.
    static std::string execValue(const std::filesystem::path& executable);
    // The whole entry as written.
    static std::string entry(const std::filesystem::path& executable);

private:
    std::filesystem::path directory() const;

    std::filesystem::path executable_;
    std::string fileName_;
    std::optional<std::filesystem::path> configHome_;
};

}  // namespace ovellin
