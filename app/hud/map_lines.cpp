#include "hud/map_lines.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "hud/map_line_geometry.h"
#include "hud/map_line_ladder.h"

namespace app {

MapLineLevel map_line_level(const MapLineBudget& budget, int level) {
  return map_lines::level_of(budget, level);
}

std::vector<MapPolyline> thin_map_lines_at(const std::vector<MapPolyline>& lines,
                                           const MapLineBudget& budget, int level) {
  return map_lines::at_level_of(lines, budget, level).lines;
}

std::vector<MapPolyline> thin_map_lines(const std::vector<MapPolyline>& lines,
                                        const MapLineBudget& budget) {
  return map_lines::finest(lines, budget).lines;
}

std::vector<MapPolyline> thin_map_lines(const std::vector<MapPolyline>& lines, float pixel,
                                        std::size_t max_points) {
  MapLineBudget budget;
  budget.pixel = pixel;
  budget.max_points = max_points;
  return thin_map_lines(lines, budget);
}

int shown_map_line_level(const std::vector<MapPolyline>& lines, const MapLineBudget& budget) {
  return map_lines::finest(lines, budget).level;
}

MapLineWork map_line_work(const std::vector<MapPolyline>& lines, const MapLineBudget& budget) {
  const map_lines::Thinned shown = map_lines::finest(lines, budget);
  return {shown.level, shown.work, map_lines::at_level_of(lines, budget, shown.level).work};
}

const MapPolylines::Shown& MapPolylines::shown_for(const MapLineBudget& budget) const {
  std::optional<Shown>& memo = shared_->shown;
  if (!memo || !(memo->budget == budget)) {
    map_lines::Thinned shown = map_lines::finest(shared_->lines, budget);
    memo = Shown{budget, shown.level, std::move(shown.lines)};
  }
  return *memo;
}

const std::vector<MapPolyline>& MapPolylines::shown(const MapLineBudget& budget) const {
  return shared_ ? shown_for(budget).lines : no_lines();
}

int MapPolylines::shown_level(const MapLineBudget& budget) const {
  return shared_ ? shown_for(budget).level : 0;
}

namespace {

using map_lines::to_segment;

float to_lines(MapPoint p, const std::vector<MapPolyline>& lines) {
  float best = std::numeric_limits<float>::infinity();
  for (const MapPolyline& line : lines) {
    for (std::size_t i = 0; i + 1 < line.size(); ++i)
      best = std::fmin(best, to_segment(p, line[i], line[i + 1]));
  }
  return best;
}

// The unit heading from a to b (none when they stand together).
MapPoint heading(MapPoint a, MapPoint b) {
  const float len = map_lines::distance(a, b);
  return len > 0.0f ? MapPoint{(b.x - a.x) / len, (b.y - a.y) / len} : MapPoint{};
}

// A street goes on through a junction along a line turning less than this
// off its way (cos 60 degrees); a crossing street turns about a right angle.
constexpr float STRAIGHT_ON = 0.5f;

}  // namespace

std::vector<MapPolyline> street_under(const std::vector<MapPolyline>& lines,
                                      const std::vector<MapPolyline>& shown, MapPoint at,
                                      float near, float reach, float tolerance) {
  if (to_lines(at, shown) <= near) return {};
  std::size_t nearest = lines.size();
  float best = std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    for (std::size_t j = 0; j + 1 < lines[i].size(); ++j) {
      const float d = to_segment(at, lines[i][j], lines[i][j + 1]);
      if (d < best) {
        best = d;
        nearest = i;
      }
    }
  }
  if (nearest == lines.size()) return {};
  MapPolyline street = lines[nearest];
  std::vector<char> taken(lines.size(), 0);
  taken[nearest] = 1;
  // Carried on at its back, then turned about and carried on at its front.
  for (int side = 0; side < 2; ++side) {
    while (to_lines(street.back(), shown) > reach) {
      const MapPoint end = street.back();
      const MapPoint way = heading(street[street.size() - 2], end);
      std::size_t next = lines.size();
      bool from_back = false;
      float straightest = STRAIGHT_ON;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        const MapPolyline& line = lines[i];
        if (taken[i] || line.size() < 2) continue;
        for (const bool back : {false, true}) {
          const MapPoint meets = back ? line.back() : line.front();
          if (map_lines::distance(meets, end) > near) continue;
          const MapPoint on = heading(meets, back ? line[line.size() - 2] : line[1]);
          const float straight = way.x * on.x + way.y * on.y;
          if (straight > straightest) {
            straightest = straight;
            next = i;
            from_back = back;
          }
        }
      }
      if (next == lines.size()) break;
      taken[next] = 1;
      const MapPolyline& line = lines[next];
      if (from_back) {
        street.insert(street.end(), line.rbegin() + 1, line.rend());
      } else {
        street.insert(street.end(), line.begin() + 1, line.end());
      }
    }
    std::reverse(street.begin(), street.end());
  }
  map_lines::SimplifyScratch scratch;
  MapPolyline painted;
  map_lines::simplify_into(street, tolerance, scratch, painted);
  return {std::move(painted)};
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
