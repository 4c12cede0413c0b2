#include "Platform/View/Qt/ViewHost.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QWheelEvent>
#include <QDesktopServices>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "Platform/View/Qt/AccessibleViewHost.h"
#include "Platform/View/Qt/Appearance.h"
#include "Platform/View/Qt/NativeControls.h"
#include "Platform/View/Qt/Painter.h"
#include "Platform/View/Qt/PlainText.h"
#include "Platform/View/Qt/QtFonts.h"
#include "Platform/View/Qt/SymbolDrawing.h"

namespace ovellin::view {
namespace {

// A popover: a popup window around a view host, closed by a click outside
// or Escape. It takes the keyboard focus when it opens, so a screen reader
// reads it (named after the element it opens from, its texts as its
// description); closed, it leaves the focus where it was.
class PopoverWindow : public QWidget {
public:
    PopoverWindow(const PopoverAttachment& attachment, std::string name, QWidget* owner)
        : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint),
          binding_(attachment.isPresented),
          name_(std::move(name)) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_DeleteOnClose);
        setFocusPolicy(Qt::StrongFocus);
        host_ = new ViewHost(attachment.content, attachment.environment, this);
        host_->move(kMargin, kMargin);
        const QSize content = host_->sizeHint();
        host_->resize(content);
        resize(content.width() + 2 * kMargin, content.height() + 2 * kMargin);
        // A popup gives the focus to its focus widget as it opens.
        setFocus(Qt::PopupFocusReason);
    }

    void closedByOwner() {
        ownerClosing_ = true;
        close();
    }

    QString name() const { return QString::fromStdString(name_); }
    // Its texts, one a line, in reading order.
    QString description() const {
        QStringList lines;
        if (!host_) return {};
        for (const AccessibilityElement& e : host_->allAccessibilityElements())
            if (!e.label.empty()) lines.push_back(QString::fromStdString(e.label));
        return lines.join('\n');
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Appearance appearance = currentAppearance(palette());
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.fillPath(path, qtColor(Color(SemanticColor::controlBackground), appearance));
        p.strokePath(path, QPen(qtColor(Color(SemanticColor::separator), appearance), 1));
    }
    void hideEvent(QHideEvent* event) override {
        QWidget::hideEvent(event);
        if (!ownerClosing_) binding_.set(false);
    }

private:
    static constexpr int kMargin = 1;
    Binding<bool> binding_;
    std::string name_;
    QPointer<ViewHost> host_;
    bool ownerClosing_ = false;
};

// A popover for screen readers: a dialog inside the host it opens from.
class AccessiblePopover : public QAccessibleWidget {
public:
    explicit AccessiblePopover(PopoverWindow* window) : QAccessibleWidget(window, QAccessible::Dialog) {}

    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(widget()->parentWidget());
    }
    QString text(QAccessible::Text t) const override {
        // Nothing of a popover being destroyed: while its widget part goes
        // (and the host in it), its name and host are gone already.
        const auto* window = dynamic_cast<const PopoverWindow*>(widget());
        if (!window) return {};
        switch (t) {
        case QAccessible::Name: return window->name();
        case QAccessible::Description: return window->description();
        default: return QAccessibleWidget::text(t);
        }
    }
};

QAccessibleInterface* popoverFactory(const QString&, QObject* object) {
    if (auto* window = dynamic_cast<PopoverWindow*>(object)) return new AccessiblePopover(window);
    return nullptr;
}

}  // namespace

ViewHost::ViewHost(View root, EnvironmentValues environment, QWidget* parent)
    : QWidget(parent), tree_(std::make_unique<ViewTree>(std::move(root), sharedQtTextMeasurer(), std::move(environment))) {
    installViewHostAccessibility();
    static const bool popoversAccessible = [] {
        QAccessible::installFactory(popoverFactory);
        return true;
    }();
    (void)popoversAccessible;
    tree_->setMenuPresenter([this](const Node& n) {
        const Rect& f = n.frame;
        showMenu(*n.menu, mapToGlobal(QPointF(f.minX(), f.maxY() + 2).toPoint()));
    });
    // A control that takes the keyboard focus scrolls into view.
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this,
                          [this](QWidget*, QWidget* now) { revealFocus(now); });
    // The ring follows the focus in and out of the native controls.
    ringWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if ((old && isAncestorOf(old)) || (now && isAncestorOf(now))) update();
    });
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    tree_->setDefaultOpenURL([](const URL& url) { QDesktopServices::openUrl(QUrl(QString::fromStdString(url.string()))); });
    tree_->setOnInvalidate([this] { invalidated(); });
}

