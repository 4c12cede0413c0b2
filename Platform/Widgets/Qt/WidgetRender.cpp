/*
 * Sizes a widget by its family and wraps the entry's body into one view, which renderWidgetImage()
 * then draws into an image of the same outer size.
 */
#include "Platform/Widgets/Qt/WidgetRender.h"

#include "Platform/View/Qt/ImageRenderer.h"
#include "Platform/View/Qt/QtFonts.h"

namespace ovellin::widgethost {

view::Size widgetFamilySize(const std::string& family) {
    if (family == "systemSmall") return {138, 138};
    if (family == "systemMedium") return {332, 138};
    if (family == "systemLarge") return {332, 350};
    if (family == "systemExtraLarge") return {684, 350};
    return {350, 684};
}

view::View framedWidget(const WidgetEntry& entry, const WidgetDrawing& drawing) {
    const view::Size size = widgetFamilySize(drawing.family);
    // The order matters: the padding goes around the fixed frame and the background comes last, so
    // it fills the margin too.
    return entry.body(drawing)
        .frame(view::FrameSize{.width = size.width, .height = size.height, .alignment = view::Alignment::topLeading()})
        .padding(widgetMargin)
        .background(view::Rectangle().fill(entry.background()));
}

QImage renderWidgetImage(const WidgetEntry& entry, const std::string& family, double scale) {
    WidgetDrawing drawing{family, view::sharedQtTextMeasurer(), nullptr};
    const view::Size size = widgetFamilySize(family);
    view::ImageRenderOptions options;
    // The margin counts on both sides, as in framedWidget(): systemSmall is 138 + 2 * 16 = 170
    // points wide, 340 pixels at scale 2.
    options.proposal = {size.width + 2 * widgetMargin, size.height + 2 * widgetMargin};
    options.appearance = entry.colorScheme().value_or(view::Appearance::light);
    options.scale = scale;
    options.background = entry.background();
    return view::renderImage(framedWidget(entry, drawing), options);
}

}  // namespace ovellin::widgethost
