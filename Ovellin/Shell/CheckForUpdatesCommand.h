// The "Check for Updates…" menu command: a QAction, owned by this object,
// that asks the updater to check and is enabled while the updater can check.
// The shell puts the action into the application's menus.
#pragma once
#include <memory>

#include "Ovellin/Services/Updater.h"
#include "Platform/Runtime/Observable.h"

class QAction;

namespace ovellin {

class CheckForUpdatesCommand {
public:
    explicit CheckForUpdatesCommand(Updater& updater);
    ~CheckForUpdatesCommand();
    CheckForUpdatesCommand(const CheckForUpdatesCommand&) = delete;
    CheckForUpdatesCommand& operator=(const CheckForUpdatesCommand&) = delete;

    QAction* action() const { return action_.get(); }

private:
    std::unique_ptr<QAction> action_;
    Subscription canCheck_;
};

}  // namespace ovellin
