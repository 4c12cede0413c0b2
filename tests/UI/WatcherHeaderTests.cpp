// The card header: badges, headline, notes button and host accessory.
#include <gtest/gtest.h>

#include "OvellinUI/Components.h"
#include "OvellinUI/WatcherHeader.h"
#include "Platform/View/Formatting.h"
#include "UITestSupport.h"

namespace ovellin::ui {
namespace watcher_header_tests {

using namespace view;
using testing::kNow;
using testing::laidOut;
using testing::requireImage;
using testing::requireText;
using testing::textColor;

// Lays the header out alone at a width of 400, with the clock at kNow. Age is therefore set
// through the snapshot's generatedAt.
std::unique_ptr<ViewTree> header(const WatcherSnapshot& s, bool showHeadline = true, EnvironmentValues env = {}) {
    return laidOut(WatcherHeader(s, kNow, showHeadline), {400.0, std::nullopt}, std::move(env));
}

// Gives the point used for clicks and tooltips, so the tests do not depend on exact positions.
Point centre(const Node& n) { return {n.frame.midX(), n.frame.midY()}; }

EnvironmentValues withHandler(ShowAllHandler handler) {
    EnvironmentValues env;
    setShowAllWatcher(env, std::move(handler));
    return env;
}

// The snapshot is 5000 seconds old, well past the limit of 420 for this kind, and yet the error
// badge is shown alone.
TEST(WatcherHeader, ErrorBadgeWinsWhateverTheAge) {
    WatcherSnapshot s = testing::snapshot(WatcherKind::myActions, {}, addingSeconds(kNow, -5000));
    s.error = "GitHub answered 502";
    auto tree = header(s);
    // The list is the full text of the header: the badge takes the place of the headline as well
    // as of the stale badge.
    EXPECT_EQ(tree->root()->texts(), (std::vector<std::string>{"Needs me", "Error"}));
    const Node& icon = requireImage(*tree->root(), "exclamationmark.icloud");
    EXPECT_EQ(testing::imageColor(icon), Color::orange());
    EXPECT_EQ(textColor(requireText(*tree->root(), "Error")), Color::orange());
    EXPECT_EQ(testing::pointSize(requireText(*tree->root(), "Error")), 9.5);
    // The badge itself just says "Error"; the message from the snapshot is in the tooltip.
    EXPECT_EQ(tree->tooltipAt(centre(icon)), "GitHub answered 502");
}

TEST(WatcherHeader, StaleBadgeAfterTheKindsLimit) {
    // 421 seconds is one past the limit for myActions. It is 7 minutes and 1 second, and the badge
    // rounds it down to "Stale 7m".
    const Date generated = addingSeconds(kNow, -421);
    auto stale = header(testing::snapshot(WatcherKind::myActions, {}, generated));
    const Node& badge = requireText(*stale->root(), "Stale 7m");
    // The badge replaces the headline rather than standing beside it.
    EXPECT_FALSE(stale->root()->findText("All quiet"));
    // The result is not needed: requireImage throws if the icon is missing, and that is the check.
    requireImage(*stale->root(), "clock.badge.exclamationmark");
    // The expected time goes through the same shortTime, so the test does not depend on how times
    // are written.
    EXPECT_EQ(stale->tooltipAt(centre(badge)), "Not refreshed since " + shortTime(generated));

    // The limit itself is not stale; a slow-tier kind has a longer limit.
    EXPECT_TRUE(header(testing::snapshot(WatcherKind::myActions, {}, addingSeconds(kNow, -420)))->root()->findText("All quiet"));
    // The age of 421 seconds that makes myActions stale is still fresh for delivery.
    EXPECT_TRUE(header(testing::snapshot(WatcherKind::delivery, {}, generated))->root()->findText("All quiet"));
}

// Nothing refreshes sample data: however old, it shows its headline, never the stale badge.
TEST(WatcherHeader, SampleDataIsNeverStale) {
    // The flag travels in the environment, so the snapshot needs no mark of its own to be treated
    // as sample data.
    EnvironmentValues sample;
    sample.set<SampleDataKey>(true);
    // The ages are one second past the myActions limit, a little over two hours, and thirty days.
    for (const double age : {421.0, 7261.0, 86400.0 * 30}) {
        SCOPED_TRACE(age);
        for (WatcherKind kind : {WatcherKind::myActions, WatcherKind::delivery}) {
            const WatcherSnapshot old = testing::snapshot(kind, {}, addingSeconds(kNow, -age));
            auto tree = header(old, true, sample);
            EXPECT_TRUE(tree->root()->findText("All quiet"));
            EXPECT_FALSE(tree->root()->findImage("clock.badge.exclamationmark"));
            EXPECT_FALSE(showsStale(old, kNow, true));
            // Without the flag the answer is the snapshot's own isStale. It is compared and not
            // assumed true, because delivery is still fresh at 421 seconds.
            EXPECT_EQ(showsStale(old, kNow, false), old.isStale(kNow));
        }
    }
}

// With the headline off, the title and the notes button remain, and a spacer pushes the button to
// the far end.
TEST(WatcherHeader, WithoutHeadlineNothingStandsBeforeTheNotesButton) {
    WatcherSnapshot s = testing::snapshot(WatcherKind::flowHealth);
    s.notes = {"Reviews unavailable"};
    auto tree = header(s, false);
    EXPECT_EQ(tree->root()->texts(), std::vector<std::string>{"Flow health"});
    // Symbol, title, space, notes button.
    const Node& stack = *tree->root()->children.front();
    // The exact count makes sure that no empty view is left where the headline would be; it could
    // bring spacing of its own.
    ASSERT_EQ(stack.children.size(), 4u);
    EXPECT_TRUE(stack.children[2]->as<SpacerData>());
    EXPECT_TRUE(stack.children[3]->component<NotesButton>());

    // 4000 seconds is 66 minutes and 40 seconds, shown as "Stale 1h". Turning the headline off
    // does not turn the badge off.
    s.generatedAt = addingSeconds(kNow, -4000);
    EXPECT_TRUE(header(s, false)->root()->findText("Stale 1h"));
}

// Info and good leave the symbol in the accent colour and the headline secondary. Notice and
// critical colour both of them.
TEST(WatcherHeader, TintFollowsTheTopSeverity) {
    struct Case {
        Severity severity;
        Color symbol;
        Color headline;
    };
    const Case cases[] = {
        {Severity::info, Color::accentColor(), Color::secondary()},
        {Severity::good, Color::accentColor(), Color::secondary()},
        {Severity::notice, noticeColor(), noticeColor()},
        {Severity::critical, Color::red(), Color::red()},
    };
    for (const Case& c : cases) {
        // With a single item, its severity is the top severity of the snapshot.
        auto tree = header(testing::snapshot(WatcherKind::myActions, {testing::item("a", c.severity)}));
        EXPECT_EQ(testing::imageColor(requireImage(*tree->root(), "hand.raised.fill")), c.symbol);
        EXPECT_EQ(textColor(requireText(*tree->root(), "All quiet")), c.headline);
    }
    // Without items there is no severity to take, and the symbol falls back to the accent colour.
    auto empty = header(testing::snapshot(WatcherKind::myActions));
    EXPECT_EQ(testing::imageColor(requireImage(*empty->root(), "hand.raised.fill")), Color::accentColor());
}

// The button appears once there is at least one line to show. Notes decide its icon, even if there
// are about lines too.
TEST(NotesButton, IconByContent) {
    WatcherSnapshot s = testing::snapshot(WatcherKind::security);
    EXPECT_TRUE(header(s)->root()->findComponents<NotesButton>().empty());
    // An about list that is present but empty counts the same as none.
    s.about = std::vector<std::string>{};
    EXPECT_TRUE(header(s)->root()->findComponents<NotesButton>().empty());

    s.about = std::vector<std::string>{"Counts open alerts"};
    auto aboutOnly = header(s);
    EXPECT_EQ(testing::imageColor(requireImage(*aboutOnly->root(), "info.circle")), Color::secondary());

    // The about line is still set, so this checks that the warning replaces the info icon instead
    // of joining it.
    s.notes = {"Code scanning is off"};
    auto withNotes = header(s);
    EXPECT_EQ(testing::imageColor(requireImage(*withNotes->root(), "exclamationmark.triangle.fill")), Color::orange());
    EXPECT_FALSE(withNotes->root()->findImage("info.circle"));
}

// Has two notes and one about line, so the tests can check both the order within the notes and
// that about comes last. The second note holds markup that must be shown as written.
WatcherSnapshot annotated() {
    WatcherSnapshot s = testing::snapshot(WatcherKind::security);
    s.notes = {"Code scanning is off", "Secret scanning <b>denied</b>"};
    s.about = std::vector<std::string>{"Counts open alerts"};
    return s;
}

TEST(NotesButton, WithoutHandlerItIsAnIconWithTheLinesAsTooltip) {
    // Answers for other kinds but not for security, the kind under test. The button must judge by
    // the answer for its own kind, not by the presence of a url closure.
    const ShowAllHandler urlForOthers(nullptr, [](WatcherKind k) -> std::optional<URL> {
        if (k == WatcherKind::security) return std::nullopt;
        return URL::parse("ovellin://watcher?kind=x");
    });
    for (const EnvironmentValues& env : {EnvironmentValues{}, withHandler(urlForOthers)}) {
        auto tree = header(annotated(), true, env);
        const Node& icon = requireImage(*tree->root(), "exclamationmark.triangle.fill");
        EXPECT_EQ(tree->tooltipAt(centre(icon)), "Code scanning is off\nSecret scanning <b>denied</b>\nCounts open alerts");
        // The icon is not a target: the click is not taken by anything.
        EXPECT_FALSE(tree->click(centre(icon)));
    }
}

// With a url and no action, a click opens the watcher's address for this card's kind.
TEST(NotesButton, WithAURLItIsALink) {
    std::vector<std::string> opened;
    EnvironmentValues env = withHandler(ShowAllHandler(nullptr, [](WatcherKind k) {
        return URL::parse("ovellin://watcher?kind=" + std::string(WatcherKinds::rawValue(k)));
    }));
    env.openURL = [&](const URL& u) { opened.push_back(u.string()); };
    auto tree = header(annotated(), true, env);
    const Node& icon = requireImage(*tree->root(), "exclamationmark.triangle.fill");
    // The joined lines are no longer offered as a tooltip once the icon is a link.
    EXPECT_EQ(tree->tooltipAt(centre(icon)), std::nullopt);
    EXPECT_TRUE(tree->click(centre(icon)));
    EXPECT_EQ(opened, std::vector<std::string>{"ovellin://watcher?kind=security"});
}

// With an action present, the button opens a popover with the lines, although the handler has a
// url as well.
TEST(NotesButton, WithAnActionItTogglesAPopoverNotesBeforeAbout) {
    int actions = 0;
    EnvironmentValues env = withHandler(ShowAllHandler([&](WatcherKind) { ++actions; },
                                                       [](WatcherKind) { return URL::parse("ovellin://watcher?kind=x"); }));
    auto tree = header(annotated(), true, env);
    // Kept as a point, not a node, because the nodes may be replaced when the tree is arranged
    // again after a click.
    const Point at = centre(requireImage(*tree->root(), "exclamationmark.triangle.fill"));
    EXPECT_EQ(tree->tooltipAt(at), "Notes about this card");
    EXPECT_TRUE(tree->presentedPopovers().empty());

    EXPECT_TRUE(tree->click(at));
    // The click changes the button's state; arranging again brings the popover into the tree
    // before it is looked up.
    tree->layout({400.0, std::nullopt});
    const auto presented = tree->presentedPopovers();
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0]->popover->arrowEdge, ArrowEdge::bottom);
    EXPECT_EQ(actions, 0);  // the header's button never runs the show-all action

