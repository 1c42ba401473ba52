/*
 * Shared drawing helpers for the race overlays: they lay text out into galleys, paint it over a
 * dark outline, and place labels and buttons at the current window's layout cursor. begin_area and
 * end_area bracket the content of one fixed, undecorated window. begin_area sizes that window with
 * area_size, so a caller measuring ahead gets the same size. centre_inside, screen_rect,
 * rects_overlap and top_centred_box are the placement arithmetic that callers combine to keep
 * boxes apart and on screen.
 */
#include "hud/hud_draw.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "gui/input.h"
#include "gui/layout.h"

namespace app::hud_draw {

namespace {

// The inner margin of a framed area.
constexpr float AREA_MARGIN = 6.0f;

gui::Color32 style_color(ImGuiCol col) {
  const ImVec4 c = ImGui::GetStyle().Colors[col];
  // Style colours are floats from 0 to 1. Each channel is scaled to 0 to 255 before gui::channel
  // takes it.
  return gui::rgba(gui::channel(c.x * 255.0), gui::channel(c.y * 255.0), gui::channel(c.z * 255.0),
                   gui::channel(c.w * 255.0));
}

}  // namespace

gui::Color32 strong_text() {
  return style_color(ImGuiCol_Text);
}
gui::Color32 weak_text() {
  return style_color(ImGuiCol_TextDisabled);
}

gui::Galley line_galley(std::string_view text, float size, gui::Color32 color,
                        std::string_view family) {
  gui::TextJob job;
  job.text = std::string(text);
  job.family = std::string(family);
  job.size = size;
  job.color = color;
  return gui::layout(job);
}

gui::Galley named_line_galley(std::string_view prefix, std::string_view name, float size,
                              gui::Color32 color, float width) {
  gui::TextJob job;
  job.size = size;
  job.text = std::string(prefix);
  // The prefix and the name laid out as one row: the ImGui faces have no
  // kerning, so the row is the prefix's width plus the name's.
  const float room = width - gui::measure(job).x;
  return line_galley(job.text + gui::cut_keeping_end(name, job, room), size, color);
}

void paint_outlined(ImDrawList& draw, ImVec2 pos, const gui::Galley& galley) {
  if (galley.empty()) return;
  // One pixel in points, so that the edge stays one pixel at any scale.
  const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
  // A framebuffer scale of 2 gives offsets of 0.5 points. A scale of zero or less falls back to
  // one point.
  const float px = scale > 0.0f ? 1.0f / scale : 1.0f;
  // The eight outline copies are painted first so that the text itself lies on top of them.
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if (dx == 0 && dy == 0) continue;
      gui::paint_galley(draw, ImVec2(pos.x + dx * px, pos.y + dy * px), galley, TEXT_OUTLINE);
    }
  }
  gui::paint_galley(draw, pos, galley);
}

gui::Rect label(std::string_view text, float size, gui::Color32 color) {
  return label(line_galley(text, size, color));
}

gui::Rect label(const gui::Galley& galley) {
  const gui::Rect r = gui::allocate(galley.extent());
  paint_outlined(*ImGui::GetWindowDrawList(), r.min, galley);
  return r;
}

ImVec2 button_extent(const gui::Galley& galley) {
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  return ImVec2(galley.width + 2.0f * pad.x, galley.height + 2.0f * pad.y);
}

bool text_button(const char* id, const gui::Galley& galley, bool selected) {
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  const ImGuiID item = ImGui::GetID(id);
  const gui::Rect r = gui::allocate(button_extent(galley), item);
  const gui::Clicked c = gui::click_item(item, r.min, r.max);
  // The default style's strongest button fill marks the current choice.
  ImGuiCol fill = selected ? ImGuiCol_ButtonActive : ImGuiCol_Button;
  // Hover changes the fill only for unselected buttons, so a selected one keeps its active fill.
  if (c.hovered && !selected) fill = ImGuiCol_ButtonHovered;
  ImDrawList& draw = *ImGui::GetWindowDrawList();
  draw.AddRectFilled(r.min, r.max, ImGui::GetColorU32(fill), ImGui::GetStyle().FrameRounding);
  gui::paint_galley(draw, ImVec2(r.min.x + pad.x, r.min.y + pad.y), galley);
  return c.clicked;
}

