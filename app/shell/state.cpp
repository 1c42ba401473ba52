#include "shell/state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "contract/fatal.h"
#include "menu/menu_art.h"
#include "race/couch_trace.h"
#include "race/racer_trace.h"
#include "render/frame_stats.h"
#include "shell/menu_trace.h"
#include "take/take_frames.h"

namespace app {

using skorv3d_contract::fatal;

double frame_seconds(Clock::time_point from, Clock::time_point to) {
  const double s = std::chrono::duration<double>(to - from).count();
  return s > 0.0 ? s : 0.0;
}

namespace {

// Pixels per point of the GUI: a take's frames a pixel a point, the
// window's at its scale. The frames lay out by it, and what a mode makes
// ahead of its first frame is made for it.
float ui_pixels_per_point(const Window& window) {
  return take_armed() ? 1.0f : static_cast<float>(window.scale_factor());
}

// Every mode's State: the context's handles, the mode's renderer and state,
// a fresh live runtime, no pending request, both frame instants now.
std::unique_ptr<State> assemble_state(RenderContext& ctx, Renderer renderer, Demo mode) {
  auto state = std::unique_ptr<State>(new State{
      ctx.window,
      ctx.surface,
      ctx.config,
      ctx.device,
      ctx.queue,
      std::move(renderer),
      std::move(mode),
      std::nullopt,
      {},
      {},
      {},
      Clock::now(),
      0.0,
  });
  state->started = app_now();
  state->last_frame = state->started;
  return state;
}

}  // namespace

std::unique_ptr<State> State::new_racer_impl(
    const GpuCore& core, std::size_t map, const skorv_racer_sim::road::SharedAuthoredGraph& graph,
    std::optional<std::size_t> car, const std::string& drawing_name) {
  const RacerCarChoice choice = racer_car_choice(car);
  RenderContext ctx = demo_init(core, RACER_TITLE, take_size());
  configure_context(ctx, take_armed());
  const std::uint32_t samples = racer_sample_count(std::getenv("SKORV_MSAA"));
  Renderer renderer =
      new_racer_renderer(ctx.device, ctx.queue, ctx.format, ctx.width, ctx.height, samples);
  std::unique_ptr<RacerDemo> demo =
      new_racer_demo(renderer, ctx.device, ctx.format, map, graph, car, drawing_name,
                     ui_pixels_per_point(*ctx.window), ctx.atlases);

  return assemble_state(ctx, std::move(renderer), Demo{std::move(demo)});
}

std::unique_ptr<State> State::new_couch_racer_impl(const GpuCore& core, std::size_t map,
                                                   std::optional<std::size_t> car1,
                                                   std::optional<std::size_t> car2, bool rival) {
  RenderContext ctx = demo_init(core, rival ? RIVAL_RACE_TITLE : COUCH_VS_TITLE, take_size());
  // The state's own copy at the render size: the core's configuration never
  // follows a resize, and the swap chain must match the renderer's targets.
  configure_context(ctx, take_armed());
  const std::uint32_t samples = racer_sample_count(std::getenv("SKORV_MSAA"));
  Renderer renderer =
      new_racer_renderer(ctx.device, ctx.queue, ctx.format, ctx.width, ctx.height, samples);
  std::unique_ptr<CouchDemo> demo = new_couch_demo(renderer, ctx.device, ctx.format, ctx.height,
                                                   map, car1, car2, rival, ctx.atlases);
  return assemble_state(ctx, std::move(renderer), Demo{std::move(demo)});
}

std::unique_ptr<State> State::new_menu(const GpuCore& core) {
  RenderContext ctx = demo_init(core, MENU_TITLE, take_size());
  configure_context(ctx, take_armed());
  // The menu draws no scene; its renderer only keeps the State whole, so
  // one sample is enough.
  Renderer renderer =
      Renderer::new_multisampled(ctx.device, ctx.queue, ctx.format, ctx.width, ctx.height, 1);

  auto mode = std::make_unique<MenuMode>();
  mode->pads = render_gpu::gamepad::PadSource::open();
  const render_gpu::gamepad::PadSnapshot first = mode->pads.poll();
  auto live = new_menu_live(ctx.device, ctx.format, first,
                            MenuArt::shared(FlowCards::gather().names), app_now(), ctx.atlases);
  if (!live.ok()) {
    std::fprintf(stderr, "menu: %s\n", live.error().c_str());
    fatal("menu state");
  }
  mode->live = std::move(*live);

  return assemble_state(ctx, std::move(renderer), Demo{std::move(mode)});
}

MenuMode* State::menu() const {
  if (const auto* m = std::get_if<std::unique_ptr<MenuMode>>(&mode)) return m->get();
  return nullptr;
}

CouchDemo* State::couch() const {
  if (const auto* c = std::get_if<std::unique_ptr<CouchDemo>>(&mode)) return c->get();
  return nullptr;
}

RacerDemo* State::racer() const {
  if (const auto* r = std::get_if<std::unique_ptr<RacerDemo>>(&mode)) return r->get();
  return nullptr;
}

gui::Context& State::ui() const {
  if (const MenuMode* m = menu()) return *m->live->gui;
  if (const CouchDemo* c = couch()) return *c->ui;
  return *racer()->ui;
}

std::optional<FrameTarget> acquire_frame(const gpu::Surface& surface,
                                         const gpu::SurfaceConfiguration& config,
                                         const gpu::Device& device) {
  if (take_armed()) {
    auto texture = take_target(device, config.width, config.height, config.format);
    if (!texture.ok()) {
      std::fprintf(stderr, "take: off-screen target failed: %s\n", texture.error().c_str());
      fatal("take target");
    }
    return FrameTarget{OffscreenTarget{*texture}};
  }
  return acquire_surface_frame(surface, config, device);
}

gui::FrameInput frame_ui_input(State& state) {
  gui::FrameInput in;
  if (take_armed()) {
    std::uint32_t w = 1, h = 1, fps = 1;
    std::uint64_t frame = 0;
    with_take([&](TakeState& take) {
      w = take.width;
      h = take.height;
      fps = std::max<std::uint32_t>(take.fps, 1);
      frame = take.frame_counter;
    });
    in.width = static_cast<float>(w);
    in.height = static_cast<float>(h);
    in.pixels_per_point = ui_pixels_per_point(*state.window);
    in.dt = 1.0f / static_cast<float>(fps);
    state.ui_last_time = static_cast<double>(frame) / fps;
    return in;
  }
  // The GUI lays out at the size of the image it will be painted on, which
  // is the surface's, not whatever the window system last reported.
  const double scale = state.window->scale_factor();
  in.width = static_cast<float>(state.config.width / scale);
  in.height = static_cast<float>(state.config.height / scale);
  if (in.width <= 0 || in.height <= 0) {
    in.width = 1;
    in.height = 1;
  }
  in.pixels_per_point = ui_pixels_per_point(*state.window);
  const double now = frame_seconds(state.ui_started, Clock::now());
  // The GUI wants a positive step; the first frame and a stalled clock get
  // one display frame.
  const double dt = now - state.ui_last_time;
  in.dt = dt > 0.0 ? static_cast<float>(dt) : 1.0f / 60.0f;
  state.ui_last_time = now;
  return in;
}

void State::render_racer() {
  RacerDemo& demo = *racer();
  const Clock::time_point now = app_now();
  const double dt = frame_seconds(last_frame, now);
  last_frame = now;

  const RacerStepOutcome outcome = racer_frame_step(demo, renderer, runtime, dt, pending);
  (void)outcome;
  racer_frame_hud(demo, frame_ui_input(*this), pending);
  racer_frame_scene(demo, renderer,
                    static_cast<double>(config.width) / static_cast<double>(config.height));
  std::optional<FrameTarget> target = acquire_target();
  render_gpu::frame_stats::wait("acquire");
  if (!target) return;
  auto view = frame_texture(*target).create_view();
  if (!view.ok()) fatal("frame target view");
  racer_frame_draw(demo, renderer, *view, config.width, config.height);
  take_present(*target);
  render_gpu::frame_stats::wait("present");
}

void State::render_couch_racer() {
  CouchDemo& demo = *couch();
  const Clock::time_point now = app_now();
  const double dt = frame_seconds(last_frame, now);
  last_frame = now;

  couch_frame_step(demo, renderer, runtime, dt, pending);
  couch_frame_hud(demo, frame_ui_input(*this), config.height, pending);
  std::optional<FrameTarget> target = acquire_target();
  render_gpu::frame_stats::wait("acquire");
  if (!target) return;
  auto view = frame_texture(*target).create_view();
  if (!view.ok()) fatal("frame target view");
  couch_frame_draw(demo, renderer, runtime, *view, config.width, config.height);
  take_present(*target);
  render_gpu::frame_stats::wait("present");
}

void State::render_menu() {
  MenuMode& m = *menu();
  const Clock::time_point now = app_now();
  const double dt = std::min(frame_seconds(last_frame, now), 0.1);
  last_frame = now;

  const render_gpu::gamepad::PadSnapshot pad = m.pads.poll();
  const gui::FrameInput input = frame_ui_input(*this);
  const MenuFrameUi ui = menu_frame_ui(*m.live, pad, dt, input, now);
  // A Start or Quit chosen by pad or click stands even when the surface has
  // no image this frame: only the drawing is skipped, never the choice.
  if (ui.action) pending = ui.action;
  std::optional<FrameTarget> target = acquire_target();
  if (!target) return;
  auto view = frame_texture(*target).create_view();
  if (!view.ok()) fatal("frame target view");
  // Any value asks for the stats line, the empty text included.
  const bool report = std::getenv("SKORV_RACER_MENU_STATS") != nullptr;
  auto drawn = menu_frame_draw(*m.live, ui, device, queue, *view, config.width, config.height,
                               input.pixels_per_point, report);
  if (!drawn.ok()) {
    std::fprintf(stderr, "menu: %s\n", drawn.error().c_str());
    fatal("menu frame");
  }
  if (*drawn) std::fputs((*drawn)->c_str(), stderr);
  take_present(*target);
}

void State::restart_current_run() {
  if (RacerDemo* demo = racer()) racer_pause_restart(*demo);
  if (CouchDemo* demo = couch()) couch_pause_restart(demo->play);
}

void State::take_present(const FrameTarget& target) {
  const gpu::Texture texture = frame_texture(target);
  app::take_present(device, queue, texture, config.width, config.height, config.format);
  if (std::holds_alternative<SurfaceTarget>(target)) {
    // A lost or outdated swap chain shows up at the next acquire, which
    // reconfigures.
    (void)surface.present();
  }
}

void State::live_trace() {
  // Building the state object costs little, but nothing at all is spent when
  // no trace was asked for.
  if (!trace::live_trace_on()) return;
  if (const MenuMode* m = menu()) {
    trace::live_trace(MENU_TRACE_MODE, menu_trace_state(m->live->demo),
                      frame_seconds(started, app_now()), runtime.tick, runtime.overruns,
                      menu_trace_click(m->live->answered));
  } else if (const RacerDemo* demo = racer()) {
    trace::live_trace(RACER_TRACE_MODE, racer_trace_state(demo->play),
                      frame_seconds(started, app_now()), runtime.tick, runtime.overruns);
  } else if (const CouchDemo* c = couch()) {
    const std::array<bool, 2> slots = {c->pads.player_pads[0].has_value(),
                                       c->pads.player_pads[1].has_value()};
    trace::live_trace(couch_trace_mode(c->play), couch_trace_state(c->play, runtime, slots),
                      frame_seconds(started, app_now()), runtime.tick, runtime.overruns);
  }
}

void State::resize(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || take_armed()) return;
  config.width = width;
  config.height = height;
  // A refused configuration leaves no swap chain: the next frame fails,
  // configures again and follows then.
  if (const auto made = configure_surface(surface, device, config)) follow_surface(*made);
}

void State::follow_surface(PixelSize size) {
  if (take_armed() || size.first == 0 || size.second == 0) return;
  config.width = size.first;
  config.height = size.second;
  if (renderer.width != size.first || renderer.height != size.second) {
    renderer.resize(size.first, size.second);
  }
}

std::optional<FrameTarget> State::acquire_target() {
  std::optional<FrameTarget> target = acquire_frame(surface, config, device);
  if (!target) {
    // The failed frame configured the surface again, perhaps at another size.
    const gpu::SurfaceConfiguration made = surface.configuration();
    follow_surface({made.width, made.height});
  }
  return target;
}

}  // namespace app
