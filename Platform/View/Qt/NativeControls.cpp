#include "Platform/View/Qt/NativeControls.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QCheckBox>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QWheelEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QSignalBlocker>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "Platform/View/Layout/TextMeasurer.h"
#include "Platform/View/Node/Node.h"
#include "Platform/View/Qt/Appearance.h"
#include "Platform/View/Qt/Painter.h"
#include "Platform/View/Qt/PlainText.h"
#include "Platform/View/Qt/QtFonts.h"

namespace ovellin::view {
namespace {

constexpr const char* kKindProperty = "ovellinControlKind";
// A widget only measured: never shown, it takes every control's values in turn.
constexpr const char* kMeasuringProperty = "ovellinMeasuring";

// Whether `object` is a widget only measured, or lies in one (a radio
// button of a group, a picker's list).
bool measuring(const QObject* object) {
    for (const QObject* up = object; up; up = up->parent())
        if (up->property(kMeasuringProperty).toBool()) return true;
    return false;
}

QFont controlFont(ControlSize size, const QWidget& widget) {
    return qtFont(TextMeasurer::controlFont(size), widget.logicalDpiY());
}

int clampToInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A slider's range as whole positions: one per step, or a thousand for a
// continuous one. Its widget keeps the range to turn positions back into numbers.
constexpr const char* kSliderMinimum = "ovellinSliderMinimum";
constexpr const char* kSliderMaximum = "ovellinSliderMaximum";
constexpr const char* kSliderStep = "ovellinSliderStep";
constexpr int kContinuousPositions = 1000;

int sliderPositions(const SliderControl& slider) {
    const double span = slider.maximum - slider.minimum;
    if (!slider.step || !(span > 0)) return span > 0 ? kContinuousPositions : 0;
    return clampToInt(static_cast<std::int64_t>(std::floor(span / *slider.step + 1e-9)));
}

int sliderPosition(const SliderControl& slider, double value) {
    const double span = slider.maximum - slider.minimum;
    if (!(span > 0)) return 0;
    const double clamped = std::clamp(value, slider.minimum, slider.maximum);
    if (slider.step) return static_cast<int>(std::lround((clamped - slider.minimum) / *slider.step));
    return static_cast<int>(std::lround((clamped - slider.minimum) / span * kContinuousPositions));
}

double sliderValueAt(const QSlider& widget, int position) {
    const double minimum = widget.property(kSliderMinimum).toDouble();
    const double maximum = widget.property(kSliderMaximum).toDouble();
    const double step = widget.property(kSliderStep).toDouble();
    if (position >= widget.maximum()) return maximum;
    if (step > 0) return std::min(maximum, minimum + position * step);
    return minimum + (maximum - minimum) * position / kContinuousPositions;
}

// A button shows its title as plain text, but takes an ampersand for the
// mark of a keyboard mnemonic: a title's own ampersands are doubled.
QString buttonText(QString title) { return title.replace('&', "&&"); }

QStringList qtStrings(const std::vector<std::string>& strings) {
    QStringList list;
    for (const std::string& s : strings) list.push_back(QString::fromStdString(s));
    return list;
}

// A slider for screen readers: its value is where the handle stands in its
// range, as a percentage ("82%" for 0.82 of 0...1), whatever the widget's
// whole positions; setting a percentage moves the handle, as the user would.
class AccessibleSlider : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleSlider(QSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return QString::number(std::lround(percent())) + QLatin1Char('%');
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return percent(); }
    void setCurrentValue(const QVariant& value) override {
        const int positions = slider()->maximum() - slider()->minimum();
        slider()->setValue(slider()->minimum() +
                           static_cast<int>(std::lround(std::clamp(value.toDouble(), 0.0, 100.0) / 100 * positions)));
    }
    QVariant maximumValue() const override { return 100.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override {
        const int positions = slider()->maximum() - slider()->minimum();
        return positions > 0 ? 100.0 * slider()->singleStep() / positions : 0.0;
    }

private:
    QSlider* slider() const { return static_cast<QSlider*>(widget()); }
    double percent() const {
        const int positions = slider()->maximum() - slider()->minimum();
        return positions > 0 ? 100.0 * (slider()->value() - slider()->minimum()) / positions : 0.0;
    }
};

// A widget only measured, for screen readers: nothing. Never valid, so Qt
// sends no event about it: its check box ticks and its pickers change as it
// measures control after control, none of which a user did.
class Unread : public QAccessibleObject {
public:
    explicit Unread(QObject* object) : QAccessibleObject(object) {}
    bool isValid() const override { return false; }
    QAccessibleInterface* parent() const override { return nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text) const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::NoRole; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.invisible = true;
        return s;
    }
};

// A secret field for screen readers: a password text that gives no
// character of its text, only where the caret and the selection are in it,
// and so its length. Qt's line edit sends the text it inserts, removes or
// replaces with every change, whatever it shows: while the field's text
// changes, the field is not valid, so Qt sends nothing of the change.
class AccessibleSecretField : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit AccessibleSecretField(ControlLineEdit* field) : QAccessibleWidget(field, QAccessible::EditableText) {}

