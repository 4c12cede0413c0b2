/*
 * Draws the first-run window: a header, the current step in a scroll view, and an error line below
 * it. Each build of the body works out the step anew from the model, so the view stores no
 * position of its own. The shared State keeps what the model doesn't know, namely the chosen
 * method, the device code and the attempt's error, and body attaches it to the model before
 * building a step. Buttons call either the State, for signing in, or the model, for the
 * organization and the settings.
 */
#include "Ovellin/Onboarding/OnboardingView.h"

#include <algorithm>
#include <cmath>

#include "Ovellin/Model/AppModel.h"
#include "Ovellin/Model/ModelEnvironment.h"
#include "Ovellin/Onboarding/AccessActions.h"
#include "Ovellin/Onboarding/LoginItemApprovalNote.h"
#include "Ovellin/Onboarding/SignInGuides.h"
#include "Ovellin/Tray/BrandMark.h"
#include "OvellinCore/Model/Durations.h"
#include "OvellinCore/Model/Format.h"
#include "OvellinUI/AccessBlockedCard.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Runtime/Runtime.h"

namespace ovellin {

namespace {

using OnboardingMethod = OnboardingView::Method;

// The margins are inside this width: with 28 on each side, the steps have 520 - 56 = 464 to lay
// themselves out in.
constexpr double kOnboardingWidth = 520;
// Room beside rows for a scroll bar standing over their trailing edge.
constexpr double kScrollBarRoom = 18;
// Decides both how many rows give the list its height and from what length the rows make room for
// a scroll bar, so the two can't drift apart.
constexpr std::size_t kOrganizationRowsShown = 5;
// Passed along with the texts that quote GitHub's labels, so each of them carries the same note.
constexpr const char* kOnboardingGitHubLabelsComment =
    "Keep the quoted GitHub labels in English: they name buttons and fields of GitHub's web pages "
    "(github.com), which are only in English";

// The items of a braced list are const, so the values are copied and not moved. A name given twice
// keeps its last value.
JSON onboardingEventProps(std::initializer_list<std::pair<const char*, JSON>> items) {
    JSON::Object props;
    for (const auto& [name, value] : items) props[name] = value;
    return JSON(std::move(props));
}

// Only the face of a card, with no action. The caller uses each face twice, as the button's label
// and as the invisible copy that measures the row, so it must look the same both times.
view::View onboardingMethodCard(const std::string& symbol, const std::string& title, const std::string& detail) {
    using namespace view;
    // The symbol has a fixed height of 30, so the titles of two cards side by side start level
    // whatever their symbols measure. The spacer takes up any height left over and keeps the
    // chevron at the bottom.
    return VStack(HorizontalAlignment::leading, 6,
                  {Image(symbol)
                       .font(TextStyle::title2)
                       .foregroundStyle(Color::tint())
                       .frame(FrameLimits{.minHeight = 30, .maxHeight = 30, .alignment = Alignment::bottomLeading()}),
                   Text(title).font(TextStyle::headline).fixedSize(false, true),
                   Text(detail).font(TextStyle::caption).foregroundStyle(Color::secondary()).fixedSize(false, true),
                   Spacer(0), HStack({Spacer(), Image("chevron.right").foregroundStyle(Color::tertiary())})})
        .padding(14)
        .frame(FrameLimits{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()})
        .background(RoundedRectangle(10, RoundedCornerStyle::continuous).fill(Color::gray().opacity(0.4 * 0.25)))
        .overlay(RoundedRectangle(10, RoundedCornerStyle::continuous).stroke(Color(SemanticColor::separator), 1))
        .contentShape();
}

// Seconds left, rounded up to the unit they are shown in (seconds below a
// minute, else minutes), so a fresh 15-minute code reads 15m, not 14m.
double timeLeftRoundedUp(double seconds) {
    // Written as a negated comparison so that a NaN ends here too, along with zero and a time
    // already past.
    if (!(seconds > 0)) return 0;
    if (seconds < Durations::minute) return std::ceil(seconds);
    // The result is in seconds again, as the caller formats a duration. With 61 seconds left, 61 /
    // 60 rounds up to 2 and gives 120, so the text says two minutes and never promises less time
    // than there is.
    return std::ceil(seconds / Durations::minute) * Durations::minute;
}

// Used for the visible word and for the invisible one that keeps the gap, so the gap is as wide as
// the word in any language.
view::View onboardingOrText() {
    using namespace view;
    return Text::localized("or", "Between the two sign-in options: use one or the other")
        .font(TextStyle::callout)
        .fontWeight(FontWeight::semibold)
        .foregroundStyle(Color::secondary());
}

// The two sign-in cards with "or" between them, both as tall as the taller
// card, and "or" on a line that runs the row's full height.
//
// A row of fixed height offers its cards no height while it measures them,
// so each would take only its own. The row is therefore measured once from
// the cards' faces, drawn invisibly underneath, and the buttons are laid
// over it: an overlay is offered the row's whole size, so both cards (which
// take all the height offered) fill it. The separator lies over the buttons
// in the same way, centred on a gap that an invisible "or" keeps between
// the cards.
view::View onboardingMethodChoice(view::View firstFace, view::View first, view::View secondFace, view::View second) {
    using namespace view;
    // The line has a fixed width but no height of its own. One above and one below "or" share the
    // height left, which keeps the word in the middle.
    const View line = Rectangle()
                          .fill(Color(SemanticColor::separator))
                          .frame(FrameSize{1, std::nullopt})
                          .frame(FrameLimits{.maxHeight = infinity});
    // Keeps its own width but takes the height it is offered. With its height fixed as well, the
    // lines would not run the length of the cards.
    const View separator =
        VStack(HorizontalAlignment::center, 6, {line, onboardingOrText(), line}).fixedSize(true, false).id("or");
    const View gap = onboardingOrText().opacity(0).accessibilityHidden(true);
    // Fixed to its own height, this row becomes as tall as the taller card needs. Its spacing and
    // gap must equal those of the button row below, or the buttons would not lie over the faces
    // they were measured from. It is hidden from screen readers, which would otherwise meet each
    // card twice.
    const View measuring = HStack(VerticalAlignment::center, 10, {std::move(firstFace), gap, std::move(secondFace)})
                               .fixedSize(false, true)
                               .opacity(0)
                               .accessibilityHidden(true);
    return measuring.overlay(
        HStack(VerticalAlignment::center, 10, {std::move(first), gap, std::move(second)}).overlay(separator));
}

// What a screen reader reads out as a step's page comes: its heading, then
// what brought it (the sign-in's or the check's result).
std::string pageAnnouncement(const std::string& heading, const std::string& result) {
    return L10n::format("%@. %@",
                        "Read by screen readers as a step of the first-run window appears: the step's heading, "
                        "then the result that brought it, e.g. Signed in as octocat.",
                        {heading, result});
}

}  // namespace

// The returned names are also what trackStep records, so renaming one changes the usage data. A
// token whose login isn't known yet still counts as signing in. A pending choice of organization
// holds the second step even when the settings already name one, which is how a row can read
// "watched before".
std::string OnboardingView::step(const AppModel& model) {
    const bool signedIn = model.token.get() && model.login.get();
    if (!signedIn) return "sign_in";
    if (model.settings().org.empty() || model.needsOrgChoice.get()) return "choose_org";
    return "ready";
}

// Both blocked and setup are returned only when the model has an access value, and accessStep
// dereferences it on that ground. Anything undecided falls through to checking.
OnboardingView::SetupContent OnboardingView::setupContent(const AppModel& model) {
    const std::optional<OrgAccess>& access = model.access.get();
    if (model.accessBlocksCurrentOrg() && access) return SetupContent::blocked;
    // A result for another organization doesn't count: after a switch from A to B, the access
    // still held for A gives checking until B's own result is in.
    if (access && access->org == model.settings().org && !model.checkingAccess.get()) return SetupContent::setup;
    return SetupContent::checking;
}

view::View OnboardingView::body(view::ViewContext& context) const {
    using namespace view;
    AppModel* model = context.environment<AppModelKey>();
    if (!model) return View();
    // Comes before the steps are built, because the State's actions do nothing without a model.
    // Repeating it on each build costs only a comparison.
    state->attach(*model);
    const OpenURLAction open = context.environment().openURL;

    const std::string current = step(*model);
    View content;
    if (current == "sign_in") content = signInStep(*model, open);
    else if (current == "choose_org") content = organizationStep(*model);
    else content = accessStep(*model);

    // The header and the error line stay in sight: on a short screen the
    // window is held to its work area and the step scrolls between them,
    // its scroll bar in the window's trailing margin.
    constexpr double margin = 28;
    // The content is padded by 28 on its trailing side while the scroll view reaches 28 into the
    // window's margin. The view is 464 + 28 = 492 wide and the content keeps 492 - 28 = 464, in
    // line with the header, with the scroll bar beside it.
    View scrolling = ScrollView(std::move(content)
                                    .frame(FrameLimits{.maxWidth = infinity, .alignment = Alignment::topLeading()})
                                    .padding(Edges::trailing, margin))
                         .id("step")
                         .padding(EdgeInsets{0, 0, 0, -margin});
    std::vector<View> column{
        HStack(VerticalAlignment::center, 10,
               {BrandMark(34),
                VStack(HorizontalAlignment::leading, std::nullopt,
                       {Text("Ovellin").font(TextStyle::title).bold(),
                        Text::localized("Your org's pulse on the desktop, in widgets and in the system tray.")
                            .foregroundStyle(Color::secondary())
                            .fixedSize(false, true)})}),
        std::move(scrolling)};
    // While an attempt runs, the last one's failure no longer applies; each
    // failed attempt's line is a new alert, read out and shown anew even
    // when it says what the one before said.
    const std::optional<std::string> errorText = state->error
                                                     ? state->error
                                                     : (state->working ? std::nullopt : model->authError.get());
    // The device flow's own failure goes before the model's sign-in error. The latter is held back
    // while a token is being tried, since it would belong to the attempt before.
    if (errorText) {
        column.push_back(Label(Text(*errorText), Image("exclamationmark.triangle"))
                             .foregroundStyle(Color::orange())
                             .font(TextStyle::callout)
                             .accessibilityAlert()
                             .id("failure " + std::to_string(state->failures)));
    }
    // The handler holds the State weakly and does nothing once it is gone, so a view that lingers
    // doesn't keep it alive.
    std::weak_ptr<State> weak = state;
    return VStack(HorizontalAlignment::leading, 18, std::move(column))
        .padding(margin)
        .frame(FrameSize{kOnboardingWidth, std::nullopt})
        .onAppear([weak] {
            if (auto s = weak.lock()) s->appeared();
        });
}

view::View OnboardingView::signInStep(AppModel& model, const view::OpenURLAction& open) const {
    using namespace view;
    // The buttons of this step share ownership of the State, so a click always finds it there.
    const std::shared_ptr<State> s = state;
    std::vector<View> column{
        Text::localized("1. Sign in to GitHub").font(TextStyle::headline).accessibilityHeading(),
        Text::localized("Ovellin reads pull requests, checks, branches and Actions runs of the organization you pick. "
                        "It never writes to GitHub.")
            .foregroundStyle(Color::secondary())
            .fixedSize(false, true)};
    // A code on screen replaces everything else in the step, the link back and the sample data
    // included. The way out is the Cancel button of the code screen.
    if (s->code) {
        column.push_back(deviceCodeScreen(*s->code, open));
        return VStack(HorizontalAlignment::leading, 14, std::move(column));
    }

    // Built once for the two branches that follow a choice: the token guide and the wait for a
    // code.
    const View backLink = Button(L10n::text("Back to sign-in options", "Link back to the two ways to sign in"),
                                 [s] { s->backToMethods(); })
                              .buttonStyle(ButtonStyle::link)
                              .font(TextStyle::callout);
    if (!s->method) {
        // The faces are kept as values because each is needed twice below, once as a button's
        // label and once for measuring.
        const View githubCard = onboardingMethodCard(
            "checkmark.shield",
            L10n::text("Authorize Ovellin app in GitHub",
                       "Sign-in option: approve the Ovellin OAuth app on GitHub's website (github.com)"),
            L10n::text("Enter a short code on github.com and approve. An organization owner may need to "
                       "allow Ovellin once.",
                       "Sign-in option description"));
        const View tokenCard = onboardingMethodCard(
            "key", L10n::text("Use a personal access token", "Sign-in option: paste a GitHub personal access token"),
            L10n::text("Create a token on GitHub and paste it here. Works even where an organization restricts OAuth "
                       "apps.",
                       "Sign-in option description"));
        // Both cards are disabled while a token sign-in is working, so a click can't start a
        // second attempt beside it.
        const View github =
            Button([s] { s->chooseGitHub(); }, githubCard).buttonStyle(ButtonStyle::plain).disabled(s->working);
        const View token =
            Button([s] { s->chooseToken(); }, tokenCard).buttonStyle(ButtonStyle::plain).disabled(s->working);
        column.push_back(VStack(HorizontalAlignment::leading, 8,
                                {Text::localized("Choose one way to sign in:",
                                                 "Above the two sign-in options, which are alternatives, not steps")
                                     .font(TextStyle::callout)
                                     .fontWeight(FontWeight::medium),
                                 onboardingMethodChoice(githubCard, github, tokenCard, token)}));
    } else if (*s->method == OnboardingMethod::token) {
        // The guide only collects the token. The State starts the attempt, and its working flag
        // comes back to the guide on the next build.
        column.push_back(TokenGuide(s->working, [s](std::string token) { s->startTokenSignIn(std::move(token)); }));
        column.push_back(backLink);
    } else {
        // The same test that chooseGitHub makes before it starts an attempt, so the spinner is not
        // shown where no request was made.
        if (!s->clientID().empty()) {
            column.push_back(HStack(VerticalAlignment::center, 8,
                                    {ProgressView().controlSize(ControlSize::small),
                                     Text::localized("Asking GitHub for a code\u2026", "Shown while Ovellin starts GitHub sign-in")
                                         .foregroundStyle(Color::secondary())}));
        } else {
            column.push_back(Text::localized("This copy of Ovellin can't sign in through GitHub. Use a personal access "
                                             "token instead.",
                                             "Shown when the app was built without its GitHub app")
                                 .foregroundStyle(Color::orange())
                                 .fixedSize(false, true)
                                 .accessibilityAlert());
        }
        column.push_back(backLink);
    }

    // Left out when sample data is already in use.
    if (!model.isDemo.get()) {
        // The handlers need a pointer: capturing the reference by copy would copy the model
        // itself.
        AppModel* m = &model;
        const std::function<void()> closeWindow = this->close;
        column.push_back(Divider());
        column.push_back(HStack(
            VerticalAlignment::center, 8,
            {Image("sparkles").foregroundStyle(brandColor()),
             VStack(HorizontalAlignment::leading, 1,
                    {Text::localized("Just looking?").fontWeight(FontWeight::medium),
                     Text::localized("See every watcher, the desktop dashboard and widgets filled with sample data. No "
                                     "GitHub account needed.")
                         .font(TextStyle::caption)
                         .foregroundStyle(Color::secondary())
                         .fixedSize(false, true)}),
             Spacer(),
             Button(L10n::text("Try with sample data"),
                    [m, closeWindow] {
                        m->recordUsage("demo_started", JSON(JSON::Object{}));
                        m->startSampleData();
                        // Closing is optional. Without a close function the sample data starts and
                        // the window stays open.
                        if (closeWindow) closeWindow();
                    })
                 .buttonStyle(ButtonStyle::bordered)
                 .disabled(s->working)}));
    }
    return VStack(HorizontalAlignment::leading, 14, std::move(column));
}

view::View OnboardingView::deviceCodeScreen(const DeviceFlow::Code& code, const view::OpenURLAction& open) const {
    using namespace view;
    const std::shared_ptr<State> s = state;
    // Decides the button's title and whether the address is shown as text. copyCodeAndOpen makes
    // the same check on the click, so the title promises a page only when one will be opened.
    const std::optional<URL> page = verificationPage(code);
    std::vector<View> copyRow{Text(code.userCode).font(Font::system(30, FontWeight::bold).monospaced()).textSelection(true),
                              Spacer()};
    // The handler keeps its own copy of the code, so it copies the code this screen showed even if
    // the State has dropped it since.
    copyRow.push_back(Button(page ? L10n::text("Copy code and open GitHub") : L10n::text("Copy code"),
                             [s, code, open] { s->copyCodeAndOpen(code, open); })
                          .buttonStyle(ButtonStyle::borderedProminent));
    std::vector<View> first{HStack(VerticalAlignment::center, std::nullopt, std::move(copyRow))};
    if (!page) {
        // Not a page of the GitHub server in use: never opened, only shown.
        first.push_back(Text(code.verificationURL.string())
                            .font(TextStyle::caption)
                            .foregroundStyle(Color::secondary())
                            .textSelection(true)
                            .fixedSize(false, true));
    }
    // Taken when the screen is built, so the time shown moves on only with the next build. Past
    // the expiry it is negative, which timeLeftRoundedUp turns into 0.
    const double remaining = timeInterval(code.expiresAt, Runtime::current().wallNow());
    return VStack(
        HorizontalAlignment::leading, 12,
        {GuideStep(1, L10n::text("Copy this code"), VStack(HorizontalAlignment::leading, 6, std::move(first))),
         GuideStep(2,
                   L10n::text("Paste it on the GitHub page that opens, then click \u201cAuthorize Ovellin\u201d",
                              kOnboardingGitHubLabelsComment),
                   Text::localized("If your organization restricts OAuth apps, click \u201cRequest\u201d next to it on "
                                   "that page; an owner approves it once.",
                                   kOnboardingGitHubLabelsComment)
                       .font(TextStyle::caption)
                       .foregroundStyle(Color::secondary())
                       .fixedSize(false, true)),
         GuideStep(3, L10n::text("Come back here"),
                   HStack(VerticalAlignment::center, 6,
                          {ProgressView().controlSize(ControlSize::small),
                           Text(L10n::format("Waiting for approval\u2026 the code is valid for %@.", {},
                                             {Format::duration(timeLeftRoundedUp(remaining))}))
                               .font(TextStyle::caption)
                               .foregroundStyle(Color::secondary()),
                           Spacer(),
                           Button(L10n::text("Cancel"), [s] { s->cancelDeviceFlow(); })
                               .buttonStyle(ButtonStyle::bordered)
                               .controlSize(ControlSize::small)}))});
}

// Lists the organizations the account can see, with a way to name another. Picking a row only
// tells the model, and the window leaves this step once the model's settings name an organization
// and no choice is pending.
view::View OnboardingView::organizationStep(AppModel& model) const {
    using namespace view;
    AppModel* m = &model;
    const std::vector<OrgChoice>& orgs = model.orgs.get();
    // A copy of the login in the settings, used only to mark its row. It may be empty when nothing
    // has been watched yet.
    const std::string watchedBefore = model.settings().org;
    const std::string heading = L10n::text("2. Choose the organization to watch");
    std::vector<View> column{Text(heading).font(TextStyle::headline).accessibilityHeading()};
    const std::optional<std::string>& login = model.login.get();
    const std::string signedIn =
        login ? L10n::format("Signed in as %@. Ovellin watches one organization; you can switch later in Settings.",
                             "The argument is a GitHub user login", {*login})
              : L10n::text("Signed in. Ovellin watches one organization; you can switch later in Settings.");
    // Marked as an alert so that arriving at this step is read out. The spoken label puts the
    // heading before the sentence, because the text alone wouldn't say which step has come.
    column.push_back(Text(signedIn)
                         .foregroundStyle(Color::secondary())
                         .fixedSize(false, true)
                         .accessibilityAlert()
                         .accessibilityLabel(pageAnnouncement(heading, signedIn)));
    // An empty list is no dead end: the button for another organization below is shown in any
    // case.
    if (orgs.empty()) {
        column.push_back(
            Text::localized("This account belongs to no organizations, or the token lacks the read:org scope.",
                            "Keep the scope name read:org as is")
                .foregroundStyle(Color::orange())
                .font(TextStyle::body)
                .accessibilityAlert());
    }
    // Past five rows the list scrolls, and its scroll bar stands over the rows' trailing edge.
    const bool scrolls = orgs.size() > kOrganizationRowsShown;
    // Two parallel lists: the buttons to click, and plain copies of the first rows that only give
    // the height. With 8 organizations there are 8 buttons over 5 copies, so 3 rows are reached by
    // scrolling; with 3 there are 3 of each and nothing to scroll.
    std::vector<View> rows, shownRows;
    for (const OrgChoice& org : orgs) {
        std::vector<View> names{Text(org.login).fontWeight(FontWeight::medium)};
        // A name that only repeats the login would print the same word twice, so it is left out.
        if (org.name && *org.name != org.login)
            names.push_back(Text(*org.name).font(TextStyle::caption).foregroundStyle(Color::secondary()));
        std::vector<View> label{Image("building.2"), VStack(HorizontalAlignment::leading, std::nullopt, std::move(names)),
                                Spacer()};
        if (org.login == watchedBefore)
            label.push_back(Text::localized("watched before").font(TextStyle::caption).foregroundStyle(Color::secondary()));
        label.push_back(Image("chevron.right").foregroundStyle(Color::tertiary()));
        const View row =
            HStack(VerticalAlignment::center, std::nullopt, std::move(label))
                .padding(10)
                .background(RoundedRectangle(8, RoundedCornerStyle::continuous).fill(Color::gray().opacity(0.5 * 0.25)))
                .contentShape();
        if (shownRows.size() < kOrganizationRowsShown) shownRows.push_back(row);
        // The login is copied into the handler, since the loop's reference points into the model's
        // list, which may change before the click. The login is also the row's identity, so a row
        // keeps it when the list is reordered.
        rows.push_back(Button([m, chosen = org.login] { m->selectOrg(chosen); }, row)
                           .buttonStyle(ButtonStyle::plain)
                           .id(org.login)
                           .padding(Edges::trailing, scrolls ? kScrollBarRoom : 0));
    }
    // The list is as tall as the rows it shows, whatever their height: an
    // invisible copy of them gives the height, and the list lies over it.
    column.push_back(
        VStack(HorizontalAlignment::leading, 6, std::move(shownRows))
            .opacity(0)
            .accessibilityHidden(true)
            .overlay(ScrollView(VStack(HorizontalAlignment::leading, 6, std::move(rows))).id("organizations")));
    column.push_back(Button(L10n::text("Other organization\u2026"), [m] { m->watchOtherOrganization(); })
                         .buttonStyle(ButtonStyle::link));
    column.push_back(Text::localized("GitHub only lists organizations that have approved Ovellin. Type any other one by name.")
                         .font(TextStyle::caption)
                         .foregroundStyle(Color::secondary())
                         .fixedSize(false, true));
    return VStack(HorizontalAlignment::leading, 12, std::move(column));
}

// Shows one of three contents for the organization in the settings. The first two return from
// inside the switch; only setup reaches the code after it.
view::View OnboardingView::accessStep(AppModel& model) const {
    using namespace view;
    AppModel* m = &model;
    const std::string org = model.settings().org;
    switch (setupContent(model)) {
    case SetupContent::blocked: {
        // A copy, because the card is given a function that builds the actions and may call it
        // after this method has returned. The dereference relies on setupContent, which answers
        // blocked only with an access value present.
        const OrgAccess access = *model.access.get();
        return VStack(HorizontalAlignment::leading, 12,
                      {Text(L10n::format("3. Get access to %@", {}, {access.org}))
                           .font(TextStyle::headline)
                           .accessibilityHeading(),
                       ui::AccessBlockedCard(access, ui::AccessBlockedCard::Style::compact,
                                             [access] { return View(AccessActions(access)); })});
    }
    case SetupContent::checking:
        return HStack(VerticalAlignment::center, 8,
                      {ProgressView().controlSize(ControlSize::small),
                       Text(L10n::format("Checking that Ovellin can read %@\u2026", {}, {org}))
                           .foregroundStyle(Color::secondary())});
    case SetupContent::setup: break;
    }

    // setupContent has made sure that there is a value, that it is for this organization and that
    // no check is running.
    const OrgAccess& access = *model.access.get();
    const std::string heading = L10n::text("3. Put it where you'll see it");
    View watching;
    // Not knowing the access doesn't hold the user here: the warning takes the place of the green
    // line, while the toggles and Done stay usable. The access's own detail is preferred, with the
    // general explanation where there is none.
    if (access.state == OrgAccess::State::unknown) {
        // The check failed (offline, a revoked token): not a green light.
        const std::string failed = access.title() + ": " + access.detail.value_or(access.explanation());
        watching = Label(Text(failed), Image("exclamationmark.triangle"))
                       .foregroundStyle(Color::orange())
                       .fixedSize(false, true)
                       .accessibilityAlert()
                       .accessibilityLabel(pageAnnouncement(heading, failed));
    } else {
        // The organization comes from the settings, which setupContent has found equal to the one
        // the access is about.
        const std::string watched = L10n::format("Watching %@. The first full refresh takes about a minute.", {},
                                                 {org});
        watching = Label(Text(watched), Image("checkmark.circle.fill"))
                       .foregroundStyle(Color::green())
                       .fixedSize(false, true)
                       .accessibilityAlert()
                       .accessibilityLabel(pageAnnouncement(heading, watched));
    }
    const LoginItemStatus status = model.loginItemStatus.get();
    // An item that waits for approval counts as on, because the user has already asked for it.
    // Shown as off, the toggle would seem to have ignored the click; the note under it tells what
    // is still to be done.
    const bool openAtLogin = status == LoginItemStatus::enabled || status == LoginItemStatus::requiresApproval;
    // Reads the setting from the model each time and writes through updateSettings, so the view
    // holds no second copy that could differ.
    const Binding<bool> dashboard([m] { return m->settings().desktop.enabled; },
                                  [m](bool on) { m->updateSettings([on](OvellinSettings& s) { s.desktop.enabled = on; }); });
    // Reads the value worked out for this build, unlike the dashboard's binding. The toggle
    // therefore shows a new status only after the view is built again.
    const Binding<bool> atLogin([openAtLogin] { return openAtLogin; }, [m](bool on) { m->setOpenAtLogin(on); });
    const std::function<void()> closeWindow = this->close;
    return VStack(
        HorizontalAlignment::leading, 12,
        {Text(heading).font(TextStyle::headline).accessibilityHeading(), watching,
         Label(Text::localized("Widgets: place one on the desktop by running ovellin-widgets --add systemMedium; "
                               "ovellin-widgets --help lists every size, up to extra large."),
               Image("square.grid.2x2"))
             .fixedSize(false, true),
         Toggle(L10n::text("Show the dashboard across the whole desktop"), dashboard),
         Toggle(L10n::text("Open Ovellin at login, so widgets stay fresh"), atLogin), LoginItemApprovalNote(),
         HStack({Spacer(), Button(L10n::text("Done"),
                                  [m, closeWindow] {
                                      // Read again on the click, because the toggle above may have
                                      // changed the status since the view was built. The event
                                      // below counts it as on by the same rule as the toggle.
                                      const LoginItemStatus now = m->loginItemStatus.get();
                                      // Recorded before the window is closed, with the settings as
                                      // the user leaves them. Nothing else is saved here, since
                                      // the toggles have already handed their changes to the
                                      // model.
                                      m->recordUsage(
                                          "onboarding_completed",
                                          onboardingEventProps(
                                              {{"desktop_dashboard", JSON(m->settings().desktop.enabled)},
                                               {"open_at_login", JSON(now == LoginItemStatus::enabled ||
                                                                      now == LoginItemStatus::requiresApproval)}}));
                                      // As with the sample data, a view without a close function
                                      // stays open.
                                      if (closeWindow) closeWindow();
                                  })
                               .buttonStyle(ButtonStyle::borderedProminent)
                               .keyboardShortcut(KeyboardShortcut::defaultAction())})});
}

}  // namespace ovellin