    // The content gets a tree of its own here, so its positions count from its own corner and not
    // from the header's.
    auto content = laidOut(presented[0]->popover->content, {});
    EXPECT_EQ(content->root()->texts(),
              (std::vector<std::string>{"Code scanning is off", "Secret scanning <b>denied</b>", "Counts open alerts"}));
    // 320 is the popover's own width, not the header's 400.
    EXPECT_EQ(content->root()->frame.width, 320);
    EXPECT_EQ(testing::pointSize(requireText(*content->root(), "Counts open alerts")), 12);  // callout
    // One warning triangle for each of the two notes, then the info icon for the about line.
    EXPECT_EQ(content->root()->imageNames(),
              (std::vector<std::string>{"exclamationmark.triangle.fill", "exclamationmark.triangle.fill", "info.circle"}));
    // The first icon's corner shows the inset of 14 points at the left and at the top.
    EXPECT_EQ(requireImage(*content->root(), "exclamationmark.triangle.fill").frame.origin(), (Point{14, 14}));

    // Clicking again closes it.
    tree->click(at);
    tree->layout({400.0, std::nullopt});
    EXPECT_TRUE(tree->presentedPopovers().empty());
}

// A line of 200 letters without a space cannot break between words, so it must break inside one.
// At 12 points a letter is 6 wide, which makes 1200 points of text for a popover of 320.
TEST(NotesButton, LongPopoverLinesWrapWithinTheWidth) {
    WatcherSnapshot s = testing::snapshot(WatcherKind::security);
    s.notes = {std::string(200, 'x')};
    // Asks the button for its content directly; neither a click nor a handler is needed.
    auto content = laidOut(NotesButton(s).popoverContent(), {});
    const Node& line = requireText(*content->root(), std::string(200, 'x'));
    EXPECT_GT(line.as<TextData>()->lines.size(), 1u);
    EXPECT_FALSE(line.as<TextData>()->truncated);
    // The right edge is 306: the width of 320 less the inset of 14.
    EXPECT_LE(line.frame.maxX(), 320 - 14);
}

