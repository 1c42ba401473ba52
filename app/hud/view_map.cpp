#include "hud/view_map.h"

#include <cmath>
#include <cstdio>

#include <imgui.h>

#include "hud/hud_draw.h"
#include "hud/map_lines.h"

namespace app {

namespace view_map {

// The roads' two strokes, in points.
const MapStroke WIDE_ROAD{7.0f, gui::rgba(235, 238, 245, 40).im()};
const MapStroke THIN_ROAD{2.0f, gui::rgb(210, 216, 228).im()};

namespace {

constexpr gui::Color32 GOAL_AMBER = gui::rgb(255, 205, 60);
constexpr gui::Color32 TEXT_WHITE = gui::rgb(255, 255, 255);
// The markers' radii, and how far their rings reach past them.
constexpr float GOAL_RADIUS = 6.0f;
constexpr float PLAYER_RADIUS = 5.2f;
constexpr float RING_REACH = 0.8f;
// How far a marker's label stands off its centre.
constexpr float LABEL_AIR = 10.0f;
// The air the title keeps from the screen's sides.
constexpr float TITLE_EDGE = 8.0f;

gui::Galley goal_label_galley() {
  return hud_draw::line_galley("GOAL", 14.0f, GOAL_AMBER);
}

gui::Galley here_label_galley() {
  return hud_draw::line_galley("YOU ARE HERE", 14.0f, TEXT_WHITE);
}

constexpr float TITLE_SIZE = 26.0f;

gui::Galley title_galley(const ViewMapModel& model, float width) {
  return hud_draw::line_galley(view_map_title_text(model, width), TITLE_SIZE, TEXT_WHITE);
}

// A view point on the screen.
ImVec2 view_to_screen(MapPoint p, float left, float top, float width, float height) {
  const float s = view_map_draw_scale(width, height);
  return ImVec2(left + width * 0.5f + p.x * s, top + height * 0.5f + p.y * s);
}

enum class Side { Below, Above, Right, Left };

// A marker's label box on one side of it, its text's dark outline included.
gui::Rect label_beside(ImVec2 m, const gui::Galley& text, Side side) {
  const float w = text.width;
  const float h = text.height;
  gui::Rect box;
  switch (side) {
    case Side::Below:
      box = {{m.x - 0.5f * w, m.y + LABEL_AIR}, {m.x + 0.5f * w, m.y + LABEL_AIR + h}};
      break;
    case Side::Above:
      box = {{m.x - 0.5f * w, m.y - LABEL_AIR - h}, {m.x + 0.5f * w, m.y - LABEL_AIR}};
      break;
    case Side::Right:
      box = {{m.x + LABEL_AIR, m.y - 0.5f * h}, {m.x + LABEL_AIR + w, m.y + 0.5f * h}};
      break;
    case Side::Left:
      box = {{m.x - LABEL_AIR - w, m.y - 0.5f * h}, {m.x - LABEL_AIR, m.y + 0.5f * h}};
      break;
  }
  return box.expand(1.0f);
}

gui::Rect marker_box(ImVec2 c, float radius) {
  const float r = radius + RING_REACH;
  return gui::Rect{{c.x - r, c.y - r}, {c.x + r, c.y + r}};
}

}  // namespace

}  // namespace view_map

namespace {

// Half the height of the scale bar's end ticks, and the air the bar and its
// label keep from the hint when they stand above it.
constexpr float BAR_TICK = 5.0f;
constexpr float HINT_AIR = 4.0f;

gui::Galley hint_galley() {
  return hud_draw::line_galley("Esc / V / Square / click closes — M next map", 14.0f,
                               gui::rgb(160, 165, 178));
}

gui::Galley bar_label_galley(const std::string& text) {
  return hud_draw::line_galley(text, 14.0f, gui::rgb(255, 255, 255));
}

}  // namespace

std::string view_map_title_text(const ViewMapModel& model, float width) {
  using namespace view_map;
  // Cut to the screen with a little air at either side.
  gui::TextJob job;
  job.size = TITLE_SIZE;
  const float room = width - 2.0f * TITLE_EDGE;
  return model.title_is_file_name ? gui::cut_keeping_end(model.title, job, room)
                                  : gui::cut_keeping_start(model.title, job, room);
}

ViewMapLabels view_map_labels(const ViewMapModel& model, float left, float top, float width,
                              float height) {
  using namespace view_map;
  const ImVec2 g = view_to_screen(model.goal, left, top, width, height);
  const ImVec2 p = view_to_screen(model.player, left, top, width, height);
  const gui::Galley goal = goal_label_galley();
  const gui::Galley here = here_label_galley();
  const gui::Rect goal_mark = marker_box(g, GOAL_RADIUS);
  const gui::Rect here_mark = marker_box(p, PLAYER_RADIUS);
  // Labels that meet, or a label over the other marker, hide what the map
  // is for: where the markers stand apart both keep their usual sides.
  const auto meeting = [&](const ViewMapLabels& l) {
    return int(rects_overlap(l.goal, l.here)) + int(rects_overlap(l.goal, here_mark)) +
           int(rects_overlap(l.here, goal_mark));
  };
  const ViewMapLabels usual{label_beside(g, goal, Side::Below), label_beside(p, here, Side::Above)};
  if (meeting(usual) == 0) return usual;
  // Else the sides that meet least, then cover least of the rest of the
  // map's text and leave the screen least, the fewest moves first.
  const ViewMapFooter footer = view_map_footer(model, left, top, width, height);
  const gui::Galley title = title_galley(model, width);
  const float cx = left + 0.5f * width;
  const gui::Rect rest[] = {top_centred_box({cx, top + 16.0f}, title.extent()), footer.bar,
                            footer.label, footer.hint};
  const gui::Rect screen{{left, top}, {left + width, top + height}};
  const auto crowding = [&](const gui::Rect& label) {
    int n = 0;
    for (const gui::Rect& r : rest) n += int(rects_overlap(label, r));
    const bool inside = label.min.x >= screen.min.x && label.min.y >= screen.min.y &&
                        label.max.x <= screen.max.x && label.max.y <= screen.max.y;
    return n + int(!inside);
  };
  const auto cost = [&](const ViewMapLabels& l) {
    return 100 * meeting(l) + crowding(l.goal) + crowding(l.here);
  };
  constexpr Side goal_sides[] = {Side::Below, Side::Above, Side::Right, Side::Left};
  constexpr Side here_sides[] = {Side::Above, Side::Below, Side::Right, Side::Left};
  ViewMapLabels best = usual;
  int best_cost = cost(usual);
  for (const Side gs : goal_sides) {
    for (const Side hs : here_sides) {
      const ViewMapLabels l{label_beside(g, goal, gs), label_beside(p, here, hs)};
      const int c = cost(l);
      if (c < best_cost) {
        best = l;
        best_cost = c;
      }
    }
  }
  return best;
}

ViewMapFooter view_map_footer(const ViewMapModel& model, float left, float top, float width,
                              float height) {
  ViewMapFooter out;
  const float cx = left + width * 0.5f;
  const gui::Galley hint = hint_galley();
  const float hint_top = top + height - 12.0f - hint.height;
  out.hint = gui::Rect{{cx - 0.5f * hint.width, hint_top},
                       {cx + 0.5f * hint.width, hint_top + hint.height}};
  char miles[64];
  std::snprintf(miles, sizeof miles, "%.1f MI", model.miles_per_unit * 110.0);
  out.label_text = miles;
  const gui::Galley label = bar_label_galley(out.label_text);
  out.bar_x0 = left + 24.0f;
  out.bar_x1 = out.bar_x0 + 110.0f * view_map_draw_scale(width, height);
  const auto place = [&](float bar_y) {
    out.bar_y = bar_y;
    // The bar's and the ticks' strokes are 2 wide.
    out.bar =
        gui::Rect{{out.bar_x0 - 1.0f, bar_y - BAR_TICK}, {out.bar_x1 + 1.0f, bar_y + BAR_TICK}};
    const float mid = 0.5f * (out.bar_x0 + out.bar_x1);
    const float label_top = bar_y - 8.0f - label.height;
    out.label = gui::Rect{{mid - 0.5f * label.width, label_top},
                          {mid + 0.5f * label.width, label_top + label.height}};
  };
  place(top + height - 26.0f);
  const gui::Rect near_hint = out.hint.expand(HINT_AIR);
  if (rects_overlap(out.bar, near_hint) || rects_overlap(out.label, near_hint)) {
    place(out.hint.min.y - HINT_AIR - BAR_TICK);
  }
  return out;
}

float view_map_draw_scale(float width, float height) {
  return std::fmax(std::fmin(width, height) / 2.0f - 56.0f, 1.0f) / 220.0f;
}

MapLineBudget view_map_line_budget(float width, float height, float framebuffer_scale) {
  const float s = view_map_draw_scale(width, height);
  MapLineBudget budget;
  // One pixel in view units: the roads are thinned to what the screen shows.
  budget.pixel = 1.0f / (s * (framebuffer_scale > 0.0f ? framebuffer_scale : 1.0f));
  budget.max_points = VIEW_MAP_MAX_POINTS;
  budget.spacing = view_map::WIDE_ROAD.width / s;
  // Each stroke's soft edge blends a pixel more either side.
  budget.paint_width =
      (view_map::WIDE_ROAD.width + view_map::THIN_ROAD.width) / s + 4.0f * budget.pixel;
  const double side = 2.0 * VIEW_MAP_HALF;
  budget.max_area = MAP_MAX_PANELS * side * side;
  budget.shown_half = std::fmax(width, height) / (2.0f * s);
  return budget;
}

void paint_view_map(ImDrawList& draw, const ViewMapModel& model, float left, float top, float width,
                    float height) {
  using namespace view_map;
  using gui::rgb;
  const ImVec2 lo(left, top);
  const ImVec2 hi(left + width, top + height);
  // Opaque: whatever lies under the map (the race, the lobby's chooser) would
  // read as roads or text on it.
  draw.AddRectFilled(lo, hi, rgb(10, 12, 17).im());
  const float s = view_map_draw_scale(width, height);
  const float cx = left + width * 0.5f;
  const float cy = top + height * 0.5f;

  MapLineBudget budget =
      view_map_line_budget(width, height, ImGui::GetIO().DisplayFramebufferScale.x);
  // The goal's marker stands on a painted road at any level.
  budget.marks = {model.goal};
  const std::vector<MapPolyline>& shown = model.polylines.shown(budget);
  paint_map_lines(draw, shown, cx, cy, s, view_map::WIDE_ROAD, view_map::THIN_ROAD);
  // The car moves, so its street is not one the made lines can keep: where
  // the level dropped it, it is painted on its own, out to the roads shown.
  paint_map_lines(draw, model.polylines.street_under(budget, model.player), cx, cy, s,
                  view_map::WIDE_ROAD, view_map::THIN_ROAD);

  const ViewMapLabels labels = view_map_labels(model, left, top, width, height);
  const ImVec2 g = view_to_screen(model.goal, left, top, width, height);
  draw.AddCircleFilled(g, GOAL_RADIUS, GOAL_AMBER.im());
  draw.AddCircle(g, GOAL_RADIUS, rgb(70, 45, 0).im(), 0, 1.6f);
  hud_draw::paint_centered(draw, goal_label_galley(), labels.goal.center().x,
                           labels.goal.min.y + 1.0f);

  const ImVec2 p = view_to_screen(model.player, left, top, width, height);
  draw.AddCircleFilled(p, PLAYER_RADIUS, TEXT_WHITE.im());
  draw.AddCircle(p, PLAYER_RADIUS, rgb(20, 22, 28).im(), 0, 1.6f);
  hud_draw::paint_centered(draw, here_label_galley(), labels.here.center().x,
                           labels.here.min.y + 1.0f);

  const ViewMapFooter footer = view_map_footer(model, left, top, width, height);
  const float bar_y = footer.bar_y;
  const float bar_x0 = footer.bar_x0;
  const float bar_x1 = footer.bar_x1;
  draw.AddLine(ImVec2(bar_x0, bar_y), ImVec2(bar_x1, bar_y), TEXT_WHITE.im(), 2.0f);
  draw.AddLine(ImVec2(bar_x0, bar_y - BAR_TICK), ImVec2(bar_x0, bar_y + BAR_TICK), TEXT_WHITE.im(),
               2.0f);
  draw.AddLine(ImVec2(bar_x1, bar_y - BAR_TICK), ImVec2(bar_x1, bar_y + BAR_TICK), TEXT_WHITE.im(),
               2.0f);
  hud_draw::paint_centered(draw, bar_label_galley(footer.label_text), footer.label.center().x,
                           footer.label.min.y);

  hud_draw::paint_centered(draw, title_galley(model, width), cx, top + 16.0f);
  hud_draw::paint_centered(draw, hint_galley(), footer.hint.center().x, footer.hint.min.y);
}

}  // namespace app
