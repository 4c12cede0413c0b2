// The tabs of the settings window in their order, with the title, symbol,
// identifier and content view of each. The identifier is never localized;
// the stored default "SettingsTab" names the tab the window opens on.
#pragma once
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/View/View.h"

namespace ovellin {

enum class SettingsTab { general, repositories, watchers, rules, desktop, account };

namespace SettingsTabs {

const std::array<SettingsTab, 6>& allCases();
std::string_view identifier(SettingsTab tab);
std::string title(SettingsTab tab);
std::string_view symbol(SettingsTab tab);
// The first tab whose identifier equals `stored` ignoring case; General
// when there is no value or none matches.
SettingsTab initial(const std::optional<std::string>& stored);
// The key of the user default read for the first tab.
inline constexpr std::string_view defaultsKey = "SettingsTab";

// The tab's view. The Watchers tab is built elsewhere: `watchers` makes it,
// and without one the tab shows an empty form.
view::View content(SettingsTab tab, const std::function<view::View()>& watchers = nullptr);

}  // namespace SettingsTabs

}  // namespace ovellin
