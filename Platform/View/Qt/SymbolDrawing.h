// Draws the program's symbol images (Symbols.h) with painter paths, no icon
// files; a name without a drawing draws the fallback symbol.
#pragma once
#include <string>
#include <string_view>
#include <vector>

class QPainter;
class QRectF;
class QColor;

namespace ovellin::view {

// Draws the symbol fitted into `box` in `color`.
void drawSymbol(QPainter& painter, std::string_view name, const QRectF& box, const QColor& color);
// The names that have a drawing of their own.
std::vector<std::string> drawnSymbolNames();

}  // namespace ovellin::view
