#pragma once
// Small drawing pieces the race overlays share: laid-out labels in the
// current GUI window, text buttons, fixed areas and the background and
// foreground painters of the screen.
#include <span>
#include <string_view>

#include <imgui.h>

#include "gui/color.h"
#include "gui/rect.h"
#include "gui/text.h"

namespace app::hud_draw {

// The GUI's default text size, for the overlay texts that give none.
inline constexpr float DEFAULT_TEXT_SIZE = 13.0f;

// The default style's strong and weak text colours.
gui::Color32 strong_text();
gui::Color32 weak_text();

// One row of text in a family.
gui::Galley line_galley(std::string_view text, float size, gui::Color32 color,
                        std::string_view family = "proportional");

// One row of `prefix` then `name`, the name cut from its start with an
// ellipsis (gui::cut_keeping_end) so that the row is no wider than `width`:
// a long file name keeps its end and never widens what holds it.
gui::Galley named_line_galley(std::string_view prefix, std::string_view name, float size,
                              gui::Color32 color, float width);

// The dark edge laid under HUD text, so that it reads over pale sky as well
// as over dark ground.
inline constexpr gui::Color32 TEXT_OUTLINE = gui::rgba(0, 0, 0, 190);

// Paints a galley over a one-pixel dark outline: the galley in the outline
// colour at the eight neighbouring pixels, then the galley itself.
void paint_outlined(ImDrawList& draw, ImVec2 pos, const gui::Galley& galley);

// A label in the current window at its layout cursor, exactly its text's size
// (the outline reaches one pixel past it).
gui::Rect label(std::string_view text, float size, gui::Color32 color);
// The same for text laid out already (measured for its area).
gui::Rect label(const gui::Galley& galley);

// The size a text button of this galley takes: the text and the style's
// frame padding around it.
ImVec2 button_extent(const gui::Galley& galley);

// A button with the laid-out text in the current window; selected buttons
// are filled like a selected item. Returns whether it was clicked (pressed
// and released on it with the primary button).
bool text_button(const char* id, const gui::Galley& galley, bool selected);

// Paints a galley, outlined, with its top centre at (cx, top).
void paint_centered(ImDrawList& draw, const gui::Galley& galley, float cx, float top);

// The size of items stacked top to bottom in an area, with the style's item
// spacing between them: the widest item's width, the heights summed.
ImVec2 stacked_extent(std::span<const ImVec2> items);

// Starts a fixed GUI area (an undecorated, unmovable window) holding
// `content` (measured with stacked_extent) with its pivot at the position.
// The area takes its measured size on the very frame it first appears and
// on every frame its content changes: the GUI's own auto-sizing would hide a
// new area for a frame and lag a frame behind a text that grew. `frame`
// gives it the style's window fill and border with square corners and an
// inner margin of 6; without `inputs` the pointer goes through it.
void begin_area(const char* id, ImVec2 pos, ImVec2 pivot, ImVec2 content, bool frame, bool inputs);
void end_area();

// The size begin_area gives an area of this content: whole points, and the
// frame's margin on every side when it has one.
ImVec2 area_size(ImVec2 content, bool frame);

// The centre nearest `wanted` at which a box of `size` lies inside `screen`
// with `margin` to spare on every side; on an axis where the box cannot fit,
// the screen's middle.
ImVec2 centre_inside(ImVec2 wanted, ImVec2 size, const gui::Rect& screen, float margin);

// The screen's content rectangle.
gui::Rect screen_rect();

}  // namespace app::hud_draw

namespace app {

// Whether two rectangles share any area.
bool rects_overlap(const gui::Rect& a, const gui::Rect& b);
// The box of `size` with its top centre at `top_centre`.
gui::Rect top_centred_box(ImVec2 top_centre, ImVec2 size);

}  // namespace app
