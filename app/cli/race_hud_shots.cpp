/*
 * Command-line doors for the racer HUD shots and the renderers behind them. Each door reads its
 * flags (output path, size, countdown, rear/win/paused, map index), calls a renderer in the app
 * namespace, and turns the ShotResult into a PASS, SKIP or FAIL line. Each renderer builds a fixed
 * overlay model: canned racer lines, two couch halves, or a view-map model from a seeded
 * simulation. with_headless requests the headless device, gives false when there is no adapter,
 * and refuses a file name that could not be written. render_overlay_shot then draws one GUI frame
 * into an n x n target, submits it, creates the folder and writes the PNG.
 */
#include "cli/race_hud_shots.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <system_error>
#include <utility>

#include "cli/result_line.h"
#include "gpu/texture.h"
#include "gui/context.h"
#include "gui/menu_style.h"
#include "gui/painter.h"
#include "hud/minimap.h"
#include "race/race_map_models.h"
#include "render/headless.h"
#include "render/png.h"
#include "scene/car_spec.h"
#include "sim/map_spec.h"
#include "sim/racer.h"
#include "take/png_file.h"

namespace skorv_racer {

namespace {

// Side range and default for the square shots; every side is clamped into 320..4096 before a
// target is made.
constexpr std::uint32_t MIN_SHOT = 320;
constexpr std::uint32_t MAX_SHOT = 4096;
constexpr std::uint32_t DEFAULT_SHOT = 900;

// Uses the value arg_after finds after the door's own flag as the output path, else the door's
// fixed path under target/.
std::string door_out(const Args& args, std::string_view flag, std::string_view fallback) {
  if (auto out = arg_after(args, flag)) return *out;
  return std::string(fallback);
}

// The checks run in this order: an error becomes FAIL, and a held false means no adapter and
// becomes SKIP. Only a held true, meaning the PNG was written, gives PASS.
int report(const app::ShotResult& result, std::string_view what, const std::string& out) {
  if (!result.ok()) return result_fail(result.error());
  if (!*result) return result_skip(NO_ADAPTER_TEXT);
  return result_pass("wrote " + std::string(what) + " UI shot to " + out + ".");
}

}  // namespace

// With no "--res" or an unreadable value the side is 900; a readable value is clamped, so "100"
// gives 320 and "5000" gives 4096.
std::uint32_t hud_shot_size(const std::optional<std::string>& res) {
  if (!res) return DEFAULT_SHOT;
  const std::optional<std::uint32_t> n = parse_u32(*res);
  if (!n) return DEFAULT_SHOT;
  return std::clamp(*n, MIN_SHOT, MAX_SHOT);
}

// Reads the "--count" seconds: "+2.5" gives 2.5 and "-1" gives -1. "++1", "+-1", "+" and the empty
// string give nothing.
std::optional<double> parse_countdown(const std::string& text) {
  std::string_view t = text;
  // One leading "+" is part of the usual form; from_chars takes only "-".
  if (!t.empty() && t.front() == '+') {
    t.remove_prefix(1);
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) return std::nullopt;
  }
  if (t.empty()) return std::nullopt;
  // "nan(...)" carries a payload no one types for a countdown.
  if (t.find('(') != std::string_view::npos) return std::nullopt;
  double value = 0.0;
  const auto [end, ec] =
      std::from_chars(t.data(), t.data() + t.size(), value, std::chars_format::general);
  // A number past the double range (1e400, 1e-400) is not read as the
  // infinity or the 0 it would round to: it is as unreadable as any other.
  if (ec != std::errc()) return std::nullopt;
  // Trailing text such as "2s" makes the whole value unreadable instead of reading 2.
  if (end != t.data() + t.size()) return std::nullopt;
  return value;
}

// The ceiling picks the digit: 2.1 gives "3", 1.0 gives "1" and 0.4 gives "1". -0.5 rounds to -0,
// which is not above zero, so it gives "GO!".
std::string countdown_toast(double seconds) {
  const double c = std::ceil(seconds);
  if (!(c > 0.0)) return "GO!";  // NaN, zero and below
  if (c >= 3.0) return "3";
  if (c >= 2.0) return "2";
  return "1";
}

