#include "Platform/View/Qt/AccessibleViewHost.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAbstractItemView>
#include <QPointer>
#include <QWindow>
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/View/Qt/NativeControls.h"
#include "Platform/View/Qt/ViewHost.h"

namespace ovellin::view {
namespace {

const QString kMoveUp = QStringLiteral("Move up");
const QString kMoveDown = QStringLiteral("Move down");

class AccessibleViewHost;

// The elements the host shows now, with their keys.
struct Shown {
    std::vector<AccessibilityElement> elements;
    std::vector<std::string> keys;

    explicit Shown(ViewHost& host)
        : elements(host.allAccessibilityElements()), keys(ViewHost::accessibilityKeys(elements)) {}

    std::optional<std::size_t> indexOf(std::string_view key) const {
        const auto it = std::find(keys.begin(), keys.end(), key);
        if (it == keys.end()) return std::nullopt;
        return static_cast<std::size_t>(it - keys.begin());
    }
};

AccessibleViewHost* hostInterface(ViewHost* host);

// A labelled row's label and its control: the drawn text just before a
// native control in reading order that reads the control's name. The
// offset of the other one of the pair, or nothing.
std::optional<std::size_t> labelPartner(const Shown& shown, std::size_t index, const ViewHost& host) {
    const auto& elements = shown.elements;
    const auto pairs = [&](std::size_t text, std::size_t control) {
        return elements[text].role == AccessibilityRole::staticText && !elements[text].nativeControl() &&
               elements[control].nativeControl() && host.nativeWidget(elements[control].identity) &&
               elements[text].label == elements[control].label && elements[text].parent == elements[control].parent;
    };
    if (index > 0 && pairs(index - 1, index)) return index - 1;
    if (index + 1 < elements.size() && pairs(index, index + 1)) return index + 1;
    return std::nullopt;
}

// A drawn element: a text, a heading, a button, link, menu or row, or a
// group around other elements.
class AccessibleElement : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    AccessibleElement(ViewHost* host, std::string key) : host_(host), key_(std::move(key)) {}

    const std::string& key() const { return key_; }

