#pragma once
// The full-screen view map: the road of a map fitted into the screen, where
// the player is, the goal, a scale bar in miles, a title and a hint, painted
// from its model (the race frames build it from the simulation).
#include <string>

#include "gui/rect.h"
#include "hud/map_models.h"

struct ImDrawList;

namespace app {

// Half the side of the view square.
inline constexpr double VIEW_MAP_HALF = 220.0;
// The drawing scale of a content rectangle: max(min(W, H) / 2 - 56, 1) / 220.
float view_map_draw_scale(float width, float height);

// What the view map paints of its roads over a content rectangle at a
// framebuffer scale: thinned to its pixel, no two streets nearer than its
// wide stroke, under its bounds.
MapLineBudget view_map_line_budget(float width, float height, float framebuffer_scale);

// Where the view map's scale bar, its label and the hint line under the map
// go over a content rectangle. The bar lies 26 above the bottom where that
// keeps it and its label clear of the hint; in a window too narrow for both
// side by side it stands above the hint instead.
struct ViewMapFooter {
  float bar_x0 = 0.0f;
  float bar_x1 = 0.0f;
  float bar_y = 0.0f;
  gui::Rect bar;  // the bar with its end ticks
  std::string label_text;
  gui::Rect label;  // the bar's label
  gui::Rect hint;
};
ViewMapFooter view_map_footer(const ViewMapModel& model, float left, float top, float width,
                              float height);

// Where the labels of the view map's two markers go over a content
// rectangle: "GOAL" under the goal and "YOU ARE HERE" over the player where
// neither meets the other nor covers the other's marker; where they would
// (a goal just above the player), each moves to a free side of its own
// marker (the other side, else right or left of it), keeping clear of the
// title, the scale bar and the hint where it can.
struct ViewMapLabels {
  gui::Rect goal;
  gui::Rect here;
};
ViewMapLabels view_map_labels(const ViewMapModel& model, float left, float top, float width,
                              float height);

// The title as drawn over a content rectangle this wide: whole where it
// fits, else cut with an ellipsis (a drawing's file name at its start,
// keeping its end; a preset's title at its end, keeping its number).
std::string view_map_title_text(const ViewMapModel& model, float width);

// Paints the map over the rectangle (min corner, size) in screen points.
void paint_view_map(ImDrawList& draw, const ViewMapModel& model, float left, float top, float width,
                    float height);

}  // namespace app
