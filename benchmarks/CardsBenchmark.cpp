// Layout and painting of the ten sample-data cards into one 1440 x 900
// image, the way the desktop dashboard draws them. Goal: under 20 ms for
// the whole frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "OvellinCore/Model/DemoData.h"
#include "OvellinUI/WatcherCard.h"
#include "OvellinUI/WatcherGlance.h"
#include "Platform/View/Qt/Painter.h"
#include "Platform/View/Qt/QtFonts.h"
#include "Platform/View/ViewTree.h"

namespace {

using namespace ovellin;
using namespace ovellin::view;

// One fixed instant feeds both the sample data and the cards, so runs do not differ with the
// clock.
const Date kNow = dateFromSeconds(1740821400);

// Deals the snapshots out in the map's key order, one column after another: with ten, the first
// and sixth share column 0. The widths add up to 5 × 272 for the cards, 4 × 12 between columns and
// 2 × 12 at the edges, 1432 in all, which fits the 1440 frame.
View dashboard(const std::map<WatcherKind, WatcherSnapshot>& snapshots) {
    std::vector<View> columns[5];
    int i = 0;
    for (const auto& [kind, snapshot] : snapshots) {
        columns[i++ % 5].push_back(
            View(ui::WatcherCard(snapshot, 4, ui::RowStyle::rich, true, false, kNow, ui::deepLink))
                .padding(12)
                .background(RoundedRectangle(10, RoundedCornerStyle::continuous).fill(Color(SemanticColor::controlBackground)))
                .frame(FrameSize{272}));
    }
    std::vector<View> row;
    for (auto& column : columns) row.push_back(VStack(HorizontalAlignment::leading, 12, column));
    return HStack(VerticalAlignment::top, 12, row).padding(12).frame(FrameSize{1440, 900, Alignment::topLeading()});
}

// `coldText`: a new measurer every frame, so no text width is known yet.
void renderDashboard(benchmark::State& state, double scale, bool coldText = false) {
    // Made before the timed loop, so producing the sample data is not part of a frame's time.
    const auto snapshots = DemoData::snapshots(kNow);
    const auto shared = sharedQtTextMeasurer();
    QImage image(static_cast<int>(1440 * scale), static_cast<int>(900 * scale), QImage::Format_ARGB32_Premultiplied);
    // At scale 2 the image has 2880 x 1800 pixels, and this ratio lets painting keep the 1440 x
    // 900 layout coordinates.
    image.setDevicePixelRatio(scale);
    for (auto _ : state) {
        const std::shared_ptr<const TextMeasurer> measurer = coldText ? std::make_shared<QtTextMeasurer>() : shared;
        // The views and their tree are rebuilt in each iteration, so a frame's time includes
        // construction as well as layout and painting.
        ViewTree tree(dashboard(snapshots), measurer);
        Node* root = tree.layout({1440.0, 900.0});
        // The image is reused, so this fill covers the previous frame's pixels.
        image.fill(qtColor(Color(SemanticColor::windowBackground), Appearance::light));
        QPainter painter(&image);
        paintTree(painter, *root, Appearance::light);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_DashboardFrame(benchmark::State& state) { renderDashboard(state, 1.0); }
void BM_DashboardFrameHiDPI(benchmark::State& state) { renderDashboard(state, 2.0); }
void BM_DashboardFrameColdText(benchmark::State& state) { renderDashboard(state, 1.0, true); }

// Builds and lays out the same tree with the shared measurer but paints nothing; the gap to
// BM_DashboardFrame is roughly the cost of filling and painting.
void BM_DashboardLayoutOnly(benchmark::State& state) {
    const auto snapshots = DemoData::snapshots(kNow);
    const auto measurer = sharedQtTextMeasurer();
    for (auto _ : state) {
        ViewTree tree(dashboard(snapshots), measurer);
        benchmark::DoNotOptimize(tree.layout({1440.0, 900.0}));
    }
}

BENCHMARK(BM_DashboardFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DashboardFrameHiDPI)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DashboardFrameColdText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DashboardLayoutOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin when constructed. A value
    // already set wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Constructed before the benchmark library reads the arguments, so Qt's own options are
    // already removed when unrecognized ones are rejected.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
