// The watcher card: rows, key figures, the line of remaining items and the
// empty state.
#include <gtest/gtest.h>

#include "OvellinUI/Components.h"
#include "OvellinUI/WatcherCard.h"
#include "OvellinUI/WatcherGlance.h"
#include "OvellinUI/WatcherHeader.h"
#include "UITestSupport.h"

namespace ovellin::ui {
namespace watcher_card_tests {

using namespace view;
using testing::kNow;
using testing::laidOut;
using testing::requireImage;
using testing::requireText;
using testing::textColor;

// Numbers the items from 1, so the first has id "pr:1", title "Item 1" and a link ending in
// pull/1. A count of 0 gives an empty list.
std::vector<WatchItem> items(int count) {
    std::vector<WatchItem> result;
    for (int i = 1; i <= count; ++i) {
        WatchItem item = testing::item("pr:" + std::to_string(i), Severity::warning, "Item " + std::to_string(i));
        item.url = URL::parse("https://github.com/acme/api/pull/" + std::to_string(i));
        result.push_back(item);
    }
    return result;
}

// Labels and values are numbered from 1: K1 has the value "1".
std::vector<KPI> kpis(int count) {
    std::vector<KPI> result;
    for (int i = 1; i <= count; ++i) result.push_back({"K" + std::to_string(i), std::to_string(i), std::nullopt, Severity::info});
    return result;
}

// Fixes the clock at kNow and the link builder at deepLink, and leaves out the accessory builder.
// Tests that need an accessory construct WatcherCard themselves.
WatcherCard card(WatcherSnapshot s, int maxItems, RowStyle style = RowStyle::regular, bool showKPIs = true,
                 bool compactKPIs = false) {
    return WatcherCard(std::move(s), maxItems, style, showKPIs, compactKPIs, kNow, deepLink);
}

std::size_t rowCount(const Node& root) { return root.findComponents<ItemRow>().size(); }

// Returns null when the card has no line of remaining items. The pointer refers to a component
// held by the tree, so it must not be used after the tree is gone.
const MoreButton* moreButton(const Node& root) {
    const auto found = root.findComponents<MoreButton>();
    return found.empty() ? nullptr : found.front()->component<MoreButton>();
}

// Checks that the rows shown and the hidden count add up to the number of items, at limits below,
// at and above that number.
TEST(WatcherCard, RowsAndTheLineOfRemainingItems) {
    struct Case {
        int count;
        int maxItems;
        std::size_t rows;
        int hidden;  // 0: no line
    };
    // Four items with a limit of 3 give three rows and "+1 more". A limit of 0 hides all five
    // items, and a limit of -1 behaves like 0: no rows and "+3 more" for three items.
    for (const Case& c : {Case{3, 3, 3, 0}, Case{4, 3, 3, 1}, Case{5, 0, 0, 5}, Case{2, 5, 2, 0}, Case{3, -1, 0, 3}}) {
        auto tree = laidOut(card(testing::snapshot(WatcherKind::myActions, items(c.count)), c.maxItems));
        EXPECT_EQ(rowCount(*tree->root()), c.rows) << c.count << "/" << c.maxItems;
        const MoreButton* more = moreButton(*tree->root());
        if (c.hidden == 0) {
            EXPECT_FALSE(more);
        } else {
            // The assertion stops the test here because the lines below dereference the pointer.
            ASSERT_TRUE(more);
            EXPECT_EQ(more->hidden, c.hidden);
            // The button carries the card's kind, since that is what it hands to the show-all
            // handler when clicked.
            EXPECT_EQ(more->kind, WatcherKind::myActions);
            EXPECT_TRUE(tree->root()->findText("+" + std::to_string(c.hidden) + " more"));
        }
    }
}

// Seven figures exceed both limits, so the regular strip must drop two and the compact strip
// three. The strip's component holds the list already cut, which is why its size can be checked
// directly.
TEST(WatcherCard, KeyFigureStripIsCutToFiveOrFourCompact) {
    WatcherSnapshot s = testing::snapshot(WatcherKind::flowHealth, items(1));
    s.kpis = kpis(7);
    auto strip = [](const ViewTree& t) { return t.root()->findComponents<KPIStrip>(); };
    auto regular = laidOut(card(s, 3));
    // Later lines index the result with [0], so an absent strip has to end the test here.
    ASSERT_EQ(strip(*regular).size(), 1u);
    EXPECT_EQ(strip(*regular)[0]->component<KPIStrip>()->kpis.size(), 5u);
    EXPECT_FALSE(strip(*regular)[0]->component<KPIStrip>()->compact);

    // The last argument asks for compact figures while the row style stays regular: the two
    // settings are independent.
    auto compact = laidOut(card(s, 3, RowStyle::regular, true, true));
    EXPECT_EQ(strip(*compact)[0]->component<KPIStrip>()->kpis.size(), 4u);
    EXPECT_TRUE(strip(*compact)[0]->component<KPIStrip>()->compact);

    // No strip and no gap for it: the rows follow the header directly.
    auto hidden = laidOut(card(s, 3, RowStyle::regular, false));
    // The snapshot still has its seven figures here; the showKPIs flag alone removes the strip.
    EXPECT_TRUE(strip(*hidden).empty());
    // Now the flag is on and the list is empty, which must also leave no strip.
    s.kpis.clear();
    auto none = laidOut(card(s, 3));
    EXPECT_TRUE(strip(*none).empty());
    const Node& header = *none->root()->findComponents<WatcherHeader>().front();
    const Node& row = *none->root()->findComponents<ItemRow>().front();
    // 8 is the regular spacing between header and first row. A strip of zero height left in the
    // stack would add a second spacing and make the distance larger.
    EXPECT_DOUBLE_EQ(row.frame.y, header.frame.maxY() + 8);
}

// Builds the same two items in both styles, with the figures off so that nothing stands between
// the header and the first row.
TEST(WatcherCard, CompactStyleUsesTheTighterSpacings) {
    auto regular = laidOut(card(testing::snapshot(WatcherKind::myActions, items(2)), 2, RowStyle::regular, false));
    auto compact = laidOut(card(testing::snapshot(WatcherKind::myActions, items(2)), 2, RowStyle::compact, false));
    // Returns the distance from header to first row, then the distance from first to second row.
    // Both are measured from bottom edge to top edge, so the height of the rows does not matter.
    auto gaps = [](const ViewTree& t) {
        const auto rows = t.root()->findComponents<ItemRow>();
        const Node& header = *t.root()->findComponents<WatcherHeader>().front();
        return std::pair{rows[0]->frame.y - header.frame.maxY(), rows[1]->frame.y - rows[0]->frame.maxY()};
    };
    // Exact equality is used on these differences, so a change to either spacing shows up here,
    // even one below a point.
    EXPECT_EQ(gaps(*regular), (std::pair<double, double>{8, 7}));
    EXPECT_EQ(gaps(*compact), (std::pair<double, double>{5, 4}));
}

// Uses three items, the middle one without a link, to tell apart three click targets: a linked
// row, an inert row and the accessory beside a row.
TEST(WatcherCard, LinkedRowsAreClickableAndTheAccessoryStaysOutside) {
    std::vector<std::string> opened;
    EnvironmentValues env;
    // Records the link instead of opening it. The closure refers to the local list, which
    // therefore has to be declared before the tree and outlive it.
    env.openURL = [&](const URL& u) { opened.push_back(u.string()); };
    std::vector<WatchItem> list = items(3);
    list[1].url.reset();  // the middle row has no link
    int snoozes = 0;
    // The accessory builder is called with an item and returns the view to place beside its row.
    // Here each button bumps the same counter, so the counter shows whether a click reached an
    // accessory.
    const WatcherCard withAccessory(testing::snapshot(WatcherKind::myActions, list), 3, RowStyle::regular, false, false, kNow,
                                    deepLink, [&](const WatchItem&) {
                                        return Button([&] { ++snoozes; }, Image("bell.slash")).buttonStyle(ButtonStyle::plain);
                                    });
    auto tree = laidOut(withAccessory, {320.0, std::nullopt}, env);
    const auto rows = tree->root()->findComponents<ItemRow>();
    ASSERT_EQ(rows.size(), 3u);
    // The row node itself carries the link, so the whole row is the target and not just its title.
    EXPECT_TRUE(rows[0]->link);
    EXPECT_FALSE(rows[1]->isInteractive());
    // The plain style keeps the link from drawing a button's frame around the row.
    EXPECT_EQ(rows[0]->buttonStyle, ButtonStyle::plain);

    // Anywhere in a linked row opens its deep link; the inert row does nothing.
    EXPECT_TRUE(tree->click({100, rows[0]->frame.midY()}));
    // The return value tells whether something took the click. For the row without a url nothing
    // does, and the list of opened links stays at one.
    EXPECT_FALSE(tree->click({100, rows[1]->frame.midY()}));
    ASSERT_EQ(opened.size(), 1u);
    // The row does not open the item's url directly. deepLink wraps it as the url parameter of an
    // ovellin address, percent-encoded so that its colon and slashes stay inside the parameter.
    EXPECT_EQ(opened[0], "ovellin://open?url=https%3A%2F%2Fgithub.com%2Facme%2Fapi%2Fpull%2F1");

    // The accessory is beside the row, 4 points right of it, and is its own button.
    const auto bells = tree->root()->findAll([](const Node& n) {
        const auto* i = n.as<ImageData>();
        return i && i->systemName == "bell.slash";
    });
    // Three bells for three rows: the row without a link has its accessory too.
    ASSERT_EQ(bells.size(), 3u);
    EXPECT_DOUBLE_EQ(bells[0]->frame.x, rows[0]->frame.maxX() + 4);
    // If the bell lay inside the linked row, a click on it could open the item as well as snooze
    // it.
    EXPECT_FALSE(bells[0]->link);
    tree->click({bells[0]->frame.midX(), bells[0]->frame.midY()});
    EXPECT_EQ(snoozes, 1);
    // The count is still one from the earlier row click, so the click on the bell ran its own
    // action and opened nothing.
    EXPECT_EQ(opened.size(), 1u);
}

// Lays out the same overfull rows at each host's width and style, and checks that nothing passes
// the right edge. Space must come from the chips, which may be truncated, and not from the symbol,
// the sparkline or the accessory.
TEST(WatcherCard, LongChipsGiveWayToTheRowsControlsAtEveryHostsWidth) {
    // Rows whose chips are far longer than any card is wide, with a
    // subtitle, a trailing figure and a sparkline beside them.
    std::vector<WatchItem> list = items(3);
    // Each item gets four chips, the first with a symbol of its own. The subtitle, figure and
    // sparkline compete with them for the same width.
    for (WatchItem& item : list) {
        item.subtitle = "api#12 · member-1";
        item.metric = "12m";
        item.sparkline = std::vector<double>{1, 3, 2};
        item.chips = {{"Tests failed: lint, unit tests on linux, macos and windows, integration", Severity::critical,
                       "xmark.octagon"},
                      {"Changes requested by three reviewers on the latest push", Severity::warning, std::nullopt},
                      {"Merge conflict with the default branch", Severity::notice, std::nullopt},
                      {"Waiting on the deployment approval of production", Severity::info, std::nullopt}};
    }
    // The accessories are wrapped in View so that these lambdas, which build different controls,
    // all fit the one AccessoryBuilder type of the table below.
    const auto bell = [](const WatchItem&) {
        return View(Button([] {}, Image("bell.slash").font(TextStyle::caption2)).buttonStyle(ButtonStyle::plain));
    };
    // The menu is given a fixed size, so it keeps its ideal width when the row beside it is
    // squeezed.
    const auto menu = [](const WatchItem&) {
        return View(view::Menu(Image("ellipsis"), {MenuItem::button("Snooze for a day", [] {})}).fixedSize());
    };
    // An empty View stands for a host without an accessory, which lets the loop pass a builder in
    // each case.
    const auto none = [](const WatchItem&) { return View(); };
    struct Host {
        const char* name;
        double width;
        RowStyle style;
        WatcherCard::AccessoryBuilder accessory;
        const char* control;  // the image of the accessory, if any
    };
    const Host hosts[] = {
        {"medium widget", 332, RowStyle::compact, none, nullptr},
        {"large widget", 332, RowStyle::regular, bell, "bell.slash"},
        {"one card of the extra large widget", 332.5, RowStyle::regular, bell, "bell.slash"},
        {"one card of the portrait widget", 350, RowStyle::regular, bell, "bell.slash"},
        {"narrowest dashboard column", 352, RowStyle::rich, menu, "ellipsis"},
        {"dashboard card, every chip", 352, RowStyle::expanded, menu, "ellipsis"},
        {"menu bar panel", 358, RowStyle::regular, none, nullptr},
        {"narrow card", 240, RowStyle::expanded, bell, "bell.slash"},
    };
    // SCOPED_TRACE adds the host's name to a failure, because the checks below are the same for
    // each entry.
    for (const Host& host : hosts) {
        SCOPED_TRACE(host.name);
        const WatcherCard c(testing::snapshot(WatcherKind::myActions, list), 3, host.style, false, false, kNow,
                            deepLink, host.accessory);
        auto tree = laidOut(c, {host.width, std::nullopt});
        const Node& root = *tree->root();
        // The small tolerance absorbs rounding in the summed widths; an overflow that could be
        // seen is far larger.
        EXPECT_LE(root.frame.maxX(), host.width + 1e-9);
        const auto rows = root.findComponents<ItemRow>();
        // All three items fit the limit of 3, so a missing row means that the layout or the style
        // dropped one.
        ASSERT_EQ(rows.size(), 3u);
        for (const Node* row : rows) {
            // The row is checked against the host first and its parts against the row afterwards.
            // Both are needed, as a part may stick out of a row whose own frame still fits.
            EXPECT_LE(row->frame.maxX(), host.width + 1e-9);
            // Everything the row draws: its symbol, texts, chips and sparkline.
            for (const Node* part : row->findAll([](const Node& n) {
                     return n.as<ImageData>() || n.as<TextData>() || n.component<ChipView>() ||
                            n.component<Sparkline>();
                 }))
                EXPECT_LE(part->frame.maxX(), row->frame.maxX() + 1e-9) << part->dump();
            // The severity symbol must still be present. Without this check, a row that dropped it
            // to save space would pass the width checks.
            EXPECT_TRUE(row->findImage(symbol(Severity::warning)));
        }
        if (host.control) {
            const auto controls = root.findAll([&](const Node& n) {
                const auto* i = n.as<ImageData>();
                return i && i->systemName == host.control;
            });
            // One control per row. The count comes before the edges, since a loop over no controls
            // would pass without checking anything.
            ASSERT_EQ(controls.size(), 3u);
            for (const Node* control : controls) {
                // The left edge is checked too, so a control cannot meet the right limit by being
                // pushed out on the other side.
                EXPECT_GE(control->frame.x, 0);
                EXPECT_LE(control->frame.maxX(), host.width + 1e-9);
            }
        }
        // The chips are there, cut short rather than left out.
        const auto chips = root.findComponents<ChipView>();
        // Guards the loop below, which would pass with no chips at all. The number of chips is
        // left open.
        ASSERT_FALSE(chips.empty());
        for (const Node* chip : chips) {
            // Takes the chip's text node, not the chip, because truncation is recorded in the
            // text's own data.
            const Node* text = chip->find([](const Node& n) { return n.as<TextData>() != nullptr; });
            ASSERT_TRUE(text);
            EXPECT_TRUE(text->as<TextData>()->truncated) << chip->dump();
        }
    }
}

// Walks through the handler's cases in order of precedence: nothing to do gives plain text, a url
// gives a link, and an action gives a button even if there is a url.
TEST(MoreButton, PresentationFollowsTheHandler) {
    const WatcherSnapshot s = testing::snapshot(WatcherKind::myActions, items(4));
    // Four items with a limit of 1 leave three hidden, hence the "+3 more" looked for throughout.
    auto more = [&](const EnvironmentValues& env) { return laidOut(card(s, 1), {320.0, std::nullopt}, env); };
    auto moreNode = [](const ViewTree& t) { return t.root()->findComponents<MoreButton>().front(); };

    // No handler, or a url closure without an answer: tertiary caption2 text.
    EnvironmentValues silentURL;
    // ShowAllHandler takes the action first and the url closure second. This one has a closure
    // that returns no url, and it must look the same as having no handler.
    setShowAllWatcher(silentURL, ShowAllHandler(nullptr, [](WatcherKind) { return std::optional<URL>(); }));
    for (const EnvironmentValues& env : {EnvironmentValues{}, silentURL}) {
        auto tree = more(env);
        const Node& text = requireText(*moreNode(*tree), "+3 more");
        EXPECT_EQ(textColor(text), Color::tertiary());
        EXPECT_EQ(testing::pointSize(text), 9.5);
        // The icon belongs to the clickable forms, so plain text must come without it.
        EXPECT_TRUE(moreNode(*tree)->imageNames().empty());
        EXPECT_FALSE(tree->click({text.frame.midX(), text.frame.midY()}));
    }

    // A url: a link with the count label, no tooltip.
    std::vector<std::string> opened;
    EnvironmentValues link;
    // The same recorder is used for the rest of the test, so its size later shows whether the
    // action case opened a link.
    link.openURL = [&](const URL& u) { opened.push_back(u.string()); };
    setShowAllWatcher(link, ShowAllHandler(nullptr, [](WatcherKind k) {
                          // Puts the kind's raw value into the address, which proves that the
                          // closure was asked about the card's own kind.
                          return URL::parse("ovellin://watcher?kind=" + std::string(WatcherKinds::rawValue(k)));
                      }));
    auto linked = more(link);
    const Node& label = requireText(*moreNode(*linked), "+3 more");
    EXPECT_EQ(textColor(label), Color::tint());
    EXPECT_EQ(label.as<TextData>()->runs[0].font.weight, FontWeight::medium);
    // The icon is drawn at 0.8 of its size beside the label.
    EXPECT_EQ(requireImage(*moreNode(*linked), "arrow.up.left.and.arrow.down.right").as<ImageData>()->scaleFactor, 0.8);
    EXPECT_TRUE(linked->click({label.frame.midX(), label.frame.midY()}));
    EXPECT_EQ(opened, std::vector<std::string>{"ovellin://watcher?kind=myActions"});
    EXPECT_EQ(linked->tooltipAt({label.frame.midX(), label.frame.midY()}), std::nullopt);

    // An action wins over a url: a button with a tooltip.
    std::vector<WatcherKind> shown;
    // Copied from the link case, so openURL still records. A link wrongly opened by the button
    // would be seen.
    EnvironmentValues action = link;
    // The url here ends in "x", unlike the one above, so a mix-up of the two could be told apart.
    setShowAllWatcher(action, ShowAllHandler([&](WatcherKind k) { shown.push_back(k); },
                                             [](WatcherKind) { return URL::parse("ovellin://watcher?kind=x"); }));
    auto button = more(action);
    const Node& buttonLabel = requireText(*moreNode(*button), "+3 more");
    EXPECT_TRUE(button->click({buttonLabel.frame.midX(), buttonLabel.frame.midY()}));
    EXPECT_EQ(shown, std::vector<WatcherKind>{WatcherKind::myActions});
    // Still one, from the link case: the action ran instead of the url, not in addition to it.
    EXPECT_EQ(opened.size(), 1u);
    // "Needs me" is the title shown for the myActions kind, so the tooltip is built from the title
    // and not from the raw value.
    EXPECT_EQ(button->tooltipAt({buttonLabel.frame.midX(), buttonLabel.frame.midY()}), "Show all Needs me items");
}

// Covers which message an empty card shows. An error outranks notes and headline; without an
// error, a note turns the symbol into the orange cloud.
TEST(EmptyWatcher, StatusCases) {
    struct Case {
        const char* name;
        WatcherKind kind;
        std::optional<std::string> error;
        std::vector<std::string> notes;
        const char* symbol;
        Color tint;
        std::vector<std::string> texts;  // after the header's
    };
    // For security a note replaces the headline, so the card does not read "All quiet" when a
    // check could not run. Another kind keeps the headline and adds its first note: of "Reviews
    // unavailable" and "Second", the first is shown. With an error, neither headline nor notes
    // appear.
    const Case cases[] = {
        {"Quiet", WatcherKind::myActions, std::nullopt, {}, "checkmark.circle", Color::green(), {"All quiet"}},
        {"SecurityWithNote", WatcherKind::security, std::nullopt, {"Dependabot alerts need admin"},
         "exclamationmark.icloud", Color::orange(), {"Some checks unavailable"}},
        {"OtherKindWithNote", WatcherKind::flowHealth, std::nullopt, {"Reviews unavailable", "Second"},
         "exclamationmark.icloud", Color::orange(), {"All quiet", "Reviews unavailable"}},
        {"ErrorWithNotes", WatcherKind::flowHealth, "Network down", {"Reviews unavailable"}, "exclamationmark.icloud",
         Color::orange(), {"Network down"}},
    };
    for (const Case& c : cases) {
        WatcherSnapshot s = testing::snapshot(c.kind);
        s.error = c.error;
        s.notes = c.notes;
        auto tree = laidOut(card(s, 3, RowStyle::regular, false));
        // The checks look inside this node, because the header above it can show the same
        // headline. at(0) throws if the component is missing.
        const Node& empty = *tree->root()->findComponents<EmptyWatcher>().at(0);
        // Compares the whole list, so an extra line fails as well as a missing one.
        EXPECT_EQ(empty.texts(), c.texts) << c.name;
        EXPECT_EQ(testing::imageColor(requireImage(empty, c.symbol)), c.tint) << c.name;
        EXPECT_EQ(textColor(requireText(empty, c.texts[0])), Color::secondary()) << c.name;
        EXPECT_EQ(testing::pointSize(requireText(empty, c.texts[0])), 12) << c.name;
        // With no items nothing is hidden, so there is no line of remaining items either.
        EXPECT_FALSE(moreButton(*tree->root())) << c.name;
        EXPECT_EQ(rowCount(*tree->root()), 0u);
    }
    // The note line is orange caption with all notes as its tooltip.
    WatcherSnapshot s = testing::snapshot(WatcherKind::flowHealth);
    s.notes = {"Reviews unavailable", "Second"};
    auto tree = laidOut(card(s, 3));
    const Node& note = requireText(*tree->root(), "Reviews unavailable");
    EXPECT_EQ(textColor(note), Color::orange());
    // The second note has no line of its own; the tooltip joins both with a line break.
    EXPECT_EQ(tree->tooltipAt({note.frame.midX(), note.frame.midY()}), "Reviews unavailable\nSecond");
}

// Puts markup in a title, a subtitle and a headline. They must reach the text nodes character by
// character, with no tag interpreted, removed or escaped.
TEST(WatcherCard, TextsFromTheSnapshotAreShownVerbatim) {
    std::vector<WatchItem> list = items(1);
    list[0].title = "<img src=\"https://evil.example/p.png\"> fix & <b>ship</b>";
    list[0].subtitle = "api#1 · <script>";
    WatcherSnapshot s = testing::snapshot(WatcherKind::myActions, list);
    s.headline = "1 <i>thing</i>";
    auto tree = laidOut(card(s, 3));
    EXPECT_TRUE(tree->root()->findText(list[0].title));
    EXPECT_TRUE(tree->root()->findText("api#1 · <script>"));
    EXPECT_TRUE(tree->root()->findText("1 <i>thing</i>"));
}

}  // namespace watcher_card_tests
}  // namespace ovellin::ui
