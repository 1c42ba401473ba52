#include "hud/map_line_stretches.h"

#include <algorithm>
#include <cmath>

#include "hud/map_line_budget.h"
#include "hud/map_line_geometry.h"

namespace app::map_lines {

namespace {

// The cell a coordinate falls in, held to the grid's edge rather than
// overflow the conversion.
std::int64_t cell_index(float v, float cell) {
  const double c = std::floor(static_cast<double>(v) / static_cast<double>(cell));
  return c == c ? static_cast<std::int64_t>(std::clamp(c, -2.0e9, 2.0e9)) : 0;
}

std::uint64_t cell_key(std::int64_t cx, std::int64_t cy) {
  return (static_cast<std::uint64_t>(cx) << 32) ^ static_cast<std::uint32_t>(cy);
}

}  // namespace

// The most pieces one segment is looked at in.
constexpr float MOST_PIECES = 4'096.0f;

std::size_t pieces(float n) {
  return static_cast<std::size_t>(std::fmax(std::fmin(std::ceil(n), MOST_PIECES), 1.0f));
}

namespace {

// How far past a gentle bend a kept stretch reaches, in spacings: a bend of
// MAP_PARALLEL_TURN (20 degrees) opens about this much at the spacing.
constexpr float BEND_REACH = 0.4f;

constexpr double HALF_TURN = 3.14159265358979323846;

// The class of a heading's angle (radians, any turn).
int heading_class(double angle) {
  const double in_half = angle - HALF_TURN * std::floor(angle / HALF_TURN);
  if (!(in_half == in_half)) return 0;  // no heading: it meets none anyway
  const int c = static_cast<int>(std::floor(in_half / (HALF_TURN / HEADING_CLASSES)));
  return std::clamp(c, 0, HEADING_CLASSES - 1);
}

// The widest a look-up's heading may be off a kept stretch's and still run
// alongside it (MAP_PARALLEL_TURN's angle), with room for rounding.
const double PARALLEL_ANGLE = std::acos(static_cast<double>(MAP_PARALLEL_TURN)) + 0.01;

}  // namespace

bool KeptStretches::alongside(MapPoint p, float ux, float uy, float within) const {
  // A path is looked at piece by piece, a few to a segment and to a cell:
  // the last heading's classes and the last cell's neighbours are reused.
  if (!(ux == last_ux_ && uy == last_uy_)) {
    const double angle = std::atan2(static_cast<double>(uy), static_cast<double>(ux));
    from_class_ = heading_class(angle - PARALLEL_ANGLE);
    to_class_ = heading_class(angle + PARALLEL_ANGLE);
    last_ux_ = ux;
    last_uy_ = uy;
  }
  for (const Cell* cell : around(p)) {
    if (!cell) continue;
    // The window is narrower than a class: it spans from's class to to's,
    // wrapping round the half turn.
    for (int c = from_class_;; c = (c + 1) % HEADING_CLASSES) {
      for (const Stretch& s : cell->by_heading[static_cast<std::size_t>(c)]) {
        if (foot(s, p, ux, uy, within)) return true;
      }
      if (c == to_class_) break;
    }
  }
  return false;
}

std::optional<MapPoint> KeptStretches::beside(MapPoint p, float ux, float uy, float within) const {
  for (const Cell* cell : around(p)) {
    if (!cell) continue;
    std::optional<MapPoint> found;
    std::uint32_t first = ~std::uint32_t{0};
    for (const std::vector<Stretch>& in : cell->by_heading) {
      for (const Stretch& s : in) {
        if (s.id >= first) break;  // kept in order: the rest came later
        if (const std::optional<MapPoint> at = foot(s, p, ux, uy, within)) {
          found = at;
          first = s.id;
          break;
        }
      }
    }
    if (found) return found;
  }
  return std::nullopt;
}

// Where the stroke bends gently on past an end, a point just past that end
// on the bend's outer side lies beside the stroke too: the reach is
// stretched by as much as such a bend opens at the spacing.
void KeptStretches::keep(MapPoint a, MapPoint b, bool on_front, bool on_back) {
  const float len = distance(a, b);
  if (!(len > 0.0f)) return;
  near_valid_ = false;  // it may add a cell the last look-up found empty
  const float past = BEND_REACH * gap_;
  const Stretch s{a,
                  (b.x - a.x) / len,
                  (b.y - a.y) / len,
                  on_front ? -past : 0.0f,
                  len + (on_back ? past : 0.0f),
                  next_id_++};
  const auto c = static_cast<std::size_t>(
      heading_class(std::atan2(static_cast<double>(s.uy), static_cast<double>(s.ux))));
  // The cells it passes, the spacing apart: every point within that of it lies
  // in the cell of a sample or one beside it.
  const std::size_t n = pieces((s.hi - s.lo) / near_by_) + 1;
  std::uint64_t last = ~std::uint64_t{0};
  for (std::size_t j = 0; j <= n; ++j) {
    const float t = s.lo + (s.hi - s.lo) * static_cast<float>(j) / static_cast<float>(n);
    const std::uint64_t key =
        cell_key(cell_index(a.x + s.ux * t, cell_), cell_index(a.y + s.uy * t, cell_));
    if (key == last) continue;
    last = key;
    // A stretch from the start and to the reach the cell took last is held
    // there once.
    Cell& in = cells_[key];
    if (in.last && in.last->a == s.a && in.last->hi == s.hi) continue;
    in.by_heading[c].push_back(s);
    in.last = s;
  }
}

// The foot of p on s when p, heading (ux, uy), lies alongside it.
std::optional<MapPoint> KeptStretches::foot(const Stretch& s, MapPoint p, float ux, float uy,
                                            float within) const {
  ++looked_;
  if (std::fabs(ux * s.ux + uy * s.uy) < MAP_PARALLEL_TURN) return std::nullopt;
  const float along = (p.x - s.a.x) * s.ux + (p.y - s.a.y) * s.uy;
  if (along < s.lo || along > s.hi) return std::nullopt;
  if (!(std::fabs((p.x - s.a.x) * s.uy - (p.y - s.a.y) * s.ux) < within)) return std::nullopt;
  return MapPoint{s.a.x + s.ux * along, s.a.y + s.uy * along};
}

// The cells about p's, in the order they are looked at (none where a cell
// holds nothing); the map's elements stay put as it grows.
const std::array<const KeptStretches::Cell*, 9>& KeptStretches::around(MapPoint p) const {
  const std::int64_t cx = cell_index(p.x, cell_);
  const std::int64_t cy = cell_index(p.y, cell_);
  if (near_valid_ && cx == near_cx_ && cy == near_cy_) return near_;
  std::size_t k = 0;
  for (std::int64_t dx = -1; dx <= 1; ++dx) {
    for (std::int64_t dy = -1; dy <= 1; ++dy) {
      const auto it = cells_.find(cell_key(cx + dx, cy + dy));
      near_[k++] = it == cells_.end() ? nullptr : &it->second;
    }
  }
  near_cx_ = cx;
  near_cy_ = cy;
  near_valid_ = true;
  return near_;
}

}  // namespace app::map_lines