int run_racer_ui_shot(const Args& args) {
  const std::string out = door_out(args, "--racer-ui-shot", "target/racer-ui-shot.png");
  const std::uint32_t n = hud_shot_size(arg_after(args, "--res"));
  std::optional<double> countdown;
  // An unreadable "--count" leaves the countdown empty, so the shot shows the takedown toast,
  // garage and end lines instead of a digit.
  if (auto text = arg_after(args, "--count")) countdown = parse_countdown(*text);
  const app::ShotResult r = app::render_racer_ui_shot(out, n, has_flag(args, "--rear"),
                                                      has_flag(args, "--win"), countdown);
  return report(r, "racer", out);
}

int run_couch_racer_ui_shot(const Args& args) {
  const std::string out = door_out(args, "--couch-racer-ui-shot", "target/couch-racer-ui-shot.png");
  const std::uint32_t n = hud_shot_size(arg_after(args, "--res"));
  return report(app::render_couch_racer_ui_shot(out, n), "couch racer", out);
}

int run_view_map_ui_shot(const Args& args) {
  const std::string out = door_out(args, "--view-map-ui-shot", "target/view-map-ui-shot.png");
  // The size is only parsed here; render_view_map_ui_shot clamps it, and an unreadable value keeps
  // 900.
  std::uint32_t requested = DEFAULT_SHOT;
  if (auto res = arg_after(args, "--res")) {
    if (auto v = parse_u32(*res)) requested = *v;
  }
  return report(
      app::render_view_map_ui_shot(out, requested, map_index(args), has_flag(args, "--paused")),
      "view-map", out);
}

}  // namespace skorv_racer

namespace app {

namespace {

namespace road = skorv_racer_sim::road;
using skorv_racer_sim::racer::RacerSim;

// The shot's target, named for the GPU's messages; the painter records and
// submits the pass.
struct ShotLabels {
  // A static label string passed to make_color_target so GPU messages name the shot.
  const char* target;
};

constexpr ShotLabels RACER_LABELS = {"render-gpu.racer-ui-shot"};
constexpr ShotLabels COUCH_LABELS = {"render-gpu.couch-racer-ui-shot"};
constexpr ShotLabels VIEW_MAP_LABELS = {"render-gpu.view-map-ui-shot"};

// The clear colour of every shot: the menu's ink.
constexpr gui::Color32 SHOT_CLEAR = gui::rgb(5, 8, 7);

// Names in the order car_presets yields them; the canned garage selects the first.
std::vector<std::string> preset_car_names() {
  std::vector<std::string> names;
  for (const auto& [name, spec] : racer_mesh::car_presets()) names.emplace_back(name);
  return names;
}

std::vector<std::string> preset_map_names() {
  std::vector<std::string> names;
  for (const auto& [name, spec] : road::map_presets()) names.emplace_back(name);
  return names;
}

// The device is made first (it holds the process-wide GPU gate until the
// shot ends), then the size, the model and the drawing.
template <class Draw>
ShotResult render_overlay_shot(render_gpu::headless::HeadlessDevice& headless,
                               const std::string& out, std::uint32_t n, const ShotLabels& labels,
                               Draw&& draw) {
  // The target is square, n by n, and the GUI frame below uses the same side.
  auto target = render_gpu::headless::make_color_target(headless.device, n, n, labels.target);
  if (!target) return skorv3d_contract::Err{target.error()};
  auto view = target->create_view();
  if (!view) return skorv3d_contract::Err{view.error()};

  gui::Context ctx;
  auto painter = gui::Painter::create(headless.device, gpu::TextureFormat::Rgba8UnormSrgb);
  if (!painter) return skorv3d_contract::Err{painter.error()};

  // One pass, as the first frame of a live race: its state installs the
  // menu families before it draws, and every area shows at its size at once.
  install_menu_font(ctx.data());
  const float side = static_cast<float>(n);
  // Display scale 1 and a 1/60 s frame step, so the GUI lays out at pixel size.
  ctx.begin_frame(gui::FrameInput{side, side, 1.0f, 1.0f / 60.0f});
  draw(*ctx.imgui());
  ImDrawData* draw_data = ctx.end_frame();

  // The painter clears to SHOT_CLEAR, then records and submits the single pass into the target
  // view.
  if (auto r = painter->paint_and_submit(ctx.data(), draw_data,
                                         gui::PaintTarget{*view, n, n, SHOT_CLEAR});
      !r) {
    return skorv3d_contract::Err{r.error()};
  }

  const std::filesystem::path path(out);
  const std::filesystem::path parent = path.parent_path();
  // A path with no folder part, such as "shot.png", has an empty parent and is written to the
  // working directory.
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return skorv3d_contract::Err{"create " + parent.string() + ": " + ec.message()};
  }
  // The pixels are read back only after the pass is submitted, so they hold the drawn frame.
  auto pixels =
      render_gpu::headless::read_color_texture(headless.device, headless.queue, *target, n, n);
  if (!pixels) return skorv3d_contract::Err{pixels.error()};
  if (auto why = app::write_png_file(*pixels, path)) {
    return skorv3d_contract::Err{*why};
  }
  return true;
}

// Runs a shot: no adapter gives false, a device failure its text.
template <class Draw>
ShotResult with_headless(const std::string& out, std::uint32_t n, const ShotLabels& labels,
                         Draw&& draw) {
  // An outer error is a device failure (FAIL). An empty inner value means no adapter and returns
  // false (SKIP), even when the file name would be refused.
  auto requested = render_gpu::headless::request_headless_device();
  if (!requested) return skorv3d_contract::Err{requested.error()};
  if (!requested->has_value()) return false;
  // A name the shot could never be written to fails before it is drawn.
  if (auto why = png_file_refusal(out)) return skorv3d_contract::Err{*why};
  // The device is moved out of the request and lives until the shot returns.
  render_gpu::headless::HeadlessDevice headless = std::move(**requested);
  return render_overlay_shot(headless, out, n, labels, std::forward<Draw>(draw));
}

}  // namespace

