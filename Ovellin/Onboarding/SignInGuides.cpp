/*
 * Draws the instructions for signing in with a pasted GitHub token: four numbered steps, from
 * opening the token page to pasting the result. The typed text lives in the view's state, and the
 * field's submit and the "Sign in" button run the same closure, which hands a usable token to
 * `onSave`. One check, `usableToken`, decides both whether the button is enabled and whether the
 * closure goes on. The sign-in itself is left to the callback.
 */
#include "Ovellin/Onboarding/SignInGuides.h"

#include "OvellinCore/GitHub/GitHubHosts.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Unicode.h"
#include "Platform/System/LinkOpener.h"
#include "Platform/View/Formatting.h"

namespace ovellin {

namespace {

// Shared by steps 2 and 3, whose texts quote labels that the user has to find on the page.
constexpr const char* kGuideGitHubLabelsComment =
    "Keep the quoted GitHub labels in English: they name buttons and fields of GitHub's web pages "
    "(github.com), which are only in English";

// Hands a GitHub page to the host's open action, else to the browser.
void openGuidePage(const view::OpenURLAction& open, const URL& url) {
    if (open) open(url);
    else LinkOpener().open(url.string());
}

}  // namespace

// The badge's fixed 20 wide frame plus the spacing of 10 starts the title and content 30 in from
// the leading edge, whatever the number. The badge is hidden from accessibility, so the title's
// label has to carry the number, or it would not be read at all.
view::View GuideStep::body() const {
    using namespace view;
    View badge = Text(wholeNumber(number))
                     .font(TextStyle::caption)
                     .bold()
                     .foregroundStyle(Color::onAccent())
                     .frame(FrameSize{20, 20})
                     .background(Circle().fill(Color::accentColor()));
    // The step's number and title read together ("1, Open GitHub's new token page").
    return HStack(VerticalAlignment::top, 10,
                  {badge.accessibilityHidden(),
                   VStack(HorizontalAlignment::leading, 6,
                          {Text(title)
                               .fontWeight(FontWeight::semibold)
                               .fixedSize(false, true)
                               .accessibilityLabel(wholeNumber(number) + ", " + title),
                           content})
                       .frame(FrameLimits{.maxWidth = infinity, .alignment = Alignment::leading()})});
}

const URL& TokenGuide::newTokenURL() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The scopes in the query are the ones step 1 tells the user are already ticked: change
    // both together.
    static const URL url =
        *GitHubHosts::webPage("/settings/tokens/new?scopes=repo,read:org,read:user&description=Ovellin");
    return url;
}

std::optional<std::string> TokenGuide::usableToken(std::string_view typed) {
    std::string token = Unicode::trimmed(typed);
    // Counted after trimming and in characters, not bytes, so blanks pasted around a token do not
    // help it reach the minimum. A text of exactly `minimumLength` passes.
    if (Unicode::characterCount(token) < minimumLength) return std::nullopt;
    return token;
}

view::View TokenGuide::body(view::ViewContext& context) const {
    using namespace view;
    const Binding<std::string> token = context.state<std::string>("token", std::string());
    const OpenURLAction open = context.environment().openURL;
    // Runs after this render, so it captures copies of the binding and the callback instead of
    // `this`. The text is read through the binding when the closure runs.
    const auto submit = [token, save = onSave] {
        const std::optional<std::string> usable = usableToken(token.get());
        // The field's submit does not go through the button, so the length is checked here too; a
        // text that is too short stays in the field to be completed.
        if (!usable) return;
        if (save) save(*usable);
        // `usable` is its own copy, so clearing the field after the hand-over leaves the token
        // passed on untouched.
        token.set(std::string());
    };
    const bool canSubmit = usableToken(token.get()).has_value() && !working;
    const std::string prefix(classicPrefix);

    // The step numbers are written by hand, so adding or moving a step means renumbering those
    // after it.
    return VStack(
        HorizontalAlignment::leading, 14,
        {Text::localized(
             "Fastest for trying Ovellin on your own. Tokens expire, so you'll paste a new one now and then.")
             .font(TextStyle::callout)
             .foregroundStyle(Color::secondary())
             .fixedSize(false, true),
         GuideStep(1, L10n::text("Open GitHub's new token page"),
                   VStack(HorizontalAlignment::leading, 6,
                          {Button(L10n::text("Open token page"), [open] { openGuidePage(open, newTokenURL()); })
                               .buttonStyle(ButtonStyle::borderedProminent),
                           Text::localized("The repo, read:org and read:user scopes are already ticked.",
                                           "Keep the scope names repo, read:org and read:user as is")
                               .font(TextStyle::caption)
                               .foregroundStyle(Color::secondary())})),
         GuideStep(2, L10n::text("Pick an expiration, then click \u201cGenerate token\u201d at the bottom",
                                 kGuideGitHubLabelsComment)),
         GuideStep(3, L10n::text("If your organization uses single sign-on"),
                   Text::localized("Click \u201cConfigure SSO\u201d next to the new token and authorize the "
                                   "organization. Otherwise skip this.",
                                   kGuideGitHubLabelsComment)
                       .font(TextStyle::caption)
                       .foregroundStyle(Color::secondary())
                       .fixedSize(false, true)),
         GuideStep(4, L10n::format("Copy the token (it starts with %@) and paste it here", {}, {prefix}),
                   VStack(HorizontalAlignment::leading, 6,
                          {HStack(VerticalAlignment::center, std::nullopt,
                                  {SecureField(L10n::text("Personal access token"), token, prefix + "\u2026")
                                       .onSubmit(submit)
                                       .id("token"),
                                   Button(L10n::text("Sign in"), submit)
                                       .buttonStyle(ButtonStyle::borderedProminent)
                                       .disabled(!canSubmit)}),
                           Text::localized("Stored in your keyring. Ovellin only reads from GitHub.")
                               .font(TextStyle::caption)
                               .foregroundStyle(Color::secondary())}))});
}

}  // namespace ovellin
