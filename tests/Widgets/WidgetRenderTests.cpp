// Renders of every widget family on Qt's offscreen platform, as the widget
// host draws them (its content margin around the view, the widget's
// background behind it, the forced colour scheme), written to the build
// tree for review: the sample cards in each appearance, and the
// signed-out, no-organization and blocked widgets.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <filesystem>

#include "OvellinWidgets/PlaceholderSamples.h"
#include "OvellinWidgets/WatcherWidgetView.h"
#include "Platform/View/Qt/ImageRenderer.h"
#include "Platform/View/Qt/QtFonts.h"
#include "tests/Widgets/WidgetTestSupport.h"

namespace ovellin::widgets {
namespace {

using testing::kWidgetNow;

std::filesystem::path widgetArtifactDirectory() {
    const auto dir = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "artifacts" / "widgets";
    std::filesystem::create_directories(dir);
    return dir;
}

// Widget sizes in points, without the host's margin.
view::Size renderSize(WidgetFamily family) {
    switch (family) {
    case WidgetFamily::systemSmall: return {138, 138};
    case WidgetFamily::systemMedium: return {332, 138};
    case WidgetFamily::systemLarge: return {332, 350};
    case WidgetFamily::systemExtraLarge: return {684, 350};
    case WidgetFamily::systemExtraLargePortrait: break;
    }
    return {350, 684};
}

constexpr double kRenderMargin = 16;
constexpr double kRenderScale = 2;

QImage renderWidget(const WatcherEntry& entry, WidgetFamily family) {
    view::ImageRenderOptions options;
    const view::Size size = renderSize(family);
    options.proposal = {size.width, size.height};
    options.appearance = forcedColorScheme(entry.appearance).value_or(view::Appearance::light);
    options.scale = kRenderScale;
    options.background = widgetBackground(entry.appearance);
    options.padding = kRenderMargin;
    options.environment.set<WidgetFamilyKey>(family);
    return view::renderImage(WatcherWidgetView{entry, view::sharedQtTextMeasurer()}, options);
}

TEST(WidgetRenders, EveryFamilyForReview) {
    const auto dir = widgetArtifactDirectory();
    WatcherEntry blocked = WatcherEntry::sample(kWidgetNow);
    blocked.blocked = OrgAccess{"acme", OrgAccess::State::ssoRequired, std::nullopt, kWidgetNow};
    blocked.primary.reset();
    blocked.secondary.reset();
    WatcherEntry signedOut;
    signedOut.date = kWidgetNow;
    WatcherEntry noOrganization = signedOut;
    noOrganization.needsOrganization = true;

    struct RenderCase {
        std::string name;
        WatcherEntry entry;
    };
    std::vector<RenderCase> cases;
    for (Appearance appearance : Appearances::allCases()) {
        // The sample cards as made at a fixed moment, so their ages read the same in every render.
        WatcherEntry sample = WatcherEntry::sample(kWidgetNow);
        sample.primary = makeSampleMyActionsSnapshot(kWidgetNow);
        sample.secondary = makeSampleAttentionSnapshot(kWidgetNow);
        sample.appearance = appearance;
        cases.push_back({"sample-" + std::string(Appearances::rawValue(appearance)), sample});
    }
    cases.push_back({"blocked-light", blocked});
    cases.push_back({"signed-out-light", signedOut});
    cases.push_back({"no-organization-light", noOrganization});

    for (const auto& c : cases) {
        for (WidgetFamily family : WidgetFamilies::allCases()) {
            const std::string name = std::string(WidgetFamilies::description(family)) + "-" + c.name + ".png";
            SCOPED_TRACE(name);
            const QImage image = renderWidget(c.entry, family);
            ASSERT_FALSE(image.isNull());
            const view::Size size = renderSize(family);
            EXPECT_EQ(image.width(), static_cast<int>((size.width + 2 * kRenderMargin) * kRenderScale));
            EXPECT_EQ(image.height(), static_cast<int>((size.height + 2 * kRenderMargin) * kRenderScale));
            // The margin shows the widget's background.
            const view::RGBA expected = widgetBackground(c.entry.appearance)
                                            .resolved(forcedColorScheme(c.entry.appearance)
                                                          .value_or(view::Appearance::light));
            const QColor corner = image.pixelColor(2, 2);
            EXPECT_NEAR(corner.redF(), expected.red, 0.01);
            EXPECT_NEAR(corner.blueF(), expected.blue, 0.01);
            EXPECT_TRUE(image.save(QString::fromStdString((dir / name).string()), "PNG"));
        }
    }
}

TEST(WidgetRenders, ACardsContentStaysInsideItsCard) {
    // The extra large widget's two cards side by side; the first one's rows
    // carry chips far longer than the card is wide.
    WatcherEntry entry = WatcherEntry::sample(kWidgetNow);
    entry.primary = makeSampleMyActionsSnapshot(kWidgetNow);
    entry.secondary = makeSampleAttentionSnapshot(kWidgetNow);
    entry.appearance = Appearance::light;
    WatcherEntry longChips = entry;
    for (WatchItem& item : longChips.primary->items)
        for (Chip& chip : item.chips) chip.text = "Required check failed on every platform " + chip.text + " again";
    const QImage plain = renderWidget(entry, WidgetFamily::systemExtraLarge);
    const QImage crowded = renderWidget(longChips, WidgetFamily::systemExtraLarge);
    ASSERT_EQ(plain.size(), crowded.size());
    EXPECT_TRUE(crowded.save(
        QString::fromStdString((widgetArtifactDirectory() / "systemExtraLarge-long-chips.png").string()), "PNG"));
    // The second card and the divider in front of it (right of the middle) are untouched.
    const int from = static_cast<int>((kRenderMargin + renderSize(WidgetFamily::systemExtraLarge).width / 2 + 4) *
                                      kRenderScale);
    ASSERT_NE(plain.copy(0, 0, from, plain.height()), crowded.copy(0, 0, from, plain.height()))
        << "the long chips show in the first card";
    EXPECT_EQ(plain.copy(from, 0, plain.width() - from, plain.height()),
              crowded.copy(from, 0, plain.width() - from, plain.height()));
}

}  // namespace
}  // namespace ovellin::widgets
