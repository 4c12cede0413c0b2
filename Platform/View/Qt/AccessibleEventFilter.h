// A window's activation as screen readers hear it: once, as QApplication
// makes the window active or takes that from it (the platform's bridge
// tells that itself). Qt tells it a second time, in an accessibility event,
// each time the keyboard goes to another of the program's windows and back,
// a popup menu over the window included (which the bridge tells as the
// window's activation), and in the state the window had before: a screen
// reader read the window's name again over the menu's entry. Those events
// are kept from the bridge; every other goes on as it came.
#pragma once

namespace ovellin::view {

// Puts the filter between Qt and the platform's bridge (once per process).
void installAccessibleEventFilter();

}  // namespace ovellin::view
