#include "hud/map_lines.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_set>
#include <utility>

namespace app {

namespace map_lines {

float distance(MapPoint a, MapPoint b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

// Distance from p to the segment from a to b (to a when they meet).
float to_segment(MapPoint p, MapPoint a, MapPoint b) {
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  const float len2 = dx * dx + dy * dy;
  if (!(len2 > 0.0f)) return distance(p, a);
  const float t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0f, 1.0f);
  return distance(p, MapPoint{a.x + dx * t, a.y + dy * t});
}

// The points of one path worth keeping at `tolerance`, by halving the path
// at its farthest point until every point left out lies that near the
// chord that replaces it; both ends stay.
void simplify_into(const MapPolyline& raw, float tolerance, std::vector<char>& keep,
                   std::vector<std::pair<std::size_t, std::size_t>>& stack, MapPolyline& out) {
  const std::size_t n = raw.size();
  keep.assign(n, 0);
  keep.front() = 1;
  keep.back() = 1;
  stack.clear();
  stack.emplace_back(0, n - 1);
  while (!stack.empty()) {
    const auto [a, b] = stack.back();
    stack.pop_back();
    if (b - a < 2) continue;
    float worst = -1.0f;
    std::size_t at = a;
    for (std::size_t i = a + 1; i < b; ++i) {
      const float d = to_segment(raw[i], raw[a], raw[b]);
      if (d > worst) {
        worst = d;
        at = i;
      }
    }
    if (!(worst > tolerance)) continue;
    keep[at] = 1;
    stack.emplace_back(a, at);
    stack.emplace_back(at, b);
  }
  out.clear();
  for (std::size_t i = 0; i < n; ++i) {
    if (keep[i]) out.push_back(raw[i]);
  }
}

std::uint64_t cell_of(MapPoint p, float cell) {
  const auto cx = static_cast<std::int64_t>(std::floor(p.x / cell));
  const auto cy = static_cast<std::int64_t>(std::floor(p.y / cell));
  return (static_cast<std::uint64_t>(cx) << 32) ^ static_cast<std::uint32_t>(cy);
}

struct CellPair {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  bool operator==(const CellPair&) const = default;
};
struct CellPairHash {
  std::size_t operator()(const CellPair& p) const {
    return std::hash<std::uint64_t>{}(p.a * 0x9E3779B97F4A7C15ull ^ p.b);
  }
};

// The paths walked on a grid of `cell`: a point in the cell of the point
// before it is dropped, and a stretch joining two cells already joined ends
// the path there (the next one starts at its far end).
std::vector<MapPolyline> on_grid(const std::vector<MapPolyline>& paths, float cell) {
  std::vector<MapPolyline> out;
  std::unordered_set<CellPair, CellPairHash> joined;
  MapPolyline run;
  const auto close_run = [&] {
    if (run.size() >= 2) out.push_back(run);
    run.clear();
  };
  for (const MapPolyline& path : paths) {
    if (path.empty()) continue;
    run.assign(1, path.front());
    std::uint64_t last = cell_of(path.front(), cell);
    for (std::size_t i = 1; i < path.size(); ++i) {
      const std::uint64_t here = cell_of(path[i], cell);
      if (here == last) continue;
      const CellPair key{std::min(last, here), std::max(last, here)};
      if (!joined.insert(key).second) close_run();
      run.push_back(path[i]);
      last = here;
    }
    close_run();
  }
  return out;
}

}  // namespace map_lines

std::size_t painted_points(const std::vector<MapPolyline>& lines) {
  std::size_t n = 0;
  for (const MapPolyline& line : lines) {
    if (line.size() >= 2) n += line.size();
  }
  return n;
}

std::vector<MapPolyline> thin_map_lines(const std::vector<MapPolyline>& lines, float pixel,
                                        std::size_t max_points) {
  using map_lines::distance;
  if (!(pixel > 0.0f) || !std::isfinite(pixel)) pixel = 1e-6f;
  const float step = 0.125f * pixel;
  const float tolerance = 0.25f * pixel;
  std::vector<MapPolyline> out;
  MapPolyline raw;
  MapPolyline simple;
  std::vector<char> keep;
  std::vector<std::pair<std::size_t, std::size_t>> stack;
  const auto flush = [&] {
    if (raw.size() >= 2) {
      float reach = 0.0f;
      for (const MapPoint& p : raw) reach = std::fmax(reach, distance(p, raw.front()));
      // A road shorter than a pixel shows as nothing more than the roads
      // it meets.
      if (reach > pixel) {
        map_lines::simplify_into(raw, tolerance, keep, stack, simple);
        out.push_back(simple);
      }
    }
    raw.clear();
  };
  MapPoint last_end{};
  bool open = false;
  for (const MapPolyline& line : lines) {
    if (line.empty()) continue;
    if (!(open && line.front() == last_end)) {
      flush();
      raw.push_back(line.front());
    }
    for (std::size_t i = 1; i < line.size(); ++i) {
      if (distance(line[i], raw.back()) < step) continue;
      raw.push_back(line[i]);
    }
    // The path's end is kept exactly, so that the next line can join it.
    if (!(raw.back() == line.back())) {
      if (raw.size() > 1 && distance(line.back(), raw.back()) < step)
        raw.back() = line.back();
      else
        raw.push_back(line.back());
    }
    last_end = line.back();
    open = true;
  }
  flush();

  float cell = 2.0f * pixel;
  for (int pass = 0; pass < 64 && painted_points(out) > max_points; ++pass) {
    out = map_lines::on_grid(out, cell);
    cell *= 2.0f;
  }
  return out;
}

const std::vector<MapPolyline>& MapPolylines::shown(float pixel, std::size_t max_points) const {
  if (!shared_) return no_lines();
  std::optional<Shown>& memo = shared_->shown;
  if (!memo || memo->pixel != pixel || memo->max_points != max_points) {
    memo = Shown{pixel, max_points, thin_map_lines(shared_->lines, pixel, max_points)};
  }
  return memo->lines;
}

void paint_map_lines(ImDrawList& draw, const std::vector<MapPolyline>& lines, float origin_x,
                     float origin_y, float scale, MapStroke wide, MapStroke thin) {
  std::vector<ImVec2> path;
  for (const MapPolyline& line : lines) {
    if (line.size() < 2) continue;
    path.clear();
    for (const MapPoint& p : line)
      path.emplace_back(origin_x + p.x * scale, origin_y + p.y * scale);
    for (std::size_t start = 0; start + 1 < path.size(); start += MAP_STROKE_POINTS - 1) {
      const int n = static_cast<int>(std::min(MAP_STROKE_POINTS, path.size() - start));
      draw.AddPolyline(path.data() + start, n, wide.colour, ImDrawFlags_None, wide.width);
      draw.AddPolyline(path.data() + start, n, thin.colour, ImDrawFlags_None, thin.width);
    }
  }
}

}  // namespace app
