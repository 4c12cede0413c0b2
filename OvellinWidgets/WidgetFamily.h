// The sizes a widget can be placed in. The description of a family is part
// of the slot keys stored in "widget-choices.json", so it never changes.
#pragma once
#include <array>
#include <optional>
#include <string_view>

namespace ovellin::widgets {

enum class WidgetFamily { systemSmall, systemMedium, systemLarge, systemExtraLarge, systemExtraLargePortrait };

namespace WidgetFamilies {

const std::array<WidgetFamily, 5>& allCases();
// The case name ("systemMedium").
std::string_view description(WidgetFamily family);
std::optional<WidgetFamily> fromDescription(std::string_view text);

}  // namespace WidgetFamilies

}  // namespace ovellin::widgets
