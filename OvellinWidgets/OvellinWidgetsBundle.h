// The plug-in's bundle as the widget host loads it: the one watcher widget
// with its parameters and a provider whose entries draw WatcherWidgetView.
// The host finds it through the C entry point `ovellin_widget_bundle`.
#pragma once
#include "OvellinWidgets/WidgetIntents.h"
#include "Platform/Widgets/WidgetBundle.h"

namespace ovellin::widgets {

// The bundle, built on first use and kept for the life of the process.
const widgethost::WidgetBundle& ovellinWidgetsBundle();

// The configuration intent of a placed widget's parameters ("watcher" and
// "secondary"); a value that is no choice's raw value keeps the default.
WatcherConfigIntent configurationIntent(const widgethost::WidgetConfiguration& configuration);

}  // namespace ovellin::widgets

extern "C" {
// The bundle when the host speaks `widgethost::widgetABIVersion`, else nothing.
__attribute__((visibility("default"))) const ovellin::widgethost::WidgetBundle* ovellin_widget_bundle(int abiVersion);
}
