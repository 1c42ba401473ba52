#pragma once
// The full-window panel every menu screen sits in: the dark green gradient,
// sun discs, vignette, scanlines (CRT off), grain, TV static, the safe area
// clear of the TV frame and the bezel, step pips, the BACK hint, the body,
// the footer and the transition fade.
#include <cstddef>
#include <optional>
#include <string_view>

#include <imgui.h>

#include "gui/color.h"
#include "gui/menu_draw.h"
#include "menu/menu_body.h"
#include "menu/menu_flow.h"
#include "render/rgba_image.h"

namespace app {

// The layout unit of a panel whose shorter side is `points_min`: 1, or
// min(m / 640, 2.5) above 640 points.
float menu_scale(float points_min);

// The footer line of each screen.
std::string_view menu_footer_text(MenuScreen screen);

// The 192 x 192 film grain: sparse white and black specks of low alpha.
render_gpu::RgbaImage menu_grain_image();

// Where the content keeps clear of the TV frame and of the glass's rim. The
// bezel needs no room here: the CRT pass maps the whole tube inside it.
Rect menu_safe_rect(const Rect& panel, bool tv_mode, bool crt_on);

// Where one panel frame put its pieces: the body's boxes, the safe area,
// the footer line and the unit the body was laid out in.
struct MenuPanelBoxes {
  MenuBoxes body;
  Rect safe;
  std::optional<Rect> footer;
  float unit = 1.0f;
};

// A full-size child window over `area` filled rgb(5, 8, 7) with no margins,
// running the frame inside it. Returns the row the pointer activated; the
// laid-out boxes land in `boxes` when given.
std::optional<std::size_t> menu_panel(const Rect& area, const FlowView& view,
                                      MenuPanelBoxes* boxes = nullptr);
// Draws the frame into the current window and runs the body.
void menu_panel_frame(const Rect& panel, const FlowView& view,
                      std::optional<std::size_t>& activated, MenuPanelBoxes* boxes = nullptr);

// The body's unit: `scale`, or less where the body at `scale` would reach
// below `limit` or past the sides of `body` (never below a fifth of it).
float menu_body_unit(const Rect& panel, const Rect& body, float limit, const FlowView& view,
                     float scale, float reserve, bool wide);

// A mesh of vertex colours: appends a quad (two triangles) with one colour
// per corner, in the order top-left, top-right, bottom-right, bottom-left.
void menu_color_quad(ImDrawList& list, ImVec2 tl, ImVec2 tr, ImVec2 br, ImVec2 bl, gui::Color32 ctl,
                     gui::Color32 ctr, gui::Color32 cbr, gui::Color32 cbl);

// The vignette: four bands, each fading from alpha 150 at the panel edge to
// nothing `band` points inside.
void menu_bg_field(ImDrawList& list, const Rect& panel, float band);

}  // namespace app
