/*
 * Lays text out into galleys and paints them into ImGui draw lists. decode_with_starts turns UTF-8
 * into 16-bit codepoints; layout fetches a baked font for size times pixels_per_point, scales its
 * advances back to points, splits paragraphs at line feeds, wraps them greedily at spaces and,
 * under a row cap, refills the last row behind an ellipsis. measure is layout's extent, and
 * cut_to_width computes one-row cuts from suffix widths without building a galley. emit turns rows
 * into textured quads; paint_galley snaps the position to device pixels first, while
 * paint_galley_rotated does not and turns the new vertices afterwards. Every entry point reads
 * current(), so a context must be current.
 */
#include "gui/text.h"

#include <cmath>

#include <imgui_internal.h>

#include "gui/context.h"

namespace gui {

namespace {

constexpr ImWchar kEllipsis = 0x2026;
constexpr ImWchar kReplacement = 0xFFFD;

// The fonts of the current context, built when they changed and no frame is
// running (inside a frame the previous atlas stays until the next one).
ImFont* font_for(ContextData& data, const std::string& family, float pixels) {
  // After a rebuild, io.Fonts is pointed at the new atlas so ImGui and the returned font share one
  // atlas.
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (data.fonts.dirty() && ctx != nullptr && !ctx->WithinFrameScope) {
    data.fonts.build();
    ImGui::GetIO().Fonts = data.fonts.atlas();
  }
  return data.fonts.font(family, pixels);
}

float advance_of(const ImFont& font, ImWchar c, float scale) {
  // A tab is measured as a space; a glyph the font cannot find adds no width.
  if (c == '\t') c = ' ';
  const ImFontGlyph* g = font.FindGlyph(c);
  return g != nullptr ? g->AdvanceX * scale : 0.0f;
}

// A row's width: advances plus the spacing between neighbouring glyphs.
float row_width(const std::vector<PlacedGlyph>& glyphs) {
  if (glyphs.empty()) return 0;
  // Trailing spacing is not counted: two glyphs of advance 10 with spacing 2 sit at 0 and 12, so
  // the width is 22.
  return glyphs.back().x + glyphs.back().advance - glyphs.front().x;
}

// Positions restart at 0 for every call, so rows can be placed again after glyphs are added or
// removed.
void place(std::vector<PlacedGlyph>& glyphs, float spacing) {
  float x = 0;
  for (PlacedGlyph& g : glyphs) {
    g.x = x;
    x += g.advance + spacing;
  }
}

}  // namespace

// Returns true when no row has glyphs, which covers the single empty row given to empty text or to
// a missing font.
bool Galley::empty() const {
  for (const TextRow& r : rows) {
    if (!r.glyphs.empty()) return false;
  }
  return true;
}

namespace {

// The codepoints of the text and, when `starts` is given, the byte each
// begins at.
std::vector<ImWchar> decode_with_starts(std::string_view text, std::vector<size_t>* starts) {
  std::vector<ImWchar> out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    uint32_t cp = 0;
    size_t n = 0;
    // n stays 0 for a continuation byte or a lead of 0xF8 and above, which makes the sequence
    // invalid below.
    if (b < 0x80) {
      cp = b;
      n = 1;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      n = 2;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      n = 3;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      n = 4;
    }
    // A sequence running past the end of the text is invalid even when its bytes so far are well
    // formed.
    bool ok = n != 0 && i + n <= text.size();
    for (size_t k = 1; ok && k < n; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) {
        ok = false;
      } else {
        cp = (cp << 6) | (c & 0x3F);
      }
    }
    // Overlong forms, surrogates and anything past the 16-bit glyph space
    // ImGui keeps are shown as the replacement character.
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // A well-formed but rejected sequence uses up all n bytes as one U+FFFD.
    if (ok && (cp < kMin[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0xFFFF)) {
      if (starts != nullptr) starts->push_back(i);
      out.push_back(kReplacement);
      i += n;
      continue;
    }
    // A malformed sequence uses up only its first byte, so the next byte is read again as a lead:
    // an E2 80 at the end of the text gives two U+FFFD.
    if (!ok) {
      if (starts != nullptr) starts->push_back(i);
      out.push_back(kReplacement);
      i += 1;
      continue;
    }
    if (starts != nullptr) starts->push_back(i);
    out.push_back(static_cast<ImWchar>(cp));
    i += n;
  }
  return out;
}

}  // namespace

