// How screen readers see a top-level window made of a plain QWidget (the
// settings, first-run, show-all, panel and dashboard windows): a frame, or
// a dialog for a dialog window, named by its title (and told when the
// title changes), rather than Qt's nameless filler. View hosts, popups and
// Qt's own window classes keep theirs.
#pragma once

namespace ovellin::view {

// Installs the accessibility factory for such windows (once per process).
// Call it before the window is made: Qt keeps an object's first interface.
void installWindowAccessibility();

}  // namespace ovellin::view
