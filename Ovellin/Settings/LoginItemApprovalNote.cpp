/*
 * Turns a pending login item approval into a caption with a button, and into an empty view in any
 * other state, so callers can place it without a condition.
 */
#include "Ovellin/Settings/LoginItemApprovalNote.h"

#include "Ovellin/Model/AppModel.h"
#include "Ovellin/Model/ModelEnvironment.h"
#include "Ovellin/Settings/SettingsEnvironment.h"
#include "Platform/Foundation/L10n.h"

namespace ovellin {

view::View LoginItemApprovalNote::body(view::ViewContext& context) const {
    using namespace view;
    AppModel* model = context.environment<AppModelKey>();
    // The null test has to come first, since the status is read through the model. Both failures
    // end in the same empty view.
    if (!model || model->loginItemStatus.get() != LoginItemStatus::requiresApproval) return View();
    // Held by value, so the button keeps its own copy of the action after this function returns.
    const std::function<void()> open = context.environment<OpenLoginItemsKey>();
    return HStack(VerticalAlignment::firstTextBaseline, std::nullopt,
                  {Text(L10n::text("macOS needs your OK: allow Ovellin in System Settings › General › Login Items.",
                                   "Shown when the login item waits for approval; use macOS's own names for the "
                                   "Settings path"))
                       .font(TextStyle::caption)
                       .foregroundStyle(Color::orange())
                       .fixedSize(false, true),
                   Spacer(),
                   Button(L10n::text("Open Login Items", "Button: opens System Settings › Login Items"), open)
                       .controlSize(ControlSize::small)
                       .buttonStyle(ButtonStyle::bordered)});
}

}  // namespace ovellin
