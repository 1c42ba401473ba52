#include "hud/map_lines.h"

#include <imgui.h>

#include <algorithm>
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

// Whether the box about the segment from a to b stands more than d off p:
// the segment is farther still, so most segments are passed over on four
// comparisons.
bool box_beyond(MapPoint p, MapPoint a, MapPoint b, float d) {
  return std::min(a.x, b.x) - p.x > d || p.x - std::max(a.x, b.x) > d ||
         std::min(a.y, b.y) - p.y > d || p.y - std::max(a.y, b.y) > d;
}

// Whether a segment of the lines passes within d of p.
bool within(MapPoint p, const std::vector<MapPolyline>& lines, float d) {
  for (const MapPolyline& line : lines) {
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
      if (!box_beyond(p, line[i], line[i + 1], d) && to_segment(p, line[i], line[i + 1]) <= d)
        return true;
    }
  }
  return false;
}

// The unit heading from a to b (none when they stand together).
MapPoint heading(MapPoint a, MapPoint b) {
  const float len = map_lines::distance(a, b);
  return len > 0.0f ? MapPoint{(b.x - a.x) / len, (b.y - a.y) / len} : MapPoint{};
}

// A street goes on through a junction along a line turning less than this
// off its way (cos 60 degrees); a crossing street turns about a right angle.
constexpr float STRAIGHT_ON = 0.5f;
// The most roads a street is carried on by at either end: each costs a look
// along every line, and a level keeps streets closer than this.
constexpr int MOST_CARRIED = 8;

}  // namespace

std::vector<MapPolyline> street_under(const std::vector<MapPolyline>& lines,
                                      const std::vector<MapPolyline>& shown, MapPoint at,
                                      float near, float reach, float tolerance) {
  if (within(at, shown, near)) return {};
  std::size_t nearest = lines.size();
  float best = std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    for (std::size_t j = 0; j + 1 < lines[i].size(); ++j) {
      if (box_beyond(at, lines[i][j], lines[i][j + 1], best)) continue;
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
    for (int carried = 0; carried < MOST_CARRIED && !within(street.back(), shown, reach);
         ++carried) {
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
          const float dx = meets.x - end.x, dy = meets.y - end.y;
          if (dx * dx + dy * dy > near * near) continue;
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
