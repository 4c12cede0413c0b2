/*
 * Builds a text dialog, places it over the window it belongs to and blocks in exec() until the
 * user answers. The label and the field are the dialog's own children, so they are looked up and
 * adjusted after its mode and texts are set.
 */
#include "Ovellin/Shell/OrganizationPrompt.h"

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRect>

namespace ovellin {

std::optional<std::string> askOrganization(const OrganizationPromptTexts& texts, QWidget* parent) {
    // The prompt belongs to the window it was asked from (the first-run
    // window), and stands over its middle.
    QWidget* over = QApplication::activeWindow();
    // The active window comes first, then a visible parent. With neither, the dialog is not
    // positioned here.
    if (!over || !over->isVisible()) over = parent && parent->isVisible() ? parent : nullptr;
    QInputDialog dialog(over ? over : parent);
    dialog.setObjectName(QStringLiteral("organizationPrompt"));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(QString::fromStdString(texts.title));
    dialog.setLabelText(QString::fromStdString(texts.message));
    dialog.setOkButtonText(QString::fromStdString(texts.acceptButton));
    dialog.setCancelButtonText(QString::fromStdString(texts.cancelButton));
    dialog.setTextValue(QString());
    // Our texts are plain: never read as markup.
    for (QLabel* label : dialog.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    if (QLineEdit* field = dialog.findChild<QLineEdit*>()) {
        field->setPlaceholderText(QString::fromStdString(texts.placeholder));
        field->setMinimumWidth(260);
        field->setFocus();
    }
    if (over) {
        // The size must be settled before centring. A 300 by 120 frame centred on (500, 400) gets
        // its top left at (351, 341).
        dialog.adjustSize();
        QRect frame = dialog.frameGeometry();
        frame.moveCenter(over->frameGeometry().center());
        dialog.move(frame.topLeft());
    }
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // Accepting an empty field gives an empty string, which differs from the nullopt of a cancel.
    return dialog.textValue().toStdString();
}

}  // namespace ovellin
