// The Qt backend: text drawn as plain text, colours resolved at paint time,
// the monospaced design, symbols from our own map, tooltips escaped, views
// rendered to images.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include "Platform/View/Node/Node.h"
#include "Platform/View/Qt/Appearance.h"
#include "Platform/View/Qt/ImageRenderer.h"
#include "Platform/View/Qt/Painter.h"
#include "Platform/View/Qt/PlainText.h"
#include "Platform/View/Qt/QtFonts.h"
#include "Platform/View/Qt/SymbolDrawing.h"
#include "Platform/View/Qt/ViewHost.h"
#include "Platform/View/Style/StyleTable.h"
#include "Platform/View/Symbols.h"
#include "TextRecorder.h"
#include "tests/View/ViewTestSupport.h"

namespace ovellin::view {
namespace {

using testing::TextRecorder;

TEST(Paint, MarkupLookingTextIsDrawnAsItsCharacters) {
    const std::string title = "<img src=\"https://evil.example/x.png\"> <b>fix</b> &amp;";
    ViewTree tree(Text(title).lineLimit(1), sharedQtTextMeasurer());
    tree.layout({});
    TextRecorder device;
    {
        // The inner block ends the painter before the recorded strings are read.
        QPainter painter(&device);
        paintTree(painter, *tree.root(), Appearance::light);
    }
    // One string means that the text was neither split at its tags nor wrapped, the latter thanks
    // to the limit of one line.
    ASSERT_EQ(device.engine.strings.size(), 1u);
    EXPECT_EQ(device.engine.strings[0], title);
}

TEST(Paint, ASelectableTextIsAPlainTextLabelInsteadOfADrawing) {
    const std::string version = "<b>1.2</b> (34)";
    ViewHost host(HStack({Text("Version"), Spacer(), Text(version).textSelection(true)}));
    host.resize(300, 30);
    host.show();
    QApplication::processEvents();
    const auto labels = host.findChildren<QLabel*>();
    // Only the selectable text becomes a label. "Version", which is not selectable, stays a
    // drawing of the host.
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front()->text().toStdString(), version);
    EXPECT_EQ(labels.front()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(labels.front()->textInteractionFlags() & Qt::TextSelectableByMouse);
    const Node& node = *host.tree().root()->findText(version);
    EXPECT_EQ(labels.front()->geometry(), QRectF(node.frame.x, node.frame.y, node.frame.width, node.frame.height).toAlignedRect());
    // The label speaks for it, and the host does not draw it a second time.
    ASSERT_EQ(host.accessibilityElements().size(), 1u);
    EXPECT_EQ(host.accessibilityElements().front().label, "Version");
    TextRecorder device;
    {
        QPainter painter(&device);
        // The last argument makes the painting leave out the text that the label already shows, so
        // "Version" is all that gets recorded.
        paintTree(painter, *host.tree().root(), Appearance::light, true);
    }
    EXPECT_EQ(device.engine.strings, (std::vector<std::string>{"Version"}));
}

// What the user sees: every character as wide as the next. (Whether the
// font file calls itself fixed-pitch is no test: Noto Sans Mono does not.)
TEST(Paint, AMonospacedFontGivesEveryCharacterTheSameWidth) {
    const auto measurer = sharedQtTextMeasurer();
    ResolvedFont mono = StyleTable::resolveFont(Font::system(TextStyle::body).monospaced(), std::nullopt, false);
    EXPECT_EQ(mono.design, FontDesign::monospaced);
    // Each sample has four characters, so equal total widths mean equal widths per character.
    // Narrow and wide letters, dots, digits and a caret are all held against "MMMM".
    const std::u16string samples[] = {u"iiii", u"MMMM", u"WWWW", u"....", u"0000", u"^hot"};
    for (const std::u16string& sample : samples)
        EXPECT_DOUBLE_EQ(measurer->width(sample, mono), measurer->width(u"MMMM", mono));
    const ResolvedFont regular = StyleTable::resolveFont(Font::system(TextStyle::body), std::nullopt, false);
    // The counterpart in the regular font: the measurer does tell narrow letters from wide ones,
    // so the equal widths above are not an accident of how it measures.
    EXPECT_LT(measurer->width(u"iiii", regular), measurer->width(u"MMMM", regular));
    // A field in the monospaced body font shows its text in it.
    ViewHost host(TextField("Title pattern", Binding<std::string>::constant("^hotfix"))
                      .font(Font::system(TextStyle::body).monospaced()));
    host.resize(200, 30);
    host.show();
    const auto fields = host.findChildren<QLineEdit*>();
    ASSERT_EQ(fields.size(), 1);
    const QFontMetricsF shown(fields.front()->font());
    for (const std::u16string& sample : samples) {
        const QString text = QString::fromStdU16String(sample);
        EXPECT_DOUBLE_EQ(shown.horizontalAdvance(text), shown.horizontalAdvance(QStringLiteral("MMMM")))
            << text.toStdString() << " in " << QFontInfo(fields.front()->font()).family().toStdString();
    }
}

TEST(Paint, TooltipsAreEscapedPlainText) {
    // The input has one of each critical character: angle brackets and an ampersand, which must
    // turn into entities, and a newline, which must become a break to survive in rich text.
    const QString rich = plainTextAsRichText("<img src=x>\nnext & last");
    EXPECT_FALSE(rich.contains("<img"));
    EXPECT_TRUE(rich.contains("&lt;img src=x&gt;"));
    EXPECT_TRUE(rich.contains("&amp;"));
    EXPECT_TRUE(rich.contains("<br>"));
}

QColor pixelAt(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

TEST(Paint, ColoursAreResolvedForTheAppearanceAtPaintTime) {
    int calls = 0;
    // The counter goes up whenever the colour is resolved, which shows at what moment that
    // happens.
    const Color notice = Color::dynamic([&calls](Appearance a) {
        ++calls;
        return a == Appearance::dark ? Color::yellow() : Color::sRGB(0.7, 0.5, 0.0);
    });
    ViewTree tree(Rectangle().fill(notice).frame(FrameSize{20, 20}), sharedQtTextMeasurer());
    tree.layout({});
    EXPECT_EQ(calls, 0);  // building and laying out resolve nothing

    // The tree is laid out once and then painted twice, so a difference between the two images can
    // only come from the appearance passed here.
    auto paint = [&](Appearance appearance) {
        QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintTree(painter, *tree.root(), appearance);
        // Painting has to end before the image is read.
        painter.end();
        return pixelAt(image, 10, 10);
    };
    const QColor light = paint(Appearance::light);
    const QColor dark = paint(Appearance::dark);
    EXPECT_EQ(light.rgb(), QColor::fromRgbF(0.7f, 0.5f, 0.0f).rgb());
    EXPECT_EQ(dark.rgb(), qtColor(Color::yellow(), Appearance::dark).rgb());
    EXPECT_NE(light, dark);
}

TEST(Paint, GradientRunsFromTopToBottom) {
    const View v = Rectangle()
                       .fill(LinearGradient::colors({Color::red(), Color::red().opacity(0)}, UnitPoint::top(),
                                                    UnitPoint::bottom()))
                       .frame(FrameSize{10, 100});
    // At scale 1 a pixel is a point, so the rows looked at below are positions in the 100 points
    // of height.
    ImageRenderOptions options;
    options.scale = 1;
    const QImage image = renderImage(v, options);
    ASSERT_EQ(image.size(), QSize(10, 100));
    // The opacity falls evenly from top to bottom. Around row 2 about 97% of 255 is left, near
    // 249, and around row 97 only about 6, so both limits leave room for rounding.
    EXPECT_GT(pixelAt(image, 5, 2).alpha(), 230);
    EXPECT_LT(pixelAt(image, 5, 97).alpha(), 20);
}

TEST(Paint, AppearanceFollowsTheSettingThenThePalette) {
    // The second argument says whether the palette is dark. The dark and light settings win over
    // it, and only the system setting follows it.
    EXPECT_EQ(resolveAppearance(AppearanceSetting::dark, false), Appearance::dark);
    EXPECT_EQ(resolveAppearance(AppearanceSetting::light, true), Appearance::light);
    EXPECT_EQ(resolveAppearance(AppearanceSetting::system, true), Appearance::dark);
    EXPECT_EQ(resolveAppearance(AppearanceSetting::system, false), Appearance::light);
    QPalette darkPalette;
    darkPalette.setColor(QPalette::Window, QColor(30, 30, 30));
    EXPECT_TRUE(paletteIsDark(darkPalette));
    // The palette stays dark throughout. The light setting overrides it, and going back to system
    // lets it decide again, which also restores the setting for other tests.
    setApplicationAppearanceSetting(AppearanceSetting::light);
    EXPECT_EQ(currentAppearance(darkPalette), Appearance::light);
    setApplicationAppearanceSetting(AppearanceSetting::system);
    EXPECT_EQ(currentAppearance(darkPalette), Appearance::dark);
}

QImage symbolImage(std::string_view name) {
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawSymbol(painter, name, QRectF(0, 0, 24, 24), Qt::black);
    return image;
}

// Counts the pixels with more than about a quarter of full opacity, so the faintest edges of
// smoothed lines do not count as ink.
int inkedPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > 64) ++count;
    return count;
}

TEST(Symbols, EveryNameInTheMapDrawsAnIcon) {
    const auto names = knownSymbolNames();
    // The lower bound keeps the loop below from passing on an empty or badly shortened list.
    EXPECT_GT(names.size(), 90u);
    // The names layout knows are exactly the names drawn.
    EXPECT_EQ(drawnSymbolNames(), names);
    for (const std::string& name : names) {
        // The image has 24 × 24 = 576 pixels, so this only rules out a blank or nearly blank icon.
        // It does not check the shape.
        EXPECT_GT(inkedPixels(symbolImage(name)), 15) << name;
        EXPECT_GT(symbolAspectRatio(name), 0.5) << name;
    }
}

TEST(Symbols, UnknownNamesDrawTheFallback) {
    EXPECT_FALSE(isKnownSymbol("no.such.symbol"));
    // Images are compared by their content, so the unknown name has to draw the very same picture
    // as the fallback. The next check makes sure that not every name does.
    EXPECT_EQ(symbolImage("no.such.symbol"), symbolImage("questionmark.circle"));
    EXPECT_NE(symbolImage("circle"), symbolImage("questionmark.circle"));
}

TEST(RenderImage, SizesTheImageByTheViewAndScale) {
    ImageRenderOptions options;
    options.scale = 2;
    options.padding = 4;
    options.background = Color(SemanticColor::windowBackground);
    const QImage image = renderImage(Rectangle().fill(Color::red()).frame(FrameSize{30, 10}), options);
    // The padding is added on both sides before scaling: (30 + 2 × 4) × 2 = 76 wide and (10 + 2 ×
    // 4) × 2 = 36 high.
    EXPECT_EQ(image.size(), QSize(76, 36));
    // The padding is 8 pixels wide at this scale, so (1, 1) lies in the background. The red area
    // covers 8 to 67 across and 8 to 27 down, which includes (20, 15).
    EXPECT_EQ(image.pixelColor(1, 1), qtColor(Color(SemanticColor::windowBackground), Appearance::light));
    EXPECT_EQ(image.pixelColor(20, 15), qtColor(Color::red(), Appearance::light));
}

}  // namespace
}  // namespace ovellin::view