std::vector<ImWchar> decode_utf8(std::string_view text) {
  return decode_with_starts(text, nullptr);
}

Galley layout(const TextJob& job) {
  Galley galley;
  galley.color = job.color;
  // A NaN, infinite or non-positive size becomes 0, which skips the font lookup and yields one
  // empty row of height 0.
  const float size = std::isfinite(job.size) && job.size > 0 ? job.size : 0.0f;
  // Negative spacing passes through and pulls glyphs together; only non-finite values become 0.
  const float spacing = std::isfinite(job.letter_spacing) ? job.letter_spacing : 0.0f;
  galley.size = size;
  galley.row_height = size;
  ContextData& data = current();
  // The font is chosen for device pixels, but every width below stays in points.
  ImFont* font = size > 0 ? font_for(data, job.family, size * data.pixels_per_point) : nullptr;
  galley.font = font;
  if (font == nullptr) {
    galley.rows.push_back({});
    galley.height = galley.row_height;
    return galley;
  }
  const float scale = size / font->FontSize;
  // A width that is not positive (or NaN) does not wrap.
  const float wrap = job.wrap_width > 0 ? job.wrap_width : std::numeric_limits<float>::infinity();

  // Paragraphs (split at line feeds), each wrapped into rows.
  struct Source {
    // Kept for each row so that, when the rows are capped, the last kept row can take more of its
    // paragraph than it first held.
    std::vector<PlacedGlyph> rest;  // the row and everything after it in its paragraph
  };
  std::vector<std::vector<PlacedGlyph>> rows;
  std::vector<Source> sources;
  std::vector<PlacedGlyph> paragraph;
  const std::vector<ImWchar> codepoints = decode_utf8(job.text);

  // Greedy wrapping: a glyph is added while its advance end stays within the wrap width, but a
  // row's first glyph is always taken, so every pass moves forward even when one glyph is wider
  // than the wrap. An empty paragraph still makes one empty row, since the loop runs once and next
  // (0) is not below its size.
  auto flush_paragraph = [&] {
    size_t start = 0;
    while (true) {
      std::vector<PlacedGlyph> row;
      size_t i = start;
      size_t last_space = std::string::npos;
      float x = 0;
      for (; i < paragraph.size(); ++i) {
        const PlacedGlyph& g = paragraph[i];
        const float end = x + g.advance;
        if (!row.empty() && end > wrap + 1e-3f) break;
        // A space at the start of a row is not a break point, since breaking there would leave an
        // empty row.
        if (g.codepoint == ' ' && !row.empty()) last_space = row.size();
        row.push_back(g);
        x = end + spacing;
      }
      size_t next = i;
      // Stopped inside a word after a space: the row is cut back to before that space and the next
      // row starts after it.
      if (i < paragraph.size() && last_space != std::string::npos &&
          paragraph[i].codepoint != ' ') {
        // Break after the last space of the row; the space itself goes.
        next = start + last_space + 1;
        row.resize(last_space);
      } else if (i < paragraph.size() && paragraph[i].codepoint == ' ') {
        next = i + 1;
      }
      rows.push_back(row);
      sources.push_back({std::vector<PlacedGlyph>(paragraph.begin() + static_cast<long>(start),
                                                  paragraph.end())});
      if (next >= paragraph.size()) break;
      start = next;
    }
    paragraph.clear();
  };

  for (ImWchar c : codepoints) {
    if (c == '\n') {
      flush_paragraph();
      continue;
    }
    // Carriage returns are dropped, so CR LF breaks once, at the line feed.
    if (c == '\r') continue;
    paragraph.push_back({c, 0, advance_of(*font, c, scale)});
  }
  flush_paragraph();

  if (job.max_rows > 0 && rows.size() > static_cast<size_t>(job.max_rows)) {
    const size_t keep = static_cast<size_t>(job.max_rows);
    rows.resize(keep);
    // The last kept row takes as much of its paragraph as fits beside the
    // ellipsis.
    std::vector<PlacedGlyph> last = std::move(sources[keep - 1].rest);
    // Without an ellipsis glyph three dots are used, and each one is a glyph that takes letter
    // spacing.
    const ImWchar mark = font->FindGlyphNoFallback(kEllipsis) != nullptr ? kEllipsis : '.';
    const int marks = mark == kEllipsis ? 1 : 3;
    auto with_mark = [&](std::vector<PlacedGlyph> glyphs) {
      while (!glyphs.empty() && glyphs.back().codepoint == ' ') glyphs.pop_back();
      for (int k = 0; k < marks; ++k) glyphs.push_back({mark, 0, advance_of(*font, mark, scale)});
      place(glyphs, spacing);
      return glyphs;
    };
    std::vector<PlacedGlyph> fitted = with_mark(last);
    // Glyphs are dropped from the end until the row with its mark fits; when none are left the
    // mark stays alone, even if it is wider than the wrap.
    while (!last.empty() && row_width(fitted) > wrap + 1e-3f) {
      last.pop_back();
      fitted = with_mark(last);
    }
    rows.back() = std::move(fitted);
    galley.elided = true;
  }

  // Final placement: each row sits at r times row_height, and the galley is as wide as its widest
  // row.
  for (size_t r = 0; r < rows.size(); ++r) {
    TextRow row;
    row.glyphs = std::move(rows[r]);
    place(row.glyphs, spacing);
    row.top = static_cast<float>(r) * galley.row_height;
    row.width = row_width(row.glyphs);
    galley.width = std::fmax(galley.width, row.width);
    galley.rows.push_back(std::move(row));
  }
  if (galley.rows.empty()) galley.rows.push_back({});
  galley.height = static_cast<float>(galley.rows.size()) * galley.row_height;
  return galley;
}

