#include "Platform/View/Qt/AccessibleWindow.h"

#include <QAccessible>
#include <QEvent>
#include <QAccessibleWidget>
#include <QWidget>

#include "Platform/View/Qt/ViewHost.h"

namespace ovellin::view {
namespace {

// Tells screen readers the new name of a window named by its title (the
// settings window's title follows its tab), which they would otherwise
// keep reading as it was.
class TitleWatcher : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowTitleChange && QAccessible::isActive())
            if (auto* window = qobject_cast<QWidget*>(watched); window && window->accessibleName().isEmpty()) {
                QAccessibleEvent renamed(window, QAccessible::NameChanged);
                QAccessible::updateAccessibility(&renamed);
            }
        return false;
    }
};

// A window named by its title, also while it is minimized (Qt names a
// minimized window by its icon text, which no window of ours has).
class AccessibleFrame : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->isMinimized() && widget()->accessibleName().isEmpty() &&
            widget()->windowIconText().isEmpty())
            return widget()->windowTitle().remove(QStringLiteral("[*]"));
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* frame(QWidget* widget, QAccessible::Role role) {
    static TitleWatcher* watcher = new TitleWatcher;  // lives for the program, as the factory does
    widget->installEventFilter(watcher);
    return new AccessibleFrame(widget, role);
}

QAccessibleInterface* windowFactory(const QString& className, QObject* object) {
    // Asked for each class up the object's hierarchy: a widget class of its
    // own (QDialog, QMenu...) is answered by Qt before it gets here.
    if (className != QLatin1String("QWidget") || !object || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (!widget->isWindow() || dynamic_cast<ViewHost*>(widget)) return nullptr;
    switch (widget->windowType()) {
    case Qt::Dialog: return frame(widget, QAccessible::Dialog);
    case Qt::Window:
    case Qt::Tool: return frame(widget, QAccessible::Window);
    default: return nullptr;
    }
}

}  // namespace

void installWindowAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(windowFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace ovellin::view
