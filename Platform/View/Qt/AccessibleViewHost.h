// Hands a ViewHost's accessibility elements to Qt's accessibility, and
// through it to screen readers (AT-SPI): the host is a pane whose children
// are its elements in reading order (a native control as its widget, a
// group with the elements inside it as its children), each with its name,
// description, role, states (focusable, focused) and screen rectangle; a
// link or button has the press action, which acts as a click on it would,
// a row that can move has "Move up" and "Move down". A pop-up picker reads
// as a combo box does on Linux: named by its choice (which is also its
// value, its text and the selected option of its list) and labelled by the
// text before it. ViewHost installs this for every host it makes.
#pragma once
#include <string>

class QAccessibleInterface;

namespace ovellin::view {

class ViewHost;

// Installs the accessibility factory for view hosts (once per process).
void installViewHostAccessibility();

// The interface of the host's drawn element of key `key` (ViewHost::accessibilityKeys).
QAccessibleInterface* accessibleElementInterface(ViewHost& host, const std::string& key);

}  // namespace ovellin::view
