/*
 * Builds the menu's font definitions and ImGui colour style for a gui context.
 * menu_font_definitions adds the display and terminal faces as families that fall back to the
 * default proportional faces. install_menu_font sets those definitions once, using the context
 * mark as the guard. apply_menu_style always resets them with the menu faces leading the default
 * families, sets the same mark, and then rewrites the colours and border sizes of the current
 * ImGui style, so the context must be current when it is called.
 */
#include "gui/menu_style.h"

#include <imgui.h>

#include "contract/fatal.h"
#include "gui/embedded_fonts.h"

namespace app {

gui::FontDefinitions menu_font_definitions(bool first) {
  gui::FontDefinitions d = gui::default_font_definitions();
  const std::string display(kDisplayFamily);
  const std::string terminal(kTerminalFamily);
  d.faces[display] = gui::embedded::bebas_neue_regular();
  d.faces[terminal] = gui::embedded::space_mono_bold();
  // Both menu families fall back to the proportional faces (not the
  // monospace ones) for glyphs the menu faces lack.
  std::vector<std::string> proportional;
  // The proportional list is copied before `first` edits that family, so neither menu family gets
  // its own face a second time as a fallback. Without a proportional family, each menu family
  // holds only its own face.
  if (auto it = d.families.find(std::string(gui::kProportional)); it != d.families.end()) {
    proportional = it->second;
  }
  std::vector<std::string> display_list{display};
  display_list.insert(display_list.end(), proportional.begin(), proportional.end());
  std::vector<std::string> terminal_list{terminal};
  terminal_list.insert(terminal_list.end(), proportional.begin(), proportional.end());
  d.families[display] = std::move(display_list);
  d.families[terminal] = std::move(terminal_list);
  // With `first`, a proportional family [A, B] becomes [display, A, B], so text in the default
  // families picks up the menu faces first.
  if (first) {
    auto& prop = d.families[std::string(gui::kProportional)];
    prop.insert(prop.begin(), display);
    auto& mono = d.families[std::string(gui::kMonospace)];
    mono.insert(mono.begin(), terminal);
  }
  return d;
}

bool menu_font_installed(const gui::ContextData& ctx) {
  return gui::mark(ctx, kMenuFontMark);
}

void install_menu_font(gui::ContextData& ctx) {
  // The mark is also set by apply_menu_style, so a later install keeps the menu-first ordering
  // instead of replacing it.
  if (menu_font_installed(ctx)) return;
  ctx.fonts.set_definitions(menu_font_definitions(false));
  gui::set_mark(ctx, kMenuFontMark, true);
}

void apply_menu_style(gui::ContextData& ctx) {
  // ImGui::GetStyle() below edits the current context's style, so styling any other context would
  // colour the wrong one.
  if (!gui::has_current() || &gui::current() != &ctx) {
    skorv3d_contract::fatal("gui: menu style for a context that is not current");
  }
  ctx.fonts.set_definitions(menu_font_definitions(true));
  gui::set_mark(ctx, kMenuFontMark, true);

  const MenuStyleColors c;
  // Converts 0–255 channels to the 0–1 floats ImGui stores; for example, 53 becomes about 0.208.
  auto v = [](gui::Color32 k) {
    return ImVec4(k.r / 255.0f, k.g / 255.0f, k.b / 255.0f, k.a / 255.0f);
  };
  const ImVec4 none(0, 0, 0, 0);
  ImGuiStyle& style = ImGui::GetStyle();
  ImVec4* col = style.Colors;
  col[ImGuiCol_WindowBg] = v(c.panel_fill);
  col[ImGuiCol_ChildBg] = none;
  col[ImGuiCol_PopupBg] = v(c.window_fill);
  col[ImGuiCol_MenuBarBg] = v(c.window_fill);
  col[ImGuiCol_TitleBg] = v(c.window_fill);
  col[ImGuiCol_TitleBgActive] = v(c.window_fill);
  col[ImGuiCol_TitleBgCollapsed] = v(c.window_fill);
  col[ImGuiCol_Text] = v(c.text);
  col[ImGuiCol_TextDisabled] = v(c.text);
  col[ImGuiCol_TextSelectedBg] = none;
  col[ImGuiCol_NavHighlight] = v(c.selection_stroke);
  col[ImGuiCol_CheckMark] = v(c.text_active);
  col[ImGuiCol_SliderGrab] = v(c.text);
  col[ImGuiCol_SliderGrabActive] = v(c.text_active);
  // Frames, buttons, headers and borders become fully transparent, so these widgets paint no
  // chrome of their own.
  for (ImGuiCol k :
       {ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive, ImGuiCol_Button,
        ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive, ImGuiCol_Header, ImGuiCol_HeaderHovered,
        ImGuiCol_HeaderActive, ImGuiCol_Border, ImGuiCol_BorderShadow}) {
    col[k] = none;
  }
  style.FrameBorderSize = 0;
  style.WindowBorderSize = 0;
  style.ChildBorderSize = 0;
  style.PopupBorderSize = 0;
}

}  // namespace app
