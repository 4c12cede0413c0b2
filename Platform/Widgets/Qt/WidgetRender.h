// How the host draws one entry of a family, in a window or into an image:
// the family's size in points, the host's margin around the entry's body,
// the entry's background behind both and its colour scheme.
#pragma once
#include <QImage>
#include <memory>
#include <string>

#include "Platform/Widgets/WidgetBundle.h"

namespace ovellin::widgethost {

// The margin the host keeps around a widget's content, in points.
inline constexpr double widgetMargin = 16;

// A family's content size in points, without the margin; a family the host
// does not know is drawn at the portrait size.
view::Size widgetFamilySize(const std::string& family);

// The entry's body inside the margin, on its background.
view::View framedWidget(const WidgetEntry& entry, const WidgetDrawing& drawing);

// The entry drawn at `scale` device pixels per point (its buttons inert).
QImage renderWidgetImage(const WidgetEntry& entry, const std::string& family, double scale = 2);

}  // namespace ovellin::widgethost
