/*
 * Holds one content widget stretched over the whole window and refits it on each resize. Key
 * presses arrive here when the focused child has not used them, and the cancel keys then close the
 * window. The palette is set at construction and again when the application's palette changes,
 * while the background is painted from the current appearance each time.
 */
#include "Ovellin/Shell/EscClosingWindow.h"

#include <QKeyEvent>
#include <QPainter>

#include "Platform/View/Qt/AccessibleWindow.h"
#include "Platform/View/Qt/Appearance.h"
#include "Platform/View/Qt/Painter.h"

namespace ovellin {

EscClosingWindow::EscClosingWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    view::installWindowAccessibility();  // a frame named by its title
    setObjectName(QStringLiteral("showAllWindow"));
    setPalette(view::appearancePalette());
}

bool EscClosingWindow::event(QEvent* event) {
    if (event->type() == QEvent::ApplicationPaletteChange) setPalette(view::appearancePalette());
    return QWidget::event(event);
}

// Takes ownership and deletes the previous content at once, so pointers to it end here. Null
// leaves the window empty.
void EscClosingWindow::setContent(QWidget* content) {
    if (content_ == content) return;
    delete content_;
    content_ = content;
    if (!content_) return;
    content_->setParent(this);
    content_->setGeometry(rect());
    // setParent hides a widget, so it has to be shown explicitly.
    content_->show();
}

void EscClosingWindow::keyPressEvent(QKeyEvent* event) {
    // Modifiers must match exactly: Shift+Escape does not close the window.
    const bool escape = event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier;
    const bool commandPeriod = event->key() == Qt::Key_Period && event->modifiers() == Qt::ControlModifier;
    if (escape || commandPeriod) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void EscClosingWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(),
                     view::qtColor(view::Color(view::SemanticColor::windowBackground), view::currentAppearance()));
}

void EscClosingWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (content_) content_->setGeometry(rect());
}

}  // namespace ovellin
