#include "Platform/View/Qt/Appearance.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <vector>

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

void applyApplicationAppearance(AppearanceSetting setting) {
    const bool changed = applicationAppearanceSetting() != setting;
    setApplicationAppearanceSetting(setting);
    if (!changed || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    // A widget's handler may make or delete others: each is told while it lives.
    std::vector<QPointer<QWidget>> widgets;
    for (QWidget* widget : QApplication::allWidgets()) widgets.emplace_back(widget);
    for (const QPointer<QWidget>& widget : widgets) {
        if (!widget) continue;
        QEvent event(QEvent::ApplicationPaletteChange);
        QCoreApplication::sendEvent(widget.data(), &event);
    }
    // A window drawn again draws everything in it: kept images (the
    // dashboard's cards) compare the appearance they were painted in.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible()) window->update();
}

}  // namespace ovellin::view
