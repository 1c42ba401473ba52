#include "shell/app.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "gui/fonts.h"
#include "gui/input.h"
#include "gui/menu_style.h"
#include "race/racer_demo.h"
#include "race/racer_step.h"
#include "render/frame_stats.h"
#include "scene/car_spec.h"
#include "services/look_flags.h"
#include "services/settings.h"
#include "shell/frame_pacer.h"
#include "shell/key_dispatch.h"
#include "shell/keys.h"
#include "take/take_frames.h"

namespace app {

std::size_t initial_map_index(std::uint32_t kind, const LaunchPayload& payload) {
  switch (kind) {
    case LAUNCH_RACER:
    case LAUNCH_COUCH:
      return payload.map_index;
    case LAUNCH_AUTHORED:
      return 2;
    default:
      return 3;
  }
}

namespace {

// While a take waits on its encoder: the window system's events are pumped
// (the window keeps answering) and only looked at, left queued for the loop;
// a quit or a window close cuts the take short. (SIGTERM, SIGINT, SIGHUP and
// the like are no quit while a take runs: the take notes them and stops
// itself.)
bool take_close_waiting() {
  SDL_PumpEvents();
  if (SDL_HasEvent(SDL_QUIT)) return true;
  SDL_Event events[64];
  const int n = SDL_PeepEvents(events, 64, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
  for (int i = 0; i < n; ++i)
    if (events[i].window.event == SDL_WINDOWEVENT_CLOSE) return true;
  return false;
}

int no_window(const std::string& why) {
  // Without a window nothing can run; an armed take gets its verdict, so
  // that a script waiting for the RESULT line is not left guessing.
  const bool armed = with_take([](TakeState& take) { take.outcome = 1; });
  std::fprintf(stderr, armed ? "RESULT: FAIL \xE2\x80\x94 %s\n" : "app: %s\n", why.c_str());
  std::fflush(stderr);
  return 1;
}

}  // namespace

WindowEvent window_event_from_sdl(const SDL_Event& event, const Window* window) {
  WindowEvent out;
  out.sdl = &event;
  switch (event.type) {
    case SDL_QUIT:
      out.kind = WindowEvent::Kind::Close;
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        out.kind = WindowEvent::Kind::Close;
      } else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        out.kind = WindowEvent::Kind::Resize;
        if (window) {
          const auto [w, h] = window->inner_size();
          out.width = w;
          out.height = h;
        } else {
          out.width = static_cast<std::uint32_t>(std::max(event.window.data1, 0));
          out.height = static_cast<std::uint32_t>(std::max(event.window.data2, 0));
        }
      } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
        out.kind = WindowEvent::Kind::Redraw;
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      out.kind = WindowEvent::Kind::Key;
      out.key = key_from_sdl(event.key.keysym.sym);
      out.pressed = event.type == SDL_KEYDOWN;
      out.repeat = event.key.repeat != 0;
      break;
    default:
      break;
  }
  return out;
}

std::size_t rival_car_for(std::optional<std::size_t> p1_car) {
  const std::size_t presets = std::max<std::size_t>(racer_mesh::car_presets().size(), 1);
  return racer_car_choice(p1_car).index == 3 ? 4 % presets : 3;
}

App::App(std::uint32_t kind, LaunchPayload what)
    : launch(kind), payload(std::move(what)), map_index(initial_map_index(kind, payload)) {}

App::~App() {
  // The mode's GPU objects go first, then the core and its window.
  state.reset();
  gpu.reset();
}

void App::build_first_state() {
  switch (launch) {
    case LAUNCH_RACER:
      state = State::new_racer_impl(*gpu, payload.map_index, nullptr, p1_car);
      break;
    case LAUNCH_AUTHORED:
      state = State::new_racer_impl(*gpu, 2, payload.graph, std::nullopt, payload.drawing_name);
      break;
    case LAUNCH_COUCH:
      state = State::new_couch_racer_impl(*gpu, payload.map_index, p1_car, p2_car, false);
      break;
    default:
      state = State::new_menu(*gpu);
      break;
  }
  redraw_requested = true;
}