// A countdown replaces the takedown toast with its digit or "GO!", zeroes the hit flash, and
// leaves the garage and end lines unset. Without one, win picks the end lines with a time, and a
// loss picks the ones ending "WRECKED BY GUNFIRE".
RacerOverlayModel canned_racer_model(bool rear, bool win, std::optional<double> countdown) {
  RacerOverlayModel m;
  m.lines = {"SPEED 142 MPH", "GEAR 4", "HP 4/5", "HEAT 3", "SCORE 2350", "CHAIN x2"};
  if (rear) m.lines.emplace_back("REAR");
  if (countdown) {
    m.toast = skorv_racer::countdown_toast(*countdown);
    m.hit_flash = 0.0;
  } else {
    m.toast = "TAKEDOWN  +750";
    m.garage_cars = NamedChoice{preset_car_names(), 0};
    m.garage_maps = NamedChoice{preset_map_names(), 0};
    if (win) {
      m.end_lines = std::vector<std::string>{"SCORE 2350",    "TIME 92.4 S",   "TAKEDOWNS 3",
                                             "NEAR MISSES 4", "BEST CHAIN x2", "DISTANCE 1.4 MI"};
    } else {
      m.end_lines =
          std::vector<std::string>{"SCORE 2350",    "TAKEDOWNS 3",     "NEAR MISSES 4",
                                   "BEST CHAIN x2", "DISTANCE 1.4 MI", "WRECKED BY GUNFIRE"};
    }
    m.hit_flash = 0.6;
  }
  m.minimap = canned_minimap_model();
  m.arrow_heading = 0.55;
  m.arrow_label = "GOAL 1.2 MI";
  m.pips = {1.0f, 0.55f, 0.0f};
  m.won = win;
  return m;
}

