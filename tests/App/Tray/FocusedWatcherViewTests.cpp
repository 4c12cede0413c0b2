// The show-all view as a view tree and on a host: which items a search
// keeps (trimmed, lower-cased with Unicode case mapping, contiguous), when
// the search row shows, the empty states, the header's colours, what a row
// and its menu ask of the model, a typing user, a scroll bar that leaves the
// rows' menus clear, and renders in both appearances written to the build
// tree for review.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QImage>
#include <filesystem>

#include "Ovellin/Shell/EscClosingWindow.h"
#include "Ovellin/Tray/FocusedWatcherView.h"
#include "OvellinCore/Model/DemoData.h"
#include "OvellinUI/Components.h"
#include "OvellinUI/ItemRow.h"
#include "OvellinUI/WatcherGlance.h"
#include "Platform/System/Pasteboard.h"
#include "Platform/View/Qt/ImageRenderer.h"
#include "Platform/View/Qt/ViewHost.h"
#include "Platform/View/Style/StyleTable.h"
#include "tests/App/Tray/TrayTestSupport.h"
#include "tests/support/ViewDriver.h"
#include "tests/App/Model/AppModelTestAccess.h"

namespace ovellin {
namespace {

using testing::itemsOf;
using testing::requireNode;
using testing::snapshotWith;
using view::AppearanceSetting;
using view::Color;
using view::ControlData;
using view::ImageData;
using view::MenuItem;
using view::Node;
using view::setApplicationAppearanceSetting;
using view::TextData;
using view::TextFieldControl;
using view::ViewHost;
using view::ViewTree;

// Sets only the id and the title. The other fields keep their defaults, so a match can only come
// from a text that the test adds itself.
WatchItem searchable(std::string id, std::string title) {
    WatchItem item;
    item.id = std::move(id);
    item.title = std::move(title);
    return item;
}

// Trimming covers the no-break space U+00A0 and the ideographic space U+3000 as well as plain
// spaces and tabs. Spaces between words are kept as typed, so "two  words" still has both of its
// spaces.
TEST(FocusedWatcherSearch, TheQueryLosesSpacesAndTabsAtItsEndsAndIsLowerCased) {
    const struct {
        const char* typed;
        const char* query;
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {"  Alice\t", "alice"},
        {"\t two  Words ", "two  words"},
        {"\u00a0ÉLAN\u3000", "élan"},
        {"ПРИВЕТ", "привет"},
        {"\nmain\n", "\nmain\n"},  // line breaks are not trimmed
    };
    for (const auto& c : cases) EXPECT_EQ(FocusedWatcherView::query(c.typed), c.query) << c.typed;
}

// Each searchable field holds a text of its own, so a match shows which field was searched. The
// fields that must not match hold texts found nowhere else in the item, such as "42m" for the
// metric.
TEST(FocusedWatcherSearch, AnyTextOfTheItemMatchesButNotSeverityDateAddressOrMetric) {
    WatchItem item = searchable("1", "Fix the Élan parser");
    item.subtitle = "acme/api #12";
    item.actor = "alice";
    item.repo = "Backend-Service";
    item.details = {"failing since Monday", "ПРИВЕТ мир"};
    item.chips = {Chip{"Needs ALICE-bot", Severity::warning, std::nullopt}};
    item.url = URL::parse("https://github.com/acme/api/pull/12");
    item.metric = "42m";
    item.severity = Severity::critical;
    const struct {
        const char* typed;
        bool matches;
    } cases[] = {
        {"  ALICE  ", true},        // the actor, and the chip in any case
        {"élan", true},             // the title, lower-cased with Unicode mapping
        {"ÉLAN PARSER", true},      // two words with exactly that space
        {"élan  parser", false},    // two spaces do not match one
        {"parser élan", false},     // contiguous only
        {"backend-service", true},  // the repository
        {"#12", true},              // the subtitle
        {"monday", true},           // a detail line, though the placeholder does not name it
        {"привет", true},           // a later detail line, Cyrillic lower-cased
        {"alice-bot", true},        // a tag
        {"critical", false},        // the severity
        {"github.com", false},      // the address
        {"42m", false},             // the metric
    };
    for (const auto& c : cases)
        EXPECT_EQ(FocusedWatcherView::matchesSearch(item, FocusedWatcherView::query(c.typed)), c.matches) << c.typed;
    // An item with none of the optional texts matches only its title.
    const WatchItem bare = searchable("2", "Bare");
    // The query is passed as it is here. matchesSearch expects it trimmed and lower-cased already,
    // which is why the loop above runs the typed text through query() first.
    EXPECT_TRUE(FocusedWatcherView::matchesSearch(bare, "bar"));
    EXPECT_FALSE(FocusedWatcherView::matchesSearch(bare, "x"));
}

// A test puts state in through showing(), builds a tree with view() and types with search(). When
// the state changes under an existing tree, the test has to call setNeedsRebuild() and lay out
// again before it reads the tree.
class FocusedWatcherViewTest : public testing::TrayFixture {
protected:
    static constexpr WatcherKind kind = WatcherKind::myWaiting;

