// Hands a ViewHost's accessibility elements to Qt's accessibility, and
// through it to screen readers (AT-SPI): the host is a pane whose children
// are its elements, each with its name, role (link, button or static text)
// and screen rectangle; a link or button has the press action, which acts
// as a click on it would. ViewHost installs this for every host it makes.
#pragma once

namespace ovellin::view {

// Installs the accessibility factory for view hosts (once per process).
void installViewHostAccessibility();

}  // namespace ovellin::view
