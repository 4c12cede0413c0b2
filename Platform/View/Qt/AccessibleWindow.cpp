#include "Platform/View/Qt/AccessibleWindow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

#include "Platform/View/Qt/ViewHost.h"

namespace ovellin::view {
namespace {

QAccessibleInterface* windowFactory(const QString& className, QObject* object) {
    // Asked for each class up the object's hierarchy: a widget class of its
    // own (QDialog, QMenu...) is answered by Qt before it gets here.
    if (className != QLatin1String("QWidget") || !object || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (!widget->isWindow() || dynamic_cast<ViewHost*>(widget)) return nullptr;
    switch (widget->windowType()) {
    case Qt::Dialog: return new QAccessibleWidget(widget, QAccessible::Dialog);
    case Qt::Window:
    case Qt::Tool: return new QAccessibleWidget(widget, QAccessible::Window);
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
