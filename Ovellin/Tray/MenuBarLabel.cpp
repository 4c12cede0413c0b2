/*
 * Turns the model's state into the label's content, a mark and an optional number, and lays that
 * content out as a view. content() makes the choices and body() only draws them, so a tray icon
 * can be drawn from the same content without a view.
 */
#include "Ovellin/Tray/MenuBarLabel.h"

#include "Ovellin/Model/AppModel.h"
#include "Ovellin/Model/ModelEnvironment.h"
#include "Ovellin/Tray/BrandMark.h"
#include "Platform/View/Formatting.h"

namespace ovellin {

using namespace view;

std::optional<std::string> MenuBarLabel::Content::symbolName() const {
    switch (mark) {
    case Mark::blocked: return "lock.badge.clock";
    case Mark::critical: return "exclamationmark.triangle.fill";
    case Mark::brandMark: break;
    }
    return std::nullopt;
}

MenuBarLabel::Content MenuBarLabel::content(const AppModel& model) {
    Content content;
    if (model.accessBlocksCurrentOrg()) {
        // Returns before the severity and the alert count are read, so a blocked label carries no
        // number.
        content.mark = Content::Mark::blocked;
        return content;
    }
    const std::optional<WatcherSnapshot> organization = model.visibleSnapshot(WatcherKind::globalAttention);
    if (organization && organization->topSeverity() == Severity::critical) content.mark = Content::Mark::critical;
    // Zero leaves the count empty, so body() draws the mark alone and no "0" beside it.
    if (const int alerts = model.myActionsAlertCount(); alerts > 0) content.count = wholeNumber(alerts);
    return content;
}

View MenuBarLabel::body(ViewContext& context) const {
    const AppModel* model = context.environment<AppModelKey>();
    if (!model) return View();
    const Content shown = content(*model);
    // The mark is a template: it takes the colour of the text around it.
    const View mark = shown.symbolName() ? Image(*shown.symbolName())
                                         : Path(brandMarkPath()).fill().frame(FrameSize{16, 16});
    return HStack(VerticalAlignment::center, 3,
                  {mark, shown.count ? View(Text(*shown.count).monospacedDigit()) : View()});
}

}  // namespace ovellin
