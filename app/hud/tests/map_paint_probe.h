#pragma once
// What the whole-map views paint, measured the way the tests of the views
// and of the models behind them measure it.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <unordered_map>
#include <vector>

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

// The screen area the triangles of a draw list cover, each counted once
// for every time it is drawn.
inline double triangle_area(const ImDrawList& draw) {
  double area = 0.0;
  for (const ImDrawCmd& cmd : draw.CmdBuffer) {
    for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
      const auto at = [&](unsigned k) {
        return draw
            .VtxBuffer[static_cast<int>(cmd.VtxOffset +
                                        draw.IdxBuffer[static_cast<int>(cmd.IdxOffset + k)])]
            .pos;
      };
      const ImVec2 a = at(i), b = at(i + 1), c = at(i + 2);
      area +=
          std::fabs(static_cast<double>((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y))) /
          2.0;
    }
  }
  return area;
}

// What `paint` adds to the foreground draw list of a frame of w x h
// points, by `measure` of the list after it less before it.
template <class Measure, class Paint>
auto added_by(float w, float h, Measure&& measure, Paint&& paint) {
  gui::Context ctx;
  ctx.make_current();
  ctx.begin_frame({w, h, 1.0f, 1.0f / 60.0f});
  ImDrawList& draw = *ImGui::GetForegroundDrawList();
  const auto before = measure(draw);
  paint(draw);
  const auto added = measure(draw) - before;
  ctx.end_frame();
  return added;
}

// The vertices `paint` adds to the draw list of a frame of w x h points.
template <class Paint>
int painted_vertices(float w, float h, Paint&& paint) {
  return added_by(
      w, h, [](const ImDrawList& d) { return d.VtxBuffer.Size; }, paint);
}

// The screen area `paint` covers with triangles on the draw list of a frame
// of w x h points: what the GPU blends for it, every stroke's soft edge
// included.
template <class Paint>
double painted_area(float w, float h, Paint&& paint) {
  return added_by(w, h, triangle_area, paint);
}

// The cosine of the sharpest turn at an interior point of the painted
// paths: a stroke thins to nothing where it turns back on itself and spikes
// where it nearly does.
inline float sharpest_turn(const std::vector<app::MapPolyline>& shown) {
  float worst = 1.0f;
  for (const app::MapPolyline& l : shown) {
    for (std::size_t i = 1; i + 1 < l.size(); ++i) {
      const float ux = l[i].x - l[i - 1].x, uy = l[i].y - l[i - 1].y;
      const float vx = l[i + 1].x - l[i].x, vy = l[i + 1].y - l[i].y;
      const float len = std::hypot(ux, uy) * std::hypot(vx, vy);
      if (len > 0.0f) worst = std::fmin(worst, (ux * vx + uy * vy) / len);
    }
  }
  return worst;
}

// The painted segments of the lines, found by where they pass on a grid of
// `reach`: the nearest one to a point, if it lies within `reach`.
struct Painted {
  float reach = 1.0f;
  struct Segment {
    app::MapPoint a, b;
    std::size_t line = 0;
  };
  std::vector<Segment> segments;
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> cells;

  static std::uint64_t key(std::int64_t x, std::int64_t y) {
    return (static_cast<std::uint64_t>(x) << 32) ^ static_cast<std::uint32_t>(y);
  }
  std::int64_t cell(float v) const { return static_cast<std::int64_t>(std::floor(v / reach)); }

  Painted(const std::vector<app::MapPolyline>& lines, float r) : reach(r) {
    for (std::size_t l = 0; l < lines.size(); ++l) {
      if (lines[l].size() < 2) continue;
      for (std::size_t i = 0; i + 1 < lines[l].size(); ++i) {
        const app::MapPoint a = lines[l][i], b = lines[l][i + 1];
        const std::size_t s = segments.size();
        segments.push_back({a, b, l});
        const float len = std::hypot(b.x - a.x, b.y - a.y);
        const int steps = static_cast<int>(std::ceil(2.0f * len / reach)) + 1;
        std::uint64_t last = ~std::uint64_t{0};
        for (int k = 0; k <= steps; ++k) {
          const float t = static_cast<float>(k) / static_cast<float>(steps);
          const std::uint64_t c = key(cell(a.x + (b.x - a.x) * t), cell(a.y + (b.y - a.y) * t));
          if (c != last) cells[c].push_back(s);
          last = c;
        }
      }
    }
  }
  // Calls f(segment) for each segment passing the cells at and around p's
  // (all those within reach among them).
  template <class F>
  void near_segments(app::MapPoint p, F&& f) const {
    const std::int64_t cx = cell(p.x), cy = cell(p.y);
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
      for (std::int64_t dy = -1; dy <= 1; ++dy) {
        const auto it = cells.find(key(cx + dx, cy + dy));
        if (it == cells.end()) continue;
        for (const std::size_t s : it->second) f(segments[s]);
      }
    }
  }
  // Calls f(distance, line) for each segment near p (all within reach
  // among them).
  template <class F>
  void near(app::MapPoint p, F&& f) const {
    near_segments(p, [&](const Segment& s) { f(to_segment(p, s.a, s.b), s.line); });
  }
  // Whether a segment lies within r of p (r at most the reach): looks no
  // further than the first, in p's own cell before those around it.
  bool within(app::MapPoint p, float r) const {
    const std::int64_t cx = cell(p.x), cy = cell(p.y);
    for (int k = 0; k < 9; ++k) {
      // The middle cell (k = 0) first, then the eight around it.
      const std::int64_t dx = (k + 4) % 9 / 3 - 1, dy = (k + 4) % 3 - 1;
      const auto it = cells.find(key(cx + dx, cy + dy));
      if (it == cells.end()) continue;
      for (const std::size_t s : it->second) {
        if (to_segment(p, segments[s].a, segments[s].b) <= r) return true;
      }
    }
    return false;
  }
  // The distance to the nearest segment within reach (above reach if none).
  float nearest(app::MapPoint p) const {
    float best = 2.0f * reach + 1.0f;
    near(p, [&](float d, std::size_t) { best = std::fmin(best, d); });
    return best;
  }
};

// How many pieces the painted lines make, a line counted as joined to every
// line that passes within `touch` of one of its points.
inline std::size_t painted_pieces(const std::vector<app::MapPolyline>& lines, float touch) {
  const Painted painted(lines, touch);
  std::vector<std::size_t> parent(lines.size());
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  const auto root = [&](std::size_t a) {
    while (parent[a] != a) a = parent[a] = parent[parent[a]];
    return a;
  };
  for (std::size_t l = 0; l < lines.size(); ++l) {
    if (lines[l].size() < 2) continue;
    for (const app::MapPoint& p : lines[l]) {
      painted.near(p, [&](float d, std::size_t other) {
        if (d <= touch) parent[root(l)] = root(other);
      });
    }
  }
  std::size_t pieces = 0;
  for (std::size_t l = 0; l < lines.size(); ++l) pieces += lines[l].size() >= 2 && root(l) == l;
  return pieces;
}

}  // namespace map_paint_probe
