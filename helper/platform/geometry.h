#pragma once
// Plain geometry in global display points: origin at the top-left corner of the
// main display, y growing downwards (unless a method says otherwise).
#include <algorithm>
#include <cmath>

namespace lumaric {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;

  double minX() const { return x; }
  double minY() const { return y; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  Point origin() const { return {x, y}; }
  Size size() const { return {width, height}; }
  bool contains(Point p) const { return p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY(); }
  bool isEmpty() const { return !(width > 0) || !(height > 0); }

  // Intersection; an empty rectangle (all zero) when they do not overlap.
  Rect intersection(const Rect& o) const {
    double x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
    if (!(x1 > x0) || !(y1 > y0)) return {};
    return {x0, y0, x1 - x0, y1 - y0};
  }
};

inline constexpr Rect kUnitRect{0, 0, 1, 1};

}  // namespace lumaric