    bool isValid() const override { return QAccessibleWidget::isValid() && !field()->changingSecret(); }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Value: return {};
        case QAccessible::Description: {
            const QString description = QAccessibleWidget::text(t);
            return description.isEmpty() && field()->text().isEmpty() ? field()->placeholderText() : description;
        }
        default: return QAccessibleWidget::text(t);
        }
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.passwordEdit = true;
        s.readOnly = field()->isReadOnly();
        s.editable = !s.readOnly;
        return s;
    }

    QString text(int, int) const override { return {}; }
    int characterCount() const override { return static_cast<int>(field()->text().size()); }
    int cursorPosition() const override { return field()->cursorPosition(); }
    void setCursorPosition(int position) override { field()->setCursorPosition(position); }
    void selection(int index, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        if (index != 0 || !field()->hasSelectedText()) return;
        *startOffset = field()->selectionStart();
        *endOffset = *startOffset + field()->selectionLength();
    }
    int selectionCount() const override { return field()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int) override { field()->deselect(); }
    void setSelection(int, int startOffset, int endOffset) override {
        field()->setSelection(startOffset, endOffset - startOffset);
    }
    QString textBeforeOffset(int, QAccessible::TextBoundaryType, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = -1;
        return {};
    }
    QString textAfterOffset(int, QAccessible::TextBoundaryType, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = -1;
        return {};
    }
    QString textAtOffset(int, QAccessible::TextBoundaryType, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = -1;
        return {};
    }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        return {};
    }

private:
    ControlLineEdit* field() const { return static_cast<ControlLineEdit*>(widget()); }
};

// What screen readers get of the control widgets: nothing of a widget
// only measured, a secret field that gives no character of its text, a
// group of choice buttons as one element named by the picker's label
// around its buttons, and a slider's value as a percentage.
QAccessibleInterface* controlAccessibilityFactory(const QString&, QObject* object) {
    if (measuring(object)) return new Unread(object);
    if (auto* field = dynamic_cast<ControlLineEdit*>(object); field && field->echoMode() != QLineEdit::Normal)
        return new AccessibleSecretField(field);
    if (auto* group = dynamic_cast<ChoiceButtons*>(object)) return new QAccessibleWidget(group, QAccessible::Grouping);
    if (auto* slider = dynamic_cast<ControlSlider*>(object)) return new AccessibleSlider(slider);
    return nullptr;
}

