#include "hud/map_lines.h"

#include <imgui.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_map>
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

// The cell a coordinate falls in; one far off the map (or not a number)
// is held to the grid's edge rather than overflow the conversion.
std::int64_t cell_index(float v, float cell) {
  const double c = std::floor(static_cast<double>(v) / static_cast<double>(cell));
  return c == c ? static_cast<std::int64_t>(std::clamp(c, -2.0e9, 2.0e9)) : 0;
}

std::uint64_t cell_key(std::int64_t cx, std::int64_t cy) {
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

// A mark one pixel long centred on `at`: what a road shorter than a pixel
// paints, so that it still shows the pixel it lies on.
MapPolyline dot_at(MapPoint at, float pixel) {
  return {MapPoint{at.x - 0.5f * pixel, at.y}, MapPoint{at.x + 0.5f * pixel, at.y}};
}

// The paths walked on a grid of `cell`: every point moves to the centre of
// its cell, a point in the cell of the point before it is dropped, and a
// stretch joining two cells already joined ends the path there (the next one
// starts at its far end). A path that stays in one cell no other path
// reaches paints as a mark half the cell long there.
std::vector<MapPolyline> on_grid(const std::vector<MapPolyline>& paths, float cell) {
  std::vector<MapPolyline> out;
  std::unordered_set<CellPair, CellPairHash> joined;
  std::unordered_set<std::uint64_t> reached;
  std::vector<std::pair<std::int64_t, std::int64_t>> alone;
  MapPolyline run;
  const auto centre = [cell](std::int64_t cx, std::int64_t cy) {
    return MapPoint{(static_cast<float>(cx) + 0.5f) * cell, (static_cast<float>(cy) + 0.5f) * cell};
  };
  const auto close_run = [&] {
    if (run.size() >= 2) out.push_back(run);
    run.clear();
  };
  for (const MapPolyline& path : paths) {
    if (path.empty()) continue;
    std::int64_t lx = cell_index(path.front().x, cell);
    std::int64_t ly = cell_index(path.front().y, cell);
    std::uint64_t last = cell_key(lx, ly);
    run.assign(1, centre(lx, ly));
    bool moved = false;
    for (std::size_t i = 1; i < path.size(); ++i) {
      const std::int64_t hx = cell_index(path[i].x, cell);
      const std::int64_t hy = cell_index(path[i].y, cell);
      const std::uint64_t here = cell_key(hx, hy);
      if (here == last) continue;
      moved = true;
      const CellPair key{std::min(last, here), std::max(last, here)};
      if (!joined.insert(key).second) {
        close_run();
      } else {
        reached.insert(last);
        reached.insert(here);
      }
      run.push_back(centre(hx, hy));
      last = here;
    }
    close_run();
    if (!moved) alone.emplace_back(lx, ly);
  }
  for (const auto& [cx, cy] : alone) {
    if (reached.insert(cell_key(cx, cy)).second) out.push_back(dot_at(centre(cx, cy), cell * 0.5f));
  }
  return out;
}

// A point's exact bits as a key (0 and -0 alike), so that ends drawn at the
// same point meet whatever order the lines come in.
std::uint64_t point_key(MapPoint p) {
  const float x = p.x + 0.0f;
  const float y = p.y + 0.0f;
  return (static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(x)) << 32) |
         std::bit_cast<std::uint32_t>(y);
}

// The ends met at each point, for joining lines end to end.
struct EndIndex {
  std::vector<std::uint32_t> first;  // per node, into ends; one more at the back
  std::vector<std::uint32_t> ends;   // 2 line + 0 for its front, + 1 for its back
  std::vector<std::uint32_t> node;   // per end, its node
  std::vector<std::uint32_t> next;   // per node, the first of its ends perhaps unused

  explicit EndIndex(const std::vector<MapPolyline>& lines) {
    std::unordered_map<std::uint64_t, std::uint32_t> nodes;
    nodes.reserve(lines.size() * 2);
    node.assign(lines.size() * 2, 0);
    std::vector<std::uint32_t> count;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].empty()) continue;
      for (int side = 0; side < 2; ++side) {
        const MapPoint p = side == 0 ? lines[i].front() : lines[i].back();
        const auto [it, fresh] =
            nodes.try_emplace(point_key(p), static_cast<std::uint32_t>(count.size()));
        if (fresh) count.push_back(0);
        ++count[it->second];
        node[2 * i + static_cast<std::size_t>(side)] = it->second;
      }
    }
    first.assign(count.size() + 1, 0);
    for (std::size_t n = 0; n < count.size(); ++n) first[n + 1] = first[n] + count[n];
    ends.assign(first.back(), 0);
    std::vector<std::uint32_t> at(first.begin(), first.end() - 1);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].empty()) continue;
      for (std::uint32_t side = 0; side < 2; ++side) {
        const std::uint32_t e = static_cast<std::uint32_t>(2 * i) + side;
        ends[at[node[e]]++] = e;
      }
    }
    next.assign(first.begin(), first.end() - 1);
  }
};

// The first step of a line away from its front (or its back): to the first
// point that differs from that end; none for a line all on one point.
MapPoint step_from(const MapPolyline& line, bool front) {
  const MapPoint end = front ? line.front() : line.back();
  for (std::size_t j = 1; j < line.size(); ++j) {
    const MapPoint p = front ? line[j] : line[line.size() - 1 - j];
    if (!(p == end)) return MapPoint{p.x - end.x, p.y - end.y};
  }
  return MapPoint{};
}

