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
    requestWidgetReload(QDBusConnection::sessionBus(), [hostProgram = hostProgram_, container = container_,
                                                        answered = std::move(answered)](bool taken) {
        if (answered) answered(taken);
        if (taken) return;
        // No host runs: start one when there is something for it to show.
        if (PlacedWidgetStore(container).load().empty()) return;
        std::error_code error;
        if (!std::filesystem::exists(hostProgram, error)) return;
        if (!QProcess::startDetached(QString::fromStdString(hostProgram.string()), {}))
            widgetCenterLog().error("The widget host did not start");
    });
}

std::vector<std::string> WidgetCenter::currentFamilies() const {
    return PlacedWidgetStore(container_).currentFamilies();
}

}  // namespace ovellin::widgethost
