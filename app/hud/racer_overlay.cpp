#include "hud/racer_overlay.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "gui/layout.h"
#include "hud/hud_draw.h"
#include "hud/minimap.h"
#include "hud/view_map.h"
#include "render/frame_stats.h"

namespace app {

namespace {

using gui::rgb;
using gui::rgba;

constexpr gui::Color32 FLASH_RED = rgb(210, 40, 30);
constexpr gui::Color32 AMBER = rgb(255, 205, 60);
constexpr gui::Color32 ARROW_EDGE = rgb(70, 45, 0);
constexpr gui::Color32 PIP_GREEN = rgb(53, 227, 106);
const ImVec2 PIP_BAR_SIZE(88.0f, 14.0f);
// The most of the screen's smaller side the one-player minimap takes.
constexpr float MINIMAP_SHARE = 1.0f / 3.0f;
// The gap the minimap keeps from the goal's label, and the least it shrinks
// to for it.
constexpr float MINIMAP_GAP = 6.0f;
constexpr float MINIMAP_LEAST_SCALE = 0.1f;
// The air the garage chooser keeps from the screen's sides.
constexpr float CHOOSER_EDGE = 8.0f;
// The chooser's rows, laid out before its area opens so that the area has
// their size on its first frame.
struct ChooserRow {
  enum class Kind { Label, Map, ViewMap, Car };
  gui::Galley text;
  Kind kind = Kind::Label;
  std::size_t index = 0;  // of the map or car
  bool selected = false;
  std::string id;  // the button's
};

ChooserRow label_row(gui::Galley text) {
  ChooserRow row;
  row.text = std::move(text);
  return row;
}

// The size a chooser row takes in its area.
ImVec2 row_extent(const ChooserRow& row) {
  return row.kind == ChooserRow::Kind::Label ? row.text.extent()
                                             : hud_draw::button_extent(row.text);
}

// The text sizes of the chooser's rows.
struct ChooserSizes {
  float title = 24.0f;
  float label = hud_draw::DEFAULT_TEXT_SIZE;
  float button = 20.0f;
};

// `room` is the widest a row may be.
std::vector<ChooserRow> chooser_rows(const RacerOverlayModel& model, const ChooserSizes& sizes,
                                     float room) {
  std::vector<ChooserRow> rows;
  const auto text = [](const std::string& t, float size) {
    return hud_draw::line_galley(t, size, hud_draw::strong_text());
  };
  const float button = sizes.button;
  using Kind = ChooserRow::Kind;
  rows.push_back(label_row(text("SKORV RACER — GARAGE", sizes.title)));
  if (model.garage_maps) {
    const NamedChoice& maps = *model.garage_maps;
    rows.push_back(label_row(text("Pick a map (stick left/right, M, or click):", sizes.label)));
    for (std::size_t i = 0; i < maps.names.size(); ++i) {
      rows.push_back({text("MAP " + std::to_string(i + 1) + " — " + maps.names[i], button),
                      Kind::Map, i, i == maps.current, "##garage-map-" + std::to_string(i)});
    }
    rows.push_back({text("VIEW MAP", button), Kind::ViewMap, 0, false, "##garage-view-map"});
  }
  const NamedChoice& cars = *model.garage_cars;
  rows.push_back(label_row(text("Pick a car (1–5 or click), then drive:", sizes.label)));
  for (std::size_t i = 0; i < cars.names.size(); ++i) {
    rows.push_back({text(std::to_string(i + 1) + " — " + cars.names[i], button), Kind::Car, i,
                    i == cars.current, "##garage-car-" + std::to_string(i)});
  }
  if (model.garage_maps && model.garage_drawing) {
    // The drawing's name is the player's file name, of any length: cut to
    // the width the other rows give the chooser, so that the chooser keeps
    // its size and stays on the screen.
    float widest = 0.0f;
    for (const ChooserRow& row : rows) widest = std::fmax(widest, row_extent(row).x);
    rows.insert(rows.begin() + 1, label_row(hud_draw::named_line_galley(
                                      "DRAWING — ", *model.garage_drawing, button,
                                      hud_draw::strong_text(), std::fmin(widest, room))));
  }
  return rows;
}

// What the chooser's area holds: its rows stacked, the separator after VIEW
// MAP taking no height of its own.
ImVec2 chooser_content(const std::vector<ChooserRow>& rows) {
  std::vector<ImVec2> sizes;
  for (const ChooserRow& row : rows) {
    sizes.push_back(row_extent(row));
    if (row.kind == ChooserRow::Kind::ViewMap) sizes.emplace_back(0.0f, 0.0f);
  }
  return hud_draw::stacked_extent(sizes);
}

// The chooser at the sizes that fit the screen. Where the full sizes do not
// (a drawing's row makes the chooser a row taller, and a window may be as
// small as 320 points), the rows close up (half the item spacing, a point of
// button padding) and then all their texts shrink together, in steps, down
// to a floor that still reads; the style those rows were measured with stays
// pushed until `pop_style` at the area's end.
struct FittedChooser {
  std::vector<ChooserRow> rows;
  ImVec2 content;
  int pushed = 0;  // style values pushed

