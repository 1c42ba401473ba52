#pragma once
// What the whole-map views paint, measured the way the tests of the views
// and of the models behind them measure it.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "gui/context.h"
#include "hud/map_models.h"

namespace map_paint_probe {

// Distance from p to the segment from a to b (to a when they meet).
inline float to_segment(app::MapPoint p, app::MapPoint a, app::MapPoint b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float len2 = dx * dx + dy * dy;
  const float t =
      len2 > 0.0f ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0f, 1.0f) : 0.0f;
  return std::hypot(p.x - a.x - dx * t, p.y - a.y - dy * t);
}

// The vertices `paint` adds to an empty draw list of a frame of w x h
// points.
template <class Paint>
int painted_vertices(float w, float h, Paint&& paint) {
  gui::Context ctx;
  ctx.make_current();
  ctx.begin_frame({w, h, 1.0f, 1.0f / 60.0f});
  ImDrawList& draw = *ImGui::GetForegroundDrawList();
  const int before = draw.VtxBuffer.Size;
  paint(draw);
  const int added = draw.VtxBuffer.Size - before;
  ctx.end_frame();
  return added;
}

}  // namespace map_paint_probe
