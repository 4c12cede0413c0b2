// The brand mark, the install-channel tag, the sample-data banner and the
// settings tab container: what each shows, when, and what the banner's
// buttons do in which order.
#include <gtest/gtest.h>

#include <algorithm>

#include "Ovellin/Services/UsageEvents.h"
#include "Ovellin/Settings/SettingsTabContainer.h"
#include "Ovellin/Tray/BrandMark.h"
#include "Ovellin/Tray/ChannelBadge.h"
#include "Ovellin/Tray/DemoBanner.h"
#include "OvellinCore/Model/DemoData.h"
#include "Platform/View/Style/StyleTable.h"
#include "tests/App/Tray/TrayTestSupport.h"

namespace ovellin {
namespace {

using namespace view;

// The smallest rectangle around every end point of a path (an ellipse's
// end points are its four extremes).
Rect bounds(const PathData& path) {
    // Starting from the first point keeps the origin out of the box. A path without points makes
    // at(0) throw, which fails the test instead of yielding an empty rectangle.
    const std::vector<Point> points = path.points();
    double minX = points.at(0).x, maxX = minX, minY = points.at(0).y, maxY = minY;
    for (const Point& p : points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // The rectangle is origin and size, not two corners: points from (12, 0) to (28, 16) give {12,
    // 0, 16, 16}.
    return {minX, minY, maxX - minX, maxY - minY};
}

TEST(BrandMark, FillsItsSquareUndistortedInTheBrandColourAndScreenReadersSkipIt) {
    // The surrounding text is red: the mark stays in the brand colour.
    auto tree = std::make_unique<ViewTree>(HStack({Text("Ovellin"), BrandMark(16)}).foregroundStyle(Color::red()),
                                           std::make_shared<FixedTextMeasurer>());
    tree->layout({});
    // The row holds only a text and the mark, so the first shape found is the mark's.
    const Node* mark = tree->root()->find([](const Node& n) { return n.as<ShapeData>() != nullptr; });
    ASSERT_TRUE(mark) << tree->root()->dump();
    EXPECT_EQ(mark->frame.size(), (Size{16, 16}));
    const ShapeData& shape = *mark->as<ShapeData>();
    // The fill is optional, so this stops the test before the next check dereferences it.
    ASSERT_TRUE(shape.fill);
    EXPECT_EQ(std::get<Color>(*shape.fill), brandColor());
    // The resolved path is compared with the mark's frame in the coordinates of the whole tree.
    // The mark stands to the right of the text, so a path left at the origin would fail on x, and
    // a stretched one on width or height.
    const Rect drawn = bounds(shape.resolvedPath);
    EXPECT_NEAR(drawn.x, mark->frame.x, 1e-9);
    EXPECT_NEAR(drawn.y, mark->frame.y, 1e-9);
    EXPECT_NEAR(drawn.width, 16, 1e-9);
    EXPECT_NEAR(drawn.height, 16, 1e-9);

    // Only the text's label may be read out. A mark that announced itself would add a second entry
    // to the list.
    std::vector<std::string> read;
    for (const AccessibilityElement& e : tree->accessibilityElements()) read.push_back(e.label);
    EXPECT_EQ(read, std::vector<std::string>{"Ovellin"});
}

// The mark is a square with the shorter side of the rectangle, centred along the longer one. In 40
// by 16 the side is 16 and x is (40 - 16) / 2 = 12. In 22 by 30 at (10, 5) the side is 22 and y is
// 5 + (30 - 22) / 2 = 9.
TEST(BrandMark, KeepsItsProportionsInAnyRectangle) {
    const struct {
        Rect in;
        Rect drawn;
    } cases[] = {
        {{0, 0, 40, 16}, {12, 0, 16, 16}},
        {{10, 5, 22, 30}, {10, 9, 22, 22}},
        {{0, 0, 64, 64}, {0, 0, 64, 64}},
    };
    for (const auto& c : cases) {
        const Rect drawn = bounds(brandMarkPath()(c.in));
        EXPECT_NEAR(drawn.x, c.drawn.x, 1e-9);
        EXPECT_NEAR(drawn.y, c.drawn.y, 1e-9);
        EXPECT_NEAR(drawn.width, c.drawn.width, 1e-9);
        EXPECT_NEAR(drawn.height, c.drawn.height, 1e-9);
    }
}

// Each channel gets a tree of its own. The two channels without a text must leave no trace in the
// row, while the other two are checked for text, font, capsule and tooltip.
TEST(ChannelBadge, TagsOnlyLocalAndTestFlightBuilds) {
    const struct {
        InstallChannel channel;
        const char* text;  // nothing: no badge at all
        Color tint;
    } cases[] = {
        {InstallChannel::local, "Local build", Color::orange()},
        {InstallChannel::testFlight, "TestFlight", Color::blue()},
        {InstallChannel::appStore, nullptr, {}},
        {InstallChannel::direct, nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(InstallChannels::rawValue(c.channel)));
        // Beside a fixed box, as in the footer: without a badge the row closes up.
        auto tree = std::make_unique<ViewTree>(HStack(VerticalAlignment::center, 0,
                                                      {ChannelBadge{c.channel}, Rectangle().frame(FrameSize{10, 10})}),
                                               std::make_shared<FixedTextMeasurer>());
        tree->layout({});
        const Node& root = *tree->root();
        if (!c.text) {
            EXPECT_TRUE(root.texts().empty()) << root.dump();
            // The row has no spacing, so only the box's 10 points may remain. A badge that kept
            // its padding around nothing would add 12 and make it 22.
            EXPECT_EQ(root.frame.width, 10) << root.dump();
            continue;
        }
        const Node* text = root.findText(c.text);
        ASSERT_TRUE(text) << root.dump();
        const TextData& data = *text->as<TextData>();
        // The tint colours the text at full strength, while the capsule behind it takes the same
        // colour at a lower opacity.
        EXPECT_EQ(std::get<Color>(data.runs.at(0).style), c.tint);
        EXPECT_EQ(data.runs.at(0).font.weight, FontWeight::semibold);
        EXPECT_EQ(data.runs.at(0).font.pointSize, StyleTable::textStyle(TextStyle::caption2).pointSize);
        // 6 points left and right, 2 above and below, on a capsule of the tint at 0.15.
        const Node* capsule = root.find([](const Node& n) {
            const auto* s = n.as<ShapeData>();
            return s && s->name == "Capsule";
        });
        ASSERT_TRUE(capsule) << root.dump();
        // The capsule is derived from the text's frame, so the check holds for a text of any
        // width. A text at (6, 2) that measures 50 by 12 needs a capsule at (0, 0) that measures
        // 62 by 16.
        EXPECT_EQ(capsule->frame,
                  (Rect{text->frame.x - 6, text->frame.y - 2, text->frame.width + 12, text->frame.height + 4}));
        EXPECT_EQ(std::get<Color>(*capsule->as<ShapeData>()->fill), c.tint.opacity(0.15));
        // The pointer is put on the middle of the text, so the tooltip has to be found from inside
        // the badge and not just at its edge.
        EXPECT_EQ(tree->tooltipAt({text->frame.midX(), text->frame.midY()}),
                  "Ovellin " + appVersionString() + ", " + c.text);
    }
}

// The callback given to the banner and the fixture's own showOnboarding both append to `calls`, so
// one list shows which ran and in which order.
class DemoBannerTest : public testing::TrayFixture {
protected:
    std::vector<std::string> shown(bool demo) {
        AppModel& m = makeModel();
        if (demo) m.startSampleData();
        auto tree = laidOut(DemoBanner([this] { calls.push_back("willAct"); }), {372.0, std::nullopt});
        // Without sample data the tree may have no root at all. That counts as showing no text, so
        // the caller needs no check for null.
        return tree->root() ? tree->root()->texts() : std::vector<std::string>{};
    }
};

TEST_F(DemoBannerTest, ShowsOnlyInSampleDataMode) {
    EXPECT_TRUE(shown(false).empty());
    EXPECT_EQ(shown(true), (std::vector<std::string>{
                               "Sample data",
                               "Everything you see is made up for the sample organization " +
                                   std::string(DemoData::org) + ". Nothing comes from GitHub.",
                               "Sign in to GitHub…",
                               "Exit sample data",
                           }));
}

// Each callback notes how many usage events exist at the moment it runs, which places the
// recording between the two. With n events before the tap and statistics on, the order reads n,
// then n + 1. With statistics off nothing is recorded and both read n.
TEST_F(DemoBannerTest, ExitClosesFirstThenRecordsThenLeavesSampleData) {
    for (const bool statisticsOn : {true, false}) {
        SCOPED_TRACE(statisticsOn ? "usage statistics on" : "usage statistics off");
        // Both passes run on one fixture, so what the first left in the list has to go.
        calls.clear();
        telemetry->setEnabled(statisticsOn);
        AppModel& m = makeModel();
        m.startSampleData();
        std::vector<std::string> order;
        DemoBanner banner([&] { order.push_back("willAct events=" + std::to_string(usageEvents().size())); });
        // This replaces the model's callback for this pass, so the call lands in `order` with its
        // event count.
        m.showOnboarding = [&] { order.push_back("showOnboarding events=" + std::to_string(usageEvents().size())); };
        // Taken after sample data has started, so that events from the start don't count as
        // recorded by the tap.
        const std::size_t before = usageEvents().size();
        auto tree = laidOut(banner, {372.0, std::nullopt});
        ASSERT_TRUE(tap(*tree, testing::requireNode(*tree, "Exit sample data")));
        const std::size_t recorded = statisticsOn ? 1 : 0;
        EXPECT_EQ(order, (std::vector<std::string>{"willAct events=" + std::to_string(before),
                                                   "showOnboarding events=" + std::to_string(before + recorded)}));
        EXPECT_FALSE(m.isDemo.get());
        const auto names = usageEvents();
        // The second pass expects none, so the event of the first pass must no longer be in the
        // list by then.
        EXPECT_EQ(std::count(names.begin(), names.end(), "demo_exited"), statisticsOn ? 1 : 0);
    }
}

// Unlike the exit, signing in leaves the model in sample data and records no usage event. The
// caller still gets its turn before the first-run window opens.
TEST_F(DemoBannerTest, SignInOpensTheFirstRunWindowAndKeepsSampleData) {
    AppModel& m = makeModel();
    m.startSampleData();
    auto tree = laidOut(DemoBanner([this] { calls.push_back("willAct"); }), {372.0, std::nullopt});
    ASSERT_TRUE(tap(*tree, testing::requireNode(*tree, "Sign in to GitHub…")));
    EXPECT_EQ(calls, (std::vector<std::string>{"willAct", "showOnboarding"}));
    EXPECT_TRUE(m.isDemo.get());
    EXPECT_TRUE(usageEvents().empty());
}

TEST_F(DemoBannerTest, SettingsTabsGetTheBannerAboveTheirContentOnlyInSampleData) {
    AppModel& m = makeModel();
    const View tab = Rectangle().frame(FrameSize{300, 40}).id("tab");
    // Finds the tab by its exact size of 300 by 40, which tells it from the banner's own shapes.
    // It returns null when there is no such shape, so each use is asserted first.
    auto tabFrame = [](const Node& root) {
        return root.find(
            [](const Node& n) { return n.as<ShapeData>() && n.frame.width == 300 && n.frame.height == 40; });
    };

    // The offered width of 332 is the tab's 300 plus the 16 points on either side that the banner
    // takes in sample data. Without the banner that room must not shift the tab.
    auto plain = laidOut(SettingsTabContainer{tab}, {332.0, std::nullopt});
    ASSERT_TRUE(tabFrame(*plain->root()));
    EXPECT_EQ(tabFrame(*plain->root())->frame.origin(), (Point{0, 0})) << "no extra space";
    EXPECT_EQ(plain->root()->frame.height, 40);
    EXPECT_TRUE(plain->root()->texts().empty());

    // The first tree was laid out before this call, so the container is laid out afresh to see the
    // model's new state.
    m.startSampleData();
    auto demo = laidOut(SettingsTabContainer{tab}, {332.0, std::nullopt});
    const Node& root = *demo->root();
    const Node* banner = root.findComponents<DemoBanner>().empty() ? nullptr
                                                                   : root.findComponents<DemoBanner>().front();
    ASSERT_TRUE(banner) << root.dump();
    // 16 points left, right and above; nothing between the banner and the tab.
    EXPECT_EQ(banner->frame.x, 16);
    EXPECT_EQ(banner->frame.y, 16);
    EXPECT_EQ(banner->frame.width, 300);
    ASSERT_TRUE(tabFrame(root));
    EXPECT_EQ(tabFrame(root)->frame.y, banner->frame.maxY());
    // Nothing is closed before the banner acts in a tab.
    ASSERT_TRUE(tap(*demo, testing::requireNode(*demo, "Exit sample data")));
    // The container hands the banner no callback to record, so `willAct` must be missing from the
    // list, in contrast to the tests above.
    EXPECT_EQ(calls, std::vector<std::string>{"showOnboarding"});
}

}  // namespace
}  // namespace ovellin