  void pop_style() const { ImGui::PopStyleVar(pushed); }
};

FittedChooser fitted_chooser(const RacerOverlayModel& model, const gui::Rect& screen, float room) {
  ChooserSizes full;
  full.button = screen.height() < 600.0f ? 16.0f : 20.0f;
  const auto fits = [&](const ImVec2& content) {
    const ImVec2 area = hud_draw::area_size(content, true);
    return area.y <= screen.height() - 2.0f * CHOOSER_EDGE &&
           area.x <= screen.width() - 2.0f * CHOOSER_EDGE;
  };
  FittedChooser out;
  out.rows = chooser_rows(model, full, room);
  out.content = chooser_content(out.rows);
  if (fits(out.content)) return out;
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                      ImVec2(style.ItemSpacing.x, std::floor(style.ItemSpacing.y * 0.5f)));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(style.FramePadding.x, std::fmin(style.FramePadding.y, 1.0f)));
  out.pushed = 2;
  // Below about 9 points the labels stop reading; the chooser is then as
  // small as it gets.
  constexpr float kSteps[] = {1.0f, 0.92f, 0.85f, 0.78f, 0.72f, 0.66f, 0.6f};
  for (const float k : kSteps) {
    ChooserSizes sizes;
    sizes.title = std::round(full.title * k);
    sizes.label = std::fmax(std::round(full.label * k), 9.0f);
    sizes.button = std::round(full.button * k);
    out.rows = chooser_rows(model, sizes, room);
    out.content = chooser_content(out.rows);
    if (fits(out.content)) break;
  }
  return out;
}

// `inputs` off while the view map covers the chooser: the click that
// closes the map must not press the button under it.
void garage_chooser(const RacerOverlayModel& model, RacerOverlayResponse& response, bool inputs) {
  const gui::Rect screen = hud_draw::screen_rect();
  // The screen less the frame's margins and a little air at either edge.
  const float room =
      screen.width() - 2.0f * CHOOSER_EDGE - hud_draw::area_size(ImVec2(0.0f, 0.0f), true).x;
  const FittedChooser chooser = fitted_chooser(model, screen, room);
  // Lifted above the middle where the screen has room, never so far that it
  // leaves the screen; centred on short screens.
  const float lift = std::clamp((screen.height() - 480.0f) * 0.5f, 0.0f, 120.0f);
  const ImVec2 c = screen.center();
  const ImVec2 at = hud_draw::centre_inside(
      ImVec2(c.x, c.y - lift), hud_draw::area_size(chooser.content, true), screen, CHOOSER_EDGE);
  hud_draw::begin_area("##racer-garage", at, ImVec2(0.5f, 0.5f), chooser.content, true, inputs);
  using Kind = ChooserRow::Kind;
  for (const ChooserRow& row : chooser.rows) {
    if (row.kind == Kind::Label) {
      hud_draw::label(row.text);
      continue;
    }
    const bool clicked = hud_draw::text_button(row.id.c_str(), row.text, row.selected) && inputs;
    switch (row.kind) {
      case Kind::Map:
        if (clicked) response.map_picked = row.index;
        break;
      case Kind::ViewMap:
        if (clicked) response.view_map_pressed = true;
        ImGui::Separator();
        break;
      case Kind::Car:
        if (clicked) response.car_picked = row.index;
        break;
      case Kind::Label:
        break;
    }
  }
  hud_draw::end_area();
  chooser.pop_style();
}

}  // namespace

