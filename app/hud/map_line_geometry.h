#pragma once
// The measures every step of the whole-map thinning takes of its lines:
// lengths, the simplification of a path to a tolerance, cuts where a path
// turns back, and the painted length inside a view.
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "hud/map_models.h"

namespace app::map_lines {

// The length of (x, y), the same float std::hypot gives, without its call.
float hypot(float x, float y);
float distance(MapPoint a, MapPoint b);
// The distance from p to the segment from a to b (to a when they meet).
float to_segment(MapPoint p, MapPoint a, MapPoint b);

// Scratch space a simplification reuses from path to path.
struct SimplifyScratch {
  std::vector<char> keep;
  std::vector<std::pair<std::size_t, std::size_t>> stack;
  std::vector<std::size_t> kept;
  std::vector<std::uint32_t> down;
  // The points measured against a chord so far: what the simplifications
  // have cost.
  std::uint64_t measured = 0;
};

// The points of one path worth keeping at `tolerance` (both ends stay),
// their indices into `raw` in order. A point kept at one tolerance is kept
// at every finer one.
void simplified_indices(const MapPolyline& raw, float tolerance, SimplifyScratch& scratch,
                        std::vector<std::size_t>& out);
// A path's halvings as simplified_indices finds them, down to the finest
// tolerance a thinning asks for, kept so that the path at any coarser one is
// read off them at the cost of the points it keeps, not all the path's:
// the same indices simplified_indices gives at that tolerance.
struct Halvings {
  static constexpr std::uint32_t NONE = ~std::uint32_t{0};
  std::vector<float> worst;  // per point: how far it stood off the chord it halved
  std::vector<std::array<std::uint32_t, 2>> sides;  // the halvings of its two sides
  std::uint32_t first = NONE;                       // the halving of the whole path
  std::uint32_t points = 0;
  void make(const MapPolyline& raw, float finest, SimplifyScratch& scratch);
  // The points kept at `tolerance` (at least the finest), as indices; each
  // halving looked at counts as a point measured.
  void indices_at(float tolerance, SimplifyScratch& scratch, std::vector<std::size_t>& out) const;
};

// The same as points.
void simplify_into(const MapPolyline& raw, float tolerance, SimplifyScratch& scratch,
                   MapPolyline& out);

// A mark one pixel long centred on `at`.
MapPolyline dot_at(MapPoint at, float pixel);

// The path cut wherever it turns back by more than MAP_SHARPEST_TURN.
void cut_at_sharp_turns(const MapPolyline& path, std::vector<MapPolyline>& out);

// Whether the path a, b, c turns at b by no more than MAP_PARALLEL_TURN.
bool gentle(MapPoint a, MapPoint b, MapPoint c);

// The painted length of a line (inside the square of half side `half` only,
// when above 0), added to `length`.
double painted_length_of(const MapPolyline& line, float half, double length = 0.0);

}  // namespace app::map_lines