// One segment of a segmented picker: a radio button (so screen readers hear
// one, and the arrow keys move the choice along the row) drawn as a
// segment, the chosen one filled with the accent and labelled in the
// accent's label colour, the others on the control background.
class ChoiceSegment : public QRadioButton {
public:
    explicit ChoiceSegment(QWidget* parent) : QRadioButton(parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Where it sits in its row: its outer corners are rounded.
    void setEnds(bool first, bool last) {
        if (first_ == first && last_ == last) return;
        first_ = first;
        last_ = last;
        update();
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 2 * kPadding, metrics.height() + 8};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Appearance appearance = currentAppearance(palette());
        const QColor fill = qtColor(isChecked() ? Color::accentColor() : Color(SemanticColor::controlBackground),
                                    appearance);
        const QColor edge = qtColor(Color(SemanticColor::controlBorder), appearance);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath shape = segmentShape(box, kRadius);
        painter.fillPath(shape, fill);
        painter.setPen(QPen(isChecked() ? fill : edge, 1));
        painter.drawPath(shape);
        if (hasFocus()) {
            painter.setPen(QPen(qtColor(isChecked() ? Color::onAccent() : Color::accentColor(), appearance), 2));
            painter.drawPath(segmentShape(box.adjusted(2, 2, -2, -2), kRadius - 2));
        }
        const Color ink = isChecked() ? Color::onAccent() : Color::primary();
        painter.setPen(qtColor(isEnabled() ? ink : ink.opacity(0.5), appearance));
        painter.setFont(font());
        // The text as it is: a title's own ampersands stay.
        QString shown = text();
        shown.replace(QStringLiteral("&&"), QStringLiteral("&"));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, shown);
    }

private:
    static constexpr int kPadding = 12;
    static constexpr double kRadius = 5;

    QPainterPath segmentShape(const QRectF& box, double radius) const {
        QPainterPath path;
        if (first_ && last_) {
            path.addRoundedRect(box, radius, radius);
            return path;
        }
        const double left = first_ ? radius : 0;
        const double right = last_ ? radius : 0;
        path.moveTo(box.left() + left, box.top());
        path.lineTo(box.right() - right, box.top());
        if (right > 0) path.arcTo(QRectF(box.right() - 2 * right, box.top(), 2 * right, 2 * right), 90, -90);
        path.lineTo(box.right(), box.bottom() - right);
        if (right > 0)
            path.arcTo(QRectF(box.right() - 2 * right, box.bottom() - 2 * right, 2 * right, 2 * right), 0, -90);
        path.lineTo(box.left() + left, box.bottom());
        if (left > 0) path.arcTo(QRectF(box.left(), box.bottom() - 2 * left, 2 * left, 2 * left), 270, -90);
        path.lineTo(box.left(), box.top() + left);
        if (left > 0) path.arcTo(QRectF(box.left(), box.top(), 2 * left, 2 * left), 180, -90);
        path.closeSubpath();
        return path;
    }

    bool first_ = false;
    bool last_ = false;
};