// Runs a full layout, so measuring costs as much as laying out.
ImVec2 measure(const TextJob& job) {
  return layout(job).extent();
}

namespace {

// The text as one row no wider than `width`, cut with an ellipsis at its
// start (`keep_end`) or at its end.
std::string cut_to_width(std::string_view text, const TextJob& style, float width, bool keep_end) {
  const float size = std::isfinite(style.size) && style.size > 0 ? style.size : 0.0f;
  const float spacing = std::isfinite(style.letter_spacing) ? style.letter_spacing : 0.0f;
  ContextData& data = current();
  ImFont* font = size > 0 ? font_for(data, style.family, size * data.pixels_per_point) : nullptr;
  if (font == nullptr) return std::string(text);
  const float scale = size / font->FontSize;
  std::vector<size_t> starts;
  const std::vector<ImWchar> codepoints = decode_with_starts(text, &starts);
  const size_t n = codepoints.size();
  // Advances from the end: tail[k] is the row width of codepoints k.. with
  // the spacing between them, as layout() places one row; head[k] that of
  // the codepoints before k.
  std::vector<float> tail(n + 1, 0.0f);
  // Suffix widths with spacing only between neighbours: three glyphs of advance 5 with spacing 1
  // give tail[2] = 5, tail[1] = 11 and tail[0] = 17.
  for (size_t k = n; k-- > 0;) {
    const float gap = k + 1 < n ? spacing : 0.0f;
    tail[k] = tail[k + 1] + advance_of(*font, codepoints[k], scale) + gap;
  }
  // Written as a negated test so that a NaN width also returns the whole text.
  if (!(tail[0] > width + 1e-3f)) return std::string(text);
  const bool has_ellipsis = font->FindGlyphNoFallback(kEllipsis) != nullptr;
  const std::string mark = has_ellipsis ? "\u2026" : "...";
  // The dot fallback counts two spacings, those between its three dots.
  const float mark_width = has_ellipsis ? advance_of(*font, kEllipsis, scale)
                                        : 3.0f * advance_of(*font, '.', scale) + 2.0f * spacing;
  if (keep_end) {
    // The longest end that fits beside the mark.
    for (size_t k = 1; k < n; ++k) {
      if (mark_width + spacing + tail[k] <= width + 1e-3f)
        return mark + std::string(text.substr(starts[k]));
    }
    return mark;
  }
  // The longest start that fits before the mark.
  for (size_t k = n - 1; k > 0; --k) {
    if (tail[0] - tail[k] + mark_width <= width + 1e-3f)
      return std::string(text.substr(0, starts[k])) + mark;
  }
  return mark;
}

}  // namespace