float racer_flash_strip(float screen_height) {
  return std::fmax(0.045f * screen_height, 8.0f);
}

MapPoint hud_lines_corner(float left, float top, float strip) {
  // Clear of the flash strips, so that a hit never paints over the lines.
  return MapPoint{left + strip + 6.0f, top + strip + 4.0f};
}

float minimap_inset(float strip) {
  return MINIMAP_HALF + std::fmax(strip + 4.0f, 12.0f);
}

unsigned hit_flash_alpha(double hit_flash) {
  if (!(hit_flash > 0.0)) return 0;
  // std::round takes halves away from zero; the cap comes first so that a
  // huge flash never overflows the conversion.
  const double a = std::fmin(std::round(hit_flash * 120.0), 255.0);
  return static_cast<unsigned>(a);
}

std::array<MapPoint, 3> goal_arrow_corners(MapPoint c, double heading, float scale) {
  const double fx = std::sin(heading);
  const double fy = -std::cos(heading);
  const double sx = std::cos(heading);
  const double sy = std::sin(heading);
  const auto at = [&](double f, double s) {
    return MapPoint{static_cast<float>(c.x + f * fx + s * sx),
                    static_cast<float>(c.y + f * fy + s * sy)};
  };
  const double k = scale;
  return {at(22.0 * k, 0.0), at(-12.0 * k, 14.0 * k), at(-12.0 * k, -14.0 * k)};
}

void paint_hit_flash(ImDrawList& draw, float left, float top, float right, float bottom,
                     float strip, double hit_flash) {
  if (!(hit_flash > 0.0)) return;
  const ImU32 col =
      FLASH_RED.with_alpha(static_cast<std::uint8_t>(hit_flash_alpha(hit_flash))).im();
  // The side strips run between the top and bottom ones, so that no corner
  // is painted twice into a brighter square.
  const float inner_top = std::fmin(top + strip, bottom);
  const float inner_bottom = std::fmax(bottom - strip, inner_top);
  draw.AddRectFilled(ImVec2(left, top), ImVec2(right, inner_top), col);
  draw.AddRectFilled(ImVec2(left, inner_bottom), ImVec2(right, bottom), col);
  if (inner_bottom > inner_top) {
    draw.AddRectFilled(ImVec2(left, inner_top), ImVec2(left + strip, inner_bottom), col);
    draw.AddRectFilled(ImVec2(right - strip, inner_top), ImVec2(right, inner_bottom), col);
  }
}

void paint_goal_arrow(ImDrawList& draw, float cx, float cy, double heading,
                      const std::string& label, float label_top, float scale) {
  paint_goal_arrow(draw, cx, cy, heading, goal_label_galley(label, scale), label_top, scale);
}

void paint_goal_arrow(ImDrawList& draw, float cx, float cy, double heading,
                      const gui::Galley& label, float label_top, float scale) {
  const auto k = goal_arrow_corners(MapPoint{cx, cy}, heading, scale);
  const ImVec2 a(k[0].x, k[0].y);
  const ImVec2 b(k[1].x, k[1].y);
  const ImVec2 c(k[2].x, k[2].y);
  draw.AddTriangleFilled(a, b, c, AMBER.im());
  draw.AddTriangle(a, b, c, ARROW_EDGE.im(), 2.0f * scale);
  hud_draw::paint_centered(draw, label, cx, label_top);
}

