/*
 * Turns what a watcher card shows into one text: tint and row count first, then either the
 * placeholder or the ages the card prints, followed by the serialized snapshot.
 */
#include "Ovellin/Dashboard/DashboardCardKey.h"

#include <algorithm>
#include <charconv>

#include "OvellinCore/Model/Format.h"
#include "OvellinUI/WatcherHeader.h"

namespace ovellin {

namespace {

std::string cardKeyNumber(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace

std::string DashboardCardKey::contentOf(const std::optional<WatcherSnapshot>& visible, int maxItems, Date now,
                                        double tint, const std::string& placeholder, bool sampleData) {
    std::string key = "tint=" + cardKeyNumber(tint) + ";rows=" + std::to_string(maxItems) + ";";
    if (!visible) return key + "placeholder=" + placeholder;
    WatcherSnapshot shown = *visible;
    // The card shows its date only once it is stale, and then as an age.
    if (ui::showsStale(shown, now, sampleData)) {
        key += "stale=" + Format::duration(timeInterval(now, shown.generatedAt)) + "@" +
               cardKeyNumber(secondsSince1970(shown.generatedAt)) + ";";
    }
    // This has to follow the stale block, which still reads the date. Blanked, a refresh that
    // merely moves it leaves the text of a fresh card as it was.
    shown.generatedAt = Date{};
    // The rows shown give their age as text.
    const std::size_t rows = std::min<std::size_t>(shown.items.size(), static_cast<std::size_t>(std::max(maxItems, 0)));
    for (std::size_t i = 0; i < rows; ++i) {
        const WatchItem& item = shown.items[i];
        if (!item.metric && item.since)
            key += "age" + std::to_string(i) + "=" + Format::duration(timeInterval(now, *item.since)) + ";";
    }
    return key + shown.encode().serialized();
}

}  // namespace ovellin
