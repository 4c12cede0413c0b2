// The access-blocked card in its three styles.
#include <gtest/gtest.h>

#include "OvellinUI/AccessBlockedCard.h"
#include "Platform/View/Formatting.h"
#include "UITestSupport.h"

namespace ovellin::ui {
namespace access_blocked_card_tests {

using namespace view;
using testing::kNow;
using testing::laidOut;
using testing::requireImage;
using testing::requireText;
using testing::textColor;
using Style = AccessBlockedCard::Style;

// Lays out the access-blocked card for made-up organisation states and checks the resulting node
// tree: which texts and symbols are there, in what order, size and colour, and where they sit.
// This helper builds the state the tests start from, with a fixed organisation name and check
// time, so expected strings can be computed from the same object the card receives. Glance gets a
// fixed square, while the other styles are mostly given a width and left to choose their height.
OrgAccess access(OrgAccess::State state) {
    OrgAccess a;
    a.org = "acme-labs";
    a.state = state;
    a.checkedAt = kNow;
    return a;
}

TEST(AccessBlockedCard, StateSymbols) {
    using S = OrgAccess::State;
    // Four states share the plain lock, among them ok and unknown; awaitingApproval and
    // noRepositories share the clock badge.
    const std::pair<S, const char*> table[] = {
        {S::ok, "exclamationmark.lock"},          {S::awaitingApproval, "lock.badge.clock"},
        {S::noRepositories, "lock.badge.clock"},  {S::ssoRequired, "person.badge.key"},
        {S::ipBlocked, "network.badge.shield.half.filled"}, {S::notMember, "exclamationmark.lock"},
        {S::notFound, "exclamationmark.lock"},    {S::unknown, "exclamationmark.lock"},
    };
    for (const auto& [state, name] : table) {
        EXPECT_EQ(AccessBlockedCard::stateSymbol(state), name);
        // The style must change neither the symbol nor its colour, so each of the eight states is
        // laid out three times.
        for (Style style : {Style::glance, Style::compact, Style::full}) {
            auto tree = laidOut(AccessBlockedCard(access(state), style), {300.0, 200.0});
            EXPECT_EQ(testing::imageColor(requireImage(*tree->root(), name)), Color::orange());
        }
    }
}

TEST(AccessBlockedCard, GlanceShowsShortTitleAndLoginNeverActionsOrTime) {
    int built = 0;
    const OrgAccess a = access(OrgAccess::State::ssoRequired);
    auto tree = laidOut(AccessBlockedCard(a, Style::glance,
                                          [&] {
                                              ++built;
                                              return Text("Sign in with SSO");
                                          }),
                        {155.0, 155.0});
    // The actions builder does run once, yet its text must be absent from the list below: glance
    // drops the result, not the call.
    EXPECT_EQ(built, 1);
    EXPECT_EQ(tree->root()->texts(), (std::vector<std::string>{a.shortTitle(), "acme-labs", "Paused until access is granted"}));
    // The card takes up the whole proposed square instead of shrinking to its content.
    EXPECT_EQ(tree->root()->frame.size(), (Size{155, 155}));
    EXPECT_EQ(testing::pointSize(requireText(*tree->root(), a.shortTitle())), 13);  // headline
    EXPECT_EQ(requireImage(*tree->root(), "person.badge.key").frame.height, 17);    // title2
    // The last line sits on the bottom edge of the 155 point square, so the free space lies above
    // it.
    EXPECT_DOUBLE_EQ(requireText(*tree->root(), "Paused until access is granted").frame.maxY(), 155);
}

TEST(AccessBlockedCard, CompactAndFullShowTitleExplanationActionsAndTime) {
    const OrgAccess a = access(OrgAccess::State::notMember);
    // Built with shortTime, as a literal time would tie the test to one locale or time zone.
    const std::string paused = "Watching is paused, so nothing shows as \u201call quiet\u201d by mistake. Last checked " +
                               shortTime(kNow) + ".";
    for (Style style : {Style::compact, Style::full}) {
        // Only the width is proposed, so the height follows from the content.
        auto tree = laidOut(AccessBlockedCard(a, style, [] { return Text("Open GitHub"); }), {600.0, std::nullopt});
        // The comparison covers the whole list, so it fixes the order from top to bottom and rules
        // out additional texts.
        EXPECT_EQ(tree->root()->texts(), (std::vector<std::string>{a.title(), a.explanation(), "Open GitHub", paused}));
        EXPECT_FALSE(tree->root()->findText(a.shortTitle()));
        EXPECT_FALSE(tree->root()->findText("acme-labs"));
        EXPECT_EQ(tree->root()->frame.width, 600);
        const bool full = style == Style::full;
        EXPECT_EQ(testing::pointSize(requireText(*tree->root(), a.title())), full ? 15 : 13);
        EXPECT_EQ(testing::pointSize(requireText(*tree->root(), a.explanation())), full ? 12 : 10);
        EXPECT_EQ(textColor(requireText(*tree->root(), a.explanation())), Color::secondary());
        EXPECT_EQ(textColor(requireText(*tree->root(), paused)), Color::tertiary());
        const Node& symbol = requireImage(*tree->root(), "exclamationmark.lock");
        EXPECT_EQ(symbol.frame.height, full ? 26 : 17);
        // The title begins 10 points after the symbol's right edge, whatever width the symbol has
        // in that style.
        EXPECT_DOUBLE_EQ(requireText(*tree->root(), a.title()).frame.x, symbol.frame.maxX() + 10);
    }
}

TEST(AccessBlockedCard, LongExplanationWrapsAndTheCardGrows) {
    const OrgAccess a = access(OrgAccess::State::awaitingApproval);
    // The same card at two widths: 160 points force the explanation onto more than two lines,
    // while 2000 leave it ample room. The difference in height then comes from wrapping alone.
    auto narrow = laidOut(AccessBlockedCard(a, Style::compact), {160.0, std::nullopt});
    auto wide = laidOut(AccessBlockedCard(a, Style::compact), {2000.0, std::nullopt});
    const Node& text = requireText(*narrow->root(), a.explanation());
    EXPECT_GT(text.as<TextData>()->lines.size(), 2u);
    // Without this check, a text cut off after a few lines could still pass the other two.
    EXPECT_FALSE(text.as<TextData>()->truncated);
    EXPECT_GT(narrow->root()->frame.height, wide->root()->frame.height);
}

}  // namespace access_blocked_card_tests
}  // namespace ovellin::ui
