// The host's native widgets: the control widgets at their nodes' frames,
// selectable texts, and scrolling areas with their viewports and bars.
#include "Platform/View/Qt/ViewHost.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "Platform/View/Qt/AccessibleEventFilter.h"
#include "Platform/View/Qt/Appearance.h"
#include "Platform/View/Qt/NativeControls.h"
#include "Platform/View/Qt/Painter.h"
#include "Platform/View/Qt/PlainText.h"
#include "Platform/View/Qt/QtFonts.h"

namespace ovellin::view {

QWidget* ViewHost::controlWidget(const std::string& identity) const {
    auto it = controls_.find(identity);
    return it == controls_.end() ? nullptr : it->second.data();
}

namespace {

// Where a native widget goes: the control and scroll nodes of a tree by
// identity, each with the scrolling area it lies in (none: the host
// itself) and the tooltip of the innermost view around it that has one.
struct Placement {
    // Borrowed from the tree, so a Placement must not be kept past a rebuild.
    const Node* node;
    std::string area;  // the identity of the enclosing scrolling area; empty for none
    Point areaOrigin;  // that area's top-left corner
    std::optional<std::string> tooltip;
};

struct Placements {
    std::map<std::string, Placement> controls;
    std::map<std::string, Placement> texts;  // texts that can be selected
    std::vector<Placement> areas;            // outer areas before the ones inside them
};

// Walks the tree depth first, which puts an outer area in `out.areas` before the ones inside it.
// The tooltip is passed by value, so one set on a view reaches its descendants but not its
// siblings.
void collectPlacements(const Node& n, const std::string& area, Point areaOrigin, std::optional<std::string> tooltip,
                       Placements& out) {
    if (n.tooltip) tooltip = n.tooltip;
    if (n.as<ControlData>()) out.controls.emplace(n.identity, Placement{&n, area, areaOrigin, tooltip});
    // A fully transparent text gets no label at all, whereas a transparent control keeps its
    // widget and is hidden in syncControls.
    if (const auto* t = n.as<TextData>(); t && t->selectable && n.opacity > 0)
        out.texts.emplace(n.identity, Placement{&n, area, areaOrigin, tooltip});
    if (n.as<ScrollData>()) {
        out.areas.push_back(Placement{&n, area, areaOrigin, tooltip});
        // The area itself is placed in the area around it; its children are placed in the area,
        // measured from its own corner.
        for (const auto& child : n.children) collectPlacements(*child, n.identity, n.frame.origin(), tooltip, out);
        return;
    }
    for (const auto& child : n.children) collectPlacements(*child, area, areaOrigin, tooltip, out);
}

QRect widgetRect(const Rect& f) {
    auto finite = [](double v) { return std::isfinite(v) ? v : 0.0; };
    return QRectF(finite(f.x), finite(f.y), finite(f.width), finite(f.height)).toAlignedRect();
}

}  // namespace

// Walks the tree rather than controls_, whose map order is that of the identity strings. A control
// without a widget yet is left out.
std::vector<std::pair<std::string, QWidget*>> ViewHost::controlWidgets() {
    layoutForSize();
    std::vector<std::pair<std::string, QWidget*>> widgets;
    if (const Node* root = tree_->root())
        root->visit([&](const Node& n) {
            if (!n.as<ControlData>()) return;
            if (QWidget* w = controlWidget(n.identity)) widgets.emplace_back(n.identity, w);
        });
    return widgets;
}

// The callbacks hold the identity, not the node, because nodes are replaced when the tree is
// rebuilt while the widget lives on. controlChanged looks up the current node each time.
ControlEvents ViewHost::controlEvents(const std::string& identity) {
    ControlEvents events;
    events.toggled = [this, identity](bool on) {
        controlChanged(identity, [on](const ControlData& c) { c.isOn.set(on); });
    };
    events.chose = [this, identity](int index) {
        controlChanged(identity, [index](const ControlData& c) {
            // If the view now has another kind of control, the cast gives null and nothing is
            // written; the callbacks below do the same.
            if (const auto* picker = c.as<PickerControl>()) picker->selection.set(index);
        });
    };
    events.stepped = [this, identity](std::int64_t value) {
        controlChanged(identity, [value](const ControlData& c) {
            if (const auto* stepper = c.as<StepperControl>()) stepper->value.set(value);
        });
    };
    events.slid = [this, identity](double value) {
        controlChanged(identity, [value](const ControlData& c) {
            if (const auto* slider = c.as<SliderControl>()) slider->value.set(value);
        });
    };
    events.sliding = [this, identity](bool editing) {
        controlChanged(identity, [editing](const ControlData& c) {
            if (const auto* slider = c.as<SliderControl>(); slider && slider->onEditingChanged)
                slider->onEditingChanged(editing);
        });
    };
    events.textEdited = [this, identity](const std::string& text) {
        controlChanged(identity, [&text](const ControlData& c) {
            if (const auto* field = c.as<TextFieldControl>()) field->text.set(text);
        });
    };
    events.submitted = [this, identity] {
        controlChanged(identity, [](const ControlData& c) {
            if (const auto* field = c.as<TextFieldControl>(); field && field->onSubmit) field->onSubmit();
        });
    };
    // The field shows its binding's value again.
    events.editingEnded = [this] {
        // Goes through scheduleSync rather than controlChanged, since there is no value to write.
        controlsStale_ = true;
        scheduleSync();
    };
    return events;
}

// Brings the widgets in line with the laid out tree, in an order that matters: areas first, so
// that their viewports exist as parents, then controls and texts, and at the end the removal of
// areas that are gone. Widgets are matched by identity and reused, which keeps focus and typed
// text.
void ViewHost::syncControls() {
    // Setting a widget's value can send its change signal; controlChanged ignores those while the
    // flag is set, so they are not taken for the user's input. The flag is cleared at the end of
    // the method, so an early return added in between must clear it too.
    if (syncingControls_) return;
    syncingControls_ = true;
    // A widget made here is set up and shown before any screen reader has
    // seen it: that is no change to tell of, and it is read as it is found.
    QuietWidgets making;
    Placements present;
    if (const Node* root = tree_->root()) collectPlacements(*root, {}, {}, std::nullopt, present);
    auto containerFor = [&](const Placement& p) -> QWidget* {
        if (p.area.empty()) return this;
        auto it = areas_.find(p.area);
        return it != areas_.end() && it->second.viewport ? it->second.viewport.data() : this;
    };

    // Scrolling areas, outer ones first: a viewport that clips what lies in
    // it, with a scroll bar at its trailing edge.
    std::map<std::string, ScrollArea> areas;
    for (const Placement& p : present.areas) {
        ScrollArea area = areas_.count(p.node->identity) ? areas_[p.node->identity] : ScrollArea{};
        // Each area found again is taken out of areas_, so what remains there after the loop is
        // gone from the tree.
        areas_.erase(p.node->identity);
        // An enclosing area comes earlier in the list, so its viewport is already in `areas`.
        QWidget* container = p.area.empty() ? this : (areas.count(p.area) ? areas[p.area].viewport.data() : this);
        if (!area.viewport) {
            area.viewport = new QWidget(container);
            making.add(area.viewport);
            area.viewport->setMouseTracking(true);  // moves over it reach the host
            area.bar = new QScrollBar(Qt::Vertical, area.viewport);
            QObject::connect(area.bar, &QScrollBar::valueChanged, this,
                             [this, identity = p.node->identity](int value) { scrolled(identity, value); });
        } else if (area.viewport->parentWidget() != container) {
            // QWidget::setParent hides the widget, so the show() below is needed for a moved
            // viewport as well as for a new one.
            area.viewport->setParent(container);
        }
        const Rect& f = p.node->frame;
        // Frames are in the host's coordinates and a child widget's in its parent's. With the
        // enclosing area at (20, 100), a frame at (30, 150) goes to (10, 50).
        area.viewport->setGeometry(widgetRect(f.offsetBy(-p.areaOrigin.x, -p.areaOrigin.y)));
        area.viewport->show();
        const auto* scroll = p.node->as<ScrollData>();
        // The bar counts in whole steps, so the end is rounded up to stay reachable: 120.3 gives
        // 121.
        const int maximum = static_cast<int>(std::ceil(scroll->maximumOffset(f.height)));
        {
            // Otherwise setRange and setValue could emit valueChanged and call scrolled, writing
            // the rounded value back: an offset of 40.4 would become 40.
            const QSignalBlocker quiet(area.bar);
            area.bar->setRange(0, maximum);
            area.bar->setPageStep(std::max(1, static_cast<int>(f.height)));
            area.bar->setSingleStep(16);
            area.bar->setValue(static_cast<int>(std::lround(*scroll->offset)));
        }
        const int extent = area.bar->sizeHint().width();
        area.bar->setGeometry(area.viewport->width() - extent, 0, extent, area.viewport->height());
        area.bar->setVisible(maximum > 0);
        areas[p.node->identity] = area;
    }
    // These viewports are removed last: a control that stays may still be a child of one, and
    // would be hidden and deleted with it if it were not moved out first.
    std::vector<QPointer<QWidget>> goneAreas;
    for (auto& [identity, area] : areas_) goneAreas.push_back(area.viewport);
    // From here containerFor finds the new set of viewports.
    areas_ = std::move(areas);

    for (auto it = controls_.begin(); it != controls_.end();) {
        auto found = present.controls.find(it->first);
        // A widget is dropped when something else destroyed it, its view is gone, or the view now
        // has a control of another kind; in the last case the loop below makes a new one under the
        // same identity.
        if (!it->second || found == present.controls.end() ||
            !isControlWidget(it->second, found->second.node->as<ControlData>()->kind)) {
            if (QWidget* gone = it->second) {
                gone->hide();
                // Deleted on a later turn because controlChanged calls this method from the
                // widget's own signal, and the widget must outlive that call.
                gone->deleteLater();
            }
            it = controls_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [identity, p] : present.controls) {
        const Node& node = *p.node;
        const ControlData& control = *node.as<ControlData>();
        QWidget* container = containerFor(p);
        QPointer<QWidget>& widget = controls_[identity];
        if (!widget) {
            widget = makeControlWidget(control.kind, container, controlEvents(identity));
            making.add(widget);
        } else if (widget->parentWidget() != container) {
            widget->setParent(container);
        }
        // Runs for kept widgets too, which is how a changed binding, label or disabled state
        // reaches them.
        configureControlWidget(*widget, control,
                               ControlPresentation{!node.disabled, node.accessibilityLabel.value_or(control.label),
                                                   p.tooltip, node.accessibilityDescription.value_or("")});
        widget->setGeometry(widgetRect(node.frame.offsetBy(-p.areaOrigin.x, -p.areaOrigin.y)));
        // Hidden rather than removed at opacity 0, so the widget and its state are still there
        // when the view shows again. This also shows a widget that setParent hid.
        widget->setVisible(node.opacity > 0);
    }
    // Texts that can be selected: a plain-text label each, in place of the drawn text.
    for (auto it = texts_.begin(); it != texts_.end();) {
        if (!it->second || !present.texts.count(it->first)) {
            if (QWidget* gone = it->second) {
                gone->hide();
                gone->deleteLater();
            }
            it = texts_.erase(it);
        } else {
            ++it;
        }
    }
    const Appearance appearance = currentAppearance(palette());
    for (const auto& [identity, p] : present.texts) {
        const Node& node = *p.node;
        const TextData& text = *node.as<TextData>();
        QWidget* container = this;
        if (!p.area.empty())
            if (auto it = areas_.find(p.area); it != areas_.end() && it->second.viewport)
                container = it->second.viewport;
        QPointer<QLabel>& label = texts_[identity];
        if (!label) {
            label = new QLabel(container);
            making.add(label);
            label->setTextFormat(Qt::PlainText);  // never markup
            label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setContentsMargins(0, 0, 0, 0);
        } else if (label->parentWidget() != container) {
            label->setParent(container);
        }
        // The first run's font and colour: the label draws the text instead of the tree.
        if (!text.runs.empty()) {
            const ResolvedRun& run = text.runs.front();
            const QFont font = qtFont(run.font, label->logicalDpiY());
            if (label->font() != font) label->setFont(font);
            QPalette colours = label->palette();
            colours.setColor(QPalette::WindowText, qtBrush(run.style, node.frame, appearance).color());
            label->setPalette(colours);
        }
        // A text the tree laid out on one line must not wrap, or a slight difference in how the
        // label measures it could break it in two.
        label->setWordWrap(text.lines.size() > 1);
        const QString shown = QString::fromStdString(text.string());
        // Set only when it differs, so that a redraw leaves the label, and what the user has
        // selected in it, alone.
        if (label->text() != shown) label->setText(shown);
        label->setToolTip(p.tooltip ? plainTextAsRichText(*p.tooltip) : QString());
        label->setGeometry(widgetRect(node.frame.offsetBy(-p.areaOrigin.x, -p.areaOrigin.y)));
        label->show();
    }
    syncShortcuts();
    // The host is a Tab stop while it has something to focus; it hands the
    // focus on to its elements.
    const Node* root = tree_->root();
    // One enabled node that can be acted on is enough. Progress indicators do not count, nor do
    // list rows that cannot move, unless they are interactive.
    const bool focusable = root && root->find([](const Node& n) {
        if (n.disabled) return false;
        if (n.isInteractive()) return true;
        if (const auto* control = n.as<ControlData>()) return control->kind != ControlKind::progress;
        if (const auto* row = n.as<ListRowData>()) return row->move.has_value();
        return false;
    });
    // Touches the policy only when it has to change.
    if (focusable != (focusPolicy() == Qt::TabFocus)) setFocusPolicy(focusable ? Qt::TabFocus : Qt::NoFocus);
    // Scroll bars above the controls they scroll.
    for (auto& [identity, area] : areas_) area.bar->raise();
    for (auto& gone : goneAreas)
        if (gone) {
            gone->hide();
            gone->deleteLater();
        }
    syncingControls_ = false;
}

// Called for the bar and the wheel alike. When scrollTo reports no change nothing is redrawn.
// Otherwise the controls are marked stale before the second layout, so that the widgets move along
// with the drawn content.
void ViewHost::scrolled(const std::string& identity, double offset) {
    layoutForSize();
    if (!tree_->scrollTo(identity, offset)) return;
    controlsStale_ = true;
    layoutForSize();
    update();
}

void ViewHost::wheelEvent(QWheelEvent* event) {
    layoutForSize();
    const QPointF at = event->position();
    const Node* area = tree_->scrollViewAt({at.x(), at.y()});
    // The base class ignores the event, which lets a parent widget scroll instead.
    if (!area) return QWidget::wheelEvent(event);
    // Pixels where the device gives them; else three lines of 16 points a notch.
    const double delta = !event->pixelDelta().isNull()
                             ? event->pixelDelta().y()
                             : event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines() * 16;
    const auto offset = tree_->scrollOffset(area->identity);
    if (offset) scrolled(area->identity, *offset - delta);
    // Accepted even when the area is already at its end, so the scrolling does not pass on to a
    // parent widget.
    event->accept();
}

void ViewHost::revealFocus(QWidget* focused) {
    if (!focused || !isAncestorOf(focused)) return;
    for (const auto& [identity, widget] : controls_) {
        // The focus may sit on a widget inside the control, so its ancestors count as well.
        if (!widget || (widget != focused && !widget->isAncestorOf(focused))) continue;
        layoutForSize();
        if (tree_->scrollToReveal(identity)) {
            controlsStale_ = true;
            layoutForSize();
            update();
        }
        return;
    }
}

// Every change by the user passes through here: find the node as it is now, write to its binding,
// rebuild, then set the widgets from the result. A view that is gone or disabled gets no write,
// but the rebuild still happens and puts its widget back to the bound value.
void ViewHost::controlChanged(const std::string& identity, const std::function<void(const ControlData&)>& write) {
    if (syncingControls_) return;
    layoutForSize();
    if (const Node* root = tree_->root()) {
        const Node* n = root->find([&](const Node& m) { return m.identity == identity && m.as<ControlData>(); });
        // `n` must not be used after the write, which is why the data is copied first.
        if (n && !n->disabled) {
            const ControlData control = *n->as<ControlData>();  // the write may rebuild the tree
            write(control);
        }
    }
    // Views that read the value show it now, and the control shows what its
    // binding holds, even when the binding did not take the value.
    tree_->setNeedsRebuild();
    layoutForSize();
    // Comes after the layout, since it reads the new nodes, and runs at once rather than on the
    // next turn, so the control does not go on showing a value its binding refused.
    syncControls();
    invalidated();
}

QWidget* ViewHost::nativeWidget(const std::string& identity) const {
    if (QWidget* control = controlWidget(identity)) return control;
    const auto it = texts_.find(identity);
    return it == texts_.end() ? nullptr : it->second.data();
}

// Compares with the host's own widgets themselves; a child inside a control gives false. Do not
// pass null, as it would match an entry whose widget has been destroyed.
bool ViewHost::madeWidget(const QWidget* widget) const {
    for (const auto& [identity, control] : controls_)
        if (control == widget) return true;
    for (const auto& [identity, text] : texts_)
        if (text == widget) return true;
    for (const auto& [identity, area] : areas_)
        if (area.viewport == widget || area.bar == widget) return true;
    return false;
}

// Visibility here includes that of the parents, so a hidden host reports no bars. The order is
// that of the areas' identities, not of their place on screen.
std::vector<QWidget*> ViewHost::scrollBars() const {
    std::vector<QWidget*> bars;
    for (const auto& [identity, area] : areas_)
        if (area.bar && area.bar->isVisible()) bars.push_back(area.bar);
    return bars;
}

}  // namespace ovellin::view
