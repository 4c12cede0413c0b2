// The toolkit widgets behind the view layer's native controls: a QCheckBox
// for a toggle, a small spinning indicator for indeterminate progress and
// a QLineEdit for a text field. ViewHost makes, updates and places them and
// hears from them what the user did; the Qt measurer asks them their size.
#pragma once
#include <QLineEdit>
#include <QSize>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "Platform/View/Style/Controls.h"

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
// host leaves its text alone. With a submit action, Return belongs to the
// field and not to a window's default button.
class ControlLineEdit : public QLineEdit {
public:
    explicit ControlLineEdit(QWidget* parent = nullptr);
    bool editing() const { return editing_; }
    void setEditing(bool editing) { editing_ = editing; }
    void setSubmits(bool submits) { submits_ = submits; }

protected:
    bool event(QEvent* event) override;

private:
    bool editing_ = false;
    bool submits_ = false;
};

// What the user did to a control widget; the host writes it through the
// control's binding or runs the control's action.
struct ControlEvents {
    std::function<void(bool)> toggled;
    std::function<void(const std::string&)> textEdited;
    std::function<void()> submitted;     // Return in a text field
    std::function<void()> editingEnded;  // Return, or the focus left the field
};

// How a control stands in its host besides its own data.
struct ControlPresentation {
    bool enabled = true;
    std::string accessibleName;
    std::optional<std::string> tooltip;  // plain text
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