// The accessory closure receives the card's kind and is called again for a new root, so a host can
// return a different view each time.
TEST(WatcherHeader, AccessoryIsMadeForTheKindOnEveryDrawing) {
    std::vector<WatcherKind> calls;
    EnvironmentValues env;
    setWatcherHeaderAccessory(env, HeaderAccessory([&](WatcherKind k) {
                                  calls.push_back(k);
                                  return View(Text("next"));
                              }));
    auto tree = header(testing::snapshot(WatcherKind::ciHealth), true, env);
    EXPECT_EQ(tree->root()->texts().back(), "next");
    // The new root is given no environment, yet the accessory is called again: the tree keeps the
    // one it was built with.
    tree->setRoot(WatcherHeader(testing::snapshot(WatcherKind::ciHealth), kNow, true));
    tree->layout({400.0, std::nullopt});
    // Two entries for two drawings, so the closure runs once for each.
    EXPECT_EQ(calls, (std::vector<WatcherKind>{WatcherKind::ciHealth, WatcherKind::ciHealth}));

    EnvironmentValues none;
    // An accessory without a closure adds nothing; the header has just its title and headline.
    setWatcherHeaderAccessory(none, HeaderAccessory(nullptr));
    EXPECT_EQ(header(testing::snapshot(WatcherKind::ciHealth), true, none)->root()->texts(),
              (std::vector<std::string>{"CI health", "All quiet"}));
}

}  // namespace watcher_header_tests
}  // namespace ovellin::ui
