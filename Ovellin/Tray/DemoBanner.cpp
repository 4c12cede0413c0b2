/*
 * Builds the sample-data notice as a view tree from the model and telemetry found in the view
 * environment. Body gives back an empty view unless the model reports demo mode; otherwise it
 * stacks a title, a message and two buttons over a tinted, outlined background. Both button
 * handlers call the caller's hook first and then hand the work to the model, so nothing is stored
 * between builds.
 */
#include "Ovellin/Tray/DemoBanner.h"

#include <limits>

#include "Ovellin/Model/AppModel.h"
#include "Ovellin/Model/ModelEnvironment.h"
#include "Ovellin/Services/Telemetry.h"
#include "Ovellin/Tray/BrandMark.h"
#include "Ovellin/Tray/WindowEnvironment.h"
#include "OvellinCore/Model/DemoData.h"
#include "Platform/Foundation/L10n.h"

namespace ovellin {

using namespace view;

View DemoBanner::body(ViewContext& context) const {
    AppModel* model = context.environment<AppModelKey>();
    // A missing model counts as not being in demo mode, so the null test must come before the flag
    // is read.
    if (!model || !model->isDemo.get()) return View();
    Telemetry* telemetry = context.environment<TelemetryKey>();
    // The constructor also accepts an empty function, and calling an empty std::function throws,
    // so a no-op stands in. The handlers keep copies of it and do not refer back to this struct.
    const std::function<void()> before = willAct ? willAct : [] {};

    const View title = Label(Text(L10n::text("Sample data", "Banner title: Ovellin shows made-up data, not GitHub's")),
                             Image("sparkles").foregroundStyle(brandColor()))
                           .font(TextStyle::headline)
                           .accessibilityHeading();
    const View message =
        Text(L10n::format("Everything you see is made up for the sample organization %@. Nothing comes from GitHub.",
                          "Banner text in sample data mode; the value is the made-up org's name",
                          {std::string(DemoData::org)}))
            .font(TextStyle::callout)
            .foregroundStyle(Color::secondary())
            .fixedSize(false, true);
    const View buttons = HStack({Button(L10n::text("Sign in to GitHub…", "Banner button in sample data mode"),
                                        [before, model] {
                                            before();
                                            model->showOnboarding();
                                        })
                                     .buttonStyle(ButtonStyle::borderedProminent),
                                 Button(L10n::text("Exit sample data", "Banner button: leave sample data mode"),
                                        [before, model, telemetry] {
                                            before();
                                            // Telemetry is optional: without it the exit goes
                                            // ahead uncounted.
                                            if (telemetry) telemetry->track("demo_exited");
                                            model->leaveSampleData();
                                        })
                                     .buttonStyle(ButtonStyle::bordered)})
                             .controlSize(ControlSize::small);

    // The border's path is inset by 0.5, so its radius shrinks by the same amount, 10 - 0.5 = 9.5,
    // and its corners stay parallel to those of the fill.
    const ShapePath edge = Shapes::roundedRectangle(9.5, RoundedCornerStyle::continuous);
    return VStack(HorizontalAlignment::leading, 8, {title, message, buttons})
        .padding(12)
        .frame(FrameLimits{.maxWidth = std::numeric_limits<double>::infinity(), .alignment = Alignment::leading()})
        // The border lies inside the edge (its path runs half a line in) and
        // behind the content, so it never takes a click from the buttons.
        .background(ZStack({RoundedRectangle(10, RoundedCornerStyle::continuous).fill(brandWashColor()),
                            Path([edge](Rect bounds) {
                                return edge(bounds.insetBy(0.5, 0.5));
                            }).stroke(brandColor().opacity(0.35), 1)}));
}

}  // namespace ovellin
