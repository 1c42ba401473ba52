#pragma once
// What the whole-map thinning and its parts measure lines by: what one of
// its levels is, the turns it cuts and runs alongside at, and the points
// and area a view's lines paint. Its parts read these alone, so that they
// and the thinning that puts them together need not include each other.
#include <cstddef>
#include <vector>

#include "hud/map_models.h"

namespace app {

// What one level of a view's thinning is.
struct MapLineLevel {
  float tolerance = 0.0f;
  float spacing = 0.0f;
  // The tolerance a street is judged at when the level asks whether it runs
  // alongside those kept: at least the painted one.
  float judged = 0.0f;
  // The budget's stroke: a street leaving a road it ran beside is painted
  // on its own line back into that road's stroke.
  float stroke = 0.0f;
};

// A turn sharper than this (cos of the angle turned, 120 degrees) cuts a
// stroke; two stretches within this of each other's direction (cos of 20
// degrees) run alongside.
inline constexpr float MAP_SHARPEST_TURN = -0.5f;
inline constexpr float MAP_PARALLEL_TURN = 0.94f;

// The area the lines' strokes cover, `width` wide: their painted length
// times the width, of the length inside the square of half side `half`
// about the origin only when `half` is above 0.
double painted_area(const std::vector<MapPolyline>& lines, float width, float half = 0.0f);

// Points of the lines that paint (those of two points or more).
std::size_t painted_points(const std::vector<MapPolyline>& lines);

}  // namespace app
