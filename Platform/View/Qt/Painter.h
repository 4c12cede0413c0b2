// Paints an arranged node tree with QPainter. Colours are resolved here,
// against the appearance given, so one tree can be drawn light or dark.
// Text is always drawn as plain text.
#pragma once
#include <QBrush>
#include <QColor>

#include "Platform/View/Node/Node.h"
#include "Platform/View/Style/Color.h"

class QPainter;

namespace ovellin::view {

QColor qtColor(const Color& color, Appearance appearance);
QBrush qtBrush(const ShapeStyle& style, const Rect& bounds, Appearance appearance);

// With `skipSelectableText`, texts that can be selected are left to the
// widgets a host shows for them.
void paintTree(QPainter& painter, const Node& root, Appearance appearance, bool skipSelectableText = false);

}  // namespace ovellin::view
