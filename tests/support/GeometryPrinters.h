// Readable failure messages for geometry values of the view layer.
#pragma once
#include <ostream>

#include "Platform/View/Geometry.h"

namespace ovellin::view {

// GoogleTest finds PrintTo through the namespace of the argument's type, so these belong beside
// the types they print.
inline void PrintTo(const Point& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
inline void PrintTo(const Size& s, std::ostream* os) { *os << s.width << " x " << s.height; }
inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << "(" << r.x << ", " << r.y << ", " << r.width << " x " << r.height << ")";
}
// The order runs top, leading, bottom, trailing: a leading inset of 8 alone prints {0, 8, 0, 0}.
inline void PrintTo(const EdgeInsets& e, std::ostream* os) {
    *os << "{" << e.top << ", " << e.leading << ", " << e.bottom << ", " << e.trailing << "}";
}

}  // namespace ovellin::view
