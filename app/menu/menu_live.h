#pragma once
// The live menu's own resources beside its flow: the GUI context with the
// menu look, the painter, the tube and the CRT pass, the art tiles, the pad
// navigation and the stats. One frame runs in two halves around the
// application's frame target: the GUI half (pad, cursor, animation, panel,
// buttons) and the drawing half (tube or frame, composite, stats).
#include <cstdint>
#include <memory>
#include <optional>

#include <imgui.h>

#include "contract/result.h"
#include "gpu/device.h"
#include "gui/context.h"
#include "gui/painter.h"
#include "menu/crt_composite.h"
#include "menu/menu_art.h"
#include "menu/menu_flow.h"
#include "menu/menu_frame.h"
#include "render/crt.h"
#include "render/gamepad.h"

namespace app {

struct MenuLive {
  MenuDemo demo;
  MenuPadNav nav;
  MenuClickRun clicks;
  std::optional<MenuClickAnswer> answered;  // the click the last GUI half answered
  std::unique_ptr<gui::Context> gui;
  std::optional<gui::Painter> painter;
  std::optional<render_gpu::crt::CrtTube> tube;  // made by the first CRT frame
  std::optional<render_gpu::crt::CrtPass> crt;
  CrtBadge badge;
  // The glass of the last frame drawn through the CRT, and its pixels per
  // point: the picture the player points at.
  std::optional<render_gpu::crt::CrtGlass> shown_glass;
  float shown_pixels_per_point = 1.0f;
  std::shared_ptr<const MenuArt> art;
  MenuInstant started;
  MenuStats stats;
};

// A fresh menu for frames of `format`: title screen, menu look applied,
// pad navigation from the pad's first poll. Its painter draws the fonts from
// `atlases`, the device's shared cache (none: a cache of its own).
skorv3d_contract::Result<std::unique_ptr<MenuLive>> new_menu_live(
    const gpu::Device& device, gpu::TextureFormat format,
    const render_gpu::gamepad::PadSnapshot& first_poll, std::shared_ptr<const MenuArt> art,
    MenuInstant now, std::shared_ptr<gui::AtlasTextures> atlases = nullptr);

// The GUI half of a frame, done before the frame target is asked for.
struct MenuFrameUi {
  ImDrawData* draw_data = nullptr;   // valid until the next GUI frame
  std::optional<MenuAction> action;  // leave pending, even when nothing is drawn
  FlowView view;
  CrtFrameState crt;
  double ui_ms = 0.0;
};

// Pad steps, menu clock, view and animation, the GUI pass over the panel,
// then back / click / cross. With the CRT on, the pointer reaches the panel
// through the glass of the frame last shown (nothing before one was). `dt` is the frame time,
// capped here at 0.1 s.
MenuFrameUi menu_frame_ui(MenuLive& menu, const render_gpu::gamepad::PadSnapshot& pad, double dt,
                          const gui::FrameInput& input, MenuInstant now);

// The drawing half: the panel painted into the tube (CRT on; remade when the
// size changed) or straight onto `target`, then the composite. Adds the
// frame's work to the stats and returns the stats line when one is due and
// `report_stats` is set.
skorv3d_contract::Result<std::optional<std::string>> menu_frame_draw(
    MenuLive& menu, const MenuFrameUi& ui, const gpu::Device& device, const gpu::Queue& queue,
    const gpu::TextureView& target, std::uint32_t width, std::uint32_t height,
    float pixels_per_point, bool report_stats);

}  // namespace app
