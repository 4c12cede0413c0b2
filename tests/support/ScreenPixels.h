// The pixels a window shows on Qt's offscreen platform, which keeps what
// each window last drew (unlike QWidget::grab, nothing is painted for the
// look), and the WCAG contrast ratio of two of them.
#pragma once
#include <QImage>
#include <QRgb>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace ovellin::testing {

// What the screen shows of `window`, each pixel laid over black (a
// translucent window's too).
inline QImage onScreen(QWidget& window) {
    return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// WCAG's contrast ratio of two opaque sRGB colours, 1 to 21.
inline double contrastRatio(QRgb a, QRgb b) {
    auto luminance = [](QRgb c) {
        auto linear = [](int v) {
            const double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace ovellin::testing
