/*
 * Sets the action's enabled state from the updater's current value, then follows its changes by
 * subscription. Triggering calls the updater directly through a reference, so the updater must
 * outlive this object.
 */
#include "Ovellin/Shell/CheckForUpdatesCommand.h"

#include <QAction>

#include "Platform/Foundation/L10n.h"

namespace ovellin {

CheckForUpdatesCommand::CheckForUpdatesCommand(Updater& updater)
    : action_(std::make_unique<QAction>(QString::fromStdString(L10n::text("Check for Updates\u2026")))) {
    action_->setEnabled(updater.canCheckForUpdates().get());
    QObject::connect(action_.get(), &QAction::triggered, [&updater] { updater.checkForUpdates(); });
    // The callback holds a bare pointer to the action; canCheck_ is declared after action_ and is
    // therefore destroyed before it.
    canCheck_ = updater.canCheckForUpdates().subscribe([action = action_.get()](bool can) { action->setEnabled(can); });
}

CheckForUpdatesCommand::~CheckForUpdatesCommand() = default;

}  // namespace ovellin
