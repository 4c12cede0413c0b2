// The toolkit widgets behind the view layer's native controls: a QCheckBox
// for a toggle and a small spinning indicator for indeterminate progress.
// ViewHost makes, updates and places them; the Qt measurer asks them their size.
#pragma once
#include <QSize>
#include <QWidget>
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

// A new widget for a control of `kind`.
QWidget* makeControlWidget(ControlKind kind, QWidget* parent);
// Whether `widget` was made for a control of `kind`.
bool isControlWidget(const QWidget* widget, ControlKind kind);
// Gives `widget` the control's label, font, value and enabled state.
void configureControlWidget(QWidget& widget, const ControlData& control, bool enabled);
// The size a toggle widget asks for, in device-independent pixels (GUI thread only).
QSize toggleSizeHint(const std::string& label, ControlSize size);

}  // namespace ovellin::view
