// The host itself: the tree it shows, laid out for its size, clicks and
// drags, tooltips, keyboard shortcuts and what it does as it shows, hides
// and changes. Its other parts: ViewHostControls.cpp (native widgets),
// ViewHostFocus.cpp, ViewHostAnnouncements.cpp, ViewHostMenus.cpp (menus
// and popovers) and ViewHostPainting.cpp.
#include "Platform/View/Qt/ViewHost.h"

#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <cmath>

#include "Platform/View/Qt/AccessibleEventFilter.h"
#include "Platform/View/Qt/AccessibleViewHost.h"
#include "Platform/View/Qt/PlainText.h"
#include "Platform/View/Qt/QtFonts.h"

namespace ovellin::view {

ViewHost::ViewHost(View root, EnvironmentValues environment, QWidget* parent)
    : QWidget(parent), tree_(std::make_unique<ViewTree>(std::move(root), sharedQtTextMeasurer(), std::move(environment))) {
    installViewHostAccessibility();
    installPopoverAccessibility();
    installAccessibleEventFilter();
    tree_->setMenuPresenter([this](const Node& n) {
        const Rect& f = n.frame;
        showMenu(*n.menu, mapToGlobal(QPointF(f.minX(), f.maxY() + 2).toPoint()), activatingFromKeyboard_);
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
    closePopovers();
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
    if (placeControls && !bridgeIsBeingTold()) {
        controlsStale_ = false;
        syncControls();
    } else {
        scheduleSync();
    }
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

bool ViewHost::activateAccessibilityElement(const std::string& identity) {
    layoutForSize();
    activatingFromKeyboard_ = true;
    const bool activated = tree_->activate(identity);
    activatingFromKeyboard_ = false;
    return activated;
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

void ViewHost::setVisible(bool visible) {
    // The widgets the host made show and hide with it: screen readers are
    // told of the host (a page turned to), and read what is on it from there.
    QuietWidgets shownWithTheHost({QAccessible::ObjectShow, QAccessible::ObjectHide});
    for (const auto& [identity, widget] : controls_) shownWithTheHost.add(widget);
    for (const auto& [identity, text] : texts_) shownWithTheHost.add(text);
    for (const auto& [identity, area] : areas_) shownWithTheHost.add(area.viewport);
    QWidget::setVisible(visible);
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
    if (event->type() == QEvent::ShortcutOverride && takesActivationKey(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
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
