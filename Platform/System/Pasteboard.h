// The desktop's clipboard as the general pasteboard: cleared, then given
// plain text (never markup). GUI thread only, with a QGuiApplication.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace ovellin {

class Pasteboard {
public:
    static Pasteboard& general();

    void clearContents();
    // Puts `text` (UTF-8) on the pasteboard as plain text.
    void setString(std::string_view text);
    // The plain text on the pasteboard, if any.
    std::optional<std::string> string() const;
};

}  // namespace ovellin