    bool isValid() const override { return element().has_value(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return host_ ? host_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override;

    QString text(QAccessible::Text t) const override {
        const auto e = element();
        if (!e) return {};
        switch (t) {
        case QAccessible::Name: return QString::fromStdString(e->label);
        case QAccessible::Description: return QString::fromStdString(e->description);
        case QAccessible::Value: return e->value ? QString::fromStdString(*e->value) : QString();
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        const auto e = element();
        if (!e || !host_) return {};
        const QRectF local(e->frame.x, e->frame.y, e->frame.width, e->frame.height);
        return local.translated(host_->mapToGlobal(QPointF(0, 0))).toAlignedRect();
    }

    QAccessible::Role role() const override {
        const auto e = element();
        if (!e) return QAccessible::NoRole;
        switch (e->role) {
        case AccessibilityRole::link: return QAccessible::Link;
        case AccessibilityRole::button: return QAccessible::Button;
        case AccessibilityRole::staticText: return QAccessible::StaticText;
        case AccessibilityRole::checkBox: return QAccessible::CheckBox;
        case AccessibilityRole::progressIndicator: return QAccessible::ProgressBar;
        case AccessibilityRole::textField:
        case AccessibilityRole::secureTextField: return QAccessible::EditableText;
        case AccessibilityRole::popUpButton: return QAccessible::ComboBox;
        case AccessibilityRole::radioGroup:
        case AccessibilityRole::segmentedControl:
        case AccessibilityRole::group: return QAccessible::Grouping;
        case AccessibilityRole::stepper: return QAccessible::SpinBox;
        case AccessibilityRole::slider: return QAccessible::Slider;
        case AccessibilityRole::listItem: return QAccessible::ListItem;
        case AccessibilityRole::menuButton: return QAccessible::ButtonMenu;
        case AccessibilityRole::heading: return QAccessible::Heading;
        // A notification to AT-SPI, as a web page's alert is: what Orca
        // reads out as it shows (it reads no alert that shows outside GTK).
        case AccessibilityRole::alert: return QAccessible::Notification;
        }
        return QAccessible::StaticText;
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        const auto e = element();
        if (!e || !host_ || !host_->isVisible()) s.invisible = true;
        if (e && e->role == AccessibilityRole::link) s.linked = true;
        if (e && e->role == AccessibilityRole::menuButton) s.hasPopup = true;
        if (e && !e->enabled) s.disabled = true;
        if (e && e->selected) {
            s.selectable = true;
            s.selected = *e->selected;
        }
        if (e && e->expanded) {
            s.expandable = true;
            s.expanded = *e->expanded;
            s.collapsed = !*e->expanded;
        }
        if (e && e->focusable()) {
            s.focusable = true;
            s.focused = host_ && host_->focusedKey() == key_;
        }
        s.readOnly = true;
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override {
        const auto e = element();
        QStringList names;
        if (!e || !e->enabled) return names;
        if (e->interactive() && e->role != AccessibilityRole::listItem) names.push_back(pressAction());
        if (e->role == AccessibilityRole::listItem && e->selected) names.push_back(pressAction());
        if (e->focusable()) names.push_back(setFocusAction());
        if (e->movable) names << kMoveUp << kMoveDown;
        return names;
    }
    void doAction(const QString& name) override {
        const auto e = element();
        if (!e || !host_ || !actionNames().contains(name)) return;
        if (name == pressAction()) host_->activateAccessibilityElement(e->identity);
        else if (name == setFocusAction()) host_->focusElement(key_);
        else if (name == kMoveUp || name == kMoveDown) host_->moveAccessibilityElement(key_, name == kMoveUp ? -1 : 1);
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == pressAction()) return {QStringLiteral("Return"), QStringLiteral("Space")};
        if (name == kMoveUp) return {QStringLiteral("Alt+Up")};
        if (name == kMoveDown) return {QStringLiteral("Alt+Down")};
        return {};
    }
    QString localizedActionName(const QString& name) const override {
        if (name == kMoveUp || name == kMoveDown) return name;
        return QAccessibleActionInterface::localizedActionName(name);
    }

private:
    // The element as the host shows it now; nothing once it is gone.
    std::optional<AccessibilityElement> element() const {
        if (!host_) return std::nullopt;
        const Shown shown(*host_);
        const auto index = shown.indexOf(key_);
        if (!index) return std::nullopt;
        return shown.elements[*index];
    }
    std::vector<QAccessibleInterface*> children() const;

    QPointer<ViewHost> host_;
    std::string key_;
};

// The host: its elements outside any group, native ones as their widgets,
// in reading order, then its scroll bars, its open popovers and any widget
// others put in it.
class AccessibleViewHost : public QAccessibleWidget {
public:
    // A host that is a window of its own (a widget on the desktop) is a
    // frame, named by its title as the other windows are.
    explicit AccessibleViewHost(ViewHost* host)
        : QAccessibleWidget(host, host->isWindow() ? QAccessible::Window : QAccessible::Pane) {}

    ~AccessibleViewHost() override {
        for (const auto& [key, made] : interfaces_) QAccessible::deleteAccessibleInterface(made.id);
    }

    // Minimized too (Qt names a minimized window by its icon text, which none has).
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->isWindow() && widget()->isMinimized() &&
            widget()->accessibleName().isEmpty() && widget()->windowIconText().isEmpty())
            return widget()->windowTitle().remove(QStringLiteral("[*]"));
        return QAccessibleWidget::text(t);
    }

    int childCount() const override { return static_cast<int>(children().size()); }

    QAccessibleInterface* child(int index) const override {
        const auto all = children();
        return index >= 0 && index < static_cast<int>(all.size()) ? all[static_cast<std::size_t>(index)] : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto all = children();
        const auto it = std::find(all.begin(), all.end(), child);
        return it == all.end() ? -1 : static_cast<int>(it - all.begin());
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        const auto all = children();
        // Later elements are drawn on top.
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if ((*it)->rect().contains(x, y)) return *it;
        return nullptr;
    }

    QAccessibleInterface* focusChild() const override {
        const std::string key = host()->focusedKey();
        if (!key.empty()) return interfaceFor(key);
        return QAccessibleWidget::focusChild();
    }

    // The elements whose parent is the element `parent` (-1: none), as
    // interfaces: a native element's widget's, a drawn element's own.
    std::vector<QAccessibleInterface*> elementsIn(int parent, const Shown& shown) const {
        forgetGone(shown);
        std::vector<QAccessibleInterface*> found;
        for (std::size_t i = 0; i < shown.elements.size(); ++i) {
            const AccessibilityElement& e = shown.elements[i];
            if (e.parent != parent) continue;
            if (e.nativeControl()) {
                if (QWidget* widget = host()->nativeWidget(e.identity))
                    if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget))
                        found.push_back(iface);
                continue;
            }
            found.push_back(interfaceFor(shown.keys[i], shown.elements[i].role));
        }
        return found;
    }