ViewHost::~ViewHost() {
    // A host that has the focus loses it as its QWidget part goes, after this part is gone.
    disconnect(focusWatch_);
    disconnect(ringWatch_);
    // The control widgets report to the host: they go first.
    for (auto& [identity, widget] : controls_) delete widget.data();
    controls_.clear();
    for (auto& [identity, window] : popovers_)
        if (window) static_cast<PopoverWindow*>(window.data())->closedByOwner();
}

void ViewHost::setRoot(View root) {
    tree_->setRoot(std::move(root));
    invalidated();
    updateGeometry();
}

void ViewHost::rebuild() {
    tree_->setNeedsRebuild();
    invalidated();
    updateGeometry();
}

void ViewHost::setEnvironment(EnvironmentValues environment) {
    tree_->setEnvironment(std::move(environment));
    invalidated();
    updateGeometry();
}

Node* ViewHost::layoutFor(ProposedSize proposal) const {
    if (laidOutFor_ == proposal && !tree_->needsRebuild()) return tree_->root();
    laidOutFor_ = proposal;
    return tree_->layout(proposal);
}

QSize ViewHost::sizeHint() const {
    Node* root = layoutFor(ProposedSize::unspecified());
    if (!root) return QSize(0, 0);
    const Size s = root->frame.size();
    return QSize(static_cast<int>(std::ceil(std::isfinite(s.width) ? s.width : 0)),
                 static_cast<int>(std::ceil(std::isfinite(s.height) ? s.height : 0)));
}

int ViewHost::heightForWidth(int width) const {
    Node* root = layoutFor(ProposedSize{static_cast<double>(width), std::nullopt});
    if (!root) return 0;
    const double h = root->frame.height;
    return static_cast<int>(std::ceil(std::isfinite(h) ? h : 0));
}

void ViewHost::layoutForSize(bool placeControls) {
    const ProposedSize proposal{static_cast<double>(width()), static_cast<double>(height())};
    if (!(laidOutFor_ == proposal) || tree_->needsRebuild()) controlsStale_ = true;
    layoutFor(proposal);
    if (!controlsStale_) return;
    if (placeControls) {
        controlsStale_ = false;
        syncControls();
    } else {
        scheduleSync();
    }
}

QWidget* ViewHost::controlWidget(const std::string& identity) const {
    auto it = controls_.find(identity);
    return it == controls_.end() ? nullptr : it->second.data();
}

