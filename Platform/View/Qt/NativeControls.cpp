#include "Platform/View/Qt/NativeControls.h"

#include <QCheckBox>
#include <QPainter>
#include <QSignalBlocker>
#include <QTimer>
#include <cmath>

#include "Platform/View/Layout/TextMeasurer.h"
#include "Platform/View/Node/Node.h"
#include "Platform/View/Qt/QtFonts.h"

namespace ovellin::view {
namespace {

constexpr const char* kKindProperty = "ovellinControlKind";

QFont controlFont(ControlSize size, const QWidget& widget) {
    return qtFont(TextMeasurer::controlFont(size), widget.logicalDpiY());
}

}  // namespace

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    timer_->setInterval(80);
    connect(timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % 12;
        update();
    });
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    const double outer = side / 2;
    const double inner = outer * 0.45;
    QPen pen(palette().color(QPalette::WindowText));
    pen.setWidthF(std::max(1.5, side / 10));
    pen.setCapStyle(Qt::RoundCap);
    p.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < 12; ++i) {
        // The spoke at the current step is darkest; the others fade behind it.
        const int age = (step_ - i + 12) % 12;
        QColor c = pen.color();
        c.setAlphaF(static_cast<float>(std::max(0.15, 1.0 - age / 12.0)));
        pen.setColor(c);
        p.setPen(pen);
        const double angle = i * M_PI / 6;
        p.drawLine(QPointF(std::sin(angle) * inner, -std::cos(angle) * inner),
                   QPointF(std::sin(angle) * (outer - pen.widthF() / 2), -std::cos(angle) * (outer - pen.widthF() / 2)));
    }
}

void BusyIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_->start();
}

void BusyIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_->stop();
}

QWidget* makeControlWidget(ControlKind kind, QWidget* parent) {
    QWidget* widget = nullptr;
    switch (kind) {
    case ControlKind::toggle: widget = new QCheckBox(parent); break;
    case ControlKind::progress: widget = new BusyIndicator(parent); break;
    }
    widget->setProperty(kKindProperty, static_cast<int>(kind));
    return widget;
}

bool isControlWidget(const QWidget* widget, ControlKind kind) {
    if (!widget) return false;
    const QVariant value = widget->property(kKindProperty);
    return value.isValid() && value.toInt() == static_cast<int>(kind);
}

void configureControlWidget(QWidget& widget, const ControlData& control, bool enabled) {
    widget.setEnabled(enabled);
    if (auto* box = qobject_cast<QCheckBox*>(&widget)) {
        // The label is plain text: a check box never reads markup.
        const QString label = QString::fromStdString(control.label);
        if (box->text() != label) box->setText(label);
        const QFont font = controlFont(control.size, widget);
        if (box->font() != font) box->setFont(font);
        const bool on = control.isOn.get();
        if (box->isChecked() != on) {
            const QSignalBlocker quiet(box);
            box->setChecked(on);
        }
    }
}

QSize toggleSizeHint(const std::string& label, ControlSize size) {
    static QCheckBox* probe = new QCheckBox();  // never shown; lives for the program
    ControlData data;
    data.kind = ControlKind::toggle;
    data.label = label;
    data.size = size;
    configureControlWidget(*probe, data, true);
    return probe->sizeHint();
}

}  // namespace ovellin::view
