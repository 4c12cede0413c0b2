// The symbol images of the program: one map from every symbol name the
// program uses to an icon drawn here with painter paths (no icon files).
// A name not in the map draws the fallback, a question mark in a circle.
#pragma once
#include <string>
#include <string_view>
#include <vector>

class QPainter;
class QRectF;
class QColor;

namespace ovellin::view {

bool isKnownSymbol(std::string_view name);
std::vector<std::string> knownSymbolNames();
// Width over height of the symbol's box (1 for most).
double symbolAspectRatio(std::string_view name);
// Draws the symbol fitted into `box` in `color`.
void drawSymbol(QPainter& painter, std::string_view name, const QRectF& box, const QColor& color);

}  // namespace ovellin::view