    // The one place the tests put state into the model: a token (or none)
    // and the snapshots on show.
    AppModel& showing(SnapshotMap shown, bool token = true) {
        // An existing model is kept, so a tree built earlier shows the new snapshots after a
        // rebuild instead of hanging on to a replaced model.
        AppModel& m = model ? *model : makeModel();
        AppModelTestAccess::set(m.token, token ? std::optional<std::string>("tok") : std::nullopt);
        // The whole map is replaced: a kind missing from `shown` has no snapshot afterwards.
        AppModelTestAccess::set(m.snapshots, std::move(shown));
        return m;
    }
    AppModel& showingItems(std::vector<WatchItem> items) {
        // The snapshot is stamped with the fixture's current time, which is why headers in these
        // tests read "updated 0s ago".
        return showing(SnapshotMap{{kind, snapshotWith(kind, std::move(items), now())}});
    }

    std::unique_ptr<ViewTree> view() { return laidOut(FocusedWatcherView(kind), {760, 700}); }

    // Types `text` into the search field as the binding takes it, and lays out again.
    static void search(ViewTree& tree, const std::string& text) {
        // The field is found by the type of its control, because its prompt changes with the
        // number of items.
        const Node* field = tree.root()->find([](const Node& n) {
            const ControlData* control = n.as<ControlData>();
            return control && control->as<TextFieldControl>();
        });
        // A fatal failure returns from this helper only. The calling test goes on and reports its
        // own checks as well.
        ASSERT_TRUE(field) << "no search field in\n" << tree.root()->dump();
        // Setting the binding changes the view's state without any key events. The layout that
        // follows brings rows, count and empty state in line with the new text.
        field->as<ControlData>()->as<TextFieldControl>()->text.set(text);
        tree.layout({760, 700});
    }
    static std::string prompt(const ViewTree& tree) {
        const Node* field = tree.root()->find([](const Node& n) {
            const ControlData* control = n.as<ControlData>();
            return control && control->as<TextFieldControl>();
        });
        // Without a field the result is an empty string, so a comparison with the expected prompt
        // fails with a message instead of dereferencing null.
        return field ? field->as<ControlData>()->as<TextFieldControl>()->prompt : "";
    }
    static bool hasSearchRow(const ViewTree& tree) { return tree.root()->findImage("magnifyingglass") != nullptr; }
    // Reads the items from the row components and not from the drawn texts, so titles that appear
    // elsewhere in the view are not counted. The order is that of the rows in the tree.
    static std::vector<std::string> rowTitles(const ViewTree& tree) {
        std::vector<std::string> titles;
        for (const Node* row : tree.root()->findComponents<ui::ItemRow>())
            titles.push_back(row->component<ui::ItemRow>()->item.title);
        return titles;
    }
};

// Nine items are the threshold. Below it the row stays only while the field holds text, so a list
// that shrinks under a typing user does not take the field away.
TEST_F(FocusedWatcherViewTest, TheSearchRowShowsFromNineItemsOrWhileTextIsTyped) {
    const struct {
        int items;
        bool rowAtFirst;
        bool rowAfterClearing;
    } cases[] = {{8, false, false}, {9, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items);
        showingItems(itemsOf("pr", c.items, Severity::info));
        auto tree = view();
        EXPECT_EQ(hasSearchRow(*tree), c.rowAtFirst);
        // With eight items there is no field to type into, so the steps below apply to nine only.
        if (!c.rowAtFirst) continue;
        search(*tree, "item 3");
        EXPECT_TRUE(hasSearchRow(*tree));
        search(*tree, "");
        EXPECT_EQ(hasSearchRow(*tree), c.rowAfterClearing);
    }
    // With eight items, typed text (only possible while the row shows)
    // keeps the row until the text is empty again.
    showingItems(itemsOf("pr", 9, Severity::info));
    auto tree = view();
    search(*tree, "item");
    // The typed text lives in the tree and the items in the model, so the items can drop from nine
    // to eight while "item" stays in the field.
    showingItems(itemsOf("pr", 8, Severity::info));
    tree->setNeedsRebuild();
    tree->layout({760, 700});
    EXPECT_TRUE(hasSearchRow(*tree));
    showingItems(itemsOf("pr", 1, Severity::info));
    tree->setNeedsRebuild();
    tree->layout({760, 700});
    // The row is still there with a single item, since the field is not empty, and the prompt
    // switches to the singular.
    EXPECT_EQ(prompt(*tree), "Filter 1 item by title, person, repo or tag");
    search(*tree, "");
    EXPECT_FALSE(hasSearchRow(*tree));
}

TEST_F(FocusedWatcherViewTest, SearchFiltersTheRowsAndCountsThem) {
    std::vector<WatchItem> items = itemsOf("pr", 9, Severity::info);
    // Two items match "alice" by different routes: item 2 through its actor and item 7 through a
    // chip in another case.
    items[2].actor = "alice";
    items[7].chips = {Chip{"Reviewer: Alice", Severity::notice, std::nullopt}};
    showingItems(items);
    auto tree = view();
    EXPECT_EQ(prompt(*tree), "Filter 9 items by title, person, repo or tag");
    EXPECT_EQ(rowTitles(*tree).size(), 9u);
    // The count belongs to a search. With nothing typed no text may end in " shown".
    EXPECT_FALSE(tree->root()->find([](const Node& n) { return n.text().ends_with(" shown"); }));

    search(*tree, "  ALICE ");
    EXPECT_EQ(rowTitles(*tree), (std::vector<std::string>{"pr item 2", "pr item 7"}));
    requireNode(*tree, "2 shown");
    EXPECT_EQ(prompt(*tree), "Filter 9 items by title, person, repo or tag") << "all items, not the shown ones";

    // Only spaces: everything, and the full count.
    search(*tree, "   ");
    // The query is empty after trimming and so keeps every row. The count depends on the text as
    // typed, which is not empty, so it still appears as "9 shown".
    EXPECT_EQ(rowTitles(*tree).size(), 9u);
    requireNode(*tree, "9 shown");

    // Nothing matches: the text as typed, spaces included.
    search(*tree, " zebra ");
    EXPECT_TRUE(rowTitles(*tree).empty());
    requireNode(*tree, "Nothing matches “ zebra ”.");
    requireNode(*tree, "0 shown");

    // A refresh keeps the text and applies it to the new items.
    items.push_back(searchable("new", "A zebra crossing"));
    showingItems(items);
    tree->setNeedsRebuild();
    tree->layout({760, 700});
    EXPECT_EQ(rowTitles(*tree), std::vector<std::string>{"A zebra crossing"});
}

TEST_F(FocusedWatcherViewTest, EmptyStates) {
    // `setUp` is a function because the cases share one model: each state is put in only when its
    // case runs, just before the tree is built.
    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::string typed;
        std::string shown;
        bool placeholder;
    };
    WatcherSnapshot empty = snapshotWith(kind, {}, now());
    // The view has to show this headline when a snapshot has no items, so it is a text that
    // nothing else in the view uses.
    empty.headline = "Nothing waiting on others";
    const Case cases[] = {
        {"no snapshot, signed out", [&] { showing({}, false); }, "", "Sign in from the tray icon.", true},
        {"no snapshot, a token", [&] { showing({}, true); }, "", "Loading…", true},
        {"a snapshot without items",
         [&] {
             showing({{kind, empty}});
         },
         "", "Nothing waiting on others", false},
        {"a snapshot without items, searched",
         [&] {
             showing({{kind, empty}});
         },
         "x", "Nothing waiting on others", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        auto tree = view();
        if (!c.typed.empty()) {
            // Nothing can be typed without the row, so this case ends with the proof that the row
            // is missing.
            ASSERT_FALSE(hasSearchRow(*tree)) << "no row without items and text";
            continue;
        }
        EXPECT_EQ(!tree->root()->findComponents<ui::PlaceholderWatcher>().empty(), c.placeholder);
        if (c.placeholder) {
            EXPECT_EQ(
                tree->root()->findComponents<ui::PlaceholderWatcher>()[0]->component<ui::PlaceholderWatcher>()->message,
                c.shown);
            EXPECT_FALSE(hasSearchRow(*tree));
            // Without a snapshot there is nothing to count or date, so the header's line must be
            // absent too.
            EXPECT_FALSE(tree->root()->findText("0 items · updated 0s ago"));
        } else {
            // The headline twice: in the header and in the list area.
            EXPECT_EQ(tree->root()->findAll([&](const Node& n) { return n.text() == c.shown; }).size(), 2u);
        }
        // The content never asks for less than its minimum.
        EXPECT_GE(tree->root()->frame.width, FocusedWatcherView::minWidth);
        EXPECT_GE(tree->root()->frame.height, FocusedWatcherView::minHeight);
    }
}

// Below notice the symbol keeps the accent colour and the headline the secondary one. From notice
// on both take the colour of the top severity.
TEST_F(FocusedWatcherViewTest, HeaderColoursFollowTheTopSeverityFromNoticeOn) {
    const struct {
        Severity top;
        bool coloured;
    } cases[] = {{Severity::info, false},
                 {Severity::good, false},
                 {Severity::notice, true},
                 {Severity::warning, true},
                 {Severity::critical, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.top));
        // The second item stays at info, so in the coloured cases the header must follow the more
        // severe item and not the least severe one.
        showingItems({testing::alertItem("a", c.top), testing::alertItem("b", Severity::info)});
        auto tree = view();
        const Node* symbol = tree->root()->findImage(WatcherKinds::symbol(kind));
        ASSERT_TRUE(symbol);
        EXPECT_EQ(std::get<Color>(symbol->as<ImageData>()->style),
                  c.coloured ? ui::color(c.top) : Color::accentColor());
        const Node& headline = requireNode(*tree, std::string(WatcherKinds::title(kind)) + " headline");
        EXPECT_EQ(std::get<Color>(headline.as<TextData>()->runs[0].style),
                  c.coloured ? ui::color(c.top) : Color::secondary());
        requireNode(*tree, "2 items · updated 0s ago");
    }
    showingItems({testing::alertItem("a", Severity::info)});
    // The temporary tree lives until the end of this statement. The node that requireNode returns
    // points into it and must not be kept.
    requireNode(*view(), "1 item · updated 0s ago");
}

// The order down the view is error, key figures, rows, notes, then the explanation. It is checked
// through the positions of the texts in the tree.
TEST_F(FocusedWatcherViewTest, ErrorKeyFiguresNotesAndAboutInTheirPlaces) {
    WatcherSnapshot s = snapshotWith(kind, itemsOf("pr", 2, Severity::info), now());
    s.error = "GitHub did not answer.";
    s.kpis = {KPI{"Waiting", "2", std::nullopt, Severity::info}};
    s.notes = {"Two repositories were skipped."};
    s.about = std::vector<std::string>{"Counts open pull requests."};
    showing({{kind, s}});
    auto tree = view();
    const std::vector<std::string> texts = tree->root()->texts();
    // Gives the index of the first equal text, or texts.size() when there is none, so a missing
    // text ranks behind every text that is present.
    auto at = [&](const std::string& text) { return std::find(texts.begin(), texts.end(), text) - texts.begin(); };
    EXPECT_LT(at("GitHub did not answer."), at("Waiting"));
    EXPECT_LT(at("Waiting"), at("pr item 0"));
    EXPECT_LT(at("pr item 1"), at("Two repositories were skipped."));
    EXPECT_LT(at("Two repositories were skipped."), at("Counts open pull requests."));
    // A missing text would have the index texts.size(), so this shows that the last text in the
    // chain is really there.
    EXPECT_LT(at("Counts open pull requests."), static_cast<long>(texts.size()));
    EXPECT_TRUE(tree->root()->findImage("exclamationmark.icloud"));
    EXPECT_TRUE(tree->root()->findImage("exclamationmark.triangle.fill"));
    EXPECT_EQ(tree->root()->findComponents<ui::KPIStrip>().size(), 1u);
}

// Item 0 has an address and item 1 has none. That decides whether a click does anything and
// whether the menu offers to open and copy the link.
TEST_F(FocusedWatcherViewTest, RowsOpenCopyAndSnoozeThroughTheModel) {
    std::vector<WatchItem> items = itemsOf("pr", 2, Severity::warning);
    items[0].url = URL::parse("https://github.com/acme/api/pull/7");
    AppModel& m = showingItems(items);
    auto tree = view();

    // A click on the linked row: the model counts and opens it.
    const Node& linked = requireNode(*tree, "pr item 0");
    EXPECT_TRUE(tap(*tree, linked));
    EXPECT_EQ(opened, std::vector<std::string>{"https://github.com/acme/api/pull/7"});
    // The row without an address does nothing.
    EXPECT_FALSE(tap(*tree, requireNode(*tree, "pr item 1")));
    EXPECT_EQ(opened.size(), 1u);

    // The menus come in the order of the rows, so the first belongs to the linked row and the
    // second to the row without an address.
    auto menus = tree->root()->findAll([](const Node& n) { return n.menu.has_value(); });
    ASSERT_EQ(menus.size(), 2u);
    auto titles = [](const Node& n) {
        std::vector<std::string> t;
        for (const MenuItem& item : *n.menu) t.push_back(item.title);
        return t;
    };
    EXPECT_EQ(titles(*menus[0]),
              (std::vector<std::string>{"Open on GitHub", "Copy link", "Snooze for a day", "Snooze for a week"}));
    EXPECT_EQ(titles(*menus[1]), (std::vector<std::string>{"Snooze for a day", "Snooze for a week"}));

    // Other text is put on the clipboard first, so the check below can't pass on a link left there
    // earlier.
    Pasteboard::general().setString("something else");
    EXPECT_TRUE(tree->performMenuItem(menus[0]->identity, "Copy link"));
    EXPECT_EQ(Pasteboard::general().string(), "https://github.com/acme/api/pull/7");
    EXPECT_TRUE(tree->performMenuItem(menus[0]->identity, "Open on GitHub"));
    // The menu entry opens the same address as the click did, so the list grows from one entry to
    // two.
    EXPECT_EQ(opened.size(), 2u);

    // Snoozing removes the row at the next redraw.
    EXPECT_TRUE(tree->performMenuItem(menus[1]->identity, "Snooze for a week"));
    // Work that the snooze queued on the test's runtime has to finish before the model is read.
    runtime.runUntilIdle();
    EXPECT_EQ(m.snoozed->count("pr-1"), 1u);
    tree->setNeedsRebuild();
    tree->layout({760, 700});
    EXPECT_EQ(rowTitles(*tree), std::vector<std::string>{"pr item 0"});
    EXPECT_EQ(std::count(counters.begin(), counters.end(), "snoozes"), 1);
}

// Goes through a real host and its text field, not the binding. "ZET" must find "acme/Zeta"
// whatever the case, while the field keeps the capitals the user typed.
TEST_F(FocusedWatcherViewTest, ATypingUserFiltersOnAHost) {
    std::vector<WatchItem> items = itemsOf("pr", 12, Severity::info);
    items[4].repo = "acme/Zeta";
    showingItems(items);
    ViewHost host(FocusedWatcherView(kind), hostEnvironment());
    host.resize(760, 700);
    testing::ViewDriver driver(host);
    const auto field = testing::Find::text("Search");
    driver.type(field, "ZET");
    // The driver has to settle before the view is read, so that the typed text has reached the
    // rows and the count.
    driver.settle();
    EXPECT_EQ(driver.text(field), "ZET");
    EXPECT_TRUE(driver.exists(testing::Find::text("1 shown")));
    EXPECT_FALSE(driver.exists(testing::Find::text("pr item 0")));
    driver.clear(field);
    driver.settle();
    EXPECT_TRUE(driver.exists(testing::Find::text("pr item 0")));
}

// A screen reader hears how many rows a search leaves once the typing
// pauses (the count an alert then), never at every key.
TEST_F(FocusedWatcherViewTest, TheCountIsReadOutOnceTheTypingPauses) {
    std::vector<WatchItem> items = itemsOf("pr", 12, Severity::info);
    items[4].repo = "acme/Zeta";
    items[7].repo = "acme/Zest";
    showingItems(items);
    ViewHost host(FocusedWatcherView(kind), hostEnvironment());
    host.resize(760, 700);
    testing::ViewDriver driver(host);
    const auto field = testing::Find::text("Search");
    // Settles the host first, then collects the labels of all elements that have the alert role at
    // that moment. An empty list means nothing is announced.
    const auto alerts = [&] {
        driver.settle();
        std::vector<std::string> found;
        for (const view::AccessibilityElement& e : host.allAccessibilityElements())
            if (e.role == view::AccessibilityRole::alert) found.push_back(e.label);
        return found;
    };
    using Said = std::vector<std::string>;
    // Taken from the view, so the test follows when the delay is changed.
    const double pause = FocusedWatcherView::countAnnouncementDelay;
    driver.type(field, "ZE");
    EXPECT_EQ(alerts(), Said{}) << "while typing";
    runtime.advance(pause);
    EXPECT_EQ(alerts(), Said{"2 shown"});
    // The key is added to the text already there, giving "ZET". "Zeta" still matches and "Zest" no
    // longer does, so two rows become one. The alert for the old count must be gone at once,
    // before any time has passed.
    driver.type(field, "T");
    EXPECT_EQ(alerts(), Said{}) << "typing again";
    runtime.advance(pause / 2);
    EXPECT_EQ(alerts(), Said{}) << "a pause too short";
    // One and a half pauses have now gone by since the last key, which is past the delay.
    runtime.advance(pause);
    EXPECT_EQ(alerts(), Said{"1 shown"});
    EXPECT_EQ(driver.text(field), "ZET");
}

// A list that scrolls: its scroll bar stands beside each row's menu and the
// focus ring around it, never over them, at the window's usual sizes.
TEST_F(FocusedWatcherViewTest, TheScrollBarLeavesTheRowMenusAndTheirRingsClear) {
    std::vector<WatchItem> items = itemsOf("pr", 24, Severity::warning);
    for (std::size_t i = 0; i < items.size(); ++i)
        items[i].url = URL::parse("https://github.com/acme/api/pull/" + std::to_string(i));
    showingItems(items);
    for (const QSize size : {QSize(760, 600), QSize(520, 360), QSize(1100, 860)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        // Each size gets a new host, so no scroll position or layout carries over from the size
        // before.
        ViewHost host(FocusedWatcherView(kind), hostEnvironment());
        host.resize(size);
        testing::ViewDriver driver(host);
        const std::vector<QWidget*> bars = host.scrollBars();
        ASSERT_EQ(bars.size(), 1u) << "24 rows do not fit: the list scrolls";
        // The bar's corner is mapped into the host's coordinates, the ones the elements' frames
        // are compared in.
        const QRect bar(bars.front()->mapTo(&host, QPoint(0, 0)), bars.front()->size());
        int menus = 0;
        for (const view::AccessibilityElement& e : host.accessibilityElements()) {
            // Searching backwards from position 0 can only match at the start, so this skips every
            // label that does not begin with "More for ".
            if (e.label.rfind("More for ", 0) != 0) continue;
            ++menus;
            // The menu with its ring, in whole pixels.
            const QRect ringed =
                QRectF(e.frame.x, e.frame.y, e.frame.width, e.frame.height).toAlignedRect().adjusted(-3, -3, 3, 3);
            // QRect::right() is the last column inside the rectangle, so strictly less means that
            // no column is shared. A menu at x 700.2 and 20 wide aligns to columns 700 to 720, the
            // ring takes it to 723, and the bar may start at 724 at the earliest.
            EXPECT_LT(ringed.right(), bar.left()) << e.label;
        }
        // Keeps the test from passing when no menu was found and the loop therefore compared
        // nothing.
        EXPECT_GT(menus, 0);
    }
}

// The count of a search is the search field's description, which screen
// readers read out as it changes while the user types.
TEST_F(FocusedWatcherViewTest, TheCountOfASearchIsTheFieldsDescription) {
    std::vector<WatchItem> items = itemsOf("pr", 12, Severity::info);
    items[4].repo = "acme/Zeta";
    items[7].repo = "acme/Zed";
    showingItems(items);
    ViewHost host(FocusedWatcherView(kind), hostEnvironment());
    host.resize(760, 700);
    testing::ViewDriver driver(host);
    const auto field = testing::Find::text("Search");
    // Kept to compare with the field's widget after typing.
    QWidget* edit = driver.widget(field);
    ASSERT_TRUE(edit);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(edit);
    // Asks the accessibility interface anew at each call, as a screen reader would, so every check
    // sees the current description.
    auto description = [&] { return accessible->text(QAccessible::Description).toStdString(); };
    EXPECT_EQ(description().find("shown"), std::string::npos) << description();

    driver.type(field, "ZE");
    driver.settle();
    // The description follows each key as soon as the host has settled. No time is advanced here,
    // unlike for the alert, which waits for a pause.
    EXPECT_EQ(description(), "2 shown");
    driver.type(field, "T");
    driver.settle();
    EXPECT_EQ(description(), "1 shown");
    EXPECT_TRUE(driver.exists(testing::Find::text("1 shown")));
    // Were the editor rebuilt when the rows or the count change, the user would lose focus and
    // cursor in the middle of a word.
    EXPECT_EQ(driver.widget(field), edit) << "the field the user types in keeps the focus";

    driver.clear(field);
    driver.settle();
    EXPECT_EQ(description().find("shown"), std::string::npos) << description();
}

TEST_F(FocusedWatcherViewTest, RendersForReview) {
    // Starts from the running program's own path and goes up two levels: a program at /b/tests/app
    // writes to /b/artifacts/tray, whatever the working directory is.
    const auto artifacts = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "artifacts" / "tray";
    std::filesystem::create_directories(artifacts);
    AppModel& m = makeModel();
    m.startSampleData();
    // Lets the work that the sample data started finish, so that the pictures show filled lists.
    runtime.runUntilIdle();
    const struct {
        const char* name;
        WatcherKind shown;
        AppearanceSetting setting;
    } renders[] = {
        {"show-all-light.png", WatcherKind::myActions, AppearanceSetting::light},
        {"show-all-dark.png", WatcherKind::myActions, AppearanceSetting::dark},
        {"show-all-ci-light.png", WatcherKind::ciHealth, AppearanceSetting::light},
        {"show-all-ci-dark.png", WatcherKind::ciHealth, AppearanceSetting::dark},
    };
    for (const auto& r : renders) {
        // The setting holds for the whole application and not for one window, so it is made before
        // the window is created and drawn.
        setApplicationAppearanceSetting(r.setting);
        // In the window that hosts it, which paints the background.
        EscClosingWindow window;
        window.setContent(new ViewHost(FocusedWatcherView(r.shown), hostEnvironment()));
        window.resize(760, 700);
        window.show();
        const QImage image = window.grab().toImage();
        ASSERT_FALSE(image.isNull()) << r.name;
        EXPECT_TRUE(image.save(QString::fromStdString((artifacts / r.name).string()), "PNG")) << r.name;
    }
    // The last render left the application dark. This one is meant to be light, and the setting
    // would otherwise stay dark after the test.
    setApplicationAppearanceSetting(AppearanceSetting::light);
    // Takes the token and the sample snapshots out of the same model, which leaves the view with
    // its signed-out placeholder.
    showing({}, false);
    ViewHost host(FocusedWatcherView(kind), hostEnvironment());
    host.resize(520, 360);
    host.show();
    EXPECT_TRUE(
        host.grab().toImage().save(QString::fromStdString((artifacts / "show-all-signed-out-light.png").string()), "PNG"));
}

}  // namespace
}  // namespace ovellin
