/*
 * Draws the approval note with its button, or an empty view when the model has no approval to ask
 * for. What the button does comes from the view environment, with opening the autostart folder as
 * the default.
 */
#include "Ovellin/Onboarding/LoginItemApprovalNote.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include "Ovellin/Model/AppModel.h"
#include "Ovellin/Model/ModelEnvironment.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/System/LoginItem.h"

namespace ovellin {

void openAutostartFolder() {
    const std::string folder = XdgAutostartLoginItem::autostartDirectory().string();
    // Made with fromLocalFile because a path may hold characters such as # or %, which would mean
    // something else in a URL text.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
}

view::View LoginItemApprovalNote::body(view::ViewContext& context) const {
    using namespace view;
    const AppModel* model = context.environment<AppModelKey>();
    // Any other status gives an empty view, so a parent can place the note without a condition of
    // its own.
    if (!model || model->loginItemStatus.get() != LoginItemStatus::requiresApproval) return View();
    const std::function<void()> open = context.environment<OpenLoginItemsKey>();
    return HStack(VerticalAlignment::firstTextBaseline, std::nullopt,
                  {Text::localized("Your desktop needs your OK: turn on Ovellin's autostart entry in your desktop's "
                                   "startup applications.",
                                   "Shown when the login item waits for approval; use the desktop's own names for "
                                   "its startup applications settings")
                       .font(TextStyle::caption)
                       .foregroundStyle(Color::orange())
                       .fixedSize(false, true),
                   Spacer(),
                   Button(L10n::text("Open Login Items", "Button: opens where the desktop keeps its autostart entries"),
                          [open] {
                              // A host may install an empty function, and calling one would throw.
                              if (open) open();
                          })
                       .controlSize(ControlSize::small)});
}

}  // namespace ovellin