// How many unused ends at a point a path looks at for the straightest way
// on: enough for any crossing, and a point where thousands of roads meet
// costs no more than a few of them.
constexpr int WAYS_LOOKED_AT = 8;

// The lines joined end to end into paths, whatever order they are listed
// in: a path carries on through each point onto an unused line that starts
// (or ends) there, the one that turns least, so that the streets of a grid
// come out as whole rows and columns. Each line is used once, turned as the
// path needs it; a closed line or ring of lines comes back to its start.
std::vector<MapPolyline> joined_paths(const std::vector<MapPolyline>& lines) {
  EndIndex index(lines);
  std::vector<char> used(lines.size(), 0);
  for (std::size_t i = 0; i < lines.size(); ++i) used[i] = lines[i].empty();
  std::vector<std::uint32_t> chain;  // ends entered, 2 line + side
  // The unused line at the node that turns least from the heading (dx, dy),
  // or none.
  const auto way_on = [&](std::uint32_t n, float dx, float dy) -> std::optional<std::uint32_t> {
    std::uint32_t& from = index.next[n];
    while (from < index.first[n + 1] && used[index.ends[from] / 2]) ++from;
    std::optional<std::uint32_t> best;
    float best_turn = -2.0f;
    int looked = 0;
    for (std::uint32_t k = from; k < index.first[n + 1] && looked < WAYS_LOOKED_AT; ++k) {
      const std::uint32_t e = index.ends[k];
      if (used[e / 2]) continue;
      ++looked;
      const MapPoint away = step_from(lines[e / 2], e % 2 == 0);
      const float ux = away.x;
      const float uy = away.y;
      const float len = std::hypot(ux, uy) * std::hypot(dx, dy);
      const float turn = len > 0.0f ? (ux * dx + uy * dy) / len : -1.0f;
      if (!best || turn > best_turn) {
        best = e;
        best_turn = turn;
      }
    }
    return best;
  };
  // The heading of a line's last step as entered from end e.
  const auto heading_out = [&](std::uint32_t e, float& dx, float& dy) {
    const MapPoint into = step_from(lines[e / 2], e % 2 != 0);
    dx = -into.x;
    dy = -into.y;
  };
  // Walks on from entered end e, pushing each end entered.
  const auto walk = [&](std::uint32_t e, std::vector<std::uint32_t>& into) {
    for (;;) {
      float dx = 0.0f;
      float dy = 0.0f;
      heading_out(e, dx, dy);
      const std::uint32_t far = e ^ 1u;
      const std::optional<std::uint32_t> on = way_on(index.node[far], dx, dy);
      if (!on) return;
      used[*on / 2] = 1;
      into.push_back(*on);
      e = *on;
    }
  };
  std::vector<MapPolyline> out;
  std::vector<std::uint32_t> back;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (used[i]) continue;
    used[i] = 1;
    chain.assign(1, static_cast<std::uint32_t>(2 * i));
    walk(chain.front(), chain);
    // Then the other way from the first line's front.
    back.clear();
    walk(static_cast<std::uint32_t>(2 * i + 1), back);
    MapPolyline path;
    const auto append = [&](std::uint32_t e) {
      const MapPolyline& line = lines[e / 2];
      const std::size_t skip = path.empty() ? 0 : 1;
      if (e % 2 == 0) {
        path.insert(path.end(), line.begin() + static_cast<std::ptrdiff_t>(skip), line.end());
      } else {
        path.insert(path.end(), line.rbegin() + static_cast<std::ptrdiff_t>(skip), line.rend());
      }
    };
    // The ends walked backwards were entered from the path's front: turned
    // round, they come first.
    for (std::size_t k = back.size(); k > 0; --k) append(back[k - 1] ^ 1u);
    for (const std::uint32_t e : chain) append(e);
    out.push_back(std::move(path));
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
  if (!(pixel > 0.0f) || !std::isfinite(pixel)) pixel = 1e-6f;
  const float step = 0.125f * pixel;
  const float tolerance = 0.25f * pixel;
  std::vector<MapPolyline> out;
  MapPolyline raw;
  MapPolyline simple;
  std::vector<char> keep;
  std::vector<std::pair<std::size_t, std::size_t>> stack;
  // Squared distances: the drop runs over every point of the drawing.
  const auto apart2 = [](MapPoint a, MapPoint b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
  };
  const float step2 = step * step;
  for (const MapPolyline& path : map_lines::joined_paths(lines)) {
    if (path.empty()) continue;
    const MapPoint front = path.front();
    raw.assign(1, front);
    float reach2 = 0.0f;
    for (std::size_t i = 1; i < path.size(); ++i) {
      if (apart2(path[i], raw.back()) < step2) continue;
      raw.push_back(path[i]);
      reach2 = std::fmax(reach2, apart2(path[i], front));
    }
    // Both ends kept exactly, so that the paths meeting there still meet.
    if (!(raw.back() == path.back())) {
      if (raw.size() > 1 && apart2(path.back(), raw.back()) < step2)
        raw.back() = path.back();
      else
        raw.push_back(path.back());
      reach2 = std::fmax(reach2, apart2(path.back(), front));
    }
    // A road too short to show alone still covers its pixel (the points
    // dropped lie within an eighth of a pixel of those kept).
    if (!(reach2 >= 0.25f * pixel * pixel)) {
      const MapPoint& b = path.back();
      out.push_back(
          map_lines::dot_at(MapPoint{0.5f * (front.x + b.x), 0.5f * (front.y + b.y)}, pixel));
      continue;
    }
    map_lines::simplify_into(raw, tolerance, keep, stack, simple);
    out.push_back(simple);
  }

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
