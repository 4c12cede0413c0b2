#include "Platform/View/Qt/QtFonts.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <map>
#include <mutex>
#include <tuple>

namespace ovellin::view {
namespace {

QFont::Weight qtWeight(FontWeight weight) {
    switch (weight) {
    case FontWeight::ultraLight: return QFont::ExtraLight;
    case FontWeight::thin: return QFont::Thin;
    case FontWeight::light: return QFont::Light;
    case FontWeight::regular: return QFont::Normal;
    case FontWeight::medium: return QFont::Medium;
    case FontWeight::semibold: return QFont::DemiBold;
    case FontWeight::bold: return QFont::Bold;
    case FontWeight::heavy: return QFont::ExtraBold;
    case FontWeight::black: return QFont::Black;
    }
    return QFont::Normal;
}

// Measuring happens on a 72-dpi reference device, where a point is a pixel.
constexpr double kReferenceDpi = 72.0;

}  // namespace

QFont qtFont(const ResolvedFont& font, double dpi) {
    QFont f = QGuiApplication::font();
    f.setPointSizeF(font.pointSize * 72.0 / (dpi > 0 ? dpi : 96.0));
    f.setWeight(qtWeight(font.weight));
    f.setItalic(false);
    f.setKerning(true);
    f.setStyleStrategy(QFont::PreferAntialias);
    // Tabular digits: Qt 6.4 cannot switch font features; the desktop
    // fonts we use draw their digits at equal widths already.
    return f;
}

struct QtTextMeasurer::Cache {
    std::mutex mutex;
    QImage reference;
    using Key = std::tuple<double, int>;
    std::map<Key, std::unique_ptr<QFontMetricsF>> metrics;

    Cache() : reference(1, 1, QImage::Format_ARGB32_Premultiplied) {
        const int dpm = qRound(kReferenceDpi / 0.0254);
        reference.setDotsPerMeterX(dpm);
        reference.setDotsPerMeterY(dpm);
    }

    const QFontMetricsF& get(const ResolvedFont& font) {
        const Key key{font.pointSize, static_cast<int>(font.weight)};
        auto it = metrics.find(key);
        if (it == metrics.end())
            it = metrics.emplace(key, std::make_unique<QFontMetricsF>(qtFont(font, kReferenceDpi), &reference)).first;
        return *it->second;
    }
};

QtTextMeasurer::QtTextMeasurer() : cache_(std::make_shared<Cache>()) {}

FontMetrics QtTextMeasurer::metrics(const ResolvedFont& font) const {
    std::lock_guard lock(cache_->mutex);
    const QFontMetricsF& m = cache_->get(font);
    return FontMetrics{m.ascent(), m.descent(), std::max(0.0, m.leading())};
}

double QtTextMeasurer::width(std::u16string_view text, const ResolvedFont& font) const {
    std::lock_guard lock(cache_->mutex);
    const QFontMetricsF& m = cache_->get(font);
    return m.horizontalAdvance(QString::fromRawData(reinterpret_cast<const QChar*>(text.data()),
                                                    static_cast<qsizetype>(text.size())));
}

std::shared_ptr<const TextMeasurer> sharedQtTextMeasurer() {
    static std::shared_ptr<const TextMeasurer> measurer = std::make_shared<QtTextMeasurer>();
    return measurer;
}

}  // namespace ovellin::view
