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

// How far the keyboard focus ring reaches out of the element it surrounds.
inline constexpr double focusRingReach = 3;
// The focus ring around `frame`, on whole pixels: a line of the ring's halo
// colour along the frame's outside and a 2-point line of the ring colour
// around that, so it stands out on any background and next to any fill.
void paintFocusRing(QPainter& painter, const Rect& frame, Appearance appearance);

}  // namespace ovellin::view