namespace {

// Where a native widget goes: the control and scroll nodes of a tree by
// identity, each with the scrolling area it lies in (none: the host
// itself) and the tooltip of the innermost view around it that has one.
struct Placement {
    const Node* node;
    std::string area;  // the identity of the enclosing scrolling area; empty for none
    Point areaOrigin;  // that area's top-left corner
    std::optional<std::string> tooltip;
};

struct Placements {
    std::map<std::string, Placement> controls;
    std::map<std::string, Placement> texts;  // texts that can be selected
    std::vector<Placement> areas;  // outer areas before the ones inside them
};

void collectPlacements(const Node& n, const std::string& area, Point areaOrigin, std::optional<std::string> tooltip,
                       Placements& out) {
    if (n.tooltip) tooltip = n.tooltip;
    if (n.as<ControlData>()) out.controls.emplace(n.identity, Placement{&n, area, areaOrigin, tooltip});
    if (const auto* t = n.as<TextData>(); t && t->selectable && n.opacity > 0)
        out.texts.emplace(n.identity, Placement{&n, area, areaOrigin, tooltip});
    if (n.as<ScrollData>()) {
        out.areas.push_back(Placement{&n, area, areaOrigin, tooltip});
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

ControlEvents ViewHost::controlEvents(const std::string& identity) {
    ControlEvents events;
    events.toggled = [this, identity](bool on) {
        controlChanged(identity, [on](const ControlData& c) { c.isOn.set(on); });
    };
    events.chose = [this, identity](int index) {
        controlChanged(identity, [index](const ControlData& c) {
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
        controlsStale_ = true;
        scheduleSync();
    };
    return events;
}

void ViewHost::syncControls() {
    if (syncingControls_) return;
    syncingControls_ = true;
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
        areas_.erase(p.node->identity);
        QWidget* container = p.area.empty() ? this : (areas.count(p.area) ? areas[p.area].viewport.data() : this);
        if (!area.viewport) {
            area.viewport = new QWidget(container);
            area.viewport->setMouseTracking(true);  // moves over it reach the host
            area.bar = new QScrollBar(Qt::Vertical, area.viewport);
            QObject::connect(area.bar, &QScrollBar::valueChanged, this,
                             [this, identity = p.node->identity](int value) { scrolled(identity, value); });
        } else if (area.viewport->parentWidget() != container) {
            area.viewport->setParent(container);
        }
        const Rect& f = p.node->frame;
        area.viewport->setGeometry(widgetRect(f.offsetBy(-p.areaOrigin.x, -p.areaOrigin.y)));
        area.viewport->show();
        const auto* scroll = p.node->as<ScrollData>();
        const int maximum = static_cast<int>(std::ceil(scroll->maximumOffset(f.height)));
        {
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
    std::vector<QPointer<QWidget>> goneAreas;
    for (auto& [identity, area] : areas_) goneAreas.push_back(area.viewport);
    areas_ = std::move(areas);

    for (auto it = controls_.begin(); it != controls_.end();) {
        auto found = present.controls.find(it->first);
        if (!it->second || found == present.controls.end() ||
            !isControlWidget(it->second, found->second.node->as<ControlData>()->kind)) {
            if (QWidget* gone = it->second) {
                gone->hide();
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
        } else if (widget->parentWidget() != container) {
            widget->setParent(container);
        }
        configureControlWidget(*widget, control,
                               ControlPresentation{!node.disabled, node.accessibilityLabel.value_or(control.label),
                                                   p.tooltip, node.accessibilityDescription.value_or("")});
        widget->setGeometry(widgetRect(node.frame.offsetBy(-p.areaOrigin.x, -p.areaOrigin.y)));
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
            if (auto it = areas_.find(p.area); it != areas_.end() && it->second.viewport) container = it->second.viewport;
        QPointer<QLabel>& label = texts_[identity];
        if (!label) {
            label = new QLabel(container);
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
        label->setWordWrap(text.lines.size() > 1);
        const QString shown = QString::fromStdString(text.string());
        if (label->text() != shown) label->setText(shown);
        label->setToolTip(p.tooltip ? plainTextAsRichText(*p.tooltip) : QString());
        label->setGeometry(widgetRect(node.frame.offsetBy(-p.areaOrigin.x, -p.areaOrigin.y)));
        label->show();
    }
    syncShortcuts();
    // The host is a Tab stop while it has something to focus; it hands the
    // focus on to its elements.
    const Node* root = tree_->root();
    const bool focusable = root && root->find([](const Node& n) {
        if (n.disabled) return false;
        if (n.isInteractive()) return true;
        if (const auto* control = n.as<ControlData>()) return control->kind != ControlKind::progress;
        if (const auto* row = n.as<ListRowData>()) return row->move.has_value();
        return false;
    });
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

namespace {

// The keys of a shortcut; Return stands for Enter too.
QList<QKeySequence> qtKeys(const KeyboardShortcut& shortcut) {
    Qt::KeyboardModifiers modifiers;
    if (contains(shortcut.modifiers, EventModifiers::command)) modifiers |= Qt::ControlModifier;
    if (contains(shortcut.modifiers, EventModifiers::shift)) modifiers |= Qt::ShiftModifier;
    if (contains(shortcut.modifiers, EventModifiers::option)) modifiers |= Qt::AltModifier;
    const QString key = QString::fromStdString(shortcut.key);
    if (key == "\r") return {QKeyCombination(modifiers, Qt::Key_Return), QKeyCombination(modifiers, Qt::Key_Enter)};
    if (key == "\x1b") return {QKeyCombination(modifiers, Qt::Key_Escape)};
    if (key.size() != 1 && !(key.size() == 2 && key.at(0).isHighSurrogate())) return {};
    // A character's key is its capital's code (Key_A, Key_Comma...).
    const char32_t code = key.toUcs4().front();
    return {QKeyCombination(modifiers, static_cast<Qt::Key>(QChar::toUpper(code)))};
}

}  // namespace

void ViewHost::syncShortcuts() {
    std::map<std::string, std::pair<KeyboardShortcut, bool>> present;  // identity → shortcut, enabled
    if (const Node* root = tree_->root())
        root->visit([&](const Node& n) {
            if (n.shortcut && n.isInteractive()) present.emplace(n.identity, std::pair{*n.shortcut, !n.disabled});
        });
    for (auto it = shortcuts_.begin(); it != shortcuts_.end();) {
        if (!it->second || !present.count(it->first)) {
            delete it->second.data();
            it = shortcuts_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [identity, entry] : present) {
        QPointer<QShortcut>& shortcut = shortcuts_[identity];
        if (!shortcut) {
            shortcut = new QShortcut(this);
            shortcut->setContext(Qt::WindowShortcut);
            connect(shortcut, &QShortcut::activated, this, [this, identity = identity] {
                layoutForSize();
                tree_->activate(identity);
            });
        }
        const QList<QKeySequence> keys = qtKeys(entry.first);
        if (shortcut->keys() != keys) shortcut->setKeys(keys);
        shortcut->setEnabled(entry.second);
    }
}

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
    if (!area) return QWidget::wheelEvent(event);
    // Pixels where the device gives them; else three lines of 16 points a notch.
    const double delta = !event->pixelDelta().isNull()
                             ? event->pixelDelta().y()
                             : event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines() * 16;
    const auto offset = tree_->scrollOffset(area->identity);
    if (offset) scrolled(area->identity, *offset - delta);
    event->accept();
}

namespace {

// A symbol as a menu icon, in the colour of the menu's text.
QIcon symbolIcon(const std::string& name, const QPalette& palette) {
    const qreal ratio = qApp->devicePixelRatio();
    QPixmap pixmap(QSize(16, 16) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    drawSymbol(painter, name, QRectF(2, 2, 12, 12), palette.color(QPalette::Text));
    return QIcon(pixmap);
}

}  // namespace

void ViewHost::showMenu(const std::vector<MenuItem>& items, QPoint at) {
    if (openMenu_) openMenu_->close();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // A popup is a window of its own: it takes the chosen appearance itself.
    menu->setPalette(appearancePalette());
    for (const MenuItem& item : items) {
        if (item.divider) {
            menu->addSeparator();
            continue;
        }
        // An ampersand in a title is a character, not a mnemonic.
        QAction* action = menu->addAction(QString::fromStdString(item.title).replace('&', "&&"));
        if (item.systemImage) action->setIcon(symbolIcon(*item.systemImage, menu->palette()));
        action->setEnabled(!item.disabled && item.action);
        connect(action, &QAction::triggered, this, [run = item.action] {
            if (run) run();
        });
    }
    openMenu_ = menu;
    menu->popup(at);
}

void ViewHost::contextMenuEvent(QContextMenuEvent* event) {
    layoutForSize();
    Point point{double(event->pos().x()), double(event->pos().y())};
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // From the keyboard: the menu of the focused element, below it.
        const auto stops = focusStops();
        if (const int current = currentStop(stops); current >= 0 && !stops[static_cast<std::size_t>(current)].widget) {
            const Rect& f = stops[static_cast<std::size_t>(current)].element.frame;
            point = {f.midX(), f.midY()};
            at = mapToGlobal(QPointF(f.minX(), f.maxY() + 2).toPoint());
        }
    }
    const auto items = tree_->contextMenuAt(point);
    if (!items) return QWidget::contextMenuEvent(event);
    showMenu(*items, at);
    event->accept();
}

void ViewHost::revealFocus(QWidget* focused) {
    if (!focused || !isAncestorOf(focused)) return;
    for (const auto& [identity, widget] : controls_) {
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

void ViewHost::controlChanged(const std::string& identity, const std::function<void(const ControlData&)>& write) {
    if (syncingControls_) return;
    layoutForSize();
    if (const Node* root = tree_->root()) {
        const Node* n = root->find([&](const Node& m) { return m.identity == identity && m.as<ControlData>(); });
        if (n && !n->disabled) {
            const ControlData control = *n->as<ControlData>();  // the write may rebuild the tree
            write(control);
        }
    }
    // Views that read the value show it now, and the control shows what its
    // binding holds, even when the binding did not take the value.
    tree_->setNeedsRebuild();
    layoutForSize();
    syncControls();
    invalidated();
}

std::vector<AccessibilityElement> ViewHost::accessibilityElements() {
    // Native controls speak for themselves, as child widgets of the host.
    return drawnElements(allAccessibilityElements());
}

std::vector<AccessibilityElement> ViewHost::allAccessibilityElements() {
    layoutForSize();
    return tree_->accessibilityElements();
}

std::vector<std::string> ViewHost::accessibilityKeys(const std::vector<AccessibilityElement>& elements) {
    std::map<std::string_view, int> seen;
    std::vector<std::string> keys;
    keys.reserve(elements.size());
    for (const AccessibilityElement& e : elements)
        keys.push_back(e.identity + "#" + std::to_string(seen[e.identity]++));
    return keys;
}

QWidget* ViewHost::nativeWidget(const std::string& identity) const {
    if (QWidget* control = controlWidget(identity)) return control;
    const auto it = texts_.find(identity);
    return it == texts_.end() ? nullptr : it->second.data();
}

bool ViewHost::madeWidget(const QWidget* widget) const {
    for (const auto& [identity, control] : controls_)
        if (control == widget) return true;
    for (const auto& [identity, text] : texts_)
        if (text == widget) return true;
    for (const auto& [identity, area] : areas_)
        if (area.viewport == widget || area.bar == widget) return true;
    return false;
}

std::vector<QWidget*> ViewHost::scrollBars() const {
    std::vector<QWidget*> bars;
    for (const auto& [identity, area] : areas_)
        if (area.bar && area.bar->isVisible()) bars.push_back(area.bar);
    return bars;
}

std::vector<QWidget*> ViewHost::popovers() const {
    std::vector<QWidget*> open;
    for (const auto& [identity, window] : popovers_)
        if (window && window->isVisible()) open.push_back(window);
    return open;
}

std::string ViewHost::focusedKey() const { return hasFocus() ? focusedKey_ : std::string(); }

std::vector<ViewHost::FocusStop> ViewHost::focusStops() {
    const auto elements = allAccessibilityElements();
    const auto keys = accessibilityKeys(elements);
    std::vector<FocusStop> stops;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const AccessibilityElement& e = elements[i];
        if (!e.focusable() || !(e.frame.width > 0) || !(e.frame.height > 0)) continue;
        QWidget* widget = nullptr;
        if (e.nativeControl()) {
            widget = nativeWidget(e.identity);
            if (!widget || !widget->isVisibleTo(this) || !widget->isEnabled()) continue;
        }
        stops.push_back({keys[i], e, widget});
    }
    return stops;
}

int ViewHost::currentStop(const std::vector<FocusStop>& stops) const {
    const QWidget* focus = QApplication::focusWidget();
    if (!focus) return -1;
    for (std::size_t i = 0; i < stops.size(); ++i) {
        const FocusStop& stop = stops[i];
        const bool current = stop.widget ? stop.widget == focus || stop.widget->isAncestorOf(focus)
                                         : focus == this && stop.key == focusedKey_;
        if (current) return static_cast<int>(i);
    }
    return -1;
}

namespace {

// The widget of a native control that takes the focus: the control, or
// for a group of buttons its chosen (else first) button.
QWidget* focusTarget(QWidget* widget) {
    if (widget->focusPolicy() != Qt::NoFocus) return widget;
    QWidget* first = nullptr;
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        if (child->focusPolicy() == Qt::NoFocus || !child->isVisibleTo(widget)) continue;
        if (auto* button = qobject_cast<QAbstractButton*>(child); button && button->isChecked()) return button;
        if (!first) first = child;
    }
    return first ? first : widget;
}

}  // namespace

void ViewHost::focusStop(const FocusStop& stop, Qt::FocusReason reason) {
    if (stop.widget) {
        focusedKey_.clear();
        focusTarget(stop.widget)->setFocus(reason);
        update();
        return;
    }
    focusedKey_ = stop.key;
    focusChain_.clear();
    for (const FocusStop& in : focusStops()) focusChain_.push_back(in.key);
    if (tree_->scrollToReveal(stop.element.identity)) {
        controlsStale_ = true;
        layoutForSize();
    }
    if (!hasFocus()) {
        settingFocus_ = true;
        setFocus(reason);
        settingFocus_ = false;
    }
    update();
    announceFocus();
}

bool ViewHost::focusFirst(bool last) {
    const auto stops = focusStops();
    if (stops.empty()) return false;
    focusStop(last ? stops.back() : stops.front(), last ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    return true;
}

bool ViewHost::focusElement(const std::string& key) {
    for (const FocusStop& stop : focusStops())
        if (stop.key == key) {
            focusStop(stop, Qt::OtherFocusReason);
            return true;
        }
    return false;
}

QWidget* ViewHost::outsideNeighbour(bool next) const {
    QWidget* w = const_cast<ViewHost*>(this);
    for (;;) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == this) return nullptr;
        if (isAncestorOf(w) || w->window() != window() || w->focusProxy()) continue;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(window()) && w->isEnabled()) return w;
    }
}

bool ViewHost::focusNextPrevChild(bool next) {
    const auto stops = focusStops();
    const Qt::FocusReason reason = next ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    const int count = static_cast<int>(stops.size());
    const int current = currentStop(stops);
    if (count == 0) return QWidget::focusNextPrevChild(next);
    if (current < 0) {
        focusStop(stops[next ? 0 : count - 1], reason);
        return true;
    }
    const int target = current + (next ? 1 : -1);
    if (target >= 0 && target < count) {
        focusStop(stops[static_cast<std::size_t>(target)], reason);
        return true;
    }
    // Past the end: the window's next widget, else round again.
    if (QWidget* outside = outsideNeighbour(next)) {
        outside->setFocus(reason);
        return true;
    }
    focusStop(stops[next ? 0 : static_cast<std::size_t>(count - 1)], reason);
    return true;
}

namespace {

bool isActivationKey(const QKeyEvent& event) {
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    return modifiers == Qt::NoModifier &&
           (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter || event.key() == Qt::Key_Space);
}

// Shift+F10, the keyboard's other way to a context menu beside the Menu key.
bool isContextMenuKey(const QKeyEvent& event) {
    return event.key() == Qt::Key_F10 && (event.modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier;
}

}  // namespace

void ViewHost::keyPressEvent(QKeyEvent* event) {
    if (isContextMenuKey(*event)) {
        // What the Menu key does: a context menu event for the focused
        // widget (this host, or a control in it that left the key to it),
        // at the point Qt gives the Menu key's.
        QWidget* target = QApplication::focusWidget();
        if (!target || !isAncestorOf(target)) target = this;
        const QPoint at = target->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, target->mapToGlobal(at), event->modifiers());
        QApplication::sendEvent(target, &menu);
        event->accept();
        return;
    }
    const auto stops = focusStops();
    const int current = currentStop(stops);
    if (current < 0 || stops[static_cast<std::size_t>(current)].widget) return QWidget::keyPressEvent(event);
    const AccessibilityElement focused = stops[static_cast<std::size_t>(current)].element;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool up = event->key() == Qt::Key_Up;
    if (isActivationKey(*event)) {
        // Held down, the key acts once.
        if (focused.interactive() && !event->isAutoRepeat()) tree_->activate(focused.identity);
        event->accept();
        return;
    }
    if ((up || event->key() == Qt::Key_Down) && modifiers == Qt::AltModifier && focused.movable) {
        moveAccessibilityElement(stops[static_cast<std::size_t>(current)].key, up ? -1 : 1);
        event->accept();
        return;
    }
    if ((up || event->key() == Qt::Key_Down) && modifiers == Qt::NoModifier && !focused.list.empty()) {
        // To the first stop of the row above or below, in the same list.
        const int step = up ? -1 : 1;
        int target = -1;
        for (int i = current + step; i >= 0 && i < static_cast<int>(stops.size()); i += step) {
            const AccessibilityElement& e = stops[static_cast<std::size_t>(i)].element;
            if (e.list != focused.list) continue;
            if (target >= 0 && e.row != stops[static_cast<std::size_t>(target)].element.row) break;
            if (e.row != focused.row) {
                target = i;
                if (!up) break;
            }
        }
        if (target >= 0) focusStop(stops[static_cast<std::size_t>(target)], Qt::OtherFocusReason);
        event->accept();
        return;
    }
    if ((up || event->key() == Qt::Key_Down) && modifiers == Qt::NoModifier) {
        // Rows drawn one below the other (a card's, a long list's): to the
        // first drawn element of the nearest line above or below, in the
        // same group.
        const Rect& at = focused.frame;
        int target = -1;
        for (std::size_t i = 0; i < stops.size(); ++i) {
            const AccessibilityElement& e = stops[i].element;
            if (stops[i].widget || e.parent != focused.parent) continue;
            const bool beyond = up ? e.frame.maxY() <= at.minY() + 1 : e.frame.minY() >= at.maxY() - 1;
            if (!beyond) continue;
            if (target < 0) {
                target = static_cast<int>(i);
                continue;
            }
            const Rect& best = stops[static_cast<std::size_t>(target)].element.frame;
            // Nearer lines win; on the same line, the one read first.
            const bool sameLine = e.frame.minY() < best.maxY() && best.minY() < e.frame.maxY();
            const bool nearer = up ? e.frame.maxY() > best.maxY() : e.frame.minY() < best.minY();
            if (nearer && !sameLine) target = static_cast<int>(i);
        }
        if (target >= 0) {
            focusStop(stops[static_cast<std::size_t>(target)], Qt::OtherFocusReason);
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void ViewHost::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (settingFocus_) return;
    // Qt tells screen readers that the host itself took the focus once this
    // returns, after anything said here: what takes the focus is announced
    // on the next turn instead, so that it is the last thing they hear.
    enteringFocus_ = true;
    enterFocus(event->reason());
    enteringFocus_ = false;
    if (!announceQueued_) {
        announceQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                announceQueued_ = false;
                announceEnteredFocus();
            },
            Qt::QueuedConnection);
    }
}

void ViewHost::enterFocus(Qt::FocusReason reason) {
    const auto stops = focusStops();
    if (stops.empty()) return;
    switch (reason) {
    case Qt::TabFocusReason: focusStop(stops.front(), Qt::TabFocusReason); return;
    case Qt::BacktabFocusReason: focusStop(stops.back(), Qt::BacktabFocusReason); return;
    default: break;
    }
    // Back from a menu or another window: where it was, while that is there.
    for (const FocusStop& stop : stops)
        if (!stop.widget && stop.key == focusedKey_) {
            update();
            return;
        }
    focusStop(stops.front(), reason);
}

void ViewHost::announceEnteredFocus() {
    if (!QAccessible::isActive()) return;
    QWidget* focus = QApplication::focusWidget();
    if (focus == this) {
        announceFocus();
    } else if (focus && isAncestorOf(focus)) {
        // A native control took it on from the host.
        QAccessibleEvent event(focus, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

void ViewHost::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void ViewHost::announceFocus() {
    if (enteringFocus_ || !QAccessible::isActive() || !hasFocus() || focusedKey_.empty()) return;
    if (QAccessibleInterface* element = accessibleElementInterface(*this, focusedKey_)) {
        QAccessibleEvent focus(element, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

void ViewHost::keepFocus() {
    if (!hasFocus()) return;
    const auto stops = focusStops();
    for (const FocusStop& stop : stops)
        if (!stop.widget && stop.key == focusedKey_) return;
    // Where the user was: the nearest element before it in the chain as it
    // was then that is still there (the field whose button was disabled
    // while its action runs), else the chain's first.
    const auto gone = std::find(focusChain_.begin(), focusChain_.end(), focusedKey_);
    focusedKey_.clear();
    for (auto before = gone; gone != focusChain_.end() && before != focusChain_.begin();) {
        --before;
        for (const FocusStop& stop : stops)
            if (stop.key == *before) return focusStop(stop, Qt::OtherFocusReason);
    }
    if (!stops.empty()) focusStop(stops.front(), Qt::OtherFocusReason);
}

void ViewHost::announceAlerts() {
    std::map<std::string, std::string> shown;
    const auto elements = allAccessibilityElements();
    const auto keys = accessibilityKeys(elements);
    for (std::size_t i = 0; i < elements.size(); ++i)
        if (elements[i].role == AccessibilityRole::alert) shown[keys[i]] = elements[i].label;
    std::vector<std::string> appeared;
    if (isVisible())
        for (const auto& [key, label] : shown)
            if (const auto before = alerts_.find(key); before == alerts_.end() || before->second != label)
                appeared.push_back(key);
    alerts_ = std::move(shown);
    if (!QAccessible::isActive()) return;
    // Screen readers read out an alert that shows.
    for (const std::string& key : appeared)
        if (QAccessibleInterface* alert = accessibleElementInterface(*this, key)) {
            QAccessibleEvent event(alert, QAccessible::ObjectShow);
            QAccessible::updateAccessibility(&event);
        }
}

bool ViewHost::activateAccessibilityElement(const std::string& identity) {
    layoutForSize();
    return tree_->activate(identity);
}

bool ViewHost::moveAccessibilityElement(const std::string& key, int by) {
    const auto elements = allAccessibilityElements();
    const auto keys = accessibilityKeys(elements);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (keys[i] != key || !elements[i].movable) continue;
        if (!tree_->moveRow(elements[i].list, elements[i].row, by)) return false;
        tree_->setNeedsRebuild();
        invalidated();
        layoutForSize();
        announceFocus();
        return true;
    }
    return false;
}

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

void ViewHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutForSize();
    update();
}

void ViewHost::invalidated() {
    update();
    if (QAccessible::isActive()) {
        // Screen readers read the elements again.
        QAccessibleEvent event(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
    scheduleSync();
}

void ViewHost::scheduleSync() {
    if (!syncScheduled_) {
        syncScheduled_ = true;
        QPointer<ViewHost> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self) return;
            self->syncScheduled_ = false;
            self->syncPopovers();
            if (self && self->isVisible()) self->tree_->appear();
            if (self) self->keepFocus();
            if (self) self->announceAlerts();
        });
    }
}

void ViewHost::syncPopovers() {
    layoutForSize();
    std::map<std::string, const Node*> presented;
    for (const Node* n : tree_->presentedPopovers()) presented[n->popover->identity] = n;

    for (auto it = popovers_.begin(); it != popovers_.end();) {
        if (!it->second || !it->second->isVisible()) {
            it = popovers_.erase(it);  // closed by the user
        } else if (!presented.count(it->first)) {
            static_cast<PopoverWindow*>(it->second.data())->closedByOwner();
            it = popovers_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [identity, node] : presented) {
        if (popovers_.count(identity)) continue;
        // Named after the element it opens from: the one its view makes, else the one it lies on.
        std::string name;
        const auto elements = tree_->accessibilityElements();
        for (const AccessibilityElement& e : elements)
            if (e.identity == node->identity) name = e.label;
        for (const AccessibilityElement& e : elements)
            if (name.empty() && e.interactive() && e.frame.contains({node->frame.midX(), node->frame.midY()}))
                name = e.label;
        auto* window = new PopoverWindow(*node->popover, std::move(name), this);
        const Rect& f = node->frame;
        QPoint anchor;
        switch (node->popover->arrowEdge) {
        case ArrowEdge::bottom: anchor = QPoint(int(f.midX()) - window->width() / 2, int(f.maxY()) + 4); break;
        case ArrowEdge::top: anchor = QPoint(int(f.midX()) - window->width() / 2, int(f.minY()) - 4 - window->height()); break;
        case ArrowEdge::leading: anchor = QPoint(int(f.minX()) - 4 - window->width(), int(f.midY()) - window->height() / 2); break;
        case ArrowEdge::trailing: anchor = QPoint(int(f.maxX()) + 4, int(f.midY()) - window->height() / 2); break;
        }
        QPoint global = mapToGlobal(anchor);
        if (QScreen* screen = this->screen()) {
            const QRect area = screen->availableGeometry();
            global.setX(std::clamp(global.x(), area.left(), std::max(area.left(), area.right() - window->width())));
            global.setY(std::clamp(global.y(), area.top(), std::max(area.top(), area.bottom() - window->height())));
        }
        window->move(global);
        window->show();
        popovers_[identity] = window;
    }
}

void ViewHost::mouseMoveEvent(QMouseEvent* event) {
    layoutForSize();
    const QPointF p = event->position();
    if (rowDrag_ && (event->buttons() & Qt::LeftButton) &&
        (dropOffset_ || (p - pressedAt_).manhattanLength() >= QApplication::startDragDistance())) {
        // Dragging a row: a line shows where it would land.
        pressedIdentity_.clear();
        dropOffset_ = tree_->dropOffset(*rowDrag_, {p.x(), p.y()});
        update();
        event->accept();
        return;
    }
    const HitResult hit = tree_->hitTest({p.x(), p.y()});
    setCursor(hit.interactive && !hit.interactive->disabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

void ViewHost::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    layoutForSize();
    const QPointF p = event->position();
    const HitResult hit = tree_->hitTest({p.x(), p.y()});
    pressedIdentity_ = hit.interactive ? hit.interactive->identity : std::string();
    rowDrag_ = tree_->movableRowAt({p.x(), p.y()});
    pressedAt_ = p;
    dropOffset_.reset();
    event->accept();
}

void ViewHost::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    layoutForSize();
    const QPointF p = event->position();
    if (rowDrag_ && dropOffset_) {
        // A drag is no click: the row goes where it was dropped.
        const auto drag = *rowDrag_;
        const std::size_t offset = *dropOffset_;
        rowDrag_.reset();
        dropOffset_.reset();
        pressedIdentity_.clear();
        tree_->dropRow(drag, offset);
        tree_->setNeedsRebuild();
        invalidated();
        event->accept();
        return;
    }
    rowDrag_.reset();
    const HitResult hit = tree_->hitTest({p.x(), p.y()});
    // A click counts when press and release land on the same control.
    if (hit.interactive && hit.interactive->identity == pressedIdentity_) tree_->click({p.x(), p.y()});
    pressedIdentity_.clear();
    event->accept();
}

bool ViewHost::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && !focusedKey_.empty() &&
        isActivationKey(*static_cast<QKeyEvent*>(event))) {
        // The focused element takes Return before the window's default button.
        const auto stops = focusStops();
        if (const int current = currentStop(stops); current >= 0 && !stops[static_cast<std::size_t>(current)].widget) {
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        layoutForSize();
        const auto tip = tree_->tooltipAt({double(help->pos().x()), double(help->pos().y())});
        if (tip && !tip->empty()) {
            QToolTip::showText(help->globalPos(), plainTextAsRichText(*tip), this);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

void ViewHost::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    layoutForSize();
    syncControls();
    // A window that is a host opens with the focus on the first element,
    // not on whichever of its widgets was made first.
    if (isWindow() && !focusWidget()) focusFirst();
    tree_->appear();
}

void ViewHost::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    tree_->disappear();
}

void ViewHost::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowTitleChange && isWindow() && accessibleName().isEmpty() &&
        QAccessible::isActive()) {
        // A host that is a window is named by its title: a new one is told.
        QAccessibleEvent renamed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&renamed);
    }
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange ||
        event->type() == QEvent::StyleChange) {
        update();
        // Selectable texts take their colours for the appearance.
        controlsStale_ = true;
        scheduleSync();
    }
    QWidget::changeEvent(event);
}

}  // namespace ovellin::view
