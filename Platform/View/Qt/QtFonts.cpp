/*
 * Makes Qt fonts and measures text with them on a small off-screen image, so that no window or
 * screen is needed. Metrics and text widths are kept in one cache, and its mutex is held for the
 * whole of each text measurement, so several threads can share a measurer. Controls take another
 * path: their size comes from real widgets, which ties it to the GUI thread, and the base class
 * answers elsewhere.
 */
#include "Platform/View/Qt/QtFonts.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QApplication>
#include <QGuiApplication>
#include <QThread>
#include <QImage>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "Platform/View/Node/Node.h"
#include "Platform/View/Qt/NativeControls.h"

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
    QFont f = font.design == FontDesign::monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                                    : QGuiApplication::font();
    // Qt multiplies a point size by dpi / 72 to get pixels, and this undoes it: 12 at 96 dpi
    // becomes 9 points, which Qt draws 12 pixels high. A dpi of zero or less counts as 96.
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

    // Shaping is the expensive part of measuring; the same words and
    // characters are measured over and over, so widths are kept.
    struct WidthKey {
        double pointSize;
        // Holds fontVariant, so the design is part of it: a monospaced font has 100 added and
        // never shares a width with the proportional one of the same weight.
        int weight;
        std::u16string text;
    };
    // Looked up without copying the text.
    struct WidthKeyView {
        double pointSize;
        int weight;
        std::u16string_view text;
    };
    // Hash and equality both declare is_transparent, which lets find take a view without building
    // a string. A key is hashed through its view, since a key and a view that are equal must give
    // the same hash.
    struct WidthHash {
        using is_transparent = void;
        std::size_t operator()(const WidthKeyView& k) const noexcept {
            std::size_t h = std::hash<std::u16string_view>{}(k.text);
            h ^= std::hash<double>{}(k.pointSize) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
            h ^= std::hash<int>{}(k.weight) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
            return h;
        }
        std::size_t operator()(const WidthKey& k) const noexcept { return (*this)(WidthKeyView{k.pointSize, k.weight, k.text}); }
    };
    struct WidthEqual {
        using is_transparent = void;
        static WidthKeyView view(const WidthKey& k) { return {k.pointSize, k.weight, k.text}; }
        static WidthKeyView view(const WidthKeyView& k) { return k; }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const noexcept {
            const WidthKeyView x = view(a), y = view(b);
            return x.pointSize == y.pointSize && x.weight == y.weight && x.text == y.text;
        }
    };
    std::unordered_map<WidthKey, double, WidthHash, WidthEqual> widths;
    static constexpr std::size_t kMaxWidths = 50000;

    Cache() : reference(1, 1, QImage::Format_ARGB32_Premultiplied) {
        // Qt images keep their resolution in dots per metre: 72 / 0.0254 is 2834.6, rounded to
        // 2835.
        const int dpm = qRound(kReferenceDpi / 0.0254);
        reference.setDotsPerMeterX(dpm);
        reference.setDotsPerMeterY(dpm);
    }

    // Call with the mutex held, as a miss adds to the map. The metrics are never dropped, so the
    // reference stays good as long as the cache.
    const QFontMetricsF& get(const ResolvedFont& font) {
        const Key key{font.pointSize, fontVariant(font)};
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
    // Some fonts report a negative leading, which would pull lines into each other; it counts as
    // none.
    return FontMetrics{m.ascent(), m.descent(), std::max(0.0, m.leading())};
}

double QtTextMeasurer::width(std::u16string_view text, const ResolvedFont& font) const {
    std::lock_guard lock(cache_->mutex);
    auto it = cache_->widths.find(Cache::WidthKeyView{font.pointSize, fontVariant(font), text});
    if (it != cache_->widths.end()) return it->second;
    const QFontMetricsF& m = cache_->get(font);
    // The characters are not copied: the QString only borrows them for this call. The key stored
    // below needs a copy of its own, as it outlives the caller's text.
    const double w = m.horizontalAdvance(
        QString::fromRawData(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size())));
    // At the limit all widths go at once, which needs no record of which were used last; those
    // still needed are measured again.
    if (cache_->widths.size() >= Cache::kMaxWidths) cache_->widths.clear();
    cache_->widths.emplace(Cache::WidthKey{font.pointSize, fontVariant(font), std::u16string(text)}, w);
    return w;
}

Size QtTextMeasurer::controlSize(const ControlData& control) const {
    // The order of the checks matters: the cast yields null when there is no application, so app
    // is not dereferenced then. Widgets also need a QApplication, which a plain QGuiApplication is
    // not.
    auto* app = QCoreApplication::instance();
    if (control.kind == ControlKind::progress || !qobject_cast<QApplication*>(app) ||
        QThread::currentThread() != app->thread())
        return TextMeasurer::controlSize(control);
    const QSize hint = controlSizeHint(control);
    return {static_cast<double>(hint.width()), static_cast<double>(hint.height())};
}

std::shared_ptr<const TextMeasurer> sharedQtTextMeasurer() {
    static std::shared_ptr<const TextMeasurer> measurer = std::make_shared<QtTextMeasurer>();
    return measurer;
}

}  // namespace ovellin::view
