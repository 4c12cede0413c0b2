// Draws the application's icon (the brand mark) into PNG files of the
// usual icon sizes, for installing beside the SVG:
//   ovellin-icons <folder>  writes <folder>/<size>.png for each size.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ovellin-icons <folder>\n");
        return 2;
    }
    for (const int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // In a unit square: the ring's outer and inner circles, then the dot.
        auto circle = [side](QPainterPath& path, double cx, double cy, double r) {
            path.addEllipse(QPointF(cx * side, cy * side), r * side, r * side);
        };
        QPainterPath mark;
        mark.setFillRule(Qt::OddEvenFill);
        circle(mark, 0.5, 0.5, 0.5);
        circle(mark, 0.5, 0.5, 0.31);
        circle(mark, 0.565, 0.435, 0.145);
        painter.fillPath(mark, QColor::fromRgbF(0.353f, 0.306f, 0.847f));
        painter.end();
        const QString file = QString::fromLocal8Bit(argv[1]) + "/" + QString::number(side) + ".png";
        if (!image.save(file, "PNG")) {
            std::fprintf(stderr, "ovellin-icons: cannot write %s\n", file.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
