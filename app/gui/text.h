#pragma once
// The text layer: lay text out before drawing it (so its exact size drives
// layout), with letter spacing, wrapping, a one-row ellipsis and rotation.
// Glyphs come from the family's baked fonts; sizes are in GUI points.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "gui/color.h"

namespace gui {

struct TextJob {
  std::string text;
  std::string family{"proportional"};
  float size = 14;           // font size in points
  float letter_spacing = 0;  // extra points between neighbouring glyphs
  Color32 color = rgb(255, 255, 255);
  // Rows break at spaces (or inside a word too long for a row) to stay within
  // this width; infinity means one row per line of the text.
  float wrap_width = std::numeric_limits<float>::infinity();
  // At most this many rows (0: no limit). The last kept row ends in an
  // ellipsis when text was cut, shortened until it fits the wrap width.
  int max_rows = 0;
};

struct PlacedGlyph {
  ImWchar codepoint = 0;
  float x = 0;        // left of the glyph's advance box, from the galley's left
  float advance = 0;  // scaled advance width
};

struct TextRow {
  std::vector<PlacedGlyph> glyphs;
  float top = 0;    // from the galley's top
  float width = 0;  // from the first glyph's left to the last glyph's advance end
};

// Laid-out text, ready to paint.
struct Galley {
  std::vector<TextRow> rows;
  ImFont* font = nullptr;  // the baked font the glyphs come from
  float size = 0;          // font size in points
  float row_height = 0;
  float width = 0;   // widest row
  float height = 0;  // rows x row height (one row for empty text)
  Color32 color;
  bool elided = false;  // text was cut to max_rows

  ImVec2 extent() const { return {width, height}; }
  bool empty() const;
};

// Lays the job out with the current context's fonts.
Galley layout(const TextJob& job);
// The size `layout(job)` would have.
ImVec2 measure(const TextJob& job);

// Paints the galley with its top-left corner at `pos`, in its own colour or
// in `override_color` when given.
void paint_galley(ImDrawList& list, ImVec2 pos, const Galley& galley);
void paint_galley(ImDrawList& list, ImVec2 pos, const Galley& galley, Color32 override_color);
// Paints the galley turned by `radians` (clockwise on screen, y down) about
// `pivot`: the galley's top-left is at `pos` before turning.
void paint_galley_rotated(ImDrawList& list, ImVec2 pos, const Galley& galley, float radians,
                          ImVec2 pivot);

// Turns the vertices emitted since `first_vertex` (an index into the list's
// vertex buffer, taken from list.VtxBuffer.Size before drawing) by
// `radians` about `pivot`.
void rotate_vertices(ImDrawList& list, int first_vertex, float radians, ImVec2 pivot);

// Decodes UTF-8 into codepoints; invalid bytes become U+FFFD.
std::vector<ImWchar> decode_utf8(std::string_view text);

// The text as one row of `style` (its family, size and letter spacing) no
// wider than `width` points: whole when it fits, else cut from its start
// with an ellipsis in front of what is kept, so that a file name keeps its
// end ("…ng-name.svg"). Where not even the ellipsis fits, the ellipsis
// alone. Measured with the glyphs the row would be drawn with.
std::string cut_keeping_end(std::string_view text, const TextJob& style, float width);
// The same cut at its end, the ellipsis after what is kept, so that a title
// keeps its start ("MAP 1 — DESERT HIGH…").
std::string cut_keeping_start(std::string_view text, const TextJob& style, float width);

}  // namespace gui