std::string cut_keeping_end(std::string_view text, const TextJob& style, float width) {
  return cut_to_width(text, style, width, true);
}

std::string cut_keeping_start(std::string_view text, const TextJob& style, float width) {
  return cut_to_width(text, style, width, false);
}

namespace {

// Visible glyphs are counted first because PrimReserve must be given the exact count, six indices
// and four vertices per quad, that PrimRectUV then fills. Each quad is the glyph's ink box scaled
// from baked pixels to points at the row's top; glyphs that are missing or not visible, such as
// spaces, add nothing.
void emit(ImDrawList& list, ImVec2 pos, const Galley& galley, ImU32 color) {
  if (galley.font == nullptr) return;
  const ImFont& font = *galley.font;
  const float scale = galley.size / font.FontSize;
  int visible = 0;
  for (const TextRow& row : galley.rows) {
    for (const PlacedGlyph& g : row.glyphs) {
      const ImFontGlyph* fg = font.FindGlyph(g.codepoint);
      if (fg != nullptr && fg->Visible) ++visible;
    }
  }
  if (visible == 0) return;
  list.PushTextureID(font.ContainerAtlas->TexID);
  list.PrimReserve(visible * 6, visible * 4);
  for (const TextRow& row : galley.rows) {
    for (const PlacedGlyph& g : row.glyphs) {
      const ImFontGlyph* fg = font.FindGlyph(g.codepoint);
      if (fg == nullptr || !fg->Visible) continue;
      const float x = pos.x + g.x;
      const float y = pos.y + row.top;
      list.PrimRectUV(ImVec2(x + fg->X0 * scale, y + fg->Y0 * scale),
                      ImVec2(x + fg->X1 * scale, y + fg->Y1 * scale), ImVec2(fg->U0, fg->V0),
                      ImVec2(fg->U1, fg->V1), color);
    }
  }
  list.PopTextureID();
}

// Rounds in device pixels: at pixels_per_point 2, x = 10.3 becomes round(20.6) / 2 = 10.5; with no
// current context the scale is 1.
ImVec2 snapped(ImVec2 pos) {
  const float ppp = has_current() ? current().pixels_per_point : 1.0f;
  return {std::round(pos.x * ppp) / ppp, std::round(pos.y * ppp) / ppp};
}

}  // namespace

void paint_galley(ImDrawList& list, ImVec2 pos, const Galley& galley) {
  emit(list, snapped(pos), galley, galley.color.im());
}

void paint_galley(ImDrawList& list, ImVec2 pos, const Galley& galley, Color32 override_color) {
  emit(list, snapped(pos), galley, override_color.im());
}

void paint_galley_rotated(ImDrawList& list, ImVec2 pos, const Galley& galley, float radians,
                          ImVec2 pivot) {
  // The vertex count is read before emitting so that only this galley's vertices are turned; the
  // position is not snapped, since rotation would move it off the pixel grid anyway.
  const int first = list.VtxBuffer.Size;
  emit(list, pos, galley, galley.color.im());
  rotate_vertices(list, first, radians, pivot);
}

void rotate_vertices(ImDrawList& list, int first_vertex, float radians, ImVec2 pivot) {
  // A zero or non-finite angle leaves the vertices as they are.
  if (!std::isfinite(radians) || radians == 0) return;
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  for (int i = std::max(first_vertex, 0); i < list.VtxBuffer.Size; ++i) {
    ImDrawVert& v = list.VtxBuffer[i];
    const float dx = v.pos.x - pivot.x;
    const float dy = v.pos.y - pivot.y;
    // Standard rotation about the pivot; with y pointing down, a positive angle turns clockwise on
    // screen.
    v.pos = ImVec2(pivot.x + c * dx - s * dy, pivot.y + s * dx + c * dy);
  }
}

}  // namespace gui
