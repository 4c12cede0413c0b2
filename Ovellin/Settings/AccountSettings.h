// The Account tab: the GitHub account signed in with and a way to sign out;
// while a stored sign-in is being restored, that state with a retry; signed
// out, a way to sign in. Below, the GitHub API budget: GraphQL points and
// REST requests left, what was spent since sign-in, and when each refresh
// tier last refreshed. It only reads the model and calls its operations.
#pragma once
#include <optional>
#include <string>

#include "Platform/View/View.h"

namespace ovellin {

class AppModel;
enum class Tier;

struct AccountSettings {
    // A limit GitHub did not report counts as this.
    static constexpr long long assumedLimit = 5000;

    view::View body(view::ViewContext& context) const;

    // "%lld of %lld" of what is left, or "–" when GitHub reported nothing yet.
    static std::string quotaText(std::optional<long long> remaining, std::optional<long long> limit);
    // What was spent since launch: "12 points, 3 requests", "1 point, 1 request".
    static std::string spentText(long long points, long long requests);
    static std::string tierLabel(Tier tier);
    // Records "signed_out", then signs out.
    static void signOut(AppModel& model);
};

}  // namespace ovellin
