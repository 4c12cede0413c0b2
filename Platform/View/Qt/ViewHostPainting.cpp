// How the host paints: its tree, the focus ring and where a dragged row
// would land.
#include "Platform/View/Qt/ViewHost.h"

#include <QApplication>
#include <QPainter>

#include "Platform/View/Qt/Appearance.h"
#include "Platform/View/Qt/Painter.h"

namespace ovellin::view {

void ViewHost::paintEvent(QPaintEvent*) {
    // Widgets are not moved while painting; the controls follow right after.
    layoutForSize(false);
    const Node* root = tree_->root();
    if (!root) return;
    QPainter painter(this);
    // Colours are resolved now, so an appearance change needs only a repaint.
    paintTree(painter, *root, currentAppearance(palette()), true);
    drawFocusRing(painter);
    if (rowDrag_ && dropOffset_) {
        const auto rows = tree_->listRowFrames(rowDrag_->list);
        if (!rows.empty()) {
            const double y = *dropOffset_ < rows.size() ? rows[*dropOffset_].minY() : rows.back().maxY();
            painter.fillRect(QRectF(rows.front().x + 4, y - 1, rows.front().width - 8, 2),
                             qtColor(Color::accentColor(), currentAppearance(palette())));
        }
    }
}

namespace {

// Where the ring around the element `target` may show: inside the frames of
// the scrolling areas and clipped views around it, each grown by the ring's
// reach, so a ring shows whole around an element at an area's edge but not
// over what lies outside the area. False when no node is the element's.
bool focusRingClip(const Node& n, const AccessibilityElement& target, QRectF clip, QRectF& found) {
    if (n.identity == target.identity && n.frame == target.frame) {
        found = clip;
        return true;
    }
    if (n.as<ScrollData>() || n.clipped) {
        const QRectF area = QRectF(n.frame.x, n.frame.y, n.frame.width, n.frame.height)
                                .adjusted(-focusRingReach, -focusRingReach, focusRingReach, focusRingReach);
        clip = clip.intersected(area);
    }
    for (const auto& child : n.children)
        if (focusRingClip(*child, target, clip, found)) return true;
    return false;
}

}  // namespace

void ViewHost::drawFocusRing(QPainter& painter) {
    const Node* root = tree_->root();
    if (!root) return;
    // A drawn element while the host has the focus; a native control (or a
    // text that can be selected) while its widget, or one inside it, has it.
    std::string identity;
    const QWidget* control = nullptr;
    if (hasFocus()) {
        if (focusedKey_.empty()) return;
    } else {
        const QWidget* focus = QApplication::focusWidget();
        if (!focus || !isAncestorOf(focus)) return;
        for (const auto& [controlIdentity, widget] : controls_)
            if (widget && widget->isVisible() && (widget == focus || widget->isAncestorOf(focus))) {
                identity = controlIdentity;
                control = widget;
            }
        for (const auto& [textIdentity, label] : texts_)
            if (label && label->isVisible() && label == focus) {
                identity = textIdentity;
                control = label;
            }
        if (!control) return;
    }
    // The tree as painted: no layout pass here.
    const auto elements = tree_->accessibilityElements();
    const auto keys = accessibilityKeys(elements);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const bool focused = control ? elements[i].identity == identity && elements[i].nativeControl()
                                     : keys[i] == focusedKey_;
        if (!focused) continue;
        QRectF clip;
        if (!focusRingClip(*root, elements[i], QRectF(rect()), clip) || clip.isEmpty()) return;
        // A native element's ring hugs its widget, which lies on whole pixels of its own.
        Rect around = elements[i].frame;
        if (control) {
            const QRect placed(control->mapTo(this, QPoint(0, 0)), control->size());
            around = Rect(placed.x(), placed.y(), placed.width(), placed.height());
        }
        painter.save();
        painter.setClipRect(clip, Qt::IntersectClip);
        paintFocusRing(painter, around, currentAppearance(palette()));
        painter.restore();
        return;
    }
}

}  // namespace ovellin::view
