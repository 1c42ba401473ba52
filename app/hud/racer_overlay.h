#pragma once
// The one-player race overlay: hit flash, goal arrow, minimap, view map, HUD
// lines with the nitro pips, toast, the garage chooser of the lobby and the
// end-of-run banner. The racer frame fills the model every frame; the overlay
// draws only what the model holds and reports the clicks back.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "gui/color.h"
#include "gui/rect.h"
#include "gui/text.h"
#include "hud/map_models.h"
#include "hud/pause.h"

struct ImGuiContext;
struct ImDrawList;

namespace app {

// A list of names with the current one (none when past the names).
struct NamedChoice {
  std::vector<std::string> names;
  std::size_t current = 0;
  bool operator==(const NamedChoice&) const = default;
};

struct RacerOverlayModel {
  std::vector<std::string> lines;                     // HUD lines, top to bottom
  std::optional<std::string> toast;                   // shown large under the top edge
  std::optional<NamedChoice> garage_cars;             // present: the garage chooser is open
  std::optional<NamedChoice> garage_maps;             // shown inside the chooser when present
  std::optional<std::string> garage_drawing;          // the drawing loaded, named over the maps
  std::optional<std::vector<std::string>> end_lines;  // present: the end banner is open
  std::optional<MinimapModel> minimap;                // bottom-right corner
  std::optional<ViewMapModel> view_map;               // full screen, over everything
  double arrow_heading = 0.0;                         // radians, 0 straight up, positive clockwise
  std::optional<std::string> arrow_label;             // the arrow is drawn only with a label
  double hit_flash = 0.0;                             // 0 or less: no flash
  std::array<float, 3> pips = {0.0f, 0.0f, 0.0f};     // nitro pip fills 0..1
  bool won = false;  // the end banner reads "YOU WIN", else "RUN OVER"
};

struct RacerOverlayResponse {
  std::optional<std::size_t> car_picked;
  std::optional<std::size_t> map_picked;
  bool view_map_pressed = false;
  bool view_map_clicked = false;  // a primary click while the view map is shown
};

// Draws the overlay in the current GUI frame of the context.
RacerOverlayResponse racer_overlay(ImGuiContext& ctx, const RacerOverlayModel& model);

// The GUI body of one racer frame: the overlay, the frame-statistics tag and,
// with a pause model, the pause screen on top. Fills both out-slots.
void racer_hud_ui(ImGuiContext& ctx, RacerOverlayResponse& response, const RacerOverlayModel& model,
                  const PauseOverlayModel* pause, std::optional<PauseEntry>& pause_clicked);

// The last frame-statistics summary in the screen's bottom-left corner, or
// nothing while statistics are off or no frame was summarised yet.
void frame_stats_tag(ImGuiContext& ctx);
// The tag for a given summary text (none draws nothing).
void frame_stats_tag_text(ImGuiContext& ctx, const std::optional<std::string>& summary);

// Allocates 88 x 14 (`scale` times that) in the current GUI window and
// paints the three nitro pips filled in the colour. Fractions are not
// clamped: the callers keep them in 0..1.
void paint_pip_bar(const std::array<float, 3>& fractions, gui::Color32 colour, float scale = 1.0f);

// The smallest text a HUD draws where it is cramped: below it the digits of
// a speed or a score run together ("182" reads as "102").
inline constexpr float HUD_TEXT_FLOOR = 11.0f;

// Where hud_lines_area with its corner at `top_left` draws each of its lines
// (text of `size`) and, last, the pip bar, all `scale` times as large.
std::vector<gui::Rect> hud_line_boxes(MapPoint top_left, const std::vector<std::string>& lines,
                                      float size, float scale = 1.0f);
// The goal arrow's label text size, and its laid-out text `scale` times as
// large.
inline constexpr float GOAL_LABEL_SIZE = 15.0f;
gui::Galley goal_label_galley(const std::string& label, float scale = 1.0f);
// The toast's text size, and the smaller one a band too cramped for it
// takes.
inline constexpr float TOAST_TEXT_SIZE = 30.0f;
inline constexpr float TOAST_SMALL_TEXT_SIZE = 20.0f;
// The sizes, largest first, a toast takes in the open part of a band with no
// room beside or below its lines; the last is the smallest size baked.
inline constexpr std::array<float, 3> TOAST_CRAMPED_TEXT_SIZES = {20.0f, 15.0f, 11.0f};
// The size of a toast's area.
ImVec2 toast_extent(const std::string& toast, float size = TOAST_TEXT_SIZE);

// The minimap's panel `scale` times its size in a screen or band whose
// bottom-right corner is (right, bottom), with flash strips of width
// `strip`: the whole panel's air from both edges at any scale.
gui::Rect minimap_panel(float right, float bottom, float strip, float scale = 1.0f);
// The largest minimap scale, at most `most`, whose panel in that corner
// starts a gap to the right of x.
float minimap_scale_right_of(float x, float right, float strip, float most);
// What the goal arrow (turned to any heading) and its label cover at a text
// scale, centred on x in a screen or band from `top`.
gui::Rect goal_arrow_box(const std::string& label, float x, float top, float scale = 1.0f);
// The same for the label laid out already (goal_label_galley at that scale).
gui::Rect goal_arrow_box(const gui::Galley& label, float x, float top, float scale = 1.0f);

// The one-player minimap's panel and the scale it is drawn at.
struct MinimapPlace {
  gui::Rect panel;
  float scale = 1.0f;
};
// Where the one-player minimap goes on a screen: in its bottom-right corner,
// taking no more than a third of the screen's smaller side (on a small
// window the whole panel would cover the car's side of the road, its rail
// and the goal), and smaller still where it would meet the goal arrow's
// label (laid out by goal_label_galley, when there is one), as much as
// keeps it right of the label or below it.
MinimapPlace racer_minimap_place(const gui::Rect& screen, const gui::Galley* goal_label);

// A toast's box and its text size.
struct ToastBox {
  gui::Rect box;
  float size = TOAST_TEXT_SIZE;
};
// Where a toast goes in the strip of the screen from `top`, `height` high:
// with its top centre at `want` where it meets no HUD line (of `lines`) and
// nothing of `keep_off` (the minimap's panel, a banner). It keeps a clear
// gap a little wider than it is high from the end of any line beside it, so
// that it never reads as the line running on. Off the lines, it goes beside
// them on the right when there is room clear of the rest, else below the
// lines (and below the rest where its column would meet it, or under the
// lines' left edge), at the smaller size where there is no room for the
// large one. Where none of those is clear, the clear spot of the strip
// nearest `want` at the largest of the cramped sizes that has one. Nothing
// where the strip has room for none.
std::optional<ToastBox> toast_box_off(const std::string& toast, MapPoint want,
                                      const std::vector<gui::Rect>& lines,
                                      const std::vector<gui::Rect>& keep_off, float top,
                                      float height);
// The size of an end banner's framed area.
ImVec2 end_banner_extent(const std::string& title, const std::vector<std::string>& lines);
// The margin an end banner keeps from the window's edges.
inline constexpr float END_BANNER_MARGIN = 8.0f;

// The HUD lines (text of `size`) with the pip bar in `colour` under them, in
// a fixed area with its top-left corner at `top_left`.
// With a `scale` below 1 the whole area (lines, spacing and pip bar) is laid
// out that much smaller from its corner, for a band too short for it.
void hud_lines_area(const char* id, MapPoint top_left, const std::vector<std::string>& lines,
                    float size, const std::array<float, 3>& pips, gui::Color32 colour,
                    float scale = 1.0f);
// One large toast line (text of `size`) in a fixed area with its top centre
// at `top_centre`.
void toast_area(const char* id, MapPoint top_centre, const std::string& toast,
                float size = TOAST_TEXT_SIZE);
// The end banner (title, lines, the restart hint) in a framed area centred
// on `centre`, or as near it as the window lets the whole banner show.
void end_banner_area(const char* id, MapPoint centre, const std::string& title,
                     const std::vector<std::string>& lines);

// The red edge flash inside a rectangle: four strips of width `strip`, the
// side ones between the top and bottom ones.
void paint_hit_flash(ImDrawList& draw, float left, float top, float right, float bottom,
                     float strip, double hit_flash);
// The amber goal arrow centred on (cx, cy) with its label's top at label_top,
// arrow and label `scale` times their size.
void paint_goal_arrow(ImDrawList& draw, float cx, float cy, double heading,
                      const std::string& label, float label_top, float scale = 1.0f);
// The same with the label laid out already (goal_label_galley at that
// scale).
void paint_goal_arrow(ImDrawList& draw, float cx, float cy, double heading,
                      const gui::Galley& label, float label_top, float scale = 1.0f);

// The width of the one-player flash strips on a screen this high.
float racer_flash_strip(float screen_height);
// Where the HUD lines of a screen or band start: clear of its flash strips
// of width `strip`, whose rectangle starts at (left, top).
MapPoint hud_lines_corner(float left, float top, float strip);

// How far in from the right and bottom edges of a screen or band the
// minimap's centre sits: its panel clear of the flash strips of width
// `strip`, as the HUD lines are, and never nearer an edge than 12 points.
float minimap_inset(float strip);

// Alpha of the red edge flash: min(round(flash * 120), 255), halves away from
// zero; 0 for a flash of 0 or less (and for NaN).
unsigned hit_flash_alpha(double hit_flash);

// The goal arrow's three corners around its centre (tip first), `scale`
// times its size.
std::array<MapPoint, 3> goal_arrow_corners(MapPoint centre, double heading, float scale = 1.0f);

}  // namespace app
