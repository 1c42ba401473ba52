#pragma once
// One level of the whole-map thinning: the drawing's paths simplified to
// the level's tolerance and cut where they turn back, and, longest first
// and across the map in one sweep, each street dropped whole where it runs
// alongside streets kept before it, or kept but for what lies beside a road
// already painted. A tally counts what the level paints and what its
// look-ups cost, and gives the level up once it paints past its bounds.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "hud/map_line_budget.h"
#include "hud/map_line_geometry.h"

namespace app::map_lines {

// What a level has painted so far, line by line in the order it paints
// them, summed exactly as the bounds are checked: once it is over, the
// whole level is, and the level is given up at once rather than thinned to
// its end. Its work counts the kept stretches the level's look-ups have
// compared, whether the streets looked up are kept or dropped (the search
// adds the points the level's simplifications measured).
class Tally {
 public:
  explicit Tally(const MapLineBudget* budget) : budget_(budget) {}
  // Counts the line; false once the lines counted are over the budget
  // (never without one).
  bool add(const MapPolyline& line);
  std::uint64_t work = 0;

 private:
  const MapLineBudget* budget_;  // none: no bound
  std::size_t points_ = 0;
  double length_ = 0.0;
};

// One piece of a path as a level judges it, and what it paints: the judged
// line is simplified at the level's judging tolerance, the painted line is
// the points of the path between its ends at the level's own tolerance
// (cut where it turns back once it is painted), the judged points among
// them at `joints`.
struct Street {
  MapPolyline judged;
  MapPolyline painted;
  std::vector<std::size_t> joints;  // per judged point, its index in painted
};

// The prepared paths simplified to a level's tolerance (those of two
// points or more).
std::vector<MapPolyline> simplified(const std::vector<MapPolyline>& paths, float tolerance,
                                    SimplifyScratch& scratch);
// The halvings of the paths of two points or more, in the order
// simplified gives them, down to `finest`.
std::vector<Halvings> halvings_of(const std::vector<MapPolyline>& paths, float finest,
                                  SimplifyScratch& scratch);
// The same simplified paths read off the halvings of those paths (made down
// to a tolerance no coarser), at the cost of the points they keep.
std::vector<MapPolyline> simplified(const std::vector<MapPolyline>& paths,
                                    const std::vector<Halvings>& halvings, float tolerance,
                                    SimplifyScratch& scratch);
// Those paths as the streets of one level of that tolerance: each judged
// simplified further to the level's judging tolerance (read off the
// simplified paths' `halvings` when given), and cut, judged and painted,
// where it turns back.
std::vector<Street> streets_of(const std::vector<MapPolyline>& simple, MapLineLevel level,
                               SimplifyScratch& scratch,
                               const std::vector<Halvings>* halvings = nullptr);

// The streets at one level: spaced, or as they are with no spacing. None
// when the tally goes over its budget first.
// The streets passing within the level's tolerance and a pixel of a mark
// are kept first.
std::optional<std::vector<MapPolyline>> at_level(const std::vector<Street>& streets,
                                                 MapLineLevel level, float pixel,
                                                 const std::vector<MapPoint>& marks, Tally& tally);

}  // namespace app::map_lines
