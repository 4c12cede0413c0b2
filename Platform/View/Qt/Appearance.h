// The appearance in force for drawing: the application's setting, or the
// palette's lightness when the setting follows the system.
#pragma once
#include <QPalette>

#include "Platform/View/Style/StyleTable.h"

namespace ovellin::view {

bool paletteIsDark(const QPalette& palette);
Appearance currentAppearance(const QPalette& palette);
Appearance currentAppearance();  // with the application's palette

// The application's palette with the window, text and control colours of
// the appearance in force: what native controls draw with beside our views.
QPalette appearancePalette();

// Puts `setting` in force and tells every widget of the application at once,
// as a new application palette would (QEvent::ApplicationPaletteChange):
// windows that give their native controls the appearance's colours take
// them again, and every window is drawn again in the new appearance.
void applyApplicationAppearance(AppearanceSetting setting);

}  // namespace ovellin::view