namespace {

std::vector<gui::Galley> hud_line_rows(const std::vector<std::string>& lines, float size) {
  // Laid out at the size drawn, so that small text comes from the font's
  // own small bake rather than a large one shrunk.
  std::vector<gui::Galley> rows;
  for (const std::string& line : lines) {
    rows.push_back(hud_draw::line_galley(line, size, hud_draw::strong_text()));
  }
  return rows;
}

ImVec2 scaled(ImVec2 v, float scale) {
  return ImVec2(v.x * scale, v.y * scale);
}

ImVec2 hud_lines_content(const std::vector<gui::Galley>& rows, float scale) {
  std::vector<ImVec2> sizes;
  for (const gui::Galley& row : rows) sizes.push_back(row.extent());
  sizes.push_back(scaled(PIP_BAR_SIZE, scale));
  return hud_draw::stacked_extent(sizes);
}

gui::Galley toast_row(const std::string& toast, float size) {
  return hud_draw::line_galley(toast, size, hud_draw::strong_text());
}

std::vector<gui::Galley> end_banner_rows(const std::string& title,
                                         const std::vector<std::string>& lines) {
  std::vector<gui::Galley> rows;
  rows.push_back(hud_draw::line_galley(title, 28.0f, hud_draw::strong_text()));
  for (const std::string& line : lines) {
    rows.push_back(hud_draw::line_galley(line, 18.0f, hud_draw::strong_text()));
  }
  rows.push_back(hud_draw::line_galley("SPACE / CROSS restart — Esc pause",
                                       hud_draw::DEFAULT_TEXT_SIZE, hud_draw::weak_text()));
  return rows;
}

ImVec2 end_banner_content(const std::vector<gui::Galley>& rows) {
  std::vector<ImVec2> sizes;
  for (const gui::Galley& row : rows) sizes.push_back(row.extent());
  return hud_draw::stacked_extent(sizes);
}

}  // namespace

std::vector<gui::Rect> hud_line_boxes(MapPoint top_left, const std::vector<std::string>& lines,
                                      float size, float scale) {
  std::vector<ImVec2> sizes;
  for (const gui::Galley& row : hud_line_rows(lines, size * scale)) sizes.push_back(row.extent());
  sizes.push_back(scaled(PIP_BAR_SIZE, scale));
  std::vector<gui::Rect> boxes;
  float y = top_left.y;
  for (const ImVec2& s : sizes) {
    boxes.push_back(gui::Rect{{top_left.x, y}, {top_left.x + s.x, y + s.y}});
    y += s.y + ImGui::GetStyle().ItemSpacing.y * scale;
  }
  return boxes;
}

gui::Galley goal_label_galley(const std::string& label, float scale) {
  return hud_draw::line_galley(label, GOAL_LABEL_SIZE * scale, rgb(255, 255, 255));
}

ImVec2 toast_extent(const std::string& toast, float size) {
  return toast_row(toast, size).extent();
}

ImVec2 end_banner_extent(const std::string& title, const std::vector<std::string>& lines) {
  return hud_draw::area_size(end_banner_content(end_banner_rows(title, lines)), true);
}

void hud_lines_area(const char* id, MapPoint top_left, const std::vector<std::string>& lines,
                    float size, const std::array<float, 3>& pips, gui::Color32 colour,
                    float scale) {
  const std::vector<gui::Galley> rows = hud_line_rows(lines, size * scale);
  // The spacing shrinks with the rest, as hud_line_boxes lays it out.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, scaled(ImGui::GetStyle().ItemSpacing, scale));
  hud_draw::begin_area(id, ImVec2(top_left.x, top_left.y), ImVec2(0.0f, 0.0f),
                       hud_lines_content(rows, scale), false, false);
  for (const gui::Galley& row : rows) hud_draw::label(row);
  paint_pip_bar(pips, colour, scale);
  hud_draw::end_area();
  ImGui::PopStyleVar();
}

void toast_area(const char* id, MapPoint top_centre, const std::string& toast, float size) {
  const gui::Galley row = toast_row(toast, size);
  hud_draw::begin_area(id, ImVec2(top_centre.x, top_centre.y), ImVec2(0.5f, 0.0f), row.extent(),
                       false, false);
  hud_draw::label(row);
  hud_draw::end_area();
}

