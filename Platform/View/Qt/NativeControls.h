// The toolkit widgets behind the view layer's native controls: a QCheckBox
// for a toggle, a small spinning indicator for indeterminate progress, a
// QLineEdit for a text field, a QComboBox for a pop-up picker, a group of
// radio buttons (drawn as segments for a segmented picker), a
// QSpinBox for a stepper and a QSlider for a slider. ViewHost makes, updates and places them and
// hears from them what the user did; the Qt measurer asks them their size.
#pragma once
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QSlider>
#include <QSpinBox>
#include <QSize>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/View/Style/Controls.h"

class QAbstractButton;
class QBoxLayout;
class QTimer;

namespace ovellin::view {

struct ControlData;

// A spinner of twelve spokes that turns while it is visible.
class BusyIndicator : public QWidget {
public:
    explicit BusyIndicator(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(16, 16); }
    int step() const { return step_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* timer_ = nullptr;
    int step_ = 0;
};

// A text field's line edit. While the user edits it (from the first typed
// character until Return or the focus leaving) it is `editing()`, and the
// host leaves its text alone, unless the bound value changes by other means
// than the typing (a button that resets it): that ends the editing. With a
// submit action, Return belongs to the field and not to a window's default
// button. A secret one (a password echo) tells screen readers nothing of
// its text: Qt sends what changes with every change, so while its text
// changes (and while its context menu, which changes it, is open) its
// accessible interface is not valid and Qt sends nothing.
class ControlLineEdit : public QLineEdit {
public:
    explicit ControlLineEdit(QWidget* parent = nullptr);
    ~ControlLineEdit() override;
    bool editing() const { return editing_; }
    void setEditing(bool editing) { editing_ = editing; }
    void setSubmits(bool submits) { submits_ = submits; }
    // Shows `bound`, the binding's value, unless the user is typing and the
    // value is the one their typing left.
    void showBound(const QString& bound);
    // Whether it is secret and its text may be changing now.
    bool changingSecret() const { return changingSecret_ > 0; }

protected:
    bool event(QEvent* event) override;
    // Everything that changes the text.
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    template <class Change>
    void changeText(const Change& change);

    bool editing_ = false;
    bool submits_ = false;
    bool typed_ = false;  // typed since the binding's value was last seen
    int changingSecret_ = 0;
    QString bound_;
    QPointer<QWidget> menu_;  // its context menu while it is open
};

// A pop-up picker. The wheel turns it only while it has the focus, so a
// form scrolls past it. Its list has the choice selected also while it is
// closed, for screen readers.
class ControlComboBox : public QComboBox {
public:
    explicit ControlComboBox(QWidget* parent = nullptr);
    // Selects the current choice in the list (none for no choice).
    void selectChoiceInList();
    // Puts `titles` in the list in place of the options it has.
    void setOptions(const QStringList& titles);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

// A stepper: its arrows, or a number typed and confirmed. The wheel turns
// it only while it has the focus. Any number of digits can be typed; a
// number outside the range becomes its nearer end when confirmed.
class ControlSpinBox : public QSpinBox {
public:
    explicit ControlSpinBox(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
    QValidator::State validate(QString& input, int& position) const override;
    void fixup(QString& input) const override;
};

// A horizontal slider over a range of whole positions that stand for the
// control's numbers. The wheel moves it only while it has the focus.
class ControlSlider : public QSlider {
public:
    explicit ControlSlider(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

// A segmented picker (a row of segments) or a radio group (a column of
// radio buttons): one radio button per option, at most one checked, the
// arrow keys moving the choice; the chosen segment is filled with the accent.
class ChoiceButtons : public QWidget {
public:
    ChoiceButtons(bool segmented, QWidget* parent = nullptr);
    // The user clicked the option at an index.
    std::function<void(int)> chose;
    // Shows `titles` (plain text) with the option `chosen` checked (none for -1).
    void setChoices(const QStringList& titles, int chosen, const QFont& font);
    const std::vector<QAbstractButton*>& buttons() const { return buttons_; }

private:
    bool segmented_;
    QBoxLayout* layout_;
    std::vector<QAbstractButton*> buttons_;
};

// What the user did to a control widget; the host writes it through the
// control's binding or runs the control's action.
struct ControlEvents {
    std::function<void(bool)> toggled;
    std::function<void(int)> chose;  // the option at an index
    std::function<void(std::int64_t)> stepped;
    std::function<void(double)> slid;
    std::function<void(bool)> sliding;  // a drag began (true) or ended (false)
    std::function<void(const std::string&)> textEdited;
    std::function<void()> submitted;     // Return in a text field
    std::function<void()> editingEnded;  // Return, or the focus left the field
};

// How a control stands in its host besides its own data.
struct ControlPresentation {
    bool enabled = true;
    std::string accessibleName;
    std::optional<std::string> tooltip;  // plain text
    std::string accessibleDescription;   // read after the name; a change is announced
};

// A new widget for a control of `kind` that reports to `events`.
QWidget* makeControlWidget(ControlKind kind, QWidget* parent, ControlEvents events);
// Whether `widget` was made for a control of `kind`.
bool isControlWidget(const QWidget* widget, ControlKind kind);
// Gives `widget` the control's label, font, value, enabled state, name and
// tooltip. A text field being edited keeps its text.
void configureControlWidget(QWidget& widget, const ControlData& control, const ControlPresentation& presentation);
// The size a control's widget asks for, in device-independent pixels (GUI thread only).
QSize controlSizeHint(const ControlData& control);

}  // namespace ovellin::view
