/*
 * Stacks a sample-data banner and a warning about unsaved settings above the page's content, each
 * only when the model calls for it. Without a model the content stands alone.
 */
#include "Ovellin/Settings/SettingsTabContainer.h"

#include "Ovellin/Model/AppModel.h"
#include "Ovellin/Model/ModelEnvironment.h"
#include "Ovellin/Tray/DemoBanner.h"

namespace ovellin {

using namespace view;

View SettingsTabContainer::body(ViewContext& context) const {
    AppModel* model = context.environment<AppModelKey>();
    const bool demo = model && model->isDemo.get();
    // Settings that could not be saved: said on every page, read out as it appears.
    View notSaved;
    // The presence of `problem` is tested before it is dereferenced below; other kinds of problem
    // show nothing here.
    if (model && model->problemKind() == ProblemKind::settingsNotSaved && model->problem.get())
        notSaved = Label(Text(*model->problem.get()), Image("exclamationmark.triangle"))
                       .foregroundStyle(Color::orange())
                       .fixedSize(false, true)
                       .frame(FrameLimits{.maxWidth = infinity, .alignment = Alignment::leading()})
                       .accessibilityAlert()
                       .padding(EdgeInsets{16, 20, 0, 20})
                       .id("settingsNotSaved");
    // Spacing is 0, so the gaps come from each notice's own padding.
    return VStack(HorizontalAlignment::center, 0,
                  {demo ? View(DemoBanner()).padding(EdgeInsets{16, 16, 0, 16}) : View(), std::move(notSaved),
                   content});
}

}  // namespace ovellin
