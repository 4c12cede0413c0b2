/*
 * Supplies the widget's localized texts and its list of families for a given host version.
 */
#include "OvellinWidgets/WatcherWidget.h"

#include "Platform/Foundation/L10n.h"

namespace ovellin::widgets {

std::string WatcherWidget::displayName() { return L10n::text("Ovellin"); }

std::string WatcherWidget::description() {
    return L10n::text("Your GitHub org at a glance: what needs you, what you wait on, and what is on fire.");
}

std::vector<WidgetFamily> WatcherWidget::supportedFamilies(int hostVersion) {
    std::vector<WidgetFamily> families{WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge,
                                       WidgetFamily::systemExtraLarge};
    // Version 26 gets four families and version 27 gets five, with portrait added at the end so
    // that the others keep their order.
    if (hostVersion >= portraitHostVersion) families.push_back(WidgetFamily::systemExtraLargePortrait);
    return families;
}

}  // namespace ovellin::widgets
