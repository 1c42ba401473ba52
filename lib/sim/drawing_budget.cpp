#include "sim/drawing_budget.h"

#include <algorithm>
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
// Pavement is counted in the square of each step's middle.
constexpr double COVER_STEP = COVER_SQUARE / 4.0;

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
// width, and at each bend the fold of the inner side.
std::optional<MapImportError> check_cover(const road_svg::RoadDrawing& drawing, double layers,
                                          double& most) {
  const double limit = layers * COVER_SQUARE * COVER_SQUARE;
  std::unordered_map<std::uint64_t, double> laid;
  // Most steps fall in the square of the step before.
  std::uint64_t last_key = 0;
  double* last = nullptr;
  auto lay = [&](double x, double y, double area) {
    const std::uint64_t key = square_of(x, y, COVER_SQUARE);
    if (!last || key != last_key) {
      last = &laid[key];
      last_key = key;
    }
    *last += area;
    most = std::fmax(most, *last / (COVER_SQUARE * COVER_SQUARE));
    return *last <= limit;
  };
  for (std::size_t r = 0; r < drawing.roads.size(); ++r) {
    const road_svg::RoadPath& road = drawing.roads[r];
    const std::vector<Point>& pts = road.points;
    const double w = road.width;
    const double fold = 0.5 * w * w;
    auto too_much = [&] {
      return refuse(r, "the roads lay more than " + whole(MAX_COVER_LAYERS) +
                           " layers of road over the " + whole(COVER_SQUARE) +
                           "-unit square around " + square_middle(last_key, COVER_SQUARE));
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
        if (!lay(pts[i].x, pts[i].y, fold * std::fmin(turn, 1.0))) return too_much();
      }
      ux = vx;
      uy = vy;
      heading = true;
      const bool fits =
          for_each_step(pts[i], pts[i + 1], COVER_STEP,
                        [&](double x, double y, double l) { return lay(x, y, l * w); });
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
