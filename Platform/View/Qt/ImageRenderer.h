// Renders a view into an image (for screenshots, tests and widget hosts).
#pragma once
#include <QImage>
#include <optional>

#include "Platform/View/Environment.h"
#include "Platform/View/Geometry.h"
#include "Platform/View/Style/Color.h"
#include "Platform/View/View.h"

namespace ovellin::view {

struct ImageRenderOptions {
    ProposedSize proposal;              // what the view is offered
    Appearance appearance = Appearance::light;
    double scale = 2.0;                 // device pixels per point
    std::optional<Color> background;    // nothing: transparent
    EnvironmentValues environment;
    double padding = 0;                 // margin around the view, in points
};

QImage renderImage(const View& view, const ImageRenderOptions& options);

}  // namespace ovellin::view
