#include "Platform/View/Qt/AccessibleViewHost.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/View/Qt/ViewHost.h"

namespace ovellin::view {
namespace {

// An element is known by the identity of its view and, should several
// elements share one, by its place among them; so it keeps its interface
// while the tree is drawn again.
std::vector<std::string> keysOf(const std::vector<AccessibilityElement>& elements) {
    std::map<std::string_view, int> seen;
    std::vector<std::string> keys;
    keys.reserve(elements.size());
    for (const AccessibilityElement& e : elements)
        keys.push_back(e.identity + "#" + std::to_string(seen[e.identity]++));
    return keys;
}

class AccessibleElement : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    AccessibleElement(ViewHost* host, std::string key) : host_(host), key_(std::move(key)) {}

    const std::string& key() const { return key_; }

    bool isValid() const override { return element().has_value(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return host_ ? host_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return host_ ? QAccessible::queryAccessibleInterface(host_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name) return {};
        const auto e = element();
        return e ? QString::fromStdString(e->label) : QString();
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
        case AccessibilityRole::segmentedControl: return QAccessible::Grouping;
        case AccessibilityRole::stepper: return QAccessible::SpinBox;
        case AccessibilityRole::slider: return QAccessible::Slider;
        case AccessibilityRole::listItem: return QAccessible::ListItem;
        case AccessibilityRole::menuButton: return QAccessible::ButtonMenu;
        }
        return QAccessible::StaticText;
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        const auto e = element();
        if (!e || !host_ || !host_->isVisible()) s.invisible = true;
        if (e && e->role == AccessibilityRole::link) s.linked = true;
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
        s.readOnly = true;
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override {
        const auto e = element();
        if (e && e->interactive() && e->enabled) return {pressAction()};
        return {};
    }
    void doAction(const QString& name) override {
        if (name != pressAction() || !host_) return;
        if (const auto e = element(); e && e->interactive()) host_->activateAccessibilityElement(e->identity);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // The element as the host shows it now; nothing once it is gone.
    std::optional<AccessibilityElement> element() const {
        if (!host_) return std::nullopt;
        const auto elements = host_->accessibilityElements();
        const auto keys = keysOf(elements);
        for (std::size_t i = 0; i < elements.size(); ++i)
            if (keys[i] == key_) return elements[i];
        return std::nullopt;
    }

    QPointer<ViewHost> host_;
    std::string key_;
};

// The host: its elements first, then any child widgets it holds.
class AccessibleViewHost : public QAccessibleWidget {
public:
    explicit AccessibleViewHost(ViewHost* host) : QAccessibleWidget(host, QAccessible::Pane) {}

    ~AccessibleViewHost() override {
        for (const auto& [key, id] : children_) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override {
        return static_cast<int>(host()->accessibilityElements().size()) + QAccessibleWidget::childCount();
    }

    QAccessibleInterface* child(int index) const override {
        if (index < 0) return nullptr;
        const auto elements = host()->accessibilityElements();
        const auto keys = keysOf(elements);
        forgetGone(keys);
        const auto count = static_cast<int>(elements.size());
        if (index >= count) return QAccessibleWidget::child(index - count);
        const std::string& key = keys[static_cast<std::size_t>(index)];
        if (auto it = children_.find(key); it != children_.end()) return QAccessible::accessibleInterface(it->second);
        auto* element = new AccessibleElement(host(), key);
        children_[key] = QAccessible::registerAccessibleInterface(element);
        return element;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto elements = host()->accessibilityElements();
        for (const auto& [key, id] : children_) {
            if (QAccessible::accessibleInterface(id) != child) continue;
            const auto keys = keysOf(elements);
            const auto it = std::find(keys.begin(), keys.end(), key);
            return it == keys.end() ? -1 : static_cast<int>(it - keys.begin());
        }
        const int widgetIndex = QAccessibleWidget::indexOfChild(child);
        return widgetIndex < 0 ? -1 : widgetIndex + static_cast<int>(elements.size());
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = host()->mapFromGlobal(QPoint(x, y));
        const auto elements = host()->accessibilityElements();
        // Later elements are drawn on top.
        for (std::size_t i = elements.size(); i-- > 0;) {
            const Rect& f = elements[i].frame;
            if (f.contains({local.x() + 0.5, local.y() + 0.5})) return child(static_cast<int>(i));
        }
        return QAccessibleWidget::childAt(x, y);
    }

private:
    ViewHost* host() const { return static_cast<ViewHost*>(widget()); }

    // Drops the interfaces of elements the host no longer shows.
    void forgetGone(const std::vector<std::string>& keys) const {
        if (children_.empty()) return;
        const std::set<std::string_view> current(keys.begin(), keys.end());
        for (auto it = children_.begin(); it != children_.end();) {
            if (current.count(it->first)) {
                ++it;
            } else {
                QAccessible::deleteAccessibleInterface(it->second);
                it = children_.erase(it);
            }
        }
    }

    mutable std::map<std::string, QAccessible::Id> children_;
};

QAccessibleInterface* viewHostFactory(const QString&, QObject* object) {
    if (auto* host = dynamic_cast<ViewHost*>(object)) return new AccessibleViewHost(host);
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

}  // namespace ovellin::view