// The native controls' style: Fusion, whose edges are the window colour a
// little darker (1.3:1 to 2:1 against the window and the control's fill),
// with those edges drawn again in the control border colour, which stands
// out at 3:1 from both. An edge that shows the keyboard focus stays as
// Fusion draws it. The geometry is Fusion's own, so the new edge covers the
// old one exactly: the style always proxies Fusion, whatever the
// application's style, as the palette the controls are drawn in is ours.
class ControlStyle : public QProxyStyle {
public:
    ControlStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        const bool keyboardFocus = option->state & State_HasFocus && option->state & State_KeyboardFocusChange;
        const QRect r = option->rect;
        switch (element) {
        case PE_IndicatorCheckBox:
            if (!keyboardFocus) stroke(*painter, *option, [&](QPainter& p) { p.drawRect(r.adjusted(0, 0, -1, -1)); });
            break;
        case PE_IndicatorRadioButton:
            if (!keyboardFocus) {
                const QPointF centre = r.center() + QPoint(1, 1);
                const double radius = (r.width() + (r.width() + 1) % 2) / 2.0 - 1;
                stroke(
                    *painter, *option, [&](QPainter& p) { p.drawEllipse(centre, radius, radius); }, false);
            }
            break;
        case PE_FrameLineEdit:
            if (!(option->state & State_HasFocus))
                stroke(*painter, *option, [&](QPainter& p) { p.drawRoundedRect(r.adjusted(0, 0, -1, -1), 2, 2); });
            break;
        case PE_PanelButtonCommand:  // a pop-up picker's button
            if (!keyboardFocus)
                stroke(*painter, *option, [&](QPainter& p) {
                    p.translate(0, -1);
                    p.drawRoundedRect(r.adjusted(0, 1, -1, 0), 2, 2);
                });
            break;
        default: break;
        }
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        const bool keyboardFocus = option->state & State_HasFocus && option->state & State_KeyboardFocusChange;
        if (control == CC_SpinBox) {
            const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option);
            if (spin && spin->frame && !(option->state & State_HasFocus))
                stroke(*painter, *option, [&](QPainter& p) {
                    p.drawRoundedRect(option->rect.adjusted(0, 1, 0, -1).adjusted(0, 0, -1, -1), 2, 2);
                });
        } else if (control == CC_Slider && !keyboardFocus) {
            // The groove where the handle does not cover it, then the handle.
            const QRect groove = subControlRect(CC_Slider, option, SC_SliderGroove, widget);
            const QRect handle = subControlRect(CC_Slider, option, SC_SliderHandle, widget);
            stroke(*painter, *option, [&](QPainter& p) {
                p.setClipRegion(QRegion(option->rect) - QRegion(handle), Qt::IntersectClip);
                p.drawRoundedRect(groove.adjusted(1, 1, -2, -2), 1, 1);
            });
            stroke(*painter, *option, [&](QPainter& p) { p.drawRoundedRect(handle.adjusted(1, 1, -2, -2), 2, 2); });
        }
    }

private:
    // Draws `shape` with a one-pixel pen in the border colour, on the
    // half-pixel grid Fusion draws its edges on.
    template <typename Shape>
    static void stroke(QPainter& painter, const QStyleOption& option, Shape&& shape, bool halfPixel = true) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        if (halfPixel) painter.translate(0.5, 0.5);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(qtColor(Color(SemanticColor::controlBorder), currentAppearance(option.palette)), 1));
        shape(painter);
        painter.restore();
    }
};

QStyle* controlStyle() {
    static ControlStyle* style = [] {
        auto* made = new ControlStyle;
        // Lives as long as the application, which deletes it before it ends.
        if (QCoreApplication::instance()) made->setParent(QCoreApplication::instance());
        return made;
    }();
    return style;
}

// Qt keeps the first interface it made for an object: one made before the
// widget became what it is (a secret field, a widget only measured) gives
// way to the factory's.
template <class Interface>
void renewInterface(QWidget& widget) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&widget);
    if (iface && !dynamic_cast<Interface*>(iface)) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

void installControlAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(controlAccessibilityFactory);
        return true;
    }();
    (void)installed;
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

ControlLineEdit::ControlLineEdit(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textEdited, this, [this] { editing_ = typed_ = true; });
}

void ControlLineEdit::showBound(const QString& bound) {
    if (editing_ && !typed_ && bound != bound_) editing_ = false;
    typed_ = false;
    bound_ = bound;
    if (!editing_ && text() != bound) changeText([&] { setText(bound); });
}

template <class Change>
void ControlLineEdit::changeText(const Change& change) {
    const bool secret = echoMode() != QLineEdit::Normal;
    changingSecret_ += secret;
    change();
    changingSecret_ -= secret;
}

void ControlLineEdit::keyPressEvent(QKeyEvent* event) {
    changeText([&] { QLineEdit::keyPressEvent(event); });
}

void ControlLineEdit::inputMethodEvent(QInputMethodEvent* event) {
    changeText([&] { QLineEdit::inputMethodEvent(event); });
}

