/*
 * Builds the column of help for one organization from the access value it was constructed with and
 * the model found in the view environment. The access state picks the upper part: a single sign-on
 * button, numbered steps for the two waiting states, or nothing. The row of general actions
 * follows in each of these cases. Button handlers run long after the column is built, so they
 * carry copies of what they need and report the action to the model's usage record along with
 * doing it.
 */
#include "Ovellin/Onboarding/AccessActions.h"

#include "Ovellin/Model/AppModel.h"
#include "Ovellin/Model/ModelEnvironment.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Runtime/Task.h"
#include "Platform/System/LinkOpener.h"
#include "Platform/System/Pasteboard.h"

namespace ovellin {

using namespace view;

namespace {

// The state goes out as the same raw value that the "access_problem_shown" event uses, so an
// action can be matched to the problem it answered.
JSON actionProps(std::string_view action, OrgAccess::State state) {
    JSON::Object props;
    props["action"] = JSON(action);
    props["state"] = JSON(OrgAccessStates::rawValue(state));
    return JSON(std::move(props));
}

// Opens a GitHub page through the host's open-URL action, else in the
// browser; only https addresses leave the application.
void openPage(const OpenURLAction& open, const URL& url) {
    // The check stands before both ways out, so an action installed by the host is held to it too.
    // An address that fails it is dropped silently, and the click then has no visible effect.
    if (!LinkOpener::browserAddress(url.string())) return;
    if (open) open(url);
    else LinkOpener().open(url.string());
}

// The number comes in as text because the caller decides it from the steps it shows. The button's
// style is set here, so callers pass a plain one.
View stepRow(const std::string& number, const std::string& title, const std::string& detail, View button) {
    View badge = Text(number)
                     .font(TextStyle::caption)
                     .bold()
                     .foregroundStyle(Color::onAccent())
                     .frame(FrameSize{18, 18})
                     .background(Circle().fill(Color::accentColor()));
    return HStack(VerticalAlignment::top, 8,
                  {badge, VStack(HorizontalAlignment::leading, 4,
                                 {Text(title).font(TextStyle::callout).fontWeight(FontWeight::semibold),
                                  Text(detail).font(TextStyle::caption).foregroundStyle(Color::secondary()),
                                  std::move(button).buttonStyle(ButtonStyle::bordered).controlSize(ControlSize::small)})});
}

}  // namespace

View AccessActions::body(ViewContext& context) const {
    AppModel* model = context.environment<AppModelKey>();
    if (!model) return View();
    const OrgAccess::State state = access.state;
    // A reference into this view's own value. The handler that captures it by copy gets its own
    // string, so it does not depend on the view.
    const std::string& org = access.org;
    const OpenURLAction open = context.environment().openURL;
    const bool oauthApp = model->hasOAuthAppToken();
    // Lives in the view context, since this const method could not change a member. Once set, the
    // copy button reads "Copied"; nothing here sets it back.
    const Binding<bool> copied = context.state<bool>("copied", false);
    // Keeps the state from when the column was built, so an action is reported against the problem
    // the user saw. The model is held by raw pointer and must outlive the handlers.
    const auto record = [model, state](std::string_view action) {
        model->recordUsage("access_action", actionProps(action, state));
    };

    std::vector<View> column;
    // An organization that shows no repositories gets the same steps as one that waits for
    // approval.
    const bool awaitingApproval = state == OrgAccess::State::awaitingApproval || state == OrgAccess::State::noRepositories;
    if (state == OrgAccess::State::ssoRequired) {
        column.push_back(Button(L10n::format("Authorize single sign-on for %@", {}, {org}),
                                [record, open, org] {
                                    record("authorize_sso");
                                    openPage(open, OrgAccess::ssoURL(org));
                                })
                             .buttonStyle(ButtonStyle::borderedProminent));
    } else if (awaitingApproval) {
        // Without a settings page the first step is left out, and asking an owner becomes step 1
        // instead of 2.
        const std::optional<URL> appPage = model->oauthAppSettingsURL();
        if (appPage) {
            column.push_back(stepRow(
                "1", L10n::text("Make sure access was requested"),
                L10n::format("On GitHub, find %@ under \u201cOrganization access\u201d and click \u201cRequest\u201d if "
                             "it's still there.",
                             "Keep \u201cOrganization access\u201d and \u201cRequest\u201d in English: they name a "
                             "section and a button of GitHub's web pages, which are only in English. The argument is "
                             "an organization login.",
                             {org}),
                Button(L10n::text("Open Ovellin on GitHub"), [record, open, page = *appPage] {
                    record("open_app_on_github");
                    openPage(open, page);
                })));
        }
        // The message is put together only on the click, so the handler keeps the whole access
        // value.
        const OrgAccess blocked = access;
        column.push_back(stepRow(
            appPage ? "2" : "1", L10n::format("Ask an owner of %@ to approve it", {}, {org}),
            L10n::text("Copy a ready-made message with the approval link and send it to an owner."),
            Button(copied.get() ? L10n::text("Copied") : L10n::text("Copy message for an owner"),
                   [record, blocked, copied] {
                       Pasteboard& pasteboard = Pasteboard::general();
                       pasteboard.clearContents();
                       pasteboard.setString(blocked.ownerRequest(OrgAccess::ownerApprovalURL(blocked.org)));
                       copied.set(true);
                       record("copy_owner_message");
                   })));
        // Shown under the same two conditions as "Use a token instead" below, so the hint and its
        // button come together.
        if (oauthApp) {
            column.push_back(Text::localized("Don't want to wait? A personal access token isn't affected by this approval.")
                                 .font(TextStyle::caption)
                                 .foregroundStyle(Color::secondary()));
        }
    }

    // While a check runs, the button shows a spinner and is disabled, so a second one can't be
    // started from here.
    const bool checking = model->checkingAccess.get();
    std::vector<View> row;
    row.push_back(Button(
                      [record, model] {
                          record("check_again");
                          // The click handler is a plain function and cannot await, so the check
                          // gets a task of its own.
                          spawn([model]() -> Task<> { co_await model->checkAccessAndStart(); });
                      },
                      checking ? ProgressView() : Label(L10n::text("Check again"), "arrow.clockwise"))
                      .disabled(checking));
    if (oauthApp && awaitingApproval) {
        row.push_back(Button(L10n::text("Use a token instead"), [record, model] {
            record("use_token");
            model->useTokenInstead();
        }));
    }
    row.push_back(Button(L10n::text("Watch a different org"), [record, model] {
        record("different_org");
        model->watchDifferentOrg();
    }));
    column.push_back(HStack(VerticalAlignment::center, std::nullopt, std::move(row))
                         .buttonStyle(ButtonStyle::bordered)
                         .controlSize(ControlSize::small));

    // Sent as the column appears and not from the building code above, which may run many times
    // for one showing.
    return VStack(HorizontalAlignment::leading, 8, std::move(column)).onAppear([model, state, oauthApp] {
        JSON::Object props;
        props["state"] = JSON(OrgAccessStates::rawValue(state));
        props["oauth_app"] = JSON(oauthApp);
        model->recordUsage("access_problem_shown", JSON(std::move(props)));
    });
}

}  // namespace ovellin
