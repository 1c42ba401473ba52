#pragma once
// Road lines as a whole-map view can show them. A drawing may hold a million
// points and twenty thousand roads, but the view map is a few hundred pixels
// across and the minimap 140 points: what the screen shows is a few thousand
// pixels of line, and that is what the views paint. Lines are thinned to the
// view's pixel once and kept with the lines, and a view never paints more
// than its point bound whatever the drawing.
#include <cstddef>
#include <vector>

#include "hud/map_models.h"

struct ImDrawList;

namespace app {

// The most road points the view map paints, and the minimap: the preset
// maps and the built-in city need a small part of them. Each point paints
// at most eight vertices (two strokes of four).
inline constexpr std::size_t VIEW_MAP_MAX_POINTS = 12'000;
inline constexpr std::size_t MINIMAP_MAX_POINTS = 3'000;
// Vertices a painted road point costs at most.
inline constexpr std::size_t MAP_VERTICES_PER_POINT = 8;
// The longest run painted as one stroke: the GUI's 16-bit vertex indices
// hold 65,536 vertices a stroke, four a point.
inline constexpr std::size_t MAP_STROKE_POINTS = 4'096;

// Lines thinned to a pixel of `pixel` map units:
// - lines are joined end to end into paths wherever an end of one lies
//   exactly on an end of another, whatever order they are listed in; at a
//   point where more meet a path carries on along the one that turns least,
//   so that a street grid comes out as whole rows and columns;
// - a point nearer than an eighth of a pixel to the last one kept, or nearer
//   than a quarter of a pixel to the path left after it is dropped, is
//   dropped (each path keeps both its ends exactly);
// - a path that stays within half a pixel of its start is painted as a mark
//   one pixel long at its middle: a road too short to show alone still shows
//   the pixel it covers;
// - while more than `max_points` points are left, the paths are walked on a
//   grid of cells two pixels wide, then four, and so on: every point moves to
//   the centre of its cell, a point in the cell of the one before it is
//   dropped and a stretch between two cells already joined is not painted
//   again, so that a street grid denser than the screen becomes a coarser
//   grid of whole streets; a path that stays in a cell no other path reaches
//   paints as a mark there.
std::vector<MapPolyline> thin_map_lines(const std::vector<MapPolyline>& lines, float pixel,
                                        std::size_t max_points);

// Points of the lines that paint (those of two points or more).
std::size_t painted_points(const std::vector<MapPolyline>& lines);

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
