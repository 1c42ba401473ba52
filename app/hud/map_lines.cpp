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

namespace {

// What a look along the lines finds about a point: whether a shown line
// passes within `near` of it, the distance to the nearest shown segment, and
// when none does, the nearest line, its distance and the nearest other
// line's.
struct Under {
  bool within = false;
  float shown_distance = std::numeric_limits<float>::infinity();
  std::size_t nearest = 0;
  float nearest_distance = std::numeric_limits<float>::infinity();
  float other_distance = std::numeric_limits<float>::infinity();
};

Under look_under(const std::vector<MapPolyline>& lines, const std::vector<MapPolyline>& shown,
                 MapPoint at, float near) {
  Under under;
  float& ds = under.shown_distance;
  for (const MapPolyline& line : shown) {
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
      const bool beyond_near = box_beyond(at, line[i], line[i + 1], near);
      if (beyond_near && box_beyond(at, line[i], line[i + 1], ds)) continue;
      const float d = to_segment(at, line[i], line[i + 1]);
      // Within as `within` tells it, whatever the nearest segment is.
      if (!beyond_near && d <= near) under.within = true;
      ds = std::min(ds, d);
    }
  }
  if (under.within) return under;
  under.nearest = lines.size();
  float& best = under.nearest_distance;
  float& other = under.other_distance;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    for (std::size_t j = 0; j + 1 < lines[i].size(); ++j) {
      const MapPoint a = lines[i][j], b = lines[i][j + 1];
      if (box_beyond(at, a, b, other)) continue;
      const float d = to_segment(at, a, b);
      // The nearest is chosen as if only segments whose box stands within
      // the best so far were measured.
      if (d < best && !box_beyond(at, a, b, best)) {
        if (i != under.nearest) other = std::min(other, best);
        best = d;
        under.nearest = i;
      } else if (i != under.nearest && d < other) {
        other = d;
      }
    }
  }
  return under;
}

// The street a marker stands on whose nearest line is lines[nearest],
// carried on and simplified: it reads nothing of the marker's place.
std::vector<MapPolyline> carried_street(const std::vector<MapPolyline>& lines,
                                        const std::vector<MapPolyline>& shown, std::size_t nearest,
                                        float near, float reach, float tolerance) {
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

}  // namespace

std::vector<MapPolyline> street_under(const std::vector<MapPolyline>& lines,
                                      const std::vector<MapPolyline>& shown, MapPoint at,
                                      float near, float reach, float tolerance) {
  const Under under = look_under(lines, shown, at, near);
  if (under.within) return {};
  return carried_street(lines, shown, under.nearest, near, reach, tolerance);
}

MapPolylines::Shared::Shared(std::vector<MapPolyline> l) : lines(std::move(l)) {
  for (const MapPolyline& line : lines) {
    for (const MapPoint& p : line) extent = std::max({extent, std::abs(p.x), std::abs(p.y)});
  }
}

const std::vector<MapPolyline>& MapPolylines::street_under(const MapLineBudget& budget,
                                                           MapPoint at) const {
  if (!shared_) return no_lines();
  const std::vector<MapPolyline>& shown = shown_for(budget).lines;
  const float near = 0.5f * budget.pixel;
  std::optional<Street>& memo = shared_->street;
  if (memo && memo->budget == budget) {
    // Every distance from `at` is within `moved` of the same distance from
    // where the answer was found; the slack stands for the rounding of
    // distances measured in single precision among coordinates this large.
    const double moved = std::hypot(double(at.x) - memo->at.x, double(at.y) - memo->at.y);
    const double slack =
        1e-5 *
        (1.0 + std::max({double(shared_->extent), std::abs(double(at.x)), std::abs(double(at.y))}));
    const double ds = memo->shown_distance;
    const bool same = memo->within ? ds + moved + slack <= near
                                   : ds - moved - slack > near &&
                                         2.0 * moved + slack < double(memo->other_distance) -
                                                                   double(memo->nearest_distance);
    if (same) return memo->lines;
  }
  ++shared_->street_looks;
  const Under under = look_under(shared_->lines, shown, at, near);
  std::vector<MapPolyline> street;
  if (memo && memo->budget == budget && !memo->within && !under.within &&
      memo->nearest == under.nearest) {
    // The street carried on from the same nearest line is the same street.
    street = std::move(memo->lines);
  } else if (!under.within) {
    street = carried_street(shared_->lines, shown, under.nearest, near, budget.spacing,
                            map_line_level(budget, shown_for(budget).level).tolerance);
  }
  memo = Street{budget,
                at,
                under.within,
                under.shown_distance,
                under.nearest_distance,
                under.other_distance,
                under.nearest,
                std::move(street)};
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
