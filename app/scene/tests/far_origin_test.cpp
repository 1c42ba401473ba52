#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <string>

#include "render/headless.h"
#include "render/png.h"
#include "scene/chase_camera.h"
#include "scene/race_picture.h"
#include "scene/race_view.h"
#include "sim/authored_graph.h"
#include "sim/racer.h"
#include "sim/road_svg.h"

namespace far_origin_test {
namespace {

namespace road = skorv_racer_sim::road;
using render_gpu::RgbaImage;
using skorv_racer_sim::racer::RacerSim;

bool validation_requested() {
  const char* v = std::getenv("SKORV_VALIDATION");
  return v && std::strcmp(v, "1") == 0;
}

std::filesystem::path artefact_dir() {
  const char* env = std::getenv("SKORV_TEST_OUT_DIR");
  std::filesystem::path dir = env && *env ? env : SKORV_TEST_OUT_DIR;
  std::filesystem::create_directories(dir);
  return dir;
}

// A ring of straight roads 22 wide, 1600 by 900, and a street 17 wide across
// its middle from (x, z) to (x, z - 900).
skorv_racer_sim::road_svg::RoadDrawing ring_at(double x, double z) {
  skorv_racer_sim::road_svg::RoadDrawing d;
  d.scale = 1.0;
  d.roads.push_back({{{x - 800, z}, {x, z}}, 22.0, false});
  d.roads.push_back({{{x, z}, {x + 800, z}, {x + 800, z - 900}, {x, z - 900}}, 22.0, false});
  d.roads.push_back({{{x, z - 900}, {x - 800, z - 900}, {x - 800, z}}, 22.0, false});
  d.roads.push_back({{{x, z}, {x, z - 900}}, 17.0, true});
  return d;
}

// The picture the chase view makes of a race on that drawing, its car on the
// ring's first road 200 short of the street, facing along it at speed, no
// cops; nothing without a GPU adapter.
std::optional<RgbaImage> raced_at(double x, double z) {
  auto built = road::AuthoredGraph::build(ring_at(x, z));
  if (!built.ok()) {
    ADD_FAILURE() << built.error().to_string();
    return {};
  }
  RacerSim r = RacerSim::new_authored(
      5, std::make_shared<const road::AuthoredGraph>(std::move(built).value()));
  r.heat.cops.clear();
  r.cop_tracks.clear();
  r.car.x = x - 200.0;
  r.car.z = z - 3.0;
  r.car.heading = std::numbers::pi / 2.0;
  r.car.speed = 40.0;
  const render_gpu::camera::Camera cam = app::racer_chase_camera(app::race_follow(r).car, false);
  auto out = playtest::render_race_picture(r, racer_mesh::CarSpec{"sunburst", 1, 1, 1, 0.6},
                                           nullptr, std::nullopt, 320, 240, cam, std::nullopt);
  EXPECT_TRUE(out.ok()) << out.error();
  if (!out.ok() || !out->has_value()) return std::nullopt;
  return std::move(**out);
}

// The most any channel of a pixel in the box differs between the two, and
// how many of its pixels differ by more than `step`.
struct BoxDiff {
  int worst = 0;
  std::size_t over = 0;
  std::size_t pixels = 0;
};
BoxDiff box_diff(const RgbaImage& a, const RgbaImage& b, std::uint32_t x0, std::uint32_t y0,
                 std::uint32_t x1, std::uint32_t y1, int step) {
  BoxDiff d;
  for (std::uint32_t y = y0; y < y1; ++y) {
    for (std::uint32_t x = x0; x < x1; ++x) {
      const std::size_t i = (std::size_t{y} * a.width + x) * 4;
      int worst = 0;
      for (int c = 0; c < 3; ++c) {
        worst = std::max(worst, std::abs(int{a.pixels[i + c]} - int{b.pixels[i + c]}));
      }
      d.worst = std::max(d.worst, worst);
      d.over += worst > step;
      ++d.pixels;
    }
  }
  return d;
}

struct Far {
  const char* name;
  double x;
  double z;
};

// The same drawing raced at the origin and moved far out: every part of the
// race is placed relative to an origin near the car before it is narrowed,
// so the road, its rails and dashes, the car and the sky come out as they do
// at the origin. The scenery, which the drawing's coordinates seed, may
// stand elsewhere; it stands off the road, at the sides.
TEST(FarFromTheOrigin, TheRaceDrawsAsItDoesAtTheOrigin) {
  const std::optional<RgbaImage> home = raced_at(0.0, 0.0);
  if (!home) {
    if (validation_requested()) ADD_FAILURE() << "no adapter";
    return;
  }
  ASSERT_TRUE(render_gpu::headless::save_png(*home, artefact_dir() / "far_origin_0.png").ok());
  for (const Far& far : {Far{"30000", 30000.0, -30000.0}, Far{"999000", 999000.0, -999000.0}}) {
    SCOPED_TRACE(far.name);
    const std::optional<RgbaImage> moved = raced_at(far.x, far.z);
    ASSERT_TRUE(moved);
    ASSERT_TRUE(render_gpu::headless::save_png(
                    *moved, artefact_dir() / (std::string("far_origin_") + far.name + ".png"))
                    .ok());
    const RgbaImage& a = *home;
    const RgbaImage& b = *moved;
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    // The sky to the letter; the road ahead with its rails and dashes and
    // the car (the lower middle of the picture), and the whole picture, but
    // for a few pixels of scenery: a road torn by f32 a few tens of thousands
    // out differs in some fifty of the lower middle's pixels and a hundred of
    // the whole, and one a million out is sand.
    const BoxDiff sky = box_diff(a, b, 0, 0, a.width, a.height / 4, 2);
    const BoxDiff road_and_car =
        box_diff(a, b, a.width / 4, a.height / 2, 3 * a.width / 4, a.height, 24);
    const BoxDiff whole = box_diff(a, b, 0, 0, a.width, a.height, 24);
    EXPECT_EQ(sky.over, 0u) << "worst " << sky.worst;
    EXPECT_LE(road_and_car.over * 1000, road_and_car.pixels) << "worst " << road_and_car.worst;
    EXPECT_LE(whole.over * 2000, whole.pixels) << "worst " << whole.worst;
  }
}

}  // namespace
}  // namespace far_origin_test
