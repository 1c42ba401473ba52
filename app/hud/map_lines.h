#pragma once
// Road lines as a whole-map view can show them. A drawing may hold a million
// points and twenty thousand roads, but the view map is a few hundred pixels
// across and the minimap 140 points: what the screen shows is a few thousand
// pixels of line, and that is what the views paint. Lines are thinned to the
// view's pixel once and kept with the lines, and a view never paints more
// than its point bound, nor its strokes over more than a few times its
// panel's area, whatever the drawing.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hud/map_line_budget.h"
#include "hud/map_models.h"

struct ImDrawList;

namespace app {

// The most road points the view map paints, and the minimap: the preset
// maps and the built-in city need a small part of them. Each point paints
// at most eight vertices (two strokes of four).
inline constexpr std::size_t VIEW_MAP_MAX_POINTS = 12'000;
inline constexpr std::size_t MINIMAP_MAX_POINTS = 3'000;
// The most area the road strokes of either view blend, soft edges and all,
// in panels (the view map's square, the minimap's panel): a street grid as
// dense as its strokes allow blends about this.
inline constexpr double MAP_MAX_PANELS = 3.0;
// Vertices a painted road point costs at most.
inline constexpr std::size_t MAP_VERTICES_PER_POINT = 8;
// The longest run painted as one stroke: the GUI's 16-bit vertex indices
// hold 65,536 vertices a stroke, four a point.
inline constexpr std::size_t MAP_STROKE_POINTS = 4'096;

// Lines thinned to what a view can show under its budget:
// - a road drawn twice over the same points (either way round) is taken once;
// - lines are joined end to end into paths wherever an end of one lies
//   exactly on an end of another, whatever order they are listed in; where
//   a few meet, their ends are paired straightest first (never two that
//   turn back by more than MAP_SHARPEST_TURN), so that a street grid comes
//   out as whole rows and columns and a road runs on through the junctions
//   its side streets leave it at; where many meet, a path carries on along
//   the one that turns least;
// - a point nearer than an eighth of a pixel to the last one kept is dropped
//   (each path keeps both its ends exactly); a path that stays within half a
//   pixel of its start is painted as a mark one pixel long at its middle, so
//   a road too short to show alone still shows the pixel it covers;
// - each path is simplified: a point nearer than the level's tolerance to
//   the path left after it is dropped. Once a level's spacing is wider than
//   the stroke, each path is also judged at a coarser tolerance, a quarter
//   of the spacing (at that spacing a jagged street runs the way its
//   street does, not the ways its jags do). The judged path is cut wherever
//   it turns back by more than MAP_SHARPEST_TURN, each piece a street of
//   its own painted with the simplified points between its ends, cut again
//   where they turn back so (a stroke folded onto itself thins to nothing
//   there). With no spacing (the lines are not yet a view's) nothing is
//   cut, so that lines thinned twice still join up as their roads do;
// - streets through a mark of the budget's (the goal's junction) first of
//   all, then longest street first (and among streets of about one length, across
//   the map in one sweep, so that the streets kept of a uniform grid stand
//   evenly), a street whose judged path runs alongside those already kept
//   (nearer than the level's spacing, within MAP_PARALLEL_TURN of their
//   direction, judged in pieces of at most eight pixels) for the most of
//   its length, nowhere clear of them for twice the spacing, is dropped
//   whole: duplicated and overlapping roads paint once, and of streets
//   closer than the stroke one paints for the others. Any other street is
//   kept end to end, but for stretches of twice the spacing or more that
//   run beside a kept street (nearer than the spacing, its way), which
//   paints for them: where it leaves such a stretch it follows its own line
//   back into the kept street's stroke (or, never coming that near, starts
//   on that street), so every painted street still meets what it meets in
//   the drawing, at the angle it meets it;
// - level 0 simplifies to a quarter of a pixel at the budget's spacing; each
//   level after it doubles the tolerance up to two pixels, then widens the
//   spacing by a square root of two (and once the spacing is 64 times the
//   stroke, doubles the tolerance again); past the last level the longest
//   paths that fit are kept (the longest always, simplified or cut short to
//   fit, so nothing left out is longer than what paints). The finest level
//   whose lines meet the point and area bounds is the one shown: a street
//   grid denser than the screen thus becomes a sparser grid of the same
//   streets, each in its own direction. Level 0 is looked at first; past
//   it, the levels between one over the bounds and one within them (or past
//   the last) are halved until they meet, each level looked at given up as
//   soon as the lines it has kept pass a bound, and each path halved once
//   for the finest tolerance so that every level reads its simplified paths
//   off those halvings at the cost of the points it keeps, so that finding
//   the one shown costs about twice as much as thinning it however many
//   levels are finer. (Where a coarser level paints more than a finer one, the level
//   found is one within the bounds whose next finer level is not.)
std::vector<MapPolyline> thin_map_lines(const std::vector<MapPolyline>& lines,
                                        const MapLineBudget& budget);
// The same at a pixel of `pixel` with no spacing or area bound.
std::vector<MapPolyline> thin_map_lines(const std::vector<MapPolyline>& lines, float pixel,
                                        std::size_t max_points);
// The lines at one level of the budget (MapLineLevel), met or not.
MapLineLevel map_line_level(const MapLineBudget& budget, int level);
std::vector<MapPolyline> thin_map_lines_at(const std::vector<MapPolyline>& lines,
                                           const MapLineBudget& budget, int level);
// The finest level thin_map_lines shows.
int shown_map_line_level(const std::vector<MapPolyline>& lines, const MapLineBudget& budget);
// What thin_map_lines costs to find the level it shows, against what that
// level alone costs thinned to its end: the points its simplifications
// measure and the kept stretches its look-ups compare.
struct MapLineWork {
  int level = 0;
  std::uint64_t finding = 0;
  std::uint64_t level_alone = 0;
};
MapLineWork map_line_work(const std::vector<MapPolyline>& lines, const MapLineBudget& budget);

// The street a marker at `at` stands on, when no line of `shown` passes
// within `near` of it: the line of `lines` (the roads unthinned) nearest
// `at`, carried on along the straightest line meeting each of its ends
// until an end comes within `reach` of a shown line (or no line goes on, or
// it has been carried on by eight roads there),
// so that it joins the roads painted, simplified to `tolerance` (the shown
// level's, as the streets kept are). None when `at` is on a shown line
// already. Costs a look along the lines per road carried, no thinning.
std::vector<MapPolyline> street_under(const std::vector<MapPolyline>& lines,
                                      const std::vector<MapPolyline>& shown, MapPoint at,
                                      float near, float reach, float tolerance);

// One stroke of the roads: its width in screen points and colour.
struct MapStroke {
  float width = 1.0f;
  unsigned colour = 0;  // packed as the GUI packs colours
};

// Paints each line of two points or more as an open path (map point p at
// origin + p * scale), first in `wide` and then in `thin`; runs longer than
// MAP_STROKE_POINTS are painted in pieces that share their end points.
void paint_map_lines(ImDrawList& draw, const std::vector<MapPolyline>& lines, float origin_x,
                     float origin_y, float scale, MapStroke wide, MapStroke thin);

}  // namespace app
