/*
 * Ties each settings tab to its identifier, title, symbol and view through one switch apiece, and
 * turns a stored text back into a tab. allCases gives the order and is also the list that initial
 * searches, so a tab missing from it could not be opened from the stored value. A new tab needs an
 * enumerator, a place in the array and a case in the four switches.
 */
#include "Ovellin/Settings/SettingsTab.h"

#include "Ovellin/Settings/AccountSettings.h"
#include "Ovellin/Settings/DesktopSettings.h"
#include "Ovellin/Settings/GeneralSettings.h"
#include "Ovellin/Settings/RepositorySettings.h"
#include "Ovellin/Settings/RuleSettings.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin::SettingsTabs {

const std::array<SettingsTab, 6>& allCases() {
    // The size has to follow the enum: too many entries do not compile, but too few leave the rest
    // at value zero, which is a second `general`.
    static const std::array<SettingsTab, 6> tabs{SettingsTab::general, SettingsTab::repositories,
                                                 SettingsTab::watchers, SettingsTab::rules,
                                                 SettingsTab::desktop, SettingsTab::account};
    return tabs;
}

// initial compares stored text with these words, so changing one makes values saved under the old
// word fall back to General.
std::string_view identifier(SettingsTab tab) {
    switch (tab) {
        case SettingsTab::general: return "General";
        case SettingsTab::repositories: return "Repositories";
        case SettingsTab::watchers: return "Watchers";
        case SettingsTab::rules: return "Rules";
        case SettingsTab::desktop: return "Desktop";
        case SettingsTab::account: return "Account";
    }
    // Reached only by a value outside the enumerators, for instance one cast from an integer.
    return "General";
}

// The second argument of L10n::text tells translators where the word stands; the identifiers stay
// apart so that a change of language does not affect the stored tab.
std::string title(SettingsTab tab) {
    switch (tab) {
        case SettingsTab::general: return L10n::text("General", "Settings tab");
        case SettingsTab::repositories: return L10n::text("Repositories", "Settings tab");
        case SettingsTab::watchers:
            return L10n::text("Watchers",
                              "Settings tab: the list of watchers (cards that each watch one aspect of the org)");
        case SettingsTab::rules:
            return L10n::text("Rules", "Settings tab: team conventions such as branch patterns and thresholds");
        case SettingsTab::desktop:
            return L10n::text("Desktop", "Settings tab: the dashboard shown on the macOS desktop");
        case SettingsTab::account: return L10n::text("Account", "Settings tab");
    }
    return {};
}

std::string_view symbol(SettingsTab tab) {
    switch (tab) {
        case SettingsTab::general: return "gearshape";
        case SettingsTab::repositories: return "folder";
        case SettingsTab::watchers: return "list.bullet.rectangle";
        case SettingsTab::rules: return "slider.horizontal.3";
        case SettingsTab::desktop: return "menubar.dock.rectangle";
        case SettingsTab::account: return "person.crop.circle";
    }
    return "gearshape";
}

SettingsTab initial(const std::optional<std::string>& stored) {
    // The whole word has to match: "rules" finds Rules, while "rule" or an empty text ends at
    // General.
    if (stored)
        for (SettingsTab tab : allCases())
            if (Unicode::equalsIgnoringCase(identifier(tab), *stored)) return tab;
    return SettingsTab::general;
}

view::View content(SettingsTab tab, const std::function<view::View()>& watchers) {
    switch (tab) {
        case SettingsTab::general: return GeneralSettings();
        case SettingsTab::repositories: return RepositorySettings();
        // An empty std::function throws when called, hence the test before the call.
        case SettingsTab::watchers: return watchers ? watchers() : view::Form({});
        case SettingsTab::rules: return RuleSettings();
        case SettingsTab::desktop: return DesktopSettings();
        case SettingsTab::account: return AccountSettings();
    }
    return view::View();
}

}  // namespace ovellin::SettingsTabs