void paint_centered(ImDrawList& draw, const gui::Galley& galley, float cx, float top) {
  paint_outlined(draw, ImVec2(cx - galley.width * 0.5f, top), galley);
}

ImVec2 stacked_extent(std::span<const ImVec2> items) {
  ImVec2 extent(0.0f, 0.0f);
  for (const ImVec2& item : items) {
    extent.x = std::fmax(extent.x, item.x);
    extent.y += item.y;
  }
  // Spacing goes only between items: heights 10 and 20 with spacing 4 give 34. An empty span gives
  // (0, 0).
  if (items.size() > 1) {
    extent.y += ImGui::GetStyle().ItemSpacing.y * static_cast<float>(items.size() - 1);
  }
  return extent;
}

void begin_area(const char* id, ImVec2 pos, ImVec2 pivot, ImVec2 content, bool frame, bool inputs) {
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                           ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav |
                           ImGuiWindowFlags_NoFocusOnAppearing;
  if (!frame) flags |= ImGuiWindowFlags_NoBackground;
  if (!inputs) flags |= ImGuiWindowFlags_NoInputs;
  // A size given for both axes is what keeps a new window from hiding on
  // its first frame.
  const float margin = frame ? AREA_MARGIN : 0.0f;
  const ImVec2 size = area_size(content, frame);
  // The pivot is a fraction of the size. A position of 100, a size of 40 and a pivot of 0.5 place
  // the left edge at 80, rounded to a whole point.
  const ImVec2 at(std::round(pos.x - size.x * pivot.x), std::round(pos.y - size.y * pivot.y));
  ImGui::SetNextWindowPos(at, ImGuiCond_Always);
  ImGui::SetNextWindowSize(size, ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin, margin));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, frame ? 1.0f : 0.0f);
  // A minimum size of 1 lets a small area keep its measured size instead of being grown to the
  // style's minimum.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
  ImGui::Begin(id, nullptr, flags);
  // The style vars only need to hold while Begin reads them, so they are popped right after it.
  ImGui::PopStyleVar(4);
  // Areas stack in the order they are drawn, whatever ImGui's focus did.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
}

void end_area() {
  // Must close every begin_area, since ImGui pairs each Begin with an End.
  ImGui::End();
}

ImVec2 area_size(ImVec2 content, bool frame) {
  // Whole points keep the text on the pixel grid.
  const float margin = frame ? AREA_MARGIN : 0.0f;
  // Content 10.2 wide with a frame gives ceil 11 plus two margins of 6, so 23.
  return ImVec2(std::fmax(std::ceil(content.x) + 2.0f * margin, 1.0f),
                std::fmax(std::ceil(content.y) + 2.0f * margin, 1.0f));
}

ImVec2 centre_inside(ImVec2 wanted, ImVec2 size, const gui::Rect& screen, float margin) {
  const auto axis = [margin](float want, float extent, float lo, float hi) {
    const float low = lo + margin + 0.5f * extent;
    const float high = hi - margin - 0.5f * extent;
    // On a screen from 0 to 100 with margin 10 and extent 90, low is 55 and high is 45, so the box
    // is centred at 50.
    if (low > high) return 0.5f * (lo + hi);
    return std::clamp(want, low, high);
  };
  return ImVec2(axis(wanted.x, size.x, screen.min.x, screen.max.x),
                axis(wanted.y, size.y, screen.min.y, screen.max.y));
}

gui::Rect screen_rect() {
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  return gui::Rect{ImVec2(0.0f, 0.0f), size};
}

}  // namespace app::hud_draw

namespace app {

bool rects_overlap(const gui::Rect& a, const gui::Rect& b) {
  // Strict comparisons: boxes that only share an edge do not overlap.
  return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

gui::Rect top_centred_box(ImVec2 top_centre, ImVec2 size) {
  return gui::Rect{{top_centre.x - 0.5f * size.x, top_centre.y},
                   {top_centre.x + 0.5f * size.x, top_centre.y + size.y}};
}

}  // namespace app
