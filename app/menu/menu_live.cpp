/*
 * Builds the live menu and runs each frame in two halves. menu_frame_ui applies pad steps,
 * publishes the menu clock, and builds the view and its animation. It then runs the GUI pass,
 * which draws the panel and yields a clicked row, resolves back, click and cross into an action,
 * and records the click answer. menu_frame_draw then paints the GUI draw data into the tube (CRT
 * on) or straight onto the target, composites, and feeds the stats. The GUI half maps the pointer
 * through the glass saved by the previous drawing half.
 */
#include "menu/menu_live.h"

#include <algorithm>
#include <chrono>

#include "contract/fatal.h"
#include "gui/menu_style.h"
#include "menu/menu_panel.h"
#include "services/look_flags.h"

namespace app {

namespace {

using skorv3d_contract::Err;
using skorv3d_contract::Result;
using Steady = std::chrono::steady_clock;

double seconds_between(MenuInstant from, MenuInstant to) {
  // A span where `to` comes before `from` counts as zero.
  return std::max(std::chrono::duration<double>(to - from).count(), 0.0);
}

double ms_since(Steady::time_point t) {
  return std::chrono::duration<double, std::milli>(Steady::now() - t).count();
}

}  // namespace

Result<std::unique_ptr<MenuLive>> new_menu_live(const gpu::Device& device,
                                                gpu::TextureFormat format,
                                                const render_gpu::gamepad::PadSnapshot& first_poll,
                                                std::shared_ptr<const MenuArt> art, MenuInstant now,
                                                std::shared_ptr<gui::AtlasTextures> atlases) {
  auto menu = std::make_unique<MenuLive>();
  menu->demo = new_menu_demo(FlowCards::gather(), now);
  menu->nav = MenuPadNav::from_first_poll(first_poll);
  menu->gui = std::make_unique<gui::Context>();
  menu->gui->make_current();
  install_menu_font(menu->gui->data());
  apply_menu_style(menu->gui->data());
  auto painter = gui::Painter::create(device, format, std::move(atlases));
  // On failure the partly built menu is destroyed with its unique_ptr and only the error is
  // returned.
  if (!painter.ok()) return Err{painter.error()};
  menu->painter.emplace(std::move(*painter));
  menu->crt = render_gpu::crt::CrtPass::create(device, format);
  menu->badge = CrtBadge::create();
  menu->art = std::move(art);
  menu->started = now;
  return menu;
}

MenuFrameUi menu_frame_ui(MenuLive& menu, const render_gpu::gamepad::PadSnapshot& pad, double dt,
                          const gui::FrameInput& input, MenuInstant now) {
  MenuDemo& demo = menu.demo;
  // With dt capped at 0.1, repeat stays below 0.4 + 0.1, so a stall gives at most one repeat step
  // a frame.
  const double step_dt = std::clamp(dt, 0.0, 0.1);
  // Steps are applied before the view is built, so this frame already shows the moved cursor.
  for (std::int32_t d : menu_pad_steps(menu.nav, demo.screen, pad, step_dt)) demo.step(d);

  const float clock = menu_clock_at(seconds_between(menu.started, now));
  // Relaxed order is enough: only the value is shared, with no ordering against other data.
  MENU_CLOCK.store(clock, std::memory_order_relaxed);

  const auto t0 = Steady::now();
  MenuFrameUi ui;
  ui.view = flow_view(demo.screen, demo.cursor, demo, demo.cards);
  ui.view.art = menu.art;
  auto since = [&](const std::optional<MenuInstant>& at) -> std::optional<double> {
    if (!at) return std::nullopt;
    return seconds_between(*at, now);
  };
  // The view's base static, 0.55 on Title and 0.08 elsewhere, passes through off Title and is
  // replaced by the reveal timeline on Title.
  const MenuAnimation anim =
      menu_animation(demo.screen, ui.view.static_amount, since(demo.screen_changed),
                     since(demo.title_started), seconds_between(menu.started, now), clock);
  ui.view.fade = anim.fade;
  ui.view.reveal = anim.reveal;
  ui.view.static_amount = anim.static_amount;
  ui.crt = anim.crt;

  if (CRT_ON.load(std::memory_order_relaxed)) {
    // Reads the glass and scale saved by the last drawing half at the moment it is called, not
    // when it is installed.
    menu.gui->data().pointer_map = [&menu](ImVec2 p) -> std::optional<ImVec2> {
      if (!menu.shown_glass) return std::nullopt;
      return crt_tube_point(*menu.shown_glass, p, menu.shown_pixels_per_point);
    };
  } else {
    menu.gui->data().pointer_map = nullptr;
  }
  menu.gui->begin_frame(input);
  const std::optional<std::size_t> clicked =
      menu_panel(Rect{{0, 0}, {input.width, input.height}}, ui.view);
  ui.draw_data = menu.gui->end_frame();
  ui.ui_ms = ms_since(t0);

  const ImGuiIO& io = ImGui::GetIO();
  // MouseClicked marks a press that began this frame, which menu_frame_buttons takes as `pressed`.
  ui.action = menu_frame_buttons(demo, menu.clicks, pad, io.MouseClicked[ImGuiMouseButton_Left],
                                 clicked, io.MouseDoubleClickTime, now);
  // A click completes on its release; a dropped press is still set after
  // the buttons unless the click opened another screen, and the pad's back
  // goes before a click.
  menu.answered.reset();
  if (io.MouseReleased[ImGuiMouseButton_Left]) {
    MenuClickAnswer& a = menu.answered.emplace();
    if (ImGui::IsMousePosValid(&io.MousePos)) a.at = io.MousePos;
    // The row is reported only when the click was neither dropped nor overtaken by the pad's back.
    if (!menu.clicks.press_dropped && !pad.circle_edge) a.row = clicked;
  }
  return ui;
}

Result<std::optional<std::string>> menu_frame_draw(MenuLive& menu, const MenuFrameUi& ui,
                                                   const gpu::Device& device,
                                                   const gpu::Queue& queue,
                                                   const gpu::TextureView& target,
                                                   std::uint32_t width, std::uint32_t height,
                                                   float pixels_per_point, bool report_stats) {
  const bool crt_on = CRT_ON.load(std::memory_order_relaxed);
  // A zero width or height is raised to 1 for the tube and paint target; the stats line gets the
  // raw size.
  const std::uint32_t w = std::max(width, 1u);
  const std::uint32_t h = std::max(height, 1u);
  // The tube is rebuilt on the first CRT frame and on a size change, and is kept while the CRT is
  // off.
  if (crt_on && (!menu.tube || menu.tube->width != w || menu.tube->height != h)) {
    menu.tube = render_gpu::crt::CrtTube::create(device, menu.painter->format(), w, h);
  }
  const auto t1 = Steady::now();
  const gpu::TextureView& paint_view = crt_on ? menu.tube->view : target;
  auto painted = menu.painter->paint_and_submit(menu.gui->data(), ui.draw_data,
                                                gui::PaintTarget{paint_view, w, h, kMenuClear});
  if (!painted.ok()) return Err{painted.error()};
  // Work time is the GUI half plus painting; the CRT composite is not counted.
  const double work_ms = ui.ui_ms + ms_since(t1);
  if (crt_on) {
    if (!menu.tube || !menu.crt) skorv3d_contract::fatal("tube built above");
    const CrtSettings settings = crt_settings_from_flags();
    auto composed = menu_crt_composite(pixels_per_point, device, queue, *menu.crt, *menu.painter,
                                       menu.badge, *menu.tube, target, w, h, settings, ui.crt);
    if (!composed.ok()) return Err{composed.error()};
    // Saved only on CRT frames; the next GUI half maps the pointer through it.
    menu.shown_glass = crt_glass(w, h, settings, ui.crt);
    menu.shown_pixels_per_point = pixels_per_point;
  }
  // Returns a line only on the 300th frame with `report_stats` set.
  return menu.stats.add(work_ms, width, height, report_stats);
}

}  // namespace app
