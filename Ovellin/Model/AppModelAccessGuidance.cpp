// What the access guidance asks of the model: the OAuth app's settings page,
// switching to a personal access token and choosing another organization.
#include "Ovellin/Model/AppModel.h"
#include "Ovellin/Services/DeviceFlow.h"
#include "OvellinCore/GitHub/GitHubHosts.h"

namespace ovellin {

namespace {
// GitHub's prefix of user tokens issued to an OAuth app.
constexpr std::string_view kOAuthAppTokenPrefix = "gho_";
}  // namespace

bool AppModel::hasOAuthAppToken() const {
    const auto& current = token.get();
    return current && current->starts_with(kOAuthAppTokenPrefix);
}

std::optional<URL> AppModel::oauthAppSettingsURL() const {
    if (!hasOAuthAppToken()) return std::nullopt;
    const std::string clientID = deps_.github.oauthClientID ? *deps_.github.oauthClientID : githubClientID();
    if (clientID.empty()) return std::nullopt;
    return GitHubHosts::webPage("/settings/connections/applications/" + clientID);
}

void AppModel::useTokenInstead() {
    preferTokenSignIn.set(true);
    signOut();
    showOnboarding();
}

void AppModel::watchDifferentOrg() {
    updateSettings([](OvellinSettings& s) { s.org = ""; });
    showOnboarding();
}

void AppModel::recordUsage(std::string_view event, JSON props) { track(event, std::move(props)); }

}  // namespace ovellin