void ControlLineEdit::dropEvent(QDropEvent* event) {
    changeText([&] { QLineEdit::dropEvent(event); });
}

void ControlLineEdit::mouseReleaseEvent(QMouseEvent* event) {
    // A middle click pastes the selection.
    changeText([&] { QLineEdit::mouseReleaseEvent(event); });
}

void ControlLineEdit::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    if (!menu) return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // An entry chosen by a screen reader's action closes the menu, as one
    // chosen with a key or a click does (Qt only runs it).
    connect(menu, &QMenu::triggered, menu, &QWidget::close);
    if (echoMode() == QLineEdit::Normal) {
        menu->popup(event->globalPos());
        return;
    }
    // The menu's Paste, Delete, Cut, Undo and Redo change the text once this
    // has returned, chosen with the keyboard, the mouse or a screen reader's
    // action: the secret is changing for as long as the menu lives.
    ++changingSecret_;
    menu_ = menu;
    connect(menu, &QObject::destroyed, this, [this] {
        --changingSecret_;
        // The focus came back from the menu unheard: it is told now.
        if (hasFocus() && QAccessible::isActive()) {
            QAccessibleEvent focus(this, QAccessible::Focus);
            QAccessible::updateAccessibility(&focus);
        }
    });
    menu->popup(event->globalPos());
}

ControlLineEdit::~ControlLineEdit() {
    // Its menu, which reports to it as it goes, goes first.
    delete menu_.data();
}

bool ControlLineEdit::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && submits_) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

ControlComboBox::ControlComboBox(QWidget* parent) : QComboBox(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The list draws its options in the box's own font. The style's menu
    // rows would take the font's size again as the font database last
    // resolved it, which our 72-dpi text measuring leaves a third larger
    // than on the screen, and cut the longer options short.
    setItemDelegate(new QStyledItemDelegate(this));
    connect(this, &QComboBox::currentIndexChanged, this, [this] { selectChoiceInList(); });
}

namespace {

// While the list is closed its selection follows the choice unheard: it
// shows nowhere and is in no window's tree, and a screen reader hears the
// choice from the box itself (as its name and value). Qt would tell every
// option selected and unselected as the box is made and filled again, also
// of options that go with the old ones.
QSignalBlocker quietWhileClosed(QComboBox& box) {
    QItemSelectionModel* selection = box.view()->selectionModel();
    return QSignalBlocker(box.view()->isVisible() ? nullptr : selection);
}

}  // namespace

void ControlComboBox::setOptions(const QStringList& titles) {
    const QSignalBlocker quiet = quietWhileClosed(*this);
    clear();
    addItems(titles);  // item texts are plain text
}

void ControlComboBox::selectChoiceInList() {
    QItemSelectionModel* selection = view()->selectionModel();
    if (!selection) return;
    const QSignalBlocker quiet = quietWhileClosed(*this);
    const QModelIndex chosen = currentIndex() >= 0 ? model()->index(currentIndex(), modelColumn()) : QModelIndex();
    // Selected, not made current: a list tells screen readers its current
    // option took the focus, even while it is closed.
    if (!chosen.isValid()) selection->clearSelection();
    else if (!selection->isSelected(chosen)) selection->select(chosen, QItemSelectionModel::ClearAndSelect);
}

void ControlComboBox::wheelEvent(QWheelEvent* event) {
    if (hasFocus()) QComboBox::wheelEvent(event);
    else event->ignore();
}

ControlSpinBox::ControlSpinBox(QWidget* parent) : QSpinBox(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // A typed number counts once confirmed (Return or the focus leaving), not digit by digit.
    setKeyboardTracking(false);
}

void ControlSpinBox::wheelEvent(QWheelEvent* event) {
    if (hasFocus()) QSpinBox::wheelEvent(event);
    else event->ignore();
}