void end_banner_area(const char* id, MapPoint centre, const std::string& title,
                     const std::vector<std::string>& lines) {
  const std::vector<gui::Galley> rows = end_banner_rows(title, lines);
  const ImVec2 content = end_banner_content(rows);
  // Moved in from the edges where the window is too short (or narrow) for
  // it where it wants to be: the whole result stays readable.
  const ImVec2 at =
      hud_draw::centre_inside(ImVec2(centre.x, centre.y), hud_draw::area_size(content, true),
                              hud_draw::screen_rect(), END_BANNER_MARGIN);
  hud_draw::begin_area(id, at, ImVec2(0.5f, 0.5f), content, true, false);
  for (const gui::Galley& row : rows) hud_draw::label(row);
  hud_draw::end_area();
}

gui::Rect minimap_panel(float right, float bottom, float strip, float scale) {
  const float air = minimap_inset(strip) - MINIMAP_HALF;
  const float half = MINIMAP_HALF * std::fmin(scale, 1.0f);
  const float cx = right - air - half;
  const float cy = bottom - air - half;
  return gui::Rect{{cx - half, cy - half}, {cx + half, cy + half}};
}

float minimap_scale_right_of(float x, float right, float strip, float most) {
  const float air = minimap_inset(strip) - MINIMAP_HALF;
  const float room = right - air - (x + MINIMAP_GAP);
  return std::fmin(most, room / (2.0f * MINIMAP_HALF));
}

gui::Rect goal_arrow_box(const std::string& label, float x, float top, float scale) {
  return goal_arrow_box(goal_label_galley(label, scale), x, top, scale);
}

gui::Rect goal_arrow_box(const gui::Galley& text, float x, float top, float scale) {
  // The arrow turns about its centre; its tip reaches 22 from it, and its
  // outline's mitre at the tip (half the 2-point stroke and the pixel of
  // its soft edge, over the sine of the tip's half angle) beyond that.
  const float reach = 22.0f * scale + (scale + 1.0f) * 2.7f;
  const float half = std::fmax(reach, 0.5f * text.width);
  return gui::Rect{{x - half, top + 38.0f * scale - reach},
                   {x + half, top + 64.0f * scale + text.height}};
}

MinimapPlace racer_minimap_place(const gui::Rect& screen, const gui::Galley* goal_label) {
  const float strip = racer_flash_strip(screen.height());
  const float side = std::fmin(screen.width(), screen.height());
  MinimapPlace out;
  out.scale = std::fmin(1.0f, MINIMAP_SHARE * side / (2.0f * MINIMAP_HALF));
  out.panel = minimap_panel(screen.max.x, screen.max.y, strip, out.scale);
  if (goal_label) {
    const gui::Rect goal = goal_arrow_box(*goal_label, screen.center().x, screen.min.y);
    if (rects_overlap(out.panel, goal.expand(MINIMAP_GAP))) {
      const float air = minimap_inset(strip) - MINIMAP_HALF;
      const float below = (screen.max.y - air - (goal.max.y + MINIMAP_GAP)) / (2.0f * MINIMAP_HALF);
      const float right = minimap_scale_right_of(goal.max.x, screen.max.x, strip, out.scale);
      out.scale = std::fmax(std::fmin(out.scale, std::fmax(right, below)), MINIMAP_LEAST_SCALE);
      out.panel = minimap_panel(screen.max.x, screen.max.y, strip, out.scale);
    }
  }
  return out;
}

