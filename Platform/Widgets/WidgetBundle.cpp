/*
 * Fills a widget's configuration up from its defaults and finds a widget by its kind.
 */
#include "Platform/Widgets/WidgetBundle.h"

#include <algorithm>

namespace ovellin::widgethost {

WidgetEntry::~WidgetEntry() = default;
WidgetProvider::~WidgetProvider() = default;

// Goes by the parameters, so names the widget no longer has drop out.
WidgetConfiguration WidgetDescription::resolved(const WidgetConfiguration& configuration) const {
    WidgetConfiguration result;
    for (const WidgetParameter& parameter : parameters) {
        std::string value = parameter.defaultValue;
        if (const auto given = configuration.find(parameter.name); given != configuration.end()) {
            const bool offered = std::any_of(parameter.options.begin(), parameter.options.end(),
                                             [&given](const WidgetOption& option) {
                                                 return option.value == given->second;
                                             });
            // With options "s" and "m" and default "s", a given "m" is kept, while "xl" falls back
            // to "s".
            if (offered) value = given->second;
        }
        result[parameter.name] = std::move(value);
    }
    return result;
}

// The pointer leads into widgets and holds until that vector changes; null for an unknown kind.
const WidgetDescription* WidgetBundle::widget(const std::string& kind) const {
    for (const WidgetDescription& description : widgets)
        if (description.kind == kind) return &description;
    return nullptr;
}

}  // namespace ovellin::widgethost
