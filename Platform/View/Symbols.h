// The symbol images of the program: every symbol name the program uses and
// the shape of its box, which layout needs. A name not among them shows the
// fallback, a question mark in a circle. The Qt backend draws them
// (Qt/SymbolDrawing.h).
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace ovellin::view {

inline constexpr std::string_view kFallbackSymbol = "questionmark.circle";

bool isKnownSymbol(std::string_view name);
std::vector<std::string> knownSymbolNames();
// Width over height of the symbol's box (1 for most); the fallback's for an unknown name.
double symbolAspectRatio(std::string_view name);

}  // namespace ovellin::view
