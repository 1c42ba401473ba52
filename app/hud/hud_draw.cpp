#include "hud/hud_draw.h"

#include <imgui_internal.h>

#include <string>

#include "gui/input.h"
#include "gui/layout.h"

namespace app::hud_draw {

namespace {

gui::Color32 style_color(ImGuiCol col) {
  const ImVec4 c = ImGui::GetStyle().Colors[col];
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

void paint_outlined(ImDrawList& draw, ImVec2 pos, const gui::Galley& galley) {
  if (galley.empty()) return;
  // One pixel in points, so that the edge stays one pixel at any scale.
  const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
  const float px = scale > 0.0f ? 1.0f / scale : 1.0f;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if (dx == 0 && dy == 0) continue;
      gui::paint_galley(draw, ImVec2(pos.x + dx * px, pos.y + dy * px), galley, TEXT_OUTLINE);
    }
  }
  gui::paint_galley(draw, pos, galley);
}

gui::Rect label(std::string_view text, float size, gui::Color32 color) {
  const gui::Galley galley = line_galley(text, size, color);
  const gui::Rect r = gui::allocate(galley.extent());
  paint_outlined(*ImGui::GetWindowDrawList(), r.min, galley);
  return r;
}

bool text_button(const char* id, std::string_view text, float size, bool selected) {
  const gui::Galley galley = line_galley(text, size, strong_text());
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  const ImGuiID item = ImGui::GetID(id);
  const gui::Rect r =
      gui::allocate(ImVec2(galley.width + 2.0f * pad.x, galley.height + 2.0f * pad.y), item);
  const gui::Clicked c = gui::click_item(item, r.min, r.max);
  // The default style's strongest button fill marks the current choice.
  ImGuiCol fill = selected ? ImGuiCol_ButtonActive : ImGuiCol_Button;
  if (c.hovered && !selected) fill = ImGuiCol_ButtonHovered;
  ImDrawList& draw = *ImGui::GetWindowDrawList();
  draw.AddRectFilled(r.min, r.max, ImGui::GetColorU32(fill), ImGui::GetStyle().FrameRounding);
  gui::paint_galley(draw, ImVec2(r.min.x + pad.x, r.min.y + pad.y), galley);
  return c.clicked;
}

void paint_centered(ImDrawList& draw, const gui::Galley& galley, float cx, float top) {
  paint_outlined(draw, ImVec2(cx - galley.width * 0.5f, top), galley);
}

void begin_area(const char* id, ImVec2 pos, ImVec2 pivot, bool frame, bool inputs) {
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                           ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav |
                           ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing;
  if (!frame) flags |= ImGuiWindowFlags_NoBackground;
  if (!inputs) flags |= ImGuiWindowFlags_NoInputs;
  ImGui::SetNextWindowPos(pos, ImGuiCond_Always, pivot);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, frame ? ImVec2(6.0f, 6.0f) : ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, frame ? 1.0f : 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
  ImGui::Begin(id, nullptr, flags);
  ImGui::PopStyleVar(4);
  // Areas stack in the order they are drawn, whatever ImGui's focus did.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
}

void end_area() {
  ImGui::End();
}

gui::Rect screen_rect() {
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  return gui::Rect{ImVec2(0.0f, 0.0f), size};
}

}  // namespace app::hud_draw