    // The interface of the drawn element `key` of `role`, made once and kept
    // while it shows as an element of that role.
    QAccessibleInterface* interfaceFor(const std::string& key, AccessibilityRole role) const {
        if (auto it = interfaces_.find(key); it != interfaces_.end()) {
            if (it->second.role == role) return QAccessible::accessibleInterface(it->second.id);
            QAccessible::deleteAccessibleInterface(it->second.id);
            interfaces_.erase(it);
        }
        auto* element = new AccessibleElement(host(), key);
        interfaces_[key] = Made{QAccessible::registerAccessibleInterface(element), role};
        return element;
    }
    // The same, for the element `key` as the host shows it now (a native
    // one's widget's); nothing when it shows none of that key.
    QAccessibleInterface* interfaceFor(const std::string& key) const {
        const Shown shown(*host());
        forgetGone(shown);
        const auto index = shown.indexOf(key);
        if (!index) return nullptr;
        const AccessibilityElement& e = shown.elements[*index];
        if (e.nativeControl()) {
            QWidget* widget = host()->nativeWidget(e.identity);
            return widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
        }
        return interfaceFor(key, e.role);
    }

private:
    ViewHost* host() const { return static_cast<ViewHost*>(widget()); }

    std::vector<QAccessibleInterface*> children() const {
        const Shown shown(*host());
        std::vector<QAccessibleInterface*> all = elementsIn(-1, shown);
        for (QWidget* bar : host()->scrollBars())
            if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(bar)) all.push_back(iface);
        // Its open popovers, which are windows of their own.
        for (QWidget* popover : host()->popovers())
            if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(popover)) all.push_back(iface);
        // Widgets others put in the host speak for themselves.
        for (QObject* child : host()->children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            if (!widget || widget->isWindow() || widget->isHidden() || host()->madeWidget(widget)) continue;
            if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget)) all.push_back(iface);
        }
        return all;
    }

    // Drops the interfaces of elements the host no longer shows, and of
    // elements that now show in another role (or as a native control):
    // screen readers keep an object's role once they have read it, so an
    // element that turns from a text into a button, or back, is a new object
    // to them, found through the host's children as it changed.
    void forgetGone(const Shown& shown) const {
        if (interfaces_.empty()) return;
        std::map<std::string_view, const AccessibilityElement*> current;
        for (std::size_t i = 0; i < shown.keys.size(); ++i) current.emplace(shown.keys[i], &shown.elements[i]);
        for (auto it = interfaces_.begin(); it != interfaces_.end();) {
            const auto now = current.find(it->first);
            if (now != current.end() && now->second->role == it->second.role && !now->second->nativeControl()) {
                ++it;
            } else {
                QAccessible::deleteAccessibleInterface(it->second.id);
                it = interfaces_.erase(it);
            }
        }
    }

    // A drawn element's interface, with the role it was made for.
    struct Made {
        QAccessible::Id id;
        AccessibilityRole role;
    };
    mutable std::map<std::string, Made> interfaces_;
};

AccessibleViewHost* hostInterface(ViewHost* host) {
    return host ? static_cast<AccessibleViewHost*>(QAccessible::queryAccessibleInterface(host)) : nullptr;
}

QAccessibleInterface* AccessibleElement::parent() const {
    AccessibleViewHost* hostIface = hostInterface(host_.data());
    if (!hostIface) return nullptr;
    const Shown shown(*host_);
    const auto index = shown.indexOf(key_);
    if (!index || shown.elements[*index].parent < 0) return hostIface;
    const auto parent = static_cast<std::size_t>(shown.elements[*index].parent);
    return hostIface->interfaceFor(shown.keys[parent], shown.elements[parent].role);
}

std::vector<QAccessibleInterface*> AccessibleElement::children() const {
    AccessibleViewHost* hostIface = hostInterface(host_.data());
    if (!hostIface) return {};
    const Shown shown(*host_);
    const auto index = shown.indexOf(key_);
    if (!index || shown.elements[*index].role != AccessibilityRole::group) return {};
    return hostIface->elementsIn(static_cast<int>(*index), shown);
}

int AccessibleElement::childCount() const { return static_cast<int>(children().size()); }