void App::on_resume() {
  // The window comes first: without one (no display) nothing can run, and
  // that is all there is to say.
  std::shared_ptr<Window> window;
  // The first mode's fonts bake while the window and the GPU come up; the
  // race modes install the menu families without the menu's look.
  std::optional<gui::FontBakeAhead> fonts;
  if (!gpu) {
    fonts.emplace(menu_font_definitions(launch != LAUNCH_RACER && launch != LAUNCH_AUTHORED &&
                                        launch != LAUNCH_COUCH));
    const char* env = std::getenv("SKORV_RACER_FULLSCREEN");
    auto opened = open_window(FULLSCREEN.load() || fullscreen_env(env));
    if (!opened) {
      status = no_window(opened.error());
      exiting = true;
      return;
    }
    window = std::move(*opened);
  }
  std::fprintf(stderr, "app: resumed (core %s, state %s)\n", gpu ? "true" : "false",
               state ? "true" : "false");
  if (gpu) {
    if (!state && !exiting) build_first_state();
    return;
  }
  gpu = create_gpu_core(std::move(window), take_size());
  // A take the device cannot draw, or whose size the encoder cannot take,
  // ends with its FAIL line before any mode is built.
  const gpu::Limits& limits = gpu->device.limits();
  if (take_armed() &&
      !take_start({limits.max_texture_dimension_2d, limits.max_buffer_size,
                   racer_sample_count(std::getenv("SKORV_MSAA")), take_would_encode()})) {
    exiting = true;
    return;
  }
  fonts->wait();
  build_first_state();
}

void App::on_idle() {
  if (!take_armed() || exiting || !state) return;
  WindowEvent redraw;
  redraw.kind = WindowEvent::Kind::Redraw;
  take_drive([&] { on_window_event(redraw); });
}

void App::apply_pending() {
  if (!state || !state->pending) return;
  const MenuAction action = *std::exchange(state->pending, std::nullopt);
  if (const auto* go = std::get_if<MenuGoto>(&action)) {
    switch_to(go->mode);
  } else if (const auto* start = std::get_if<MenuStart>(&action)) {
    p1_car = start->p1_car;
    p2_car = start->p2_car;
    map_index = start->map_index;
    switch_to(start->mode);
  } else {
    exiting = true;
  }
}

void App::switch_to(std::uint8_t mode) {
  if (!gpu) return;
  state.reset();
  switch (mode) {
    case MODE_MENU:
      state = State::new_menu(*gpu);
      break;
    case MODE_RACER:
      state = State::new_racer_impl(*gpu, map_index, nullptr, p1_car);
      break;
    case MODE_COUCH:
      state = State::new_couch_racer_impl(*gpu, map_index, p1_car, p2_car, false);
      break;
    default:
      state = State::new_couch_racer_impl(*gpu, map_index, p1_car, rival_car_for(p1_car), true);
      break;
  }
  redraw_requested = true;
}

void App::dispatch_key(const TakeKey& key, bool pressed, bool repeat) {
  if (!state) return;
  if (MenuMode* menu = state->menu()) {
    const KeyResult r = dispatch_menu_key(menu->live->demo, key, pressed, repeat, app_now());
    if (r.action) state->pending = r.action;
    if (r.handled) redraw_requested = true;
  } else if (RacerDemo* demo = state->racer()) {
    const KeyResult r = dispatch_racer_key(demo->play, key, pressed, repeat,
                                           racer_sensitivity_slot(demo->play.pause));
    if (r.restart) state->restart_current_run();
    if (r.action) state->pending = r.action;
    if (r.handled) redraw_requested = true;
  } else if (CouchDemo* couch = state->couch()) {
    const KeyResult r = dispatch_couch_key(couch->play, key, pressed, repeat,
                                           racer_sensitivity_slot(couch->play.pause));
    if (r.restart) state->restart_current_run();
    if (r.action) state->pending = r.action;
    if (r.handled) redraw_requested = true;
  }
}

void App::frame() {
  render_gpu::frame_stats::LIVE.with([](auto& s) { s.open_frame(); });
  if (state->menu()) state->render_menu();
  if (state->racer()) state->render_racer();
  if (state->couch()) state->render_couch_racer();
  const auto c = state->renderer.take_counters();
  render_gpu::frame_stats::LIVE.with([&](auto& s) {
    s.close_frame(c.bytes_uploaded, c.draws, c.instanced_draws, c.passes, c.uniform_writes,
                  c.vertex_uploads, c.buffers_made);
  });
  state->live_trace();
  redraw_requested = true;
}

