#pragma once
// The levels of the whole-map thinning, finest first, and the search for
// the finest whose lines meet a view's bounds; past the last, the longest
// paths that fit.
#include <cstdint>
#include <vector>

#include "hud/map_line_budget.h"

namespace app::map_lines {

inline constexpr int LEVELS = 32;

// A budget with a usable pixel and spacing.
MapLineBudget sane(MapLineBudget budget);

struct Thinned {
  int level = 0;
  std::vector<MapPolyline> lines;
  std::uint64_t work = 0;  // points simplified and kept stretches compared
};

// The level's lines to their end, met or not; past the last level, the
// longest of the last's that fit.
Thinned at_level_of(const std::vector<MapPolyline>& lines, const MapLineBudget& budget, int level);
// The finest level that meets the budget (past the last if none does).
Thinned finest(const std::vector<MapPolyline>& lines, const MapLineBudget& budget);

MapLineLevel level_of(const MapLineBudget& budget, int level);

}  // namespace app::map_lines