QValidator::State ControlSpinBox::validate(QString& input, int&) const {
    const QString number = input.trimmed();
    if (number.isEmpty() || number == QLatin1String("-")) return QValidator::Intermediate;
    for (qsizetype i = 0; i < number.size(); ++i)
        if (!number[i].isDigit() && !(i == 0 && number[i] == u'-' && minimum() < 0)) return QValidator::Invalid;
    bool ok = false;
    const qlonglong value = number.toLongLong(&ok);
    return ok && value >= minimum() && value <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
}

void ControlSpinBox::fixup(QString& input) const {
    const QString number = input.trimmed();
    if (number.isEmpty() || number == QLatin1String("-")) return;  // the value stays as it was
    bool ok = false;
    qlonglong value = number.toLongLong(&ok);
    if (!ok) value = number.startsWith(u'-') ? minimum() : maximum();  // too many digits
    input = QString::number(std::clamp<qlonglong>(value, minimum(), maximum()));
}

ControlSlider::ControlSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setFocusPolicy(Qt::StrongFocus);
    installControlAccessibility();
}

void ControlSlider::wheelEvent(QWheelEvent* event) {
    if (hasFocus()) QSlider::wheelEvent(event);
    else event->ignore();
}

ChoiceButtons::ChoiceButtons(bool segmented, QWidget* parent) : QWidget(parent), segmented_(segmented) {
    layout_ = segmented ? static_cast<QBoxLayout*>(new QHBoxLayout(this)) : new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(segmented ? 0 : 6);
    installControlAccessibility();
}

void ChoiceButtons::setChoices(const QStringList& titles, int chosen, const QFont& font) {
    while (buttons_.size() > static_cast<std::size_t>(titles.size())) {
        delete buttons_.back();
        buttons_.pop_back();
    }
    while (buttons_.size() < static_cast<std::size_t>(titles.size())) {
        QAbstractButton* button = nullptr;
        if (segmented_) button = new ChoiceSegment(this);
        else button = new QRadioButton(this);
        button->setStyle(controlStyle());  // a widget's style does not pass to its children
        button->setCheckable(true);
        // Exclusive, so screen readers hear radio buttons and the arrow keys move the choice.
        button->setAutoExclusive(true);
        const int index = static_cast<int>(buttons_.size());
        // Checked by the user, however: a click, the arrow keys, a screen
        // reader's toggle (the host checks the buttons with their signals blocked).
        QObject::connect(button, &QAbstractButton::toggled, this, [this, index](bool on) {
            if (on && chose) chose(index);
        });
        layout_->addWidget(button);
        buttons_.push_back(button);
    }
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        QAbstractButton* button = buttons_[i];
        // Button titles are plain text.
        const QString title = buttonText(titles[static_cast<qsizetype>(i)]);
        if (button->text() != title) button->setText(title);
        if (button->font() != font) button->setFont(font);
        if (auto* segment = dynamic_cast<ChoiceSegment*>(button)) segment->setEnds(i == 0, i + 1 == buttons_.size());
        const bool on = static_cast<int>(i) == chosen;
        if (button->isChecked() != on) {
            // An exclusive button can be unchecked only on its own.
            const QSignalBlocker quiet(button);
            button->setAutoExclusive(false);
            button->setChecked(on);
            button->setAutoExclusive(true);
        }
    }
}