// Two fixed halves share one canned minimap. The second half has no toast but a 0.6 hit flash, so
// both states appear in one shot.
CouchRacerOverlayModel canned_couch_model() {
  CouchRacerOverlayModel m;
  CouchRacerHalfHud& p1 = m.halves[0];
  p1.lines = {"P1  SPEED 128 MPH",
              "GEAR 4",
              "HP 4/5",
              "HEAT 3",
              "SCORE 1850",
              "MAP 2 — CANYON FORKS (M cycles)"};
  p1.toast = "TAKEDOWN  +750";
  p1.minimap = canned_minimap_model();
  p1.arrow_heading = 0.55;
  p1.arrow_label = "GOAL 1.2 MI";
  p1.hit_flash = 0.0;
  p1.pips = {1.0f, 0.55f, 0.0f};
  CouchRacerHalfHud& p2 = m.halves[1];
  p2.lines = {"P2  SPEED  96 MPH",
              "GEAR 3",
              "HP 3/5",
              "HEAT 2",
              "SCORE 990",
              "MAP 2 — CANYON FORKS (M cycles)"};
  p2.minimap = canned_minimap_model();
  p2.arrow_heading = -1.1;
  p2.arrow_label = "GOAL 1.6 MI";
  p2.hit_flash = 0.6;
  p2.pips = {1.0f, 1.0f, 0.0f};
  m.bands = 2;
  return m;
}

RacerOverlayModel view_map_shot_model(std::size_t map_index, bool paused) {
  const auto presets = road::map_presets();
  // A map index past the end selects the last preset; with three presets, index 9 becomes 2 and
  // the title reads "MAP 3".
  const std::size_t index = std::min(map_index, presets.size() - 1);
  // The one-player racer's seed; the goal is not re-derived, so the same
  // preset draws the same race every time.
  RacerSim sim = RacerSim::new_map(61474, presets[index].second);
  // Without a network the car is turned to a heading of pi/2.
  if (!sim.network) sim.car.heading = std::numbers::pi / 2.0;
  if (paused) {
    skorv_racer_sim::racer::RacerInput input;
    input.throttle = true;
    const skorv_racer_sim::racer::GroundVehicleTuning tuning{};
    // A paused shot first drives at full throttle for 960 steps of 1/120 s, that is 8 simulated
    // seconds.
    for (int i = 0; i < 960; ++i) sim.advance(tuning, 0.0, input, 1.0 / 120.0);
  }
  const std::string title =
      "MAP " + std::to_string(index + 1) + " — " + std::string(presets[index].first);
  RacerOverlayModel m;
  m.view_map = view_map_model(sim, title);
  return m;
}

ShotResult render_racer_ui_shot(const std::string& out, std::uint32_t size, bool rear, bool win,
                                std::optional<double> countdown) {
  const RacerOverlayModel model = canned_racer_model(rear, win, countdown);
  return with_headless(out, size, RACER_LABELS,
                       [&](ImGuiContext& ctx) { (void)racer_overlay(ctx, model); });
}

ShotResult render_couch_racer_ui_shot(const std::string& out, std::uint32_t size) {
  const CouchRacerOverlayModel model = canned_couch_model();
  // The second band takes the odd pixel: a side of 901 gives tops 0 and 450 and heights 450 and
  // 451, covering the whole image.
  const std::uint32_t half = size / 2;
  CouchBands bands;
  bands.tops = {0.0f, static_cast<float>(half)};
  bands.heights = {static_cast<float>(half), static_cast<float>(size - half)};
  return with_headless(out, size, COUCH_LABELS,
                       [&](ImGuiContext& ctx) { couch_racer_overlay(ctx, model, bands); });
}

ShotResult render_view_map_ui_shot(const std::string& out, std::uint32_t size,
                                   std::size_t map_index, bool paused) {
  auto requested = render_gpu::headless::request_headless_device();
  if (!requested) return skorv3d_contract::Err{requested.error()};
  if (!requested->has_value()) return false;
  if (auto why = png_file_refusal(out)) return skorv3d_contract::Err{*why};
  render_gpu::headless::HeadlessDevice headless = std::move(**requested);
  // This door bypasses with_headless, so it clamps here, after the device request and the
  // file-name check.
  const std::uint32_t n = std::clamp(size, 320u, 4096u);
  const RacerOverlayModel model = view_map_shot_model(map_index, paused);
  return render_overlay_shot(headless, out, n, VIEW_MAP_LABELS,
                             [&](ImGuiContext& ctx) { (void)racer_overlay(ctx, model); });
}

}  // namespace app
