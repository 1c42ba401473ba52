#pragma once
// The lines of a drawing joined into the paths a whole-map view thins: a
// road drawn twice taken once, lines joined end to end through the points
// where their ends meet (straightest first), points closer than an eighth
// of a pixel dropped, and a road too short to show alone made a mark one
// pixel long.
#include <vector>

#include "hud/map_models.h"

namespace app::map_lines {

// The paths of a drawing before any level of thinning, at a pixel of
// `pixel`.
std::vector<MapPolyline> prepared(const std::vector<MapPolyline>& lines, float pixel);

}  // namespace app::map_lines
