#include "cli/rear_shot.h"

#include <cstdio>
#include <filesystem>
#include <numbers>
#include <system_error>

#include "cli/result_line.h"
#include "race/race_units.h"
#include "render/headless.h"
#include "render/png.h"
#include "scene/chase_camera.h"
#include "scene/race_picture.h"
#include "scene/race_view.h"
#include "sim/map_spec.h"
#include "take/png_file.h"

namespace skorv_racer {
namespace {

namespace fs = std::filesystem;
namespace road = skorv_racer_sim::road;
using skorv_racer_sim::cop::CopMode;
using skorv_racer_sim::cop::CopState;
using skorv_racer_sim::racer::GroundVehicleTuning;
using skorv_racer_sim::racer::RacerInput;
using skorv_racer_sim::racer::RacerSim;

constexpr std::uint64_t SEED = 7;
constexpr int DRIVE_STEPS = 360;
constexpr double STEP = 1.0 / 60.0;
constexpr std::uint32_t DEFAULT_RES = 900;

CopState placed_cop(double lane, double x, double z) {
  CopState cop;
  cop.lane = lane;
  cop.car = {};
  cop.car.x = x;
  cop.car.y = 0.0;
  cop.car.z = z;
  cop.car.heading = std::numbers::pi / 2.0;
  cop.car.nitro_charges = skorv_racer_sim::cop::COP_NITRO_CHARGES;
  cop.car.gear = 1;
  cop.car.grounded = true;
  cop.counter = skorv_racer_sim::cop::COP_COUNTER;
  cop.mode = CopMode::Chase;
  cop.nitro_ready = true;
  cop.waiting = false;
  cop.turning = false;
  return cop;
}

// The caption font has capitals only; lower-case letters are drawn with
// their capitals so that the whole caption shows.
std::string in_caption_letters(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

std::string rear_shot_caption(double speed, std::size_t cops) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "REAR \xE2\x80\x94 speed %.0f mph, %zu cops behind",
                app::race_mph(speed), cops);
  return buf;
}

RearShotScene rear_shot_scene() {
  const auto presets = road::map_presets();
  RacerSim race = RacerSim::new_map(SEED, presets.front().second);
  if (!race.network) race.car.heading = std::numbers::pi / 2.0;
  const GroundVehicleTuning tuning{};
  const RacerInput throttle{.throttle = true};
  for (int i = 0; i < DRIVE_STEPS; ++i) race.advance(tuning, 0.0, throttle, STEP);

  const double x = race.car.x;
  const double z = race.car.z;
  race.heat.cops.push_back(placed_cop(2.5, x - 14.0, z + 2.5));
  race.heat.cops.push_back(placed_cop(-2.5, x - 22.0, z - 2.5));
  race.cop_tracks.resize(race.heat.cops.size());

  RearShotScene scene{std::move(race), {}, {}, {}};
  const double v = scene.race.car.speed;
  scene.caption = rear_shot_caption(v, scene.race.heat.cops.size());
  scene.car = {"sunburst", 1.0, 1.0, 1.0, 0.6};

  // Looking back at the car as the view shows it, as the live rear view does.
  scene.camera = app::racer_chase_camera(app::race_follow(scene.race).car, true);
  return scene;
}

int run_racer_rear_shot(const Args& args) {
  const std::string out =
      arg_after(args, "--racer-rear-shot").value_or("target/racer-rear-shot.png");
  std::uint32_t res = DEFAULT_RES;
  if (const auto text = arg_after(args, "--res")) res = parse_u32(*text).value_or(DEFAULT_RES);

  // The frame builds its renderer before its colour target, so a size the
  // device cannot hold must be refused here, before anything is built. The
  // frame then renders on the device the probe made.
  const render_gpu::headless::DeviceReuse one_device;
  {
    auto probe = render_gpu::headless::request_headless_device();
    if (!probe.ok()) return result_fail(probe.error());
    if (!probe->has_value()) return result_skip(NO_ADAPTER_TEXT);
    const std::uint32_t limit = (*probe)->device.limits().max_texture_dimension_2d;
    if (res == 0 || res > limit) {
      return result_fail("rear shot size " + std::to_string(res) + " x " + std::to_string(res) +
                         " is outside the GPU's 1.." + std::to_string(limit) + " pixels");
    }
  }
  // A name the picture could never be written to fails before it is drawn.
  if (auto why = app::png_file_refusal(out)) return result_fail(*why);

  const RearShotScene scene = rear_shot_scene();

  const std::string caption = in_caption_letters(scene.caption);
  auto frame = playtest::render_race_picture(scene.race, scene.car, nullptr, caption, res, res,
                                             scene.camera, std::nullopt);
  if (!frame.ok()) return result_fail(frame.error());
  if (!frame->has_value()) return result_skip(NO_ADAPTER_TEXT);
  render_gpu::RgbaImage image = std::move(**frame);
  // The frame is at least 2 x 2; a 1-pixel shot keeps its top-left pixel.
  if (image.width != res || image.height != res) {
    render_gpu::RgbaImage cropped{res, res, {}};
    for (std::uint32_t row = 0; row < res && row < image.height; ++row) {
      const auto from = image.pixels.begin() + static_cast<std::ptrdiff_t>(row * image.width * 4);
      cropped.pixels.insert(cropped.pixels.end(), from, from + res * 4);
    }
    image = std::move(cropped);
  }

  const fs::path parent = fs::path(out).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return result_fail("create " + parent.string() + ": " + ec.message());
  }
  if (auto why = app::write_png_file(image, out)) return result_fail(*why);
  return result_pass("wrote racer rear shot to " + out + ".");
}

}  // namespace skorv_racer
