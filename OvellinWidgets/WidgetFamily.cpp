/*
 * Turns widget families into their names and back. The name is looked up by the enumerator's
 * value, and the reverse lookup compares the text with each case's name in turn, so both
 * directions share one table.
 */
#include "OvellinWidgets/WidgetFamily.h"

namespace ovellin::widgets::WidgetFamilies {

namespace {

// Must keep the enum's order: systemLarge has the value 2 and reads the third name.
constexpr std::array<std::string_view, 5> kWidgetFamilyNames{
    "systemSmall", "systemMedium", "systemLarge", "systemExtraLarge", "systemExtraLargePortrait"};

}  // namespace

const std::array<WidgetFamily, 5>& allCases() {
    static constexpr std::array<WidgetFamily, 5> cases{WidgetFamily::systemSmall, WidgetFamily::systemMedium,
                                                        WidgetFamily::systemLarge, WidgetFamily::systemExtraLarge,
                                                        WidgetFamily::systemExtraLargePortrait};
    return cases;
}

std::string_view description(WidgetFamily family) { return kWidgetFamilyNames[static_cast<int>(family)]; }

std::optional<WidgetFamily> fromDescription(std::string_view text) {
    for (WidgetFamily family : allCases())
        if (description(family) == text) return family;
    return std::nullopt;
}

}  // namespace ovellin::widgets::WidgetFamilies
