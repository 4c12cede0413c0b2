// The glance of the smallest widget, the placeholder and item deep links.
#include <gtest/gtest.h>

#include "OvellinUI/Components.h"
#include "OvellinUI/WatcherGlance.h"
#include "OvellinUI/WatcherHeader.h"
#include "UITestSupport.h"

namespace ovellin::ui {
namespace glance_tests {

using namespace view;
using testing::kNow;
using testing::laidOut;
using testing::requireImage;
using testing::requireText;
using testing::textColor;

// Passes the fixed kNow as the glance's present, so ages and staleness come out the same on each
// run. The returned tree owns its nodes: a caller that keeps a Node reference has to keep the tree
// in a variable as well.
std::unique_ptr<ViewTree> glance(const WatcherSnapshot& s, EnvironmentValues env = {}) {
    return laidOut(WatcherGlance(s, kNow), {155.0, 155.0}, std::move(env));
}

TEST(WatcherGlance, ColoursFollowTheTopSeverity) {
    struct Case {
        Severity severity;
        Color symbol;
        Color headline;
    };
    // Info and good look alike. Notice tints the symbol and leaves the headline primary; from
    // warning upwards the headline takes the symbol's colour too.
    const Case cases[] = {
        {Severity::info, Color::accentColor(), Color::primary()},
        {Severity::good, Color::accentColor(), Color::primary()},
        {Severity::notice, noticeColor(), Color::primary()},
        {Severity::warning, Color::orange(), Color::orange()},
        {Severity::critical, Color::red(), Color::red()},
    };
    for (const Case& c : cases) {
        auto tree = glance(testing::snapshot(WatcherKind::myWaiting, {testing::item("a", c.severity)}));
        EXPECT_EQ(testing::imageColor(requireImage(*tree->root(), "hourglass")), c.symbol);
        EXPECT_EQ(textColor(requireText(*tree->root(), "All quiet")), c.headline);
    }
}

TEST(WatcherGlance, FillsItsSpaceHeaderTopHeadlineBelow) {
    // This item has no title of its own, so "Title" from the test helper is what the detail line
    // shows.
    auto tree = glance(testing::snapshot(WatcherKind::myWaiting, {testing::item("a")}));
    EXPECT_EQ(tree->root()->frame.size(), (Size{155, 155}));
    const Node& title = requireText(*tree->root(), "I'm waiting on");
    const Node& headline = requireText(*tree->root(), "All quiet");
    const Node& detail = requireText(*tree->root(), "Title");
    EXPECT_EQ(requireImage(*tree->root(), "hourglass").frame.y, 0);
    EXPECT_DOUBLE_EQ(title.frame.midY(), requireImage(*tree->root(), "hourglass").frame.midY());
    EXPECT_DOUBLE_EQ(detail.frame.maxY(), 155);  // pushed to the bottom
    // Headline and detail move as one block with 4 points between them: a detail line of height h
    // starts at 155 - h, and the headline ends at 151 - h.
    EXPECT_DOUBLE_EQ(headline.frame.maxY() + 4, detail.frame.y);
    EXPECT_EQ(testing::pointSize(headline), 17);  // title2
    EXPECT_EQ(headline.as<TextData>()->runs[0].font.weight, FontWeight::bold);
}

TEST(WatcherGlance, AlertMark) {
    // Reports the mark as "symbol|tooltip", reading the tooltip at the symbol's centre. "(none)"
    // stands for no tooltip at all, which keeps that case apart from an empty one. The triangle is
    // looked for first, so a clock in the result also means that no triangle was there. The result
    // is a string of its own because the tree ends with the call.
    auto mark = [](const WatcherSnapshot& s) -> std::optional<std::string> {
        auto tree = glance(s);
        for (const char* name : {"exclamationmark.triangle.fill", "clock.badge.exclamationmark"}) {
            if (const Node* n = tree->root()->findImage(name)) {
                EXPECT_EQ(testing::imageColor(*n), Color::orange());
                return std::string(name) + "|" + tree->tooltipAt({n->frame.midX(), n->frame.midY()}).value_or("(none)");
            }
        }
        return std::nullopt;
    };
    EXPECT_EQ(mark(testing::snapshot(WatcherKind::myActions)), std::nullopt);
    // At 421 seconds old the snapshot gets the clock. It has no notes, so its tooltip is present
    // but empty, hence nothing after the bar.
    EXPECT_EQ(mark(testing::snapshot(WatcherKind::myActions, {}, addingSeconds(kNow, -421))), "clock.badge.exclamationmark|");
    // Sample data, which nothing refreshes, is never stale.
    EnvironmentValues sample;
    sample.set<SampleDataKey>(true);
    // A day is far beyond the 421 seconds that brought up the clock above, so the sample flag
    // alone keeps it away here.
    EXPECT_FALSE(glance(testing::snapshot(WatcherKind::myActions, {}, addingSeconds(kNow, -86400)), sample)
                     ->root()
                     ->findImage("clock.badge.exclamationmark"));

    WatcherSnapshot noted = testing::snapshot(WatcherKind::myActions);
    noted.notes = {"one", "two"};
    EXPECT_EQ(mark(noted), "exclamationmark.triangle.fill|one\ntwo");
    noted.error = "failed";
    // An error turns the triangle into the clock, but the tooltip still lists the notes, one per
    // line, and leaves the error text out.
    EXPECT_EQ(mark(noted), "clock.badge.exclamationmark|one\ntwo");
}

TEST(WatcherGlance, SecurityWithNotesAndNoItems) {
    WatcherSnapshot s = testing::snapshot(WatcherKind::security);
    // The snapshot's own headline is set to show that it gets replaced: with notes and no items,
    // the glance must not claim that there are no alerts.
    s.headline = "No open alerts";
    s.notes = {"Code scanning unavailable"};
    auto tree = glance(s);
    EXPECT_TRUE(tree->root()->findText("Some checks unavailable"));
    EXPECT_EQ(textColor(requireText(*tree->root(), "Code scanning unavailable")), Color::orange());

    // The notes are still set. One item is enough to bring the snapshot's headline back, so the
    // replacement needs both notes and an empty list.
    s.items = {testing::item("alert:1", Severity::critical, "Exposed key")};
    EXPECT_TRUE(glance(s)->root()->findText("No open alerts"));
}

TEST(WatcherGlance, DetailFromTheFirstItem) {
    WatchItem first = testing::item("a", Severity::warning, "Fix login");
    first.subtitle = "api#12";
    // The notice chip comes first but is passed over; the warning chip behind it is the one shown,
    // in compact form.
    first.chips = {{"Update", Severity::notice, std::nullopt}, {"Conflict", Severity::warning, "arrow.triangle.merge"}};
    auto tree = glance(testing::snapshot(WatcherKind::myActions, {first, testing::item("b")}));
    // Title and subtitle are two runs of a single text, joined by two spaces, so the search has to
    // name the whole string. Item "b" adds nothing to it.
    const Node& detail = requireText(*tree->root(), "Fix login  api#12");
    const TextData& t = *detail.as<TextData>();
    ASSERT_EQ(t.runs.size(), 2u);
    EXPECT_EQ(t.runs[0].font.weight, FontWeight::bold);
    EXPECT_EQ(std::get<Color>(t.runs[0].style), Color::primary());
    EXPECT_EQ(std::get<Color>(t.runs[1].style), Color::secondary());
    EXPECT_EQ(t.lineLimit, 2);
    const auto chips = tree->root()->findComponents<ChipView>();
    ASSERT_EQ(chips.size(), 1u);
    EXPECT_EQ(chips[0]->component<ChipView>()->chip.text, "Conflict");
    EXPECT_TRUE(chips[0]->component<ChipView>()->compact);

    // An empty subtitle must not leave a second run or trailing spaces behind the title, and a
    // notice chip alone brings up no chip.
    first.subtitle = "";
    first.chips = {{"Update", Severity::notice, std::nullopt}};
    auto plain = glance(testing::snapshot(WatcherKind::myActions, {first}));
    EXPECT_EQ(requireText(*plain->root(), "Fix login").as<TextData>()->runs.size(), 1u);
    EXPECT_TRUE(plain->root()->findComponents<ChipView>().empty());
}

TEST(WatcherGlance, FirstKeyFigureWhenThereIsNothingElse) {
    WatcherSnapshot s = testing::snapshot(WatcherKind::flowHealth);
    // The figure is chosen by position, not by severity: "Stale" is a warning, yet the first entry
    // is shown as "label: value" in the secondary colour.
    s.kpis = {{"Open PRs", "12", std::nullopt, Severity::info}, {"Stale", "3", std::nullopt, Severity::warning}};
    auto tree = glance(s);
    EXPECT_EQ(textColor(requireText(*tree->root(), "Open PRs: 12")), Color::secondary());
    EXPECT_FALSE(tree->root()->findText("Stale: 3"));
}

TEST(WatcherGlance, HeaderAccessoryFromTheEnvironment) {
    EnvironmentValues env;
    std::vector<WatcherKind> kinds;
    // The accessory holds a reference to the local kinds, so it may run only while this test's
    // variables exist.
    setWatcherHeaderAccessory(env, HeaderAccessory([&](WatcherKind k) {
                                  kinds.push_back(k);
                                  return Image("chevron.right");
                              }));
    auto tree = glance(testing::snapshot(WatcherKind::delivery), env);
    const Node& accessory = requireImage(*tree->root(), "chevron.right");
    EXPECT_DOUBLE_EQ(accessory.frame.maxX(), 155);
    // Exactly one entry is expected: building the header's accessory twice for one layout would
    // add a second and fail here.
    EXPECT_EQ(kinds, std::vector<WatcherKind>{WatcherKind::delivery});
}

TEST(PlaceholderWatcher, TitleAndMessageAtTheTop) {
    auto tree = laidOut(PlaceholderWatcher(WatcherKind::ciHealth, "Waiting for the first refresh"), {200.0, 120.0});
    EXPECT_EQ(tree->root()->frame.size(), (Size{200, 120}));
    const Node& title = requireText(*tree->root(), "CI health");
    const Node& message = requireText(*tree->root(), "Waiting for the first refresh");
    requireImage(*tree->root(), "gearshape.2.fill");
    EXPECT_EQ(testing::pointSize(title), 13);  // headline
    EXPECT_EQ(textColor(message), Color::secondary());
    EXPECT_EQ(testing::pointSize(message), 10);
    EXPECT_EQ(requireImage(*tree->root(), "gearshape.2.fill").frame.x, 0);
    // 60 is half the height of 120, so title and message together stay in the upper half instead
    // of being centred.
    EXPECT_LT(message.frame.maxY(), 60);
}

TEST(DeepLink, WrapsTheItemAddressInTheApplicationScheme) {
    WatchItem item = testing::item("a");
    // An item without an address gives no link at all, rather than a link with an empty one.
    EXPECT_EQ(deepLink(item), std::nullopt);

    // The address carries a query, a fragment, an ampersand and a plus sign. Unescaped, the "#"
    // would end the link's query early and the "&" would start a second query item.
    item.url = URL::parse("https://github.com/acme/api/pull/7?diff=split#discussion_r1&x=a+b");
    const std::optional<URL> link = deepLink(item);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->scheme(), "ovellin");
    EXPECT_EQ(link->host(), "open");
    EXPECT_EQ(link->queryItems().size(), 1u);
    // Reading the item back must give the whole address unchanged, the plus sign in "a+b"
    // included.
    EXPECT_EQ(link->queryItem("url"), item.url->string());
    // Nothing of the address can leak into the link's own structure.
    EXPECT_EQ(link->string().find('#'), std::string::npos);
    // With a single query item the link needs no separator, so an "&" found here could come only
    // from the address.
    EXPECT_EQ(link->string().find('&'), std::string::npos);
}

}  // namespace glance_tests
}  // namespace ovellin::ui