std::optional<ToastBox> toast_box_off(const std::string& toast, MapPoint want,
                                      const std::vector<gui::Rect>& lines,
                                      const std::vector<gui::Rect>& keep_off, float top,
                                      float height) {
  constexpr float kGap = 6.0f;
  const gui::Rect screen = hud_draw::screen_rect();
  const auto clear = [&](const gui::Rect& box) {
    if (box.min.x < screen.min.x + kGap || box.max.x > screen.max.x - kGap) return false;
    if (box.min.y < top || box.max.y > top + height) return false;
    const float gap = box.height() + kGap;
    for (const gui::Rect& line : lines) {
      const gui::Rect kept{{line.min.x - gap, line.min.y}, {line.max.x + gap, line.max.y}};
      if (rects_overlap(box, kept)) return false;
    }
    for (const gui::Rect& other : keep_off) {
      if (rects_overlap(box, other.expand(kGap))) return false;
    }
    return true;
  };
  float lines_right = screen.min.x;
  float lines_left = screen.max.x;
  float lines_bottom = top;
  for (const gui::Rect& line : lines) {
    lines_right = std::fmax(lines_right, line.max.x);
    lines_left = std::fmin(lines_left, line.min.x);
    lines_bottom = std::fmax(lines_bottom, line.max.y);
  }
  for (const float size : {TOAST_TEXT_SIZE, TOAST_SMALL_TEXT_SIZE}) {
    const ImVec2 extent = toast_extent(toast, size);
    const float below_lines = lines_bottom + kGap;
    float below_both = below_lines;
    for (const gui::Rect& other : keep_off) below_both = std::fmax(below_both, other.max.y + kGap);
    const gui::Rect candidates[] = {
        top_centred_box({want.x, want.y}, extent),
        top_centred_box({lines_right + extent.y + kGap + 0.5f * extent.x, want.y}, extent),
        top_centred_box({want.x, below_lines}, extent),
        top_centred_box({want.x, below_both}, extent),
        top_centred_box({lines_left + 0.5f * extent.x, below_lines}, extent),
    };
    for (const gui::Rect& box : candidates) {
      if (clear(box)) return ToastBox{box, size};
    }
  }
  // A band with no room beside or below the lines (a couch band of a small
  // window, where the lines and the minimap take most of it): the open part
  // of the band's scene nearest the wanted spot, at the largest size that
  // finds one.
  constexpr float kStep = 2.0f;
  for (const float size : TOAST_CRAMPED_TEXT_SIZES) {
    const ImVec2 extent = toast_extent(toast, size);
    std::optional<ToastBox> best;
    float best_distance = 0.0f;
    for (float y = top; y + extent.y <= top + height; y += kStep) {
      for (float x = screen.min.x + kGap; x + extent.x <= screen.max.x - kGap; x += kStep) {
        const gui::Rect box{{x, y}, {x + extent.x, y + extent.y}};
        const float dx = box.center().x - want.x;
        const float dy = y - want.y;
        const float distance = dx * dx + dy * dy;
        if ((best && distance >= best_distance) || !clear(box)) continue;
        best = ToastBox{box, size};
        best_distance = distance;
      }
    }
    if (best) return best;
  }
  return std::nullopt;
}

void paint_pip_bar(const std::array<float, 3>& fractions, gui::Color32 colour, float scale) {
  const gui::Rect r = gui::allocate(scaled(PIP_BAR_SIZE, scale));
  ImDrawList& draw = *ImGui::GetWindowDrawList();
  const float k = scale;
  for (int i = 0; i < 3; ++i) {
    const ImVec2 lo(r.min.x + 31.0f * k * static_cast<float>(i), r.min.y + 2.0f * k);
    const ImVec2 hi(lo.x + 26.0f * k, lo.y + 10.0f * k);
    draw.AddRectFilled(lo, hi, rgb(5, 8, 7).im(), 2.0f * k);
    const float f = fractions[static_cast<std::size_t>(i)];
    if (f > 0.0f) draw.AddRectFilled(lo, ImVec2(lo.x + f * 26.0f * k, hi.y), colour.im(), 2.0f * k);
    draw.AddRect(lo, hi, rgb(31, 58, 42).im(), 2.0f * k, 0, 1.0f);
  }
}

