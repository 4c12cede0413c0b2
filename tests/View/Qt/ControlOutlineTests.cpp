// The edges of the native controls as drawn: where a control's edge is its
// shape (a check box, a radio button, a text field, a pop-up picker, a
// stepper, a segment of a segmented picker, a slider's groove and handle),
// the edge stands out at 3:1 from the window around it and from the
// control's own fill, in both appearances.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QRadioButton>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Platform/View/Qt/Appearance.h"
#include "Platform/View/Qt/NativeControls.h"
#include "Platform/View/Style/StyleTable.h"
#include "tests/support/ScreenPixels.h"

namespace ovellin::view {
namespace control_outline_tests {

using ovellin::testing::contrastRatio;

// A control in a window, and the row of pixels that crosses its edge: from
// `outside` (the window) `step` by `step` into the control.
struct Crossing {
    std::string control;
    QPoint outside;
    QPoint step;
};

struct Edge {
    double againstWindow = 0;
    double againstFill = 0;
};

// The pixel of the first four past `outside` that stands out most from the
// window is the edge; the control's fill lies three pixels further in. The
// edge is read on the row, of the few around `outside`, where it shows
// best: where a round edge is widest, and not along a straight one.
Edge edgeAlong(const QImage& image, const Crossing& c) {
    Edge best;
    const QPoint across(c.step.y(), c.step.x());
    for (int row = -3; row <= 3; ++row) {
        const QPoint from = c.outside + across * row;
        const QRgb window = image.pixel(from);
        QPoint edge = from;
        for (int i = 1; i <= 4; ++i) {
            const QPoint at = from + c.step * i;
            if (contrastRatio(image.pixel(at), window) > contrastRatio(image.pixel(edge), window)) edge = at;
        }
        const QRgb fill = image.pixel(edge + c.step * 3);
        const Edge here{contrastRatio(image.pixel(edge), window), contrastRatio(image.pixel(edge), fill)};
        if (std::min(here.againstWindow, here.againstFill) > std::min(best.againstWindow, best.againstFill))
            best = here;
    }
    return best;
}

TEST(ControlOutlines, EveryNativeControlsEdgeStandsOutFromTheWindowAndItsFillInBothAppearances) {
    for (AppearanceSetting appearance : {AppearanceSetting::light, AppearanceSetting::dark}) {
        SCOPED_TRACE(appearance == AppearanceSetting::dark ? "dark" : "light");
        setApplicationAppearanceSetting(appearance);
        QWidget window;
        window.setPalette(appearancePalette());
        window.setAutoFillBackground(true);
        window.resize(260, 330);
        std::vector<Crossing> crossings;
        auto place = [&](ControlKind kind, QRect at, const std::function<void(QWidget&)>& set) {
            QWidget* w = makeControlWidget(kind, &window, {});
            set(*w);
            w->setGeometry(at);
            return w;
        };
        const auto across = [](QRect r) { return QPoint(r.left() - 1, r.center().y()); };
        QRect r(20, 10, 120, 24);
        place(ControlKind::toggle, r, [](QWidget& w) { static_cast<QCheckBox&>(w).setText("Share"); });
        crossings.push_back({"check box", across(r), {1, 0}});
        r = QRect(20, 50, 160, 24);
        place(ControlKind::textField, r, [](QWidget&) {});
        crossings.push_back({"text field", across(r), {1, 0}});
        r = QRect(20, 90, 160, 26);
        place(ControlKind::menuPicker, r, [](QWidget& w) { static_cast<QComboBox&>(w).addItems({"Daily", "Weekly"}); });
        crossings.push_back({"pop-up picker", across(r), {1, 0}});
        r = QRect(20, 130, 100, 24);
        place(ControlKind::stepper, r, [](QWidget& w) { static_cast<QSpinBox&>(w).setRange(0, 10); });
        crossings.push_back({"stepper", across(r), {1, 0}});
        r = QRect(20, 170, 160, 52);
        QWidget* radios = place(ControlKind::radioGroup, r, [&](QWidget& w) {
            static_cast<ChoiceButtons&>(w).setChoices({"One", "Two"}, 1, window.font());
        });
        // The first radio button, not chosen.
        QApplication::processEvents();
        const QRect first = radios->findChildren<QRadioButton*>().front()->geometry().translated(r.topLeft());
        crossings.push_back({"radio button", across(first), {1, 0}});
        r = QRect(20, 236, 160, 26);
        place(ControlKind::segmentedPicker, r, [&](QWidget& w) {
            static_cast<ChoiceButtons&>(w).setChoices({"One", "Two"}, 1, window.font());
        });
        crossings.push_back({"segment not chosen", across(r), {1, 0}});
        r = QRect(20, 280, 200, 22);
        place(ControlKind::slider, r, [](QWidget& w) { static_cast<QSlider&>(w).setRange(0, 100); });
        crossings.push_back({"slider handle", across(r), {1, 0}});
        crossings.push_back({"slider groove", QPoint(r.right() + 1, r.center().y()), {-1, 0}});

        window.show();
        QApplication::processEvents();
        const QImage image = window.grab().toImage();
        for (const Crossing& c : crossings) {
            const Edge edge = edgeAlong(image, c);
            EXPECT_GE(edge.againstWindow, 3.0) << c.control << ": its edge against the window";
            EXPECT_GE(edge.againstFill, 3.0) << c.control << ": its edge against its fill";
        }
    }
    setApplicationAppearanceSetting(AppearanceSetting::light);
}

}  // namespace control_outline_tests
}  // namespace ovellin::view
