#include "Platform/View/Formatting.h"

#include <QLocale>
#include <QTime>

namespace ovellin::view {

std::string shortTime(Date date) {
    const LocalTime t = localTime(date);
    const QLocale locale;
    // The C locale's short format has seconds; a time of day here has none.
    if (locale.language() == QLocale::C) return QTime(t.hour, t.minute).toString(QStringLiteral("HH:mm")).toStdString();
    return locale.toString(QTime(t.hour, t.minute), QLocale::ShortFormat).toStdString();
}

}  // namespace ovellin::view