QAccessibleInterface* AccessibleElement::child(int index) const {
    const auto all = children();
    return index >= 0 && index < static_cast<int>(all.size()) ? all[static_cast<std::size_t>(index)] : nullptr;
}

int AccessibleElement::indexOfChild(const QAccessibleInterface* child) const {
    const auto all = children();
    const auto it = std::find(all.begin(), all.end(), child);
    return it == all.end() ? -1 : static_cast<int>(it - all.begin());
}

QAccessibleInterface* AccessibleElement::childAt(int x, int y) const {
    const auto all = children();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if ((*it)->rect().contains(x, y)) return *it;
    return nullptr;
}

QList<QPair<QAccessibleInterface*, QAccessible::Relation>> AccessibleElement::relations(
    QAccessible::Relation match) const {
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> found;
    if (!host_ || !(match & QAccessible::Labelled)) return found;
    const Shown shown(*host_);
    const auto index = shown.indexOf(key_);
    if (!index) return found;
    // The label of a control: the control is what it labels.
    if (const auto control = labelPartner(shown, *index, *host_); control && *control > *index)
        if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(
                host_->nativeWidget(shown.elements[*control].identity)))
            found.push_back({iface, QAccessible::Labelled});
    return found;
}

QAccessibleInterface* AccessibleElement::focusChild() const {
    for (QAccessibleInterface* child : children())
        if (child->state().focused) return child;
    return nullptr;
}

// A pop-up picker, read as a combo box is on Linux: named by its choice,
// with the text before it in its row as its label (a relation), its choice
// also as its value and its text, and the chosen option selected in its
// list. A picker without such a label is named by its own label. When the
// choice changes, Qt tells screen readers that its value changed, and they
// read its name again: the new choice.
class AccessiblePicker : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit AccessiblePicker(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {
        addControllingSignal(QStringLiteral("activated(int)"));
    }

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name: return label() && box()->currentIndex() >= 0 ? choice() : box()->accessibleName();
        case QAccessible::Value: return choice();
        default: return QAccessibleWidget::text(t);
        }
    }
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child->object() == box()->view() ? 0 : -1;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    // Labelled by the text before it in its row, as screen readers on Linux expect.
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override {
        auto found = QAccessibleWidget::relations(match);
        if (!(match & QAccessible::Label)) return found;
        if (QAccessibleInterface* text = label()) found.push_back({text, QAccessible::Label});
        return found;
    }
    void doAction(const QString& name) override {
        if (name == showMenuAction() || name == pressAction()) box()->showPopup();
        else QAccessibleWidget::doAction(name);
    }

    // The choice as text: read only, without a caret or selection.
    QString text(int startOffset, int endOffset) const override {
        const QString all = choice();
        startOffset = std::clamp(startOffset, 0, static_cast<int>(all.size()));
        endOffset = endOffset < 0 ? static_cast<int>(all.size())
                                  : std::clamp(endOffset, startOffset, static_cast<int>(all.size()));
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(choice().size()); }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
    QString choice() const { return box()->currentIndex() >= 0 ? box()->currentText() : QString(); }

    // The drawn text that labels the box, if any.
    QAccessibleInterface* label() const {
        ViewHost* host = nullptr;
        for (QWidget* w = box()->parentWidget(); w && !host; w = w->parentWidget()) host = dynamic_cast<ViewHost*>(w);
        if (!host) return nullptr;
        const Shown shown(*host);
        for (std::size_t i = 0; i < shown.elements.size(); ++i) {
            if (!shown.elements[i].nativeControl() || host->nativeWidget(shown.elements[i].identity) != box()) continue;
            if (const auto text = labelPartner(shown, i, *host); text && *text < i)
                return accessibleElementInterface(*host, shown.keys[*text]);
            return nullptr;
        }
        return nullptr;
    }
};

QAccessibleInterface* viewHostFactory(const QString&, QObject* object) {
    if (auto* host = dynamic_cast<ViewHost*>(object)) return new AccessibleViewHost(host);
    if (auto* box = dynamic_cast<ControlComboBox*>(object)) return new AccessiblePicker(box);
    return nullptr;
}

}  // namespace

void installViewHostAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(viewHostFactory);
        return true;
    }();
    (void)installed;
}

QAccessibleInterface* accessibleElementInterface(ViewHost& host, const std::string& key) {
    AccessibleViewHost* hostIface = hostInterface(&host);
    return hostIface ? hostIface->interfaceFor(key) : nullptr;
}

}  // namespace ovellin::view