QWidget* makeControlWidget(ControlKind kind, QWidget* parent, ControlEvents events) {
    installControlAccessibility();
    QWidget* widget = nullptr;
    switch (kind) {
    case ControlKind::toggle: {
        auto* box = new QCheckBox(parent);
        // Ticked by the user, however: a click, Space, a screen reader's
        // toggle (the host ticks the box with its signals blocked).
        if (events.toggled) QObject::connect(box, &QAbstractButton::toggled, box, events.toggled);
        widget = box;
        break;
    }
    case ControlKind::progress: widget = new BusyIndicator(parent); break;
    case ControlKind::textField:
    case ControlKind::secureField: {
        auto* field = new ControlLineEdit(parent);
        if (kind == ControlKind::secureField) {
            field->setEchoMode(QLineEdit::Password);
            renewInterface<AccessibleSecretField>(*field);
        }
        // textEdited, unlike textChanged, comes only from the user.
        if (events.textEdited)
            QObject::connect(field, &QLineEdit::textEdited, field,
                             [edited = events.textEdited](const QString& text) { edited(text.toStdString()); });
        if (events.submitted) QObject::connect(field, &QLineEdit::returnPressed, field, events.submitted);
        QObject::connect(field, &QLineEdit::editingFinished, field, [field, ended = events.editingEnded] {
            field->setEditing(false);
            if (ended) ended();
        });
        widget = field;
        break;
    }
    case ControlKind::menuPicker: {
        auto* combo = new ControlComboBox(parent);
        // activated, unlike currentIndexChanged, comes only from the user.
        if (events.chose) QObject::connect(combo, &QComboBox::activated, combo, events.chose);
        widget = combo;
        break;
    }
    case ControlKind::segmentedPicker:
    case ControlKind::radioGroup: {
        auto* group = new ChoiceButtons(kind == ControlKind::segmentedPicker, parent);
        group->chose = events.chose;
        widget = group;
        break;
    }
    case ControlKind::stepper: {
        auto* spin = new ControlSpinBox(parent);
        if (events.stepped)
            QObject::connect(spin, &QSpinBox::valueChanged, spin,
                             [stepped = events.stepped](int value) { stepped(value); });
        widget = spin;
        break;
    }
    case ControlKind::slider: {
        auto* slider = new ControlSlider(parent);
        if (events.slid)
            QObject::connect(slider, &QSlider::valueChanged, slider, [slider, slid = events.slid](int position) {
                slid(sliderValueAt(*slider, position));
            });
        if (events.sliding) {
            QObject::connect(slider, &QSlider::sliderPressed, slider, [sliding = events.sliding] { sliding(true); });
            QObject::connect(slider, &QSlider::sliderReleased, slider, [sliding = events.sliding] { sliding(false); });
        }
        widget = slider;
        break;
    }
    default: widget = new QWidget(parent); break;
    }
    widget->setProperty(kKindProperty, static_cast<int>(kind));
    widget->setStyle(controlStyle());
    return widget;
}

bool isControlWidget(const QWidget* widget, ControlKind kind) {
    if (!widget) return false;
    const QVariant value = widget->property(kKindProperty);
    return value.isValid() && value.toInt() == static_cast<int>(kind);
}

