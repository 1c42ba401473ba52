#pragma once
// A rectangle in GUI points (x right, y down).
#include <imgui.h>

namespace gui {

struct Rect {
  ImVec2 min;
  ImVec2 max;
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
  ImVec2 center() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
  Rect expand(float e) const { return {{min.x - e, min.y - e}, {max.x + e, max.y + e}}; }
  Rect shrink(float e) const { return expand(-e); }
  bool contains(ImVec2 p) const {
    return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y;
  }
};

}  // namespace gui