void App::on_window_event(const WindowEvent& event) {
  using K = WindowEvent::Kind;
  // While a take runs, frames come only from the idle step.
  if (event.kind == K::Redraw && take_armed()) {
    if (!TAKE_TICK.load()) return;
    const TakeTick tick = take_tick();
    for (const TakeKeyEvent& k : tick.keys) {
      dispatch_key(k.key, k.pressed, false);
      apply_pending();
      if (exiting) break;
    }
    if (tick.finish_due) {
      take_finish();
      exiting = true;
      return;
    }
    if (exiting) return;
  }
  if (!state) return;
  // The mode's GUI sees every event first; what it takes stops there,
  // except the four kinds the game always handles.
  bool consumed = false;
  if (event.sdl) {
    state->ui().make_current();
    consumed = gui::feed_sdl_event(*event.sdl);
  }
  if (!consumed || event.kind != K::Other) {
    switch (event.kind) {
      case K::Resize:
        state->resize(event.width, event.height);
        break;
      case K::Close:
        exiting = true;
        break;
      case K::Key:
        if (event.key) dispatch_key(*event.key, event.pressed, event.repeat);
        break;
      case K::Redraw:
        frame();
        break;
      case K::Other:
        break;
    }
  }
  // A mode switch the event asked for is made now, between frames.
  apply_pending();
}

namespace {

// Whether the loop holds frames to the display's pace: on unless
// SKORV_FRAME_PACING is exactly "0", which lets a measurement see how fast
// frames could be drawn.
bool pacing_wanted(const char* value) {
  return value == nullptr || std::string_view(value) != "0";
}

// One window-system event as the loop hands it on; redraw requests coalesce
// into the one redraw of the loop's pass.
void deliver(App& app, const SDL_Event& e) {
  const Window* window = app.state ? app.state->window.get() : nullptr;
  const WindowEvent ev = window_event_from_sdl(e, window);
  if (ev.kind == WindowEvent::Kind::Redraw) {
    app.redraw_requested = true;
  } else {
    app.on_window_event(ev);
  }
}

int wait_ms(FramePacer::Clock::duration wait) {
  return static_cast<int>(
      std::max<std::int64_t>(std::chrono::ceil<std::chrono::milliseconds>(wait).count(), 1));
}

}  // namespace

int run_with(std::uint32_t kind, LaunchPayload payload) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    return no_window(std::string("cannot open a window: ") + SDL_GetError());
  }
  load_settings();
  set_take_close_poll(&take_close_waiting);
  int loop_status = 0;
  {
    App app(kind, std::move(payload));
    app.on_resume();
    const bool paced = pacing_wanted(std::getenv("SKORV_FRAME_PACING"));
    FramePacer pacer(window_refresh_rate(app.gpu ? app.gpu->window->raw : nullptr));
    while (!app.exiting) {
      SDL_Event e;
      while (!app.exiting && SDL_PollEvent(&e)) deliver(app, e);
      if (app.exiting) break;
      // A take draws on its own clock, as fast as it can; the live window
      // draws no frame before the display can show it. A frame that found
      // no surface image (a hidden or minimised window) waits the same way,
      // so that such a window sleeps instead of spinning. Events that come
      // during the wait are handled at once.
      if (!take_armed()) {
        const auto now = FramePacer::Clock::now();
        const auto wait = paced ? pacer.wait(now) : FramePacer::Clock::duration::zero();
        if (!app.redraw_requested || wait > FramePacer::Clock::duration::zero()) {
          const int ms = app.redraw_requested ? wait_ms(wait) : wait_ms(pacer.period);
          if (SDL_WaitEventTimeout(&e, ms) != 0) deliver(app, e);
          continue;
        }
        pacer.frame_started(now);
      }
      if (app.redraw_requested) {
        app.redraw_requested = false;
        WindowEvent redraw;
        redraw.kind = WindowEvent::Kind::Redraw;
        app.on_window_event(redraw);
      }
      if (!app.exiting) app.on_idle();
    }
    loop_status = app.status;
  }
  const int status = take_end(loop_status);
  SDL_Quit();
  return status;
}

}  // namespace app