void configureControlWidget(QWidget& widget, const ControlData& control, const ControlPresentation& presentation) {
    widget.setEnabled(presentation.enabled);
    const QString name = QString::fromStdString(presentation.accessibleName);
    if (widget.accessibleName() != name) widget.setAccessibleName(name);
    // A new description goes to screen readers as a change, which they read
    // out while the control has the focus (the toolkit does not tell them).
    const QString description = QString::fromStdString(presentation.accessibleDescription);
    if (widget.accessibleDescription() != description) {
        widget.setAccessibleDescription(description);
        QAccessibleEvent changed(&widget, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }
    const QString tip = presentation.tooltip ? plainTextAsRichText(*presentation.tooltip) : QString();
    if (widget.toolTip() != tip) widget.setToolTip(tip);

    if (auto* box = qobject_cast<QCheckBox*>(&widget)) {
        // The label is plain text: a check box never reads markup.
        const QString label = buttonText(QString::fromStdString(control.shownLabel()));
        if (box->text() != label) box->setText(label);
        const QFont font = controlFont(control.size, widget);
        if (box->font() != font) box->setFont(font);
        const bool on = control.isOn.get();
        if (box->isChecked() != on) {
            const QSignalBlocker quiet(box);
            box->setChecked(on);
        }
    } else if (auto* combo = dynamic_cast<ControlComboBox*>(&widget)) {
        const auto* picker = control.as<PickerControl>();
        if (!picker) return;
        const QSignalBlocker quiet(combo);
        const QFont font = controlFont(control.size, widget);
        if (combo->font() != font) combo->setFont(font);
        const QStringList titles = qtStrings(picker->titles);
        QStringList shown;
        for (int i = 0; i < combo->count(); ++i) shown.push_back(combo->itemText(i));
        if (shown != titles) combo->setOptions(titles);
        const int chosen = picker->selection.get();
        if (combo->currentIndex() != chosen) combo->setCurrentIndex(chosen < titles.size() ? chosen : -1);
        combo->selectChoiceInList();
    } else if (auto* group = dynamic_cast<ChoiceButtons*>(&widget)) {
        if (const auto* picker = control.as<PickerControl>())
            group->setChoices(qtStrings(picker->titles), picker->selection.get(), controlFont(control.size, widget));
    } else if (auto* spin = dynamic_cast<ControlSpinBox*>(&widget)) {
        const auto* stepper = control.as<StepperControl>();
        if (!stepper) return;
        const QSignalBlocker quiet(spin);
        const QFont font = controlFont(control.size, widget);
        if (spin->font() != font) spin->setFont(font);
        spin->setRange(clampToInt(stepper->minimum), clampToInt(stepper->maximum));
        spin->setSingleStep(clampToInt(stepper->step));
        const int value = clampToInt(stepper->value.get());
        if (spin->value() != value) spin->setValue(value);
    } else if (auto* slider = dynamic_cast<ControlSlider*>(&widget)) {
        const auto* data = control.as<SliderControl>();
        if (!data) return;
        const QSignalBlocker quiet(slider);
        const int positions = sliderPositions(*data);
        slider->setRange(0, positions);
        // An arrow key moves a continuous slider by a hundredth of its range.
        slider->setSingleStep(data->step ? 1 : std::max(1, positions / 100));
        slider->setPageStep(std::max(1, positions / 10));
        slider->setProperty(kSliderMinimum, data->minimum);
        slider->setProperty(kSliderMaximum, data->maximum);
        slider->setProperty(kSliderStep, data->step ? *data->step : 0.0);
        const int position = sliderPosition(*data, data->value.get());
        if (!slider->isSliderDown() && slider->value() != position) slider->setValue(position);
    } else if (auto* field = dynamic_cast<ControlLineEdit*>(&widget)) {
        const auto* data = control.as<TextFieldControl>();
        if (!data) return;
        const QFont font = qtFont(data->font, widget.logicalDpiY());
        if (field->font() != font) field->setFont(font);
        // A placeholder is plain text.
        const QString prompt = QString::fromStdString(data->prompt);
        if (field->placeholderText() != prompt) field->setPlaceholderText(prompt);
        field->setSubmits(static_cast<bool>(data->onSubmit));
        if (field->hasFrame() == data->plain) {
            field->setFrame(!data->plain);
            QPalette palette = field->palette();
            palette.setColor(QPalette::Base, data->plain ? QColor(Qt::transparent) : QGuiApplication::palette().color(QPalette::Base));
            field->setPalette(palette);
        }
        // What the user is typing stays; the binding's value comes back when
        // editing ends. A field only measured never holds a text (a secret
        // would stay in it): its size does not depend on one.
        if (!field->property(kMeasuringProperty).toBool()) field->showBound(QString::fromStdString(data->text.get()));
    }
}

QSize controlSizeHint(const ControlData& control) {
    // Never shown; they live for the program.
    static std::map<ControlKind, QWidget*> probes;
    QWidget*& probe = probes[control.kind];
    if (!probe) {
        probe = makeControlWidget(control.kind, nullptr, {});
        probe->setProperty(kMeasuringProperty, true);
        renewInterface<Unread>(*probe);
    }
    configureControlWidget(*probe, control, ControlPresentation{});
    return probe->sizeHint();
}

}  // namespace ovellin::view
