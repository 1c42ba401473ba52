#pragma once
// Where the menu panel takes a click, found by clicking it: a flat GUI
// context in process (no glass) runs the panel's own layout for a view and
// reports which row each probed point activates. Tests aim their clicks at
// what this finds, so they follow the layout wherever it moves.
#include <SDL2/SDL.h>

#include <cmath>
#include <optional>

#include "gui/context.h"
#include "gui/input.h"
#include "gui/menu_style.h"
#include "gui/rect.h"
#include "menu/menu_flow.h"
#include "menu/menu_panel.h"

namespace menu_probe {

class PanelProbe {
 public:
  // The panel at `width` x `height` GUI points with the look flags as they
  // are set now.
  PanelProbe(float width, float height) : width_(width), height_(height) {
    ctx_.make_current();
    app::install_menu_font(ctx_.data());
    app::apply_menu_style(ctx_.data());
    frame(app::FlowView{}, std::nullopt, false);  // the fonts are baked here
  }

  // The row `view` activates for a press and release at `p`.
  std::optional<std::size_t> click(const app::FlowView& view, ImVec2 p) {
    frame(view, p, true);
    return frame(view, p, false);
  }

  // The rectangle of points whose click activates a row: found down the
  // vertical line at x (the first row met, or `row` when given), then across
  // it at its middle height.
  std::optional<gui::Rect> row_rect(const app::FlowView& view, float x,
                                    std::optional<std::size_t> row = std::nullopt) {
    std::optional<std::size_t> found;
    float top = 0.0f;
    float bottom = 0.0f;
    for (float y = 0.0f; y < height_; y += 1.0f) {
      const auto hit = click(view, {x, y});
      const bool wanted = hit && (row ? *hit == *row : (!found || *hit == *found));
      if (wanted && !found) {
        found = hit;
        top = y;
      }
      if (found) {
        if (!wanted) break;
        bottom = y;
      }
    }
    if (!found) return std::nullopt;
    const float mid = 0.5f * (top + bottom);
    float left = x;
    float right = x;
    while (left > 0.0f && click(view, {left - 1.0f, mid}) == found) left -= 1.0f;
    while (right < width_ - 1.0f && click(view, {right + 1.0f, mid}) == found) right += 1.0f;
    index_ = *found;
    return gui::Rect{{left, top}, {right, bottom}};
  }

  // The row the last row_rect found.
  std::size_t index() const { return index_; }

 private:
  std::optional<std::size_t> frame(const app::FlowView& view, std::optional<ImVec2> p, bool down) {
    ctx_.make_current();
    if (p) {
      SDL_Event e{};
      e.type = SDL_MOUSEMOTION;
      e.motion.x = static_cast<Sint32>(std::lround(p->x));
      e.motion.y = static_cast<Sint32>(std::lround(p->y));
      gui::feed_sdl_event(e);
      SDL_Event b{};
      b.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
      b.button.button = SDL_BUTTON_LEFT;
      b.button.x = e.motion.x;
      b.button.y = e.motion.y;
      gui::feed_sdl_event(b);
    }
    ctx_.begin_frame(gui::FrameInput{width_, height_, 1.0f, 1.0f / 60.0f});
    const auto hit = app::menu_panel(gui::Rect{{0, 0}, {width_, height_}}, view);
    ctx_.end_frame();
    return hit;
  }

  float width_;
  float height_;
  gui::Context ctx_;
  std::size_t index_ = 0;
};

}  // namespace menu_probe
