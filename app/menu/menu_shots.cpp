/*
 * Renders fixed menu views headless into PNG files. menu_shot_views_for turns each SHOTS row into
 * a MenuDemo and asks flow_view for the view the live menu would show. render_menu_views_sized
 * sets up a headless device, one sRGB target texture, a GUI context with the menu style and a
 * painter, plus a tube texture and CRT pass when CRT_ON is set. For each job, it runs three GUI
 * frames of menu_panel, paints the last one, composites it through the CRT when that is on, reads
 * the target back and writes a PNG. The first error returns a Failed outcome carrying its message.
 */
#include "menu/menu_shots.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "gui/context.h"
#include "gui/menu_style.h"
#include "gui/painter.h"
#include "menu/crt_composite.h"
#include "menu/menu_panel.h"
#include "render/crt.h"
#include "render/headless.h"
#include "render/png.h"
#include "services/look_flags.h"
#include "services/output_file.h"

namespace app {

namespace {

struct ShotSetup {
  const char* name;
  MenuScreen screen;
  std::size_t cursor;
  FlowMode mode;
  std::size_t map;
  std::optional<std::size_t> p1_car;
  std::optional<std::size_t> p2_car;
};

// The rows are copied into a MenuDemo one field at a time; the two Chase rows use map 0 and car 2,
// and ready-2p alone sets both cars.
const ShotSetup SHOTS[] = {
    {"title", MenuScreen::Title, 0, FlowMode::Race, 3, std::nullopt, std::nullopt},
    {"map", MenuScreen::Map, 1, FlowMode::CouchVs, 3, std::nullopt, std::nullopt},
    {"map-chase", MenuScreen::Map, 0, FlowMode::Chase, 0, 2, std::nullopt},
    {"veh-p1", MenuScreen::VehP1, 0, FlowMode::CouchVs, 3, std::nullopt, std::nullopt},
    {"veh-p2", MenuScreen::VehP2, 1, FlowMode::CouchVs, 3, 0, std::nullopt},
    {"ready-2p", MenuScreen::Ready, 0, FlowMode::CouchVs, 3, 0, 1},
    {"ready-1p", MenuScreen::Ready, 0, FlowMode::Race, 3, 0, std::nullopt},
    {"ready-chase", MenuScreen::Ready, 0, FlowMode::Chase, 0, 2, std::nullopt},
};

// A Failed outcome carries only the message; any paths already written are not listed.
MenuShotOutcome failed(std::string error) {
  MenuShotOutcome out;
  out.kind = MenuShotOutcome::Kind::Failed;
  out.error = std::move(error);
  return out;
}

}  // namespace

std::vector<NamedMenuView> menu_shot_views_for(const std::vector<std::string>& car_names) {
  // The cards are built once and shared by every view.
  const FlowCards cards{car_names};
  std::vector<NamedMenuView> views;
  for (const ShotSetup& shot : SHOTS) {
    MenuDemo demo;
    demo.mode = shot.mode;
    demo.map = shot.map;
    demo.p1_car = shot.p1_car;
    demo.p2_car = shot.p2_car;
    demo.screen = shot.screen;
    demo.cursor = shot.cursor;
    views.push_back({shot.name, flow_view(shot.screen, shot.cursor, demo, cards)});
  }
  return views;
}

MenuShotOutcome render_menu_views_sized(const std::vector<MenuShotJob>& jobs, uint32_t width,
                                        uint32_t height) {
  namespace headless = render_gpu::headless;
  auto requested = headless::request_headless_device();
  if (!requested.ok()) return failed(requested.error());
  // The request itself succeeded but found no adapter: NoAdapter with no paths and no error.
  if (!requested->has_value()) return {MenuShotOutcome::Kind::NoAdapter, {}, {}};
  headless::HeadlessDevice& gpu = **requested;
  const gpu::TextureFormat format = gpu::TextureFormat::Rgba8UnormSrgb;

  gpu::TextureDescriptor target_desc;
  target_desc.label = "render-gpu.menu-ui-shot";
  target_desc.size = {width, height, 1};
  target_desc.mip_level_count = 1;
  target_desc.sample_count = 1;
  target_desc.format = format;
  // RenderAttachment lets the painter or the CRT composite draw into the texture; CopySrc lets
  // read_color_texture copy it back.
  target_desc.usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc;
  target_desc.view_formats = {gpu::encoded_twin(format)};
  auto target = gpu.device.create_texture(target_desc);
  if (!target.ok()) return failed(target.error());
  auto target_view = target->create_view();
  if (!target_view.ok()) return failed(target_view.error());

  gui::Context context;
  // Made current before styling and painting, so the menu_panel calls below build into this
  // context.
  context.make_current();
  apply_menu_style(context.data());
  auto painter = gui::Painter::create(gpu.device, format);
  if (!painter.ok()) return failed(painter.error());

  const bool crt_on = CRT_ON.load(std::memory_order_relaxed);
  std::optional<render_gpu::crt::CrtTube> tube;
  std::optional<render_gpu::crt::CrtPass> crt;
  CrtBadge badge = CrtBadge::create();
  // The tube and pass exist only with the CRT on, and are dereferenced below only under the same
  // flag.
  if (crt_on) {
    tube = render_gpu::crt::CrtTube::create(gpu.device, format, width, height);
    crt = render_gpu::crt::CrtPass::create(gpu.device, format);
  }
  const CrtSettings settings = crt_settings_from_flags();
  CrtFrameState frame;
  // The CRT state is fixed once and shared by every shot, so all pictures see the same clock and
  // tube state.
  frame.time = MENU_CLOCK.load(std::memory_order_relaxed);
  frame.pulse = 1.0f;
  frame.roll = 0.0f;
  frame.open = 1.0f;
  frame.led = true;

  const float wp = static_cast<float>(width);
  const float hp = static_cast<float>(height);
  MenuShotOutcome out;
  out.kind = MenuShotOutcome::Kind::Written;
  for (const MenuShotJob& job : jobs) {
    // Three frames, so that everything the GUI settles over its first
    // frames (fonts, item sizes) has settled; the third is the picture.
    ImDrawData* draw_data = nullptr;
    for (int i = 0; i < 3; ++i) {
      // One point per pixel at a 1/60 s step, matching the header's contract.
      context.begin_frame(gui::FrameInput{wp, hp, 1.0f, 1.0f / 60.0f});
      menu_panel(Rect{{0, 0}, {wp, hp}}, job.view);
      draw_data = context.end_frame();
    }
    // With the CRT on, the GUI paints into the tube and the composite writes the target; otherwise
    // it paints the target directly.
    const gpu::TextureView& paint_view = crt_on ? tube->view : *target_view;
    auto painted = painter->paint_and_submit(
        context.data(), draw_data, gui::PaintTarget{paint_view, width, height, kMenuClear});
    if (!painted.ok()) return failed(painted.error());
    if (crt_on) {
      auto composed = menu_crt_composite(1.0f, gpu.device, gpu.queue, *crt, *painter, badge, *tube,
                                         *target_view, width, height, settings, frame);
      if (!composed.ok()) return failed(composed.error());
    }

    const std::filesystem::path parent = std::filesystem::path(job.path).parent_path();
    // A bare file name has an empty parent, and no folder is made for it.
    if (!parent.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(parent, ec);
      if (ec) return failed("create " + parent.string() + ": " + ec.message());
    }
    auto pixels = headless::read_color_texture(gpu.device, gpu.queue, *target, width, height);
    if (!pixels.ok()) return failed(pixels.error());
    auto png = headless::encode_png(*pixels);
    if (!png.ok()) return failed(png.error());
    // replace_file returns a reason only on failure.
    if (auto why = files::replace_file(job.path, *png))
      return failed("write " + job.path + ": " + *why);
    // Paths are added only after their file is written, and a later failure returns a fresh
    // outcome without them.
    out.paths.push_back(job.path);
  }
  return out;
}

}  // namespace app
