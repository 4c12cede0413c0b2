// The host's menus (a menu's own and context menus, as native QMenus) and
// its popovers, popup windows around a host of their own.
#include "Platform/View/Qt/ViewHost.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <algorithm>

#include "Platform/View/Qt/Appearance.h"
#include "Platform/View/Qt/Painter.h"
#include "Platform/View/Qt/SymbolDrawing.h"

namespace ovellin::view {
namespace {

// A popover: a popup window around a view host, closed by a click outside
// or Escape. It takes the keyboard focus when it opens, so a screen reader
// reads it (named after the element it opens from, then its texts, which
// it reads as those of a dialog); closed, it leaves the focus where it was.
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
        // No description: a reader reads a dialog's texts as it opens, and
        // would read them twice.
        switch (t) {
        case QAccessible::Name: return window->name();
        case QAccessible::Description: return {};
        default: return QAccessibleWidget::text(t);
        }
    }
};

QAccessibleInterface* popoverFactory(const QString&, QObject* object) {
    if (auto* window = dynamic_cast<PopoverWindow*>(object)) return new AccessiblePopover(window);
    return nullptr;
}

}  // namespace

void ViewHost::installPopoverAccessibility() {
    static const bool popoversAccessible = [] {
        QAccessible::installFactory(popoverFactory);
        return true;
    }();
    (void)popoversAccessible;
}

void ViewHost::closePopovers() {
    for (auto& [identity, window] : popovers_)
        if (window) static_cast<PopoverWindow*>(window.data())->closedByOwner();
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

void ViewHost::showMenu(const std::vector<MenuItem>& items, QPoint at, bool fromKeyboard) {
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
    // An entry chosen by a screen reader's action closes the menu, as one
    // chosen with a key or a click does (Qt only runs it).
    connect(menu, &QMenu::triggered, menu, &QWidget::close);
    openMenu_ = menu;
    menu->popup(at);
    // Its first entry is chosen at once (as Down would choose it), so a
    // screen reader reads it as the menu opens.
    if (fromKeyboard) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(menu, &down);
    }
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
    showMenu(*items, at, event->reason() == QContextMenuEvent::Keyboard);
    event->accept();
}

std::vector<QWidget*> ViewHost::popovers() const {
    std::vector<QWidget*> open;
    for (const auto& [identity, window] : popovers_)
        if (window && window->isVisible()) open.push_back(window);
    return open;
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
        case ArrowEdge::top:
            anchor = QPoint(int(f.midX()) - window->width() / 2, int(f.minY()) - 4 - window->height());
            break;
        case ArrowEdge::leading:
            anchor = QPoint(int(f.minX()) - 4 - window->width(), int(f.midY()) - window->height() / 2);
            break;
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

}  // namespace ovellin::view
