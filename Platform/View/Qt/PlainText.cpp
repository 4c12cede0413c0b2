/*
 * Converts UTF-8 text to escaped HTML whose lines may wrap at spaces.
 */
#include "Platform/View/Qt/PlainText.h"

#include <QTextDocument>

namespace ovellin::view {

QString plainTextAsRichText(const std::string& text) {
    return Qt::convertFromPlainText(QString::fromStdString(text), Qt::WhiteSpaceNormal);
}

}  // namespace ovellin::view
