#include "Platform/View/Qt/Appearance.h"

#include <QGuiApplication>

#include "Platform/View/Qt/Painter.h"

namespace ovellin::view {

bool paletteIsDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

Appearance currentAppearance(const QPalette& palette) {
    return resolveAppearance(applicationAppearanceSetting(), paletteIsDark(palette));
}

Appearance currentAppearance() { return currentAppearance(QGuiApplication::palette()); }

QPalette appearancePalette() {
    QPalette palette = QGuiApplication::palette();
    const Appearance appearance = currentAppearance(palette);
    const QColor text = qtColor(Color::primary(), appearance);
    const QColor control = qtColor(Color(SemanticColor::controlBackground), appearance);
    palette.setColor(QPalette::Window, qtColor(Color(SemanticColor::windowBackground), appearance));
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Base, control);
    palette.setColor(QPalette::Button, control);
    return palette;
}

}  // namespace ovellin::view
