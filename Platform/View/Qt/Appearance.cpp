#include "Platform/View/Qt/Appearance.h"

#include <QGuiApplication>

namespace ovellin::view {

bool paletteIsDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

Appearance currentAppearance(const QPalette& palette) {
    return resolveAppearance(applicationAppearanceSetting(), paletteIsDark(palette));
}

Appearance currentAppearance() { return currentAppearance(QGuiApplication::palette()); }

}  // namespace ovellin::view
