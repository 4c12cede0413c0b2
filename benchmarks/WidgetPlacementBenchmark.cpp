// Where a new widget first stands when the screen is full of widgets:
// every free place is tried, then every place where an edge meets an edge
// for the one that covers the least. The work grows with the square of the
// widgets. Goal: under 10 ms with 200 widgets on the GUI thread.
#include <benchmark/benchmark.h>

#include <QRect>
#include <QSize>
#include <vector>

#include "Platform/Widgets/Qt/WidgetWindow.h"

namespace {

// `count` widgets (at least 20) over a 1366 × 744 work area: small ones
// on a grid that leaves no place free, the rest strewn over them.
std::vector<QRect> crowdedDesktop(int count) {
    std::vector<QRect> taken;
    for (int y = 24; y < 744; y += 200)
        for (int x = 0; x < 1366; x += 300) taken.emplace_back(x, y, 170, 170);
    unsigned seed = 1;
    while (static_cast<int>(taken.size()) < count) {
        seed = seed * 1103515245u + 12345u;
        const int x = static_cast<int>((seed >> 8) % 1100u), y = 24 + static_cast<int>((seed >> 16) % 560u);
        taken.emplace_back(x, y, 364, 170);
    }
    return taken;
}

void BM_FirstPlaceWhereNothingIsFree(benchmark::State& state) {
    const QRect area(0, 24, 1366, 744);
    const std::vector<QRect> taken = crowdedDesktop(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ovellin::widgethost::WidgetWindow::firstPlace(QSize(716, 382), area, taken));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FirstPlaceWhereNothingIsFree)
    ->Arg(20)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
