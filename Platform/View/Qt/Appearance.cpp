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
    const QColor window = qtColor(Color(SemanticColor::windowBackground), appearance);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Base, control);
    palette.setColor(QPalette::Button, control);
    // Disabled menu entries and controls take the text half faded into the
    // window, as disabled views are drawn at half opacity; without this
    // they would keep the enabled text colour set above for every group.
    // The style etches disabled text with the light colour, which the
    // system palette keeps light in a dark appearance too: it takes the
    // window's, so the etching does not outshine the faded text.
    const auto fade = [&](float t, float w) { return w + (t - w) * text.alphaF() / 2; };
    const QColor faded = QColor::fromRgbF(fade(text.redF(), window.redF()), fade(text.greenF(), window.greenF()),
                                          fade(text.blueF(), window.blueF()));
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, faded);
    }
    palette.setColor(QPalette::Disabled, QPalette::Light, window);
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
