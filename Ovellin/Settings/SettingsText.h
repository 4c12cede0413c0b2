// Small text helpers of the settings tabs.
#pragma once
#include <string>
#include <string_view>

namespace ovellin::SettingsText {

// `text` without the horizontal white space at both ends: the Unicode space
// separators and the tab. Line breaks stay.
std::string trimmingHorizontalSpace(std::string_view text);

}  // namespace ovellin::SettingsText
