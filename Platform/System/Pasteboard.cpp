/*
 * Reads and writes the desktop clipboard through Qt, as plain text in UTF-8.
 */
#include "Platform/System/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace ovellin {

Pasteboard& Pasteboard::general() {
    static Pasteboard pasteboard;
    return pasteboard;
}

void Pasteboard::clearContents() { QGuiApplication::clipboard()->clear(QClipboard::Clipboard); }

void Pasteboard::setString(std::string_view text) {
    // Only text/plain: a receiving program must not read the text as HTML.
    auto* data = new QMimeData();
    // The length is passed because a string_view need not end in a null character.
    data->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    // The clipboard takes ownership of data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

std::optional<std::string> Pasteboard::string() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    // Nothing, or content without text such as an image, gives nullopt rather than an empty
    // string.
    if (!data || !data->hasText()) return std::nullopt;
    return data->text().toStdString();
}

}  // namespace ovellin
