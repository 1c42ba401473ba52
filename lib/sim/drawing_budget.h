#pragma once
// What one map drawing may ask of a race frame. The racer draws the pieces
// of road near the car, a station about every 18.75 units along each piece
// and none nearer the one before than a quarter of the road's width, and
// paves each station interval as a quad of the road's width. The budget
// counts more than that, so that it is a bound the racer never passes:
// every road near a place whole, one route piece per drawn point and per
// 18.75 units of road. A drawing is refused while it is compiled when the
// route pieces or the layers of road would grow past what one frame can
// build and draw, so that the map lint, a map file and a drawing made in
// code all meet the same rules.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "sim/road_svg.h"

namespace skorv_racer_sim::road {

// How far around the car the race draws authored roads (every piece this
// near); the budget counts every road with a piece this near whole.
inline constexpr double ROUTE_REACH = 500.0;
// The race samples a road every this many units along each drawn piece.
inline constexpr double ROUTE_STATION_STEP = 18.75;
// The roads near any place ask for at most this many route pieces, each drawn
// point and each ROUTE_STATION_STEP units of road counting one (never fewer
// than the stations the race samples). A route piece costs the racer's
// vertex buffers 768 bytes (576 of them the rails'), so the route in reach
// stays near 6 MB, a fortieth of the smallest buffer limit a GPU may have
// (256 MiB), and is built and meshed again in a few milliseconds when the
// roads in reach change; the built-in city asks for about 1,100 at most,
// and a plain road as long as MAX_ROAD_LENGTH for 5,334.
inline constexpr double MAX_REACH_PIECES = 8192.0;
// "Near" is counted on squares of this side: a road counts whole on every
// square within one square of one it passes through, so that every road
// within ROUTE_REACH of a place counts on the place's square.
inline constexpr double REACH_SQUARE = 512.0;

// At most MAX_COVER_LAYERS layers of road over any square of COVER_SQUARE
// units: the road area laid on a square (each piece its length times its
// width, each bend half the width squared times the sine of its angle, a
// turn of a right angle or more counting whole) over the square's area. A
// bend on a wide road folds the pavement's inner side over itself, so many
// short wide pieces on one spot, a wide zig-zag or a tight wide roundabout
// draw the same ground dozens of times over, and every layer under the
// camera costs the GPU about a whole picture; squares this small keep a heap
// of folds on one spot from hiding in the plain road around it. The
// built-in city lays at most about two layers, where its streets cross.
inline constexpr double COVER_SQUARE = 16.0;
inline constexpr double MAX_COVER_LAYERS = 4.0;

// One key per square of a grid (coordinates within the drawing limits give
// square indices far inside 32 bits).
inline std::uint64_t square_key(std::int64_t cx, std::int64_t cy) {
  return (static_cast<std::uint64_t>(cx) << 32) ^ static_cast<std::uint32_t>(cy);
}
inline std::uint64_t square_of(double x, double y, double side) {
  return square_key(static_cast<std::int64_t>(std::floor(x / side)),
                    static_cast<std::int64_t>(std::floor(y / side)));
}

// Walks the piece from a to b in steps no longer than `step`, at least one:
// f(x, y, length) for the middle of each step and its length, while f says
// to go on. Returns whether it walked the whole piece.
template <class F>
bool for_each_step(const road_svg::Point& a, const road_svg::Point& b, double step, F&& f) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double len = std::sqrt(dx * dx + dy * dy);
  const double steps = std::fmax(std::ceil(len / step), 1.0);
  const auto n = static_cast<std::uint64_t>(steps);
  for (std::uint64_t k = 0; k < n; ++k) {
    const double t = (static_cast<double>(k) + 0.5) / steps;
    if (!f(a.x + dx * t, a.y + dy * t, len / steps)) return false;
  }
  return true;
}

// The route pieces a road asks for: its points and one per ROUTE_STATION_STEP
// units of its length (never fewer than the stations the race samples).
double route_pieces(const road_svg::RoadPath& road, double length);

// The first road that makes the route near some place, or the pavement over
// some square, more than a frame can carry, with where; nothing when the
// drawing fits. Runs after the coordinate and length checks, so every square
// index fits and the work is bounded by the drawing's length and points.
std::optional<road_svg::MapImportError> check_race_budget(const road_svg::RoadDrawing& drawing);

// How much of the budget a drawing uses: the most route pieces near any
// place and the most layers over any square, as the checks count them.
struct RaceBudgetUse {
  double reach_pieces = 0.0;
  double cover_layers = 0.0;
};
RaceBudgetUse race_budget_use(const road_svg::RoadDrawing& drawing);

}  // namespace skorv_racer_sim::road
