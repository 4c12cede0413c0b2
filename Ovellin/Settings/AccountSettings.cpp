/*
 * Builds the account page of the settings from the application model: a GitHub section for the
 * session and a usage section for API quotas and refresh times. body() fetches the model from the
 * view environment and passes it to two local functions, which read its current values and turn
 * them into rows. The static text helpers do the formatting and need no model. Nothing is stored
 * here; the buttons act on the model directly.
 */
#include "Ovellin/Settings/AccountSettings.h"

#include <map>

#include "Ovellin/Model/AppModel.h"
#include "Ovellin/Model/ModelEnvironment.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/View/Formatting.h"

namespace ovellin {

namespace {

const char* const kAccountNoValue = "–";

// Shows one of three states: signed in, a saved session still being restored, or neither. Signing
// out is offered in the first two, so a user whose reconnection keeps failing can still leave the
// account.
view::View accountGitHubSection(AppModel& model) {
    using namespace view;
    // The button handlers capture this bare pointer, so the model must outlive the views built
    // here.
    AppModel* m = &model;
    std::vector<View> rows;
    const View signOutButton =
        Button(L10n::text("Sign out"), ButtonRole::destructive, [m] { AccountSettings::signOut(*m); })
            .buttonStyle(ButtonStyle::bordered);
    if (const std::optional<std::string>& login = model.login.get()) {
        rows.push_back(LabeledContent(L10n::text("Signed in as"), Text(*login)));
        rows.push_back(signOutButton);
    } else if (model.canRestoreSession()) {
        rows.push_back(LabeledContent(
            L10n::text("GitHub"),
            HStack(VerticalAlignment::center, 6,
                   {ProgressView().controlSize(ControlSize::small), Text(L10n::text("Reconnecting to GitHub…"))})));
        if (const std::optional<std::string>& error = model.authError.get())
            rows.push_back(Label(Text(*error), Image("exclamationmark.icloud"))
                               .foregroundStyle(Color::orange())
                               .accessibilityAlert());
        rows.push_back(Button(L10n::text("Try again"), [m] { m->scheduleSavedSessionRetry(0); })
                           .buttonStyle(ButtonStyle::bordered));
        rows.push_back(signOutButton);
    } else {
        rows.push_back(Button(L10n::text("Sign in…"), [m] { m->showOnboarding(); }).buttonStyle(ButtonStyle::bordered));
    }
    return Section(Text::localized("GitHub"), VStack(HorizontalAlignment::leading, 10, std::move(rows)));
}

view::View accountUsageSection(const AppModel& model) {
    using namespace view;
    const RateStatus& rate = model.rate.get();
    std::vector<View> rows{
        LabeledContent(L10n::text("GraphQL points left"),
                       Text(AccountSettings::quotaText(rate.graphQLRemaining, rate.graphQLLimit))),
        LabeledContent(L10n::text("REST requests left"),
                       Text(AccountSettings::quotaText(rate.restRemaining, rate.restLimit))),
        LabeledContent(L10n::text("Spent since launch"),
                       Text(AccountSettings::spentText(rate.graphQLSpent, rate.restSpent))),
    };
    const std::map<Tier, Date>& last = model.lastRefresh.get();
    for (Tier tier : Tiers::allCases()) {
        // A tier that has not been refreshed has no entry in the map and shows the dash. The row's
        // id is the tier's raw value, which does not change with the language as the label does.
        const auto at = last.find(tier);
        rows.push_back(LabeledContent(AccountSettings::tierLabel(tier),
                                      Text(at == last.end() ? std::string(kAccountNoValue) : shortTime(at->second)))
                           .id(std::string(Tiers::rawValue(tier))));
    }
    return Section(Text::localized("API usage"), VStack(HorizontalAlignment::leading, 10, std::move(rows)));
}

}  // namespace

// Without a remaining count there is nothing to show but the dash, even if the limit is known. A
// known count without a limit is set against assumedLimit.
std::string AccountSettings::quotaText(std::optional<long long> remaining, std::optional<long long> limit) {
    using namespace view;
    if (!remaining) return kAccountNoValue;
    return L10n::format("%lld of %lld", "API quota: remaining of total", {*remaining, limit.value_or(assumedLimit)});
}

// Each count picks its own singular or plural before the two are joined: 1 and 3 give "1 point, 3
// requests" in English.
std::string AccountSettings::spentText(long long points, long long requests) {
    return L10n::format(
        "%@, %@", "GitHub API usage: GraphQL points and REST requests spent",
        {L10n::plural(points, "%lld point", "%lld points", "GitHub API usage: GraphQL points spent", {points}),
         L10n::plural(requests, "%lld request", "%lld requests", "GitHub API usage: REST requests spent", {requests})});
}

std::string AccountSettings::tierLabel(Tier tier) {
    using namespace view;
    switch (tier) {
        case Tier::me:
            return L10n::text("Last refresh of your items",
                              "Settings › Account: time of the last refresh of the fast tier (your own PRs and "
                              "reviews)");
        case Tier::org:
            return L10n::text("Last refresh of the organization",
                              "Settings › Account: time of the last refresh of the org-wide tier");
        case Tier::slow:
            return L10n::text("Last refresh of slow checks",
                              "Settings › Account: time of the last refresh of the hourly tier (security, delivery)");
    }
    return {};
}

void AccountSettings::signOut(AppModel& model) {
    using namespace view;
    // The event is recorded before signOut() runs, so nothing that call resets can affect it.
    model.recordUsage("signed_out", JSON(JSON::Object{}));
    model.signOut();
}

view::View AccountSettings::body(view::ViewContext& context) const {
    using namespace view;
    AppModel* model = context.environment<AppModelKey>();
    // An environment without a model gives an empty view, so the section builders can take
    // references.
    if (!model) return View();
    return Form({accountGitHubSection(*model), accountUsageSection(*model)});
}

}  // namespace ovellin
