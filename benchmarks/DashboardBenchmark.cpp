// One frame of the desktop dashboard with the ten sample-data cards at 2×
// scale, the way a dashboard window draws it: cold (a new window: every
// card laid out, measured and painted) and after a refresh that changed one
// card (the window laid out again and the changed card's area repainted).
// Goals: cold under 20 ms, one changed card under 4 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <filesystem>
#include <unistd.h>

#include "Ovellin/Dashboard/DashboardWindow.h"
#include "Ovellin/Model/AppModel.h"
#include "Platform/Runtime/ManualRuntime.h"
#include "Platform/View/Qt/ViewHost.h"
#include "tests/App/Model/AppModelTestAccess.h"

namespace {

using namespace ovellin;

// A model showing the sample data from a capture store of its own (no keychain).
struct DashboardBench {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                (".screenshot-capture.dashboard-" + std::to_string(::getpid()));
    ManualRuntime runtime;
    std::unique_ptr<AppModel> model;

    DashboardBench() {
        std::filesystem::create_directories(dir);
        AppModel::Dependencies d;
        d.home.arguments = {"ovellin", "--ovellin-screenshot-store", dir.string()};
        model = std::make_unique<AppModel>(std::move(d));
        model->startSampleData();
        runtime.runUntilIdle();
    }
    ~DashboardBench() {
        model.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::unique_ptr<DashboardWindow> window() {
        auto margins = std::make_shared<DesktopMargins>(view::EdgeInsets{25, 0, 0, 0});
        auto w = std::make_unique<DashboardWindow>(*model, margins, DashboardWindow::Options{});
        w->resize(1440, 900);
        w->relayout();
        return w;
    }
};

QImage dashboardTarget() {
    QImage image(2880, 1800, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    return image;
}

void BM_DashboardCold(benchmark::State& state) {
    DashboardBench bench;
    QImage target = dashboardTarget();
    for (auto _ : state) {
        auto window = bench.window();
        target.fill(Qt::transparent);
        window->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}

void BM_DashboardOneCardChanged(benchmark::State& state) {
    DashboardBench bench;
    auto window = bench.window();
    QImage target = dashboardTarget();
    window->render(&target);
    int round = 0;
    for (auto _ : state) {
        SnapshotMap all = bench.model->snapshots.get();
        WatcherSnapshot& changed = all.at(WatcherKind::security);
        changed.headline = "Round " + std::to_string(++round);
        AppModelTestAccess::set(bench.model->snapshots, std::move(all));
        window->relayout();
        // What the window system repaints: the changed card's area.
        const QRect area = window->card(WatcherKind::security)->geometry();
        window->render(&target, area.topLeft(), QRegion(area));
        benchmark::DoNotOptimize(target.constBits());
    }
}

BENCHMARK(BM_DashboardCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DashboardOneCardChanged)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Every window at 2× scale.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
