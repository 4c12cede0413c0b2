// Regular expressions over RE2: linear time, so a pattern a user typed can
// never hang a refresh. Lookaround and backreferences do not compile.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 { class RE2; }

namespace ovellin {

class Regex {
public:
    // Nothing when the pattern does not compile.
    static std::optional<Regex> compile(std::string_view pattern, bool caseInsensitive = false);
    // The same; when the pattern does not compile, `error` receives RE2's
    // description of the problem.
    static std::optional<Regex> compile(std::string_view pattern, bool caseInsensitive, std::string& error);

    bool search(std::string_view text) const;      // matches somewhere in text
    bool fullMatch(std::string_view text) const;   // matches all of text
    // The text of the first (leftmost) match and its capture groups (group 0
    // is the whole match; a group that took no part is empty).
    std::optional<std::string> firstMatch(std::string_view text) const;
    std::optional<std::vector<std::string>> firstMatchGroups(std::string_view text) const;
    const std::string& pattern() const;

    // Escapes literal text so it matches itself.
    static std::string escape(std::string_view text);

private:
    explicit Regex(std::shared_ptr<const re2::RE2> re) : re_(std::move(re)) {}
    std::shared_ptr<const re2::RE2> re_;
};

}  // namespace ovellin
