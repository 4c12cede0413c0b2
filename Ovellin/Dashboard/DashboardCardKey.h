// What a dashboard card's painted image depends on. A card is painted
// again only when its key changes: its content (what the card shows, down
// to the ages in its texts), its size in points, the screen's scale and the
// light or dark appearance. A refresh that leaves a card's texts as they
// were (a new snapshot date that the card does not show) keeps its image.
#pragma once
#include <optional>
#include <string>

#include "OvellinCore/Model/Snapshot.h"
#include "Platform/Foundation/Date.h"
#include "Platform/View/Style/Color.h"

namespace ovellin {

struct DashboardCardKey {
    std::string content;
    int width = 0;
    int height = 0;
    double scale = 1;
    view::Appearance appearance = view::Appearance::light;

    friend bool operator==(const DashboardCardKey&, const DashboardCardKey&) = default;

    // The content part of a watcher card showing `maxItems` rows of
    // `visible` at `now` with backdrop `tint`, sample data or not; without a
    // snapshot, the placeholder reading `placeholder`.
    static std::string contentOf(const std::optional<WatcherSnapshot>& visible, int maxItems, Date now, double tint,
                                 const std::string& placeholder, bool sampleData);
};

}  // namespace ovellin
