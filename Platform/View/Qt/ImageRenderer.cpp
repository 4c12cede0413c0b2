/*
 * Lays a view out once and paints it into a new image sized from the layout, the padding and the
 * scale.
 */
#include "Platform/View/Qt/ImageRenderer.h"

#include <QPainter>
#include <cmath>

#include "Platform/View/Qt/Painter.h"
#include "Platform/View/Qt/QtFonts.h"
#include "Platform/View/ViewTree.h"

namespace ovellin::view {

QImage renderImage(const View& view, const ImageRenderOptions& options) {
    ViewTree tree(view, sharedQtTextMeasurer(), options.environment);
    Node* root = tree.layout(options.proposal);
    Size size = root ? root->frame.size() : Size{};
    // A width that is not finite falls back to the proposed one, or 0 without one.
    if (!std::isfinite(size.width)) size.width = options.proposal.width.value_or(0);
    if (!std::isfinite(size.height)) size.height = options.proposal.height.value_or(0);
    const double pad = options.padding;
    // Rounded up, never below 1: 10.3 points padded by 2 at scale 2 make 28.6, so 29 pixels.
    const int w = std::max(1, static_cast<int>(std::ceil((size.width + 2 * pad) * options.scale)));
    const int h = std::max(1, static_cast<int>(std::ceil((size.height + 2 * pad) * options.scale)));
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // Set before painting, so the painter works in points and the padding needs no scaling.
    image.setDevicePixelRatio(options.scale);
    const int dpm = qRound(96.0 / 0.0254);
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    image.fill(options.background ? qtColor(*options.background, options.appearance) : QColor(Qt::transparent));
    // Without a root the image keeps only its background.
    if (root) {
        QPainter painter(&image);
        painter.translate(pad, pad);
        paintTree(painter, *root, options.appearance);
    }
    return image;
}

}  // namespace ovellin::view
