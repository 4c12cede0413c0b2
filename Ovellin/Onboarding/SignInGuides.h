// The guides of the first-run window's sign-in: `GuideStep`, one numbered
// step with a title and free content (also the device-code screen's steps),
// and `TokenGuide`, the four steps of creating a GitHub personal access
// token with the secure field and "Sign in". The guide only cleans up what
// was typed (white space and line breaks trimmed) and hands it to its host.
#pragma once
#include <functional>
#include <string>
#include <optional>
#include <string_view>

#include "Platform/Foundation/URL.h"
#include "Platform/View/View.h"

namespace ovellin {

struct GuideStep {
    int number;
    std::string title;
    view::View content;

    GuideStep(int numberValue, std::string titleValue, view::View contentValue = view::View())
        : number(numberValue), title(std::move(titleValue)), content(std::move(contentValue)) {}
    view::View body() const;
};

struct TokenGuide {
    // The fewest characters (as the user sees them) a token may have.
    static constexpr std::size_t minimumLength = 20;
    // The prefix of GitHub's classic personal access tokens.
    static constexpr std::string_view classicPrefix = "ghp_";

    bool working;
    std::function<void(std::string)> onSave;

    TokenGuide(bool workingValue, std::function<void(std::string)> onSaveValue)
        : working(workingValue), onSave(std::move(onSaveValue)) {}
    view::View body(view::ViewContext& context) const;

    // GitHub's new-token page with the three scopes ticked and the
    // description filled in, on the web host in use.
    static const URL& newTokenURL();
    // `typed` without white space and line breaks at both ends, when it is
    // long enough to be a token; otherwise nothing.
    static std::optional<std::string> usableToken(std::string_view typed);
};

}  // namespace ovellin