RacerOverlayResponse racer_overlay(ImGuiContext& ctx, const RacerOverlayModel& model) {
  ImGui::SetCurrentContext(&ctx);
  RacerOverlayResponse response;
  const gui::Rect screen = hud_draw::screen_rect();
  ImDrawList& back = *ImGui::GetBackgroundDrawList();

  const float strip = racer_flash_strip(screen.height());
  paint_hit_flash(back, screen.min.x, screen.min.y, screen.max.x, screen.max.y, strip,
                  model.hit_flash);
  // Laid out once for the arrow and for the minimap that keeps clear of it.
  std::optional<gui::Galley> goal_label;
  if (model.arrow_label) {
    goal_label = goal_label_galley(*model.arrow_label);
    const float cx = screen.center().x;
    const float cy = screen.min.y + 38.0f;
    paint_goal_arrow(back, cx, cy, model.arrow_heading, *goal_label, cy + 26.0f);
  }
  const MinimapPlace minimap = racer_minimap_place(screen, goal_label ? &*goal_label : nullptr);
  if (model.minimap) {
    paint_minimap(back, *model.minimap, minimap.panel.center().x, minimap.panel.center().y,
                  minimap.scale);
  }
  if (model.view_map) {
    paint_view_map(*ImGui::GetForegroundDrawList(), *model.view_map, screen.min.x, screen.min.y,
                   screen.width(), screen.height());
    if (ImGui::IsMouseReleased(ImGuiMouseButton_Left)) response.view_map_clicked = true;
  }

  hud_lines_area("##racer-hud", hud_lines_corner(screen.min.x, screen.min.y, strip), model.lines,
                 18.0f, model.pips, PIP_GREEN);
  if (model.toast) {
    // Under the goal arrow's label, or off the HUD lines and the minimap
    // where they would meet it.
    const MapPoint want{screen.center().x, screen.min.y + 80.0f};
    std::vector<gui::Rect> keep_off;
    if (model.minimap) keep_off.push_back(minimap.panel);
    const ToastBox at =
        toast_box_off(
            *model.toast, want,
            hud_line_boxes(hud_lines_corner(screen.min.x, screen.min.y, strip), model.lines, 18.0f),
            keep_off, screen.min.y, screen.height())
            .value_or(ToastBox{top_centred_box({want.x, want.y}, toast_extent(*model.toast)),
                               TOAST_TEXT_SIZE});
    toast_area("##racer-toast", MapPoint{at.box.center().x, at.box.min.y}, *model.toast, at.size);
  }
  if (model.garage_cars) garage_chooser(model, response, !model.view_map);
  if (model.end_lines) {
    const ImVec2 c = screen.center();
    end_banner_area("##racer-end", MapPoint{c.x, c.y + 140.0f}, model.won ? "YOU WIN" : "RUN OVER",
                    *model.end_lines);
  }
  return response;
}

void frame_stats_tag_text(ImGuiContext& ctx, const std::optional<std::string>& summary) {
  ImGui::SetCurrentContext(&ctx);
  if (!summary) return;
  const gui::Rect screen = hud_draw::screen_rect();
  // One row per section of the summary, wrapped short of the minimap's
  // corner, so that the tag stays inside any window.
  gui::TextJob job;
  job.text = *summary;
  for (std::size_t at = job.text.find(" | "); at != std::string::npos;
       at = job.text.find(" | ", at + 1)) {
    job.text.replace(at, 3, "\n");
  }
  job.family = "monospace";
  job.size = 11.0f;
  job.color = rgb(190, 255, 190);
  // The width the minimap takes from the screen's bottom-right corner, with
  // a little air.
  const float corner = minimap_inset(racer_flash_strip(screen.height())) + MINIMAP_HALF + 12.0f;
  job.wrap_width = std::fmax(screen.width() - 16.0f - corner, 120.0f);
  const gui::Galley galley = gui::layout(job);
  hud_draw::begin_area("##frame-stats", ImVec2(screen.min.x + 8.0f, screen.max.y - 8.0f),
                       ImVec2(0.0f, 1.0f), galley.extent(), false, false);
  const gui::Rect r = gui::allocate(galley.extent());
  ImDrawList& draw = *ImGui::GetWindowDrawList();
  draw.AddRectFilled(r.min, r.max, rgba(0, 0, 0, 170).im());
  gui::paint_galley(draw, r.min, galley);
  hud_draw::end_area();
}

void frame_stats_tag(ImGuiContext& ctx) {
  const std::optional<std::string> summary = render_gpu::frame_stats::LIVE.with(
      [](render_gpu::frame_stats::FrameStats& s) { return s.last_summary; });
  frame_stats_tag_text(ctx, summary);
}

void racer_hud_ui(ImGuiContext& ctx, RacerOverlayResponse& response, const RacerOverlayModel& model,
                  const PauseOverlayModel* pause, std::optional<PauseEntry>& pause_clicked) {
  response = racer_overlay(ctx, model);
  frame_stats_tag(ctx);
  if (pause) pause_clicked = pause_overlay(ctx, *pause);
}

}  // namespace app
