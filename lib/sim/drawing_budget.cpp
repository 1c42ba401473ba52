#include "sim/drawing_budget.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/authored_graph.h"

namespace skorv_racer_sim::road {

namespace {

using road_svg::MapImportError;
using road_svg::Point;

// A sample along a road is never farther than half a step from any point of
// it, so with this step every road within ROUTE_REACH of a place passes
// through a square next to the place's own.
constexpr double REACH_STEP = 16.0;
static_assert(ROUTE_REACH + REACH_STEP / 2.0 <= REACH_SQUARE);
// A plain road as long as the compiler takes fits the route with room for
// thousands of points.
static_assert(MAX_ROAD_LENGTH / ROUTE_STATION_STEP < MAX_REACH_PIECES * 0.75);

std::string whole(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(std::round(v)));
  return std::string(buf, r.ptr);
}

// "world (x, y)" of a square's middle.
std::string square_middle(std::uint64_t key, double side) {
  const auto cx = static_cast<std::int32_t>(static_cast<std::uint32_t>(key >> 32));
  const auto cy = static_cast<std::int32_t>(static_cast<std::uint32_t>(key));
  return "world (" + whole((cx + 0.5) * side) + ", " + whole((cy + 0.5) * side) + ")";
}

std::string pieces_rule() {
  char step[32];
  const auto r = std::to_chars(step, step + sizeof step, ROUTE_STATION_STEP);
  return whole(MAX_REACH_PIECES) + " route pieces (one per point and per " +
         std::string(step, r.ptr) + " units of road)";
}

MapImportError refuse(std::size_t road, std::string detail) {
  return MapImportError{MapImportError::MalformedPath{road, std::move(detail)}};
}

// Every road counts whole on each square within one square of one it passes
// through.
std::optional<MapImportError> check_reach(const road_svg::RoadDrawing& drawing, double limit,
                                          double& most) {
  std::unordered_map<std::uint64_t, double> near;
  std::vector<std::uint64_t> through;
  std::vector<std::uint64_t> around;
  for (std::size_t r = 0; r < drawing.roads.size(); ++r) {
    const road_svg::RoadPath& road = drawing.roads[r];
    const std::vector<Point>& pts = road.points;
    through.clear();
    double length = 0.0;
    auto pass = [&](double x, double y) {
      const std::uint64_t key = square_of(x, y, REACH_SQUARE);
      if (through.empty() || through.back() != key) through.push_back(key);
    };
    for (std::size_t i = 0; i < pts.size(); ++i) {
      pass(pts[i].x, pts[i].y);
      if (i + 1 == pts.size()) break;
      for_each_step(pts[i], pts[i + 1], REACH_STEP, [&](double x, double y, double l) {
        pass(x, y);
        length += l;
        return true;
      });
    }
    const double pieces = route_pieces(road, length);
    if (pieces > limit) {
      return refuse(r, "the road asks for more than " + pieces_rule() + " starting at world (" +
                           whole(pts.front().x) + ", " + whole(pts.front().y) + ")");
    }
    std::sort(through.begin(), through.end());
    through.erase(std::unique(through.begin(), through.end()), through.end());
    around.clear();
    for (std::uint64_t key : through) {
      const auto cx = static_cast<std::int32_t>(static_cast<std::uint32_t>(key >> 32));
      const auto cy = static_cast<std::int32_t>(static_cast<std::uint32_t>(key));
      for (std::int64_t dx = -1; dx <= 1; ++dx) {
        for (std::int64_t dy = -1; dy <= 1; ++dy) around.push_back(square_key(cx + dx, cy + dy));
      }
    }
    std::sort(around.begin(), around.end());
    around.erase(std::unique(around.begin(), around.end()), around.end());
    for (std::uint64_t key : around) {
      double& sum = near[key];
      sum += pieces;
      most = std::fmax(most, sum);
      if (sum > limit) {
        return refuse(r, "the roads near " + square_middle(key, REACH_SQUARE) +
                             " ask for more than " + pieces_rule());
      }
    }
  }
  return std::nullopt;
}

// The pavement a road lays on each square: its pieces' length times its
// width, and at each bend the fold of the inner side. Both are laid as
// samples: a square apart at most along and across the road, and for a fold
// spread over a patch as wide as the road, in as many samples as it has
// squares' worth of area (so that the work stays in proportion to the road
// laid). Each sample is shared among the four squares nearest it by how near
// it lies, so a road covering a square once lays about one layer on it
// wherever its lanes fall, and a heap of folds on one spot lays them all
// near that spot.
std::optional<MapImportError> check_cover(const road_svg::RoadDrawing& drawing, double layers,
                                          double& most) {
  constexpr double AREA = COVER_SQUARE * COVER_SQUARE;
  const double limit = layers * AREA;
  std::unordered_map<std::uint64_t, double> laid;
  std::uint64_t full = 0;  // the square that went over
  // Samples come in runs along a road, so the squares they fall in were
  // mostly looked up a moment before: a few are kept at hand.
  struct Recent {
    std::uint64_t key = 0;
    double* sum = nullptr;
  };
  std::array<Recent, 8> recent{};
  auto lay_one = [&](std::int64_t cx, std::int64_t cy, double area) {
    const std::uint64_t key = square_key(cx, cy);
    Recent& at = recent[static_cast<std::size_t>((cx & 3) | ((cy & 1) << 2))];
    if (!at.sum || at.key != key) at = {key, &laid[key]};
    double& sum = *at.sum;
    sum += area;
    most = std::fmax(most, sum / AREA);
    if (sum <= limit) return true;
    full = key;
    return false;
  };
  auto lay = [&](double x, double y, double area) {
    const double u = x / COVER_SQUARE - 0.5;
    const double v = y / COVER_SQUARE - 0.5;
    const double fu = std::floor(u);
    const double fv = std::floor(v);
    const double tx = u - fu;
    const double ty = v - fv;
    const auto cx = static_cast<std::int64_t>(fu);
    const auto cy = static_cast<std::int64_t>(fv);
    return lay_one(cx, cy, area * (1.0 - tx) * (1.0 - ty)) &&
           lay_one(cx + 1, cy, area * tx * (1.0 - ty)) &&
           lay_one(cx, cy + 1, area * (1.0 - tx) * ty) && lay_one(cx + 1, cy + 1, area * tx * ty);
  };
  for (std::size_t r = 0; r < drawing.roads.size(); ++r) {
    const road_svg::RoadPath& road = drawing.roads[r];
    const std::vector<Point>& pts = road.points;
    const double w = road.width;
    const double fold = 0.5 * w * w;
    const double lanes = std::fmax(std::ceil(w / COVER_SQUARE), 1.0);
    const auto lane_count = static_cast<int>(lanes);
    const double most_patch_steps = lanes;
    auto too_much = [&] {
      return refuse(r, "the roads lay more than " + whole(MAX_COVER_LAYERS) +
                           " layers of road over the " + whole(COVER_SQUARE) +
                           "-unit square around " + square_middle(full, COVER_SQUARE));
    };
    // The direction of the last piece with a length, as a unit vector.
    double ux = 0.0;
    double uy = 0.0;
    bool heading = false;
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
      const double dx = pts[i + 1].x - pts[i].x;
      const double dy = pts[i + 1].y - pts[i].y;
      const double len = std::sqrt(dx * dx + dy * dy);
      if (!(len >= 1e-9)) continue;
      const double vx = dx / len;
      const double vy = dy / len;
      if (heading) {
        // The two triangles of the quad across a bend cover at most twice
        // the half width squared times the sine of the turn; from a right
        // angle on the quad folds over whole.
        const double turn = ux * vx + uy * vy > 0.0 ? std::fabs(ux * vy - uy * vx) : 1.0;
        const double area = fold * std::fmin(turn, 1.0);
        const double steps =
            std::fmin(std::fmax(std::ceil(std::sqrt(area / AREA)), 1.0), most_patch_steps);
        const auto n = static_cast<int>(steps);
        const double each = area / (steps * steps);
        for (int a = 0; a < n; ++a) {
          for (int b = 0; b < n; ++b) {
            const double ox = ((a + 0.5) / steps - 0.5) * w;
            const double oy = ((b + 0.5) / steps - 0.5) * w;
            if (!lay(pts[i].x + ox, pts[i].y + oy, each)) return too_much();
          }
        }
      }
      ux = vx;
      uy = vy;
      heading = true;
      const bool fits =
          for_each_step(pts[i], pts[i + 1], COVER_SQUARE, [&](double x, double y, double l) {
            for (int k = 0; k < lane_count; ++k) {
              const double o = ((k + 0.5) / lanes - 0.5) * w;
              if (!lay(x - vy * o, y + vx * o, l * w / lanes)) return false;
            }
            return true;
          });
      if (!fits) return too_much();
    }
  }
  return std::nullopt;
}

}  // namespace

double route_pieces(const road_svg::RoadPath& road, double length) {
  return static_cast<double>(road.points.size()) + length / ROUTE_STATION_STEP;
}

std::optional<MapImportError> check_race_budget(const road_svg::RoadDrawing& drawing) {
  double most = 0.0;
  if (auto e = check_reach(drawing, MAX_REACH_PIECES, most)) return e;
  return check_cover(drawing, MAX_COVER_LAYERS, most);
}

RaceBudgetUse race_budget_use(const road_svg::RoadDrawing& drawing) {
  constexpr double NO_LIMIT = std::numeric_limits<double>::infinity();
  RaceBudgetUse use;
  check_reach(drawing, NO_LIMIT, use.reach_pieces);
  check_cover(drawing, NO_LIMIT, use.cover_layers);
  return use;
}

}  // namespace skorv_racer_sim::road
