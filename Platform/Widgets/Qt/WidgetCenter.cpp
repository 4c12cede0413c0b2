/*
 * Forwards the application's requests to a running widget host over the session bus and starts the
 * host program when none takes them. Both requests end in the same fallback, which needs at least
 * one placed widget and an existing program. Nothing about the widgets is cached here: the placed
 * list is read from the container's file each time.
 */
#include "Platform/Widgets/Qt/WidgetCenter.h"

#include <QDBusConnection>
#include <QProcess>

#include "Platform/Foundation/Log.h"
#include "Platform/Widgets/PlacedWidgets.h"
#include "Platform/Widgets/Qt/WidgetReloadChannel.h"

namespace ovellin::widgethost {

namespace {

const Logger& widgetCenterLog() {
    static const Logger logger("app.ovellin.widgets", "Center");
    return logger;
}

}  // namespace

WidgetCenter::WidgetCenter(std::filesystem::path hostProgram, std::filesystem::path container)
    : hostProgram_(std::move(hostProgram)), container_(std::move(container)) {}

void WidgetCenter::reloadAllTimelines(std::function<void(bool answered)> answered) const {
    // The callback holds a copy of this object, so the answer can arrive after the original is
    // gone. The caller learns the answer before a host is started.
    requestWidgetReload(QDBusConnection::sessionBus(), [this_ = *this, answered = std::move(answered)](bool taken) {
        if (answered) answered(taken);
        this_.startHostUnless(taken);
    });
}

void WidgetCenter::showWidgets(std::function<void(bool answered)> answered) const {
    requestWidgetsShown(QDBusConnection::sessionBus(), [this_ = *this, answered = std::move(answered)](bool taken) {
        if (answered) answered(taken);
        this_.startHostUnless(taken);
    });
}

void WidgetCenter::startHostUnless(bool answered) const {
    if (answered) return;
    // No host runs: start one when there is something for it to show.
    if (PlacedWidgetStore(container_).load().empty()) return;
    // With an error code the check does not throw; a path that cannot be examined counts as
    // missing.
    std::error_code error;
    if (!std::filesystem::exists(hostProgram_, error)) return;
    // Detached, so the host keeps running after the application quits.
    if (!QProcess::startDetached(QString::fromStdString(hostProgram_.string()), {}))
        widgetCenterLog().error("The widget host did not start");
}

std::vector<std::string> WidgetCenter::currentFamilies() const {
    return PlacedWidgetStore(container_).currentFamilies();
}

}  // namespace ovellin::widgethost
