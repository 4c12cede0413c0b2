/*
 * Starts the application at login through a desktop entry in the XDG autostart directory. The file
 * itself is the only record: status reads it afresh, registerItem writes it and unregisterItem
 * deletes it, so edits made by other programs are seen at the next call. File errors while writing
 * or removing reach the caller as LoginItemError with the system's reason in brackets.
 */
#include "Platform/System/LoginItem.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/L10n.h"

namespace ovellin {

namespace {

// Returns a view into the same text, so that text must stay alive. Dropping a trailing carriage
// return lets files with Windows line ends match too.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// Whether the main group of the entry says Hidden=true.
bool isHidden(std::string_view contents) {
    // Stays false until the main header is seen and turns false again at any other group, so a
    // Hidden key elsewhere does not count.
    bool inMainGroup = false;
    while (!contents.empty()) {
        const std::size_t end = contents.find('\n');
        std::string_view line = trimmed(contents.substr(0, end));
        // After a last line without a newline the rest becomes empty, which ends the loop.
        contents = end == std::string_view::npos ? std::string_view() : contents.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        if (trimmed(line.substr(0, equals)) == "Hidden" && trimmed(line.substr(equals + 1)) == "true") return true;
    }
    return false;
}

std::string failure(std::string_view what, const std::string& reason) {
    return std::string(what) + " (" + reason + ")";
}

}  // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(std::filesystem::path executable, std::string fileName,
                                             std::optional<std::filesystem::path> configHome)
    : executable_(std::move(executable)), fileName_(std::move(fileName)), configHome_(std::move(configHome)) {}

std::filesystem::path XdgAutostartLoginItem::autostartDirectory() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // An unset, empty or relative variable fails this test and falls through to the .config
    // directory under HOME.
    if (configHome && std::filesystem::path(configHome).is_absolute()) return std::filesystem::path(configHome) / "autostart";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "") / ".config" / "autostart";
}

std::filesystem::path XdgAutostartLoginItem::directory() const {
    return configHome_ ? *configHome_ / "autostart" : autostartDirectory();
}

std::filesystem::path XdgAutostartLoginItem::file() const { return directory() / fileName_; }

LoginItemStatus XdgAutostartLoginItem::status() const {
    std::optional<std::string> contents = Files::readAll(file());
    // A file that cannot be read counts as not registered, just like one marked hidden.
    if (!contents || isHidden(*contents)) return LoginItemStatus::notRegistered;
    return LoginItemStatus::enabled;
}

std::string XdgAutostartLoginItem::execValue(const std::filesystem::path& executable) {
    const std::string path = executable.string();
    if (!executable.is_absolute())
        throw LoginItemError(L10n::text("The application's location is not an absolute path.",
                                        "Error: the login item needs the absolute path of the application"));
    // Read as unsigned, because bytes of UTF-8 letters could be negative as plain char and would
    // then pass for control characters.
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7f)
            throw LoginItemError(L10n::text("The application's location holds a control character.",
                                            "Error: the application's path cannot be written into a login item"));
    // The argument, quoted as an Exec argument.
    std::string quoted = "\"";
    // Inside the quotes these four characters need a backslash, and a percent sign is doubled
    // because a single one starts a field code.
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // Then the escaping every string value of the file gets, read before the quoting.
    std::string value;
    // Doubles every backslash, including those just added. For /opt/a$b the quoting gives
    // "/opt/a\$b" and this step "/opt/a\\$b"; a backslash in the path ends up as four.
    for (char c : quoted) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value + " " + launchedAtLoginArgument;
}

std::string XdgAutostartLoginItem::entry(const std::filesystem::path& executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Ovellin\n"
           "Exec=" +
           execValue(executable) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

void XdgAutostartLoginItem::registerItem() {
    // Built before any file work, so an unusable path throws with the disk untouched.
    const std::string contents = entry(executable_);
    try {
        Files::createDirectories(directory(), 0755);
        // Replaces an existing entry whole, so one that was marked hidden becomes enabled again.
        Files::replaceAtomically(file(), contents, 0644);
    } catch (const std::system_error& error) {
        throw LoginItemError(failure(
            L10n::text("The autostart entry could not be written.", "Error: writing the login item failed"),
            error.code().message()));
    }
}

void XdgAutostartLoginItem::unregisterItem() {
    std::error_code error;
    std::filesystem::remove(file(), error);
    // A file that is already gone counts as success, so calling this twice does no harm.
    if (error && error != std::errc::no_such_file_or_directory)
        throw LoginItemError(failure(
            L10n::text("The autostart entry could not be removed.", "Error: removing the login item failed"),
            error.message()));
}

}  // namespace ovellin
