#include "Ovellin/Settings/SettingsTabContainer.h"

#include "Ovellin/Model/AppModel.h"
#include "Ovellin/Model/ModelEnvironment.h"
#include "Ovellin/Tray/DemoBanner.h"

namespace ovellin {

using namespace view;

View SettingsTabContainer::body(ViewContext& context) const {
    AppModel* model = context.environment<AppModelKey>();
    const bool demo = model && model->isDemo.get();
    return VStack(HorizontalAlignment::center, 0,
                  {demo ? View(DemoBanner()).padding(EdgeInsets{16, 16, 0, 16}) : View(), content});
}

}  // namespace ovellin
