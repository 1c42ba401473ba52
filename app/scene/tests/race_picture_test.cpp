// The off-screen race picture: its CPU pieces (caption font, ramp wedge,
// poses, blocks) and whole pictures on the software driver with validation on,
// compared with stored references. One file for every picture of a race, so
// that each reference is drawn through the one fixture and comparison.
#include "scene/race_picture.h"
#include "scene/caption.h"
#include "scene/race_poses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "gpu/instance.h"
#include "render/headless.h"
#include "render/png.h"
#include "render/tests/picture_compare.h"
#include "route/route_quads.h"
#include "route/route_stations.h"
#include "scene/buildings.h"
#include "scene/car_props.h"
#include "scene/chase_camera.h"
#include "scene/map_props.h"
#include "scene/race_view.h"
#include "scene/ramp_view.h"
#include "scene/tests/drawn_corners.h"
#include "scene/tests/racer_run.h"
#include "scene/view_clearance.h"
#include "sim/authored_graph.h"
#include "sim/authored_scatter.h"
#include "sim/road_network.h"
#include "sim/tests/hand_drawn.h"

namespace race_picture_test {

namespace road = skorv_racer_sim::road;
using playtest::Rgba;
using render_gpu::RgbaImage;
using skorv3d_contract::math::Mat4;
using skorv3d_contract::math::Trs;

constexpr double kPi = std::numbers::pi;

RgbaImage blank(std::uint32_t w, std::uint32_t h) {
  RgbaImage image;
  image.width = w;
  image.height = h;
  image.pixels.assign(std::size_t{w} * h * 4, 200);
  return image;
}

bool inked(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t{y} * image.width + x) * 4;
  return std::equal(playtest::CAPTION_INK.begin(), playtest::CAPTION_INK.end(),
                    image.pixels.begin() + static_cast<std::ptrdiff_t>(i));
}

std::size_t inked_count(const RgbaImage& image) {
  std::size_t n = 0;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) n += inked(image, x, y);
  }
  return n;
}

// The set bits of a glyph drawn at cell x0, as the image should show them.
::testing::AssertionResult glyph_at(const RgbaImage& image, std::uint64_t glyph, std::uint32_t x0) {
  for (std::uint32_t r = 0; r < 7; ++r) {
    for (std::uint32_t c = 0; c < 5; ++c) {
      const bool set = ((glyph >> (8 * r + 4 - c)) & 1) != 0;
      for (std::uint32_t d = 0; d < 9; ++d) {
        const std::uint32_t x = x0 + 3 * c + d % 3, y = 10 + 3 * r + d / 3;
        if (x >= image.width || y >= image.height) continue;
        if (inked(image, x, y) != set) {
          return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ")";
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(CaptionFont, GlyphsAndTheCharactersWithout) {
  EXPECT_EQ(playtest::caption_glyph(U'A'), 0x001111111F11110Eull);
  EXPECT_EQ(playtest::caption_glyph(U'0'), 0x000E11191513110Eull);
  EXPECT_EQ(playtest::caption_glyph(U'W'), 0x00111B1515111111ull);
  EXPECT_EQ(playtest::caption_glyph(U']'), 0x000E02020202020Eull);
  EXPECT_EQ(playtest::caption_glyph(U' '), 0ull);
  EXPECT_EQ(playtest::caption_glyph(U'\u2014'), playtest::caption_glyph(U'-'));
  std::size_t with = 0;
  for (char32_t c = 0; c < 0x80; ++c) with += playtest::caption_glyph(c).has_value();
  // Space, hyphen, slash, ten digits, '>', 23 capitals and both brackets.
  EXPECT_EQ(with, 1u + 1 + 1 + 10 + 1 + 23 + 2);
  for (char32_t c : {U'!', U',', U'.', U':', U'=', U'?', U'@', U'J', U'V', U'X', U'\\', U'a', U'z',
                     U'\n', U'\u00C4', U'\u2013'}) {
    EXPECT_FALSE(playtest::caption_glyph(c).has_value()) << static_cast<std::uint32_t>(c);
  }
}

TEST(CaptionStamp, CellsGlyphsAndClipping) {
  const std::uint64_t I = *playtest::caption_glyph(U'I');
  const std::uint64_t K = *playtest::caption_glyph(U'K');
  struct Case {
    const char* caption;
    std::uint32_t width;
    std::uint64_t glyph;  // the glyph expected in the second cell (x0 = 28)
  };
  const Case cases[] = {
      {"KI", 64, I},
      {"aI", 64, I},             // a character without a glyph still takes its cell
      {"\xE2\x80\x94I", 64, I},  // the em dash is one character
      {"\xFFK", 64, K},          // a stray byte is one character too
      {"KI", 36, I},             // clipped at the right edge
  };
  for (const Case& c : cases) {
    RgbaImage image = blank(c.width, 40);
    playtest::stamp_caption(image, c.caption);
    EXPECT_TRUE(glyph_at(image, c.glyph, 28)) << c.caption;
  }
  RgbaImage image = blank(64, 40);
  playtest::stamp_caption(image, "K");
  EXPECT_TRUE(glyph_at(image, K, 10));
  EXPECT_EQ(inked_count(image), 9u * static_cast<std::size_t>(std::popcount(K)));
  // Nothing else of the image changes: no background behind the glyph.
  EXPECT_EQ(image.pixels[0], 200);
  EXPECT_EQ(image.pixels[(10 * 64 + 13) * 4], 200);  // row 0 of "K" has column 1 unset
  RgbaImage tiny = blank(12, 12);
  playtest::stamp_caption(tiny, "KKKKKKKK");
  EXPECT_EQ(inked_count(tiny), 4u) << "only the top-left 2 x 2 of the first block fit";
  RgbaImage untouched = blank(64, 40);
  playtest::stamp_caption(untouched, "");
  playtest::stamp_caption(untouched, "abc ?!");
  EXPECT_EQ(inked_count(untouched), 0u);
}

TEST(RampWedge, FiveFacesRisingTowardPlusZ) {
  const render_gpu::mesh::Mesh m = playtest::ramp_wedge_mesh();
  const std::size_t slats = playtest::RAMP_SLAT_CENTRES.size();
  EXPECT_EQ(m.vertices.size(), 4u + 4 + 3 + 3 + 4 + 4 * slats);
  EXPECT_EQ(m.indices.size(), 6u + 6 + 3 + 3 + 6 + 6 * slats);
  const float s = static_cast<float>(1.0 / std::sqrt(2.0));
  EXPECT_NEAR(m.vertices[0].normal[1], s, 1e-6);
  EXPECT_NEAR(m.vertices[0].normal[2], -s, 1e-6);
  EXPECT_EQ(m.vertices[4].normal, (render_gpu::mesh::Vec3{0, 0, 1}));
  EXPECT_EQ(m.vertices[8].normal, (render_gpu::mesh::Vec3{1, 0, 0}));
  EXPECT_EQ(m.vertices[11].normal, (render_gpu::mesh::Vec3{-1, 0, 0}));
  EXPECT_EQ(m.vertices[14].normal, (render_gpu::mesh::Vec3{0, -1, 0}));
  for (std::size_t k = 0; k < 18; ++k) {
    // The top of the wedge follows its slope: height 0 at z = -0.5, 1 at +0.5.
    EXPECT_LE(m.vertices[k].position[1], m.vertices[k].position[2] + 0.5f + 1e-6f);
  }
  // The slats lie just over the slope, leaning to one side and the other.
  for (std::size_t k = 18; k < m.vertices.size(); ++k) {
    const auto& v = m.vertices[k];
    EXPECT_NEAR(v.position[1], v.position[2] + 0.5f + playtest::RAMP_SLAT_LIFT, 1e-6f);
    EXPECT_GT(std::fabs(v.normal[0]), 0.9f);
    EXPECT_EQ(v.normal[0] > 0.0f, (k - 18) / 4 % 2 == 0);
  }
  // Its box is the one the wedge's give-way cuts the view against.
  const render_gpu::renderer::BoundingBox box = render_gpu::renderer::bounding_box(m.vertices);
  EXPECT_EQ(box.center, playtest::RAMP_WEDGE_CENTER);
  EXPECT_EQ(box.half_extent, playtest::RAMP_WEDGE_HALF_EXTENT);
}

TEST(CarModels, CrashedCopsTurnAndRoll) {
  skorv_racer_sim::cop::CrashedCop cop;
  cop.x = 3, cop.y = 0.5, cop.z = -7, cop.heading = 0.7, cop.tumble = 0.0;
  EXPECT_EQ(playtest::crashed_cop_model(cop), playtest::car_model(3, 0.5, -7, 0.7));
  cop.tumble = 1.0;
  const double a = 0.7 + 2.4, r = 0.55;
  Trs want;
  want.rot = {std::sin(a / 2) * std::sin(r / 2), std::sin(a / 2) * std::cos(r / 2),
              std::cos(a / 2) * std::sin(r / 2), std::cos(a / 2) * std::cos(r / 2)};
  want.pos = {3, 0.5, -7};
  EXPECT_EQ(playtest::crashed_cop_model(cop), want.to_mat4());
  // Rolled: the car's up axis leans over.
  EXPECT_LT(playtest::crashed_cop_model(cop).at(1, 1), 0.9);
  // A car facing heading h has its nose (+z) along (sin h, 0, cos h).
  const Mat4 m = playtest::car_model(0, 0, 0, kPi / 2);
  const auto nose = m.transform_point({0, 0, 1});
  EXPECT_NEAR(nose[0], 1.0, 1e-12);
  EXPECT_NEAR(nose[2], 0.0, 1e-12);
}

TEST(SceneryBlock, CameraLightsAndInk) {
  const skorv_racer_sim::racer::RacerSim r = scene_test::run_on_map(0, 10);
  const render_gpu::camera::Camera cam = scene_test::chase_camera(r);
  Trs t;
  t.pos = {1, 2, 3};
  const auto u = playtest::race_scenery_block(cam, 1.5, t.to_mat4(), {0.1f, 0.2f, 0.3f, 1});
  EXPECT_EQ(u.view_proj, cam.view_proj_f32(1.5));
  EXPECT_EQ(u.model[12], 1.0f);
  EXPECT_EQ(u.model[14], 3.0f);
  EXPECT_EQ(u.light_dir, (std::array<float, 4>{0.4f, 0.8f, 0.45f, 0}));
  EXPECT_EQ(u.ambient, (std::array<float, 4>{0.34f, 0.36f, 0.40f, 0}));
  EXPECT_EQ(u.base_color, (Rgba{0.1f, 0.2f, 0.3f, 1}));
  EXPECT_EQ(u.cam_pos[0], static_cast<float>(cam.eye[0]));
  EXPECT_EQ(u.cam_pos[3], 1.0f);
  EXPECT_EQ(u.cel, (std::array<float, 4>{4, 0, 3, 0}));
  EXPECT_EQ(u.outline, (std::array<float, 4>{0.02f, 0, 0, 0}));
  EXPECT_EQ(u.line_color, (std::array<float, 4>{0.05f, 0.05f, 0.06f, 1}));
  EXPECT_EQ(u.rim_color, (std::array<float, 4>{}));
  EXPECT_EQ(u.emissive, (std::array<float, 4>{}));
}

// GPU ---------------------------------------------------------------------------

bool validation_requested() {
  const char* v = std::getenv("SKORV_VALIDATION");
  return v && std::strcmp(v, "1") == 0;
}

// Fails a test that left any validation message behind, and one that finds no
// adapter while validation was asked for (the software driver must be there).
class RacerFrameGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    gpu::take_validation_messages();
    before_ = gpu::validation_issue_count();
  }
  void TearDown() override {
    const std::uint64_t issues = gpu::validation_issue_count() - before_;
    if (issues == 0) return;
    std::string all;
    for (const auto& m : gpu::take_validation_messages()) all += m + "\n";
    ADD_FAILURE() << issues << " validation message(s):\n" << all;
  }
  // The frame's image, or nothing after a skip or a failure.
  std::optional<RgbaImage> frame(const skorv_racer_sim::racer::RacerSim& r,
                                 const road::MapSpec* map, std::optional<std::string_view> caption,
                                 std::uint32_t w, std::uint32_t h,
                                 const std::optional<playtest::ExtraCar>& extra = std::nullopt) {
    auto out = playtest::render_race_picture(r, racer_mesh::CarSpec{"sunburst", 1, 1, 1, 0.6}, map,
                                             caption, w, h, scene_test::chase_camera(r), extra);
    EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error());
    if (!out.ok()) return std::nullopt;
    if (!out->has_value()) {
      if (validation_requested()) ADD_FAILURE() << "no adapter";
      return std::nullopt;
    }
    return std::move(**out);
  }

 private:
  std::uint64_t before_ = 0;
};

std::filesystem::path artefact_dir() {
  const char* env = std::getenv("SKORV_TEST_OUT_DIR");
  std::filesystem::path dir = env && *env ? env : SKORV_TEST_OUT_DIR;
  std::filesystem::create_directories(dir);
  return dir;
}

// Saves the frame beside the test's output and compares it with its
// reference.
void expect_reference(const RgbaImage& image, const char* file) {
  EXPECT_TRUE(
      picture_compare::near_reference(image, std::filesystem::path(SKORV_TEST_DATA_DIR) / file,
                                      artefact_dir() / file, picture_compare::SCENE_TOLERANCE));
}

struct PresetFrame {
  std::size_t preset;
  const char* file;
};

class PresetFrames : public RacerFrameGpu, public ::testing::WithParamInterface<PresetFrame> {};

// A fixed run at the top heat on each map preset, with a taken-down cop
// tumbling ahead, drawn as a tile of the menu would draw it (that map, no
// caption) and compared with its reference.
TEST_P(PresetFrames, MatchTheReference) {
  const PresetFrame& p = GetParam();
  const road::MapSpec map = scene_test::preset_map(p.preset);
  const skorv_racer_sim::racer::RacerSim r =
      scene_test::with_crashed_cop_ahead(scene_test::run_on_map(p.preset, 1200, true));
  ASSERT_EQ(r.heat.cops.size(), 5u) << "the run has the most cops after it";
  const std::optional<RgbaImage> image = frame(r, &map, std::nullopt, 160, 120);
  if (!image) return;
  ASSERT_EQ(image->width, 160u);
  ASSERT_EQ(image->height, 120u);
  expect_reference(*image, p.file);
  // The sky stays at the top of the picture.
  const std::size_t top = (2 * std::size_t{image->width} + 80) * 4;
  EXPECT_GT(image->pixels[top + 2], image->pixels[top]) << "blue sky above";
}

INSTANTIATE_TEST_SUITE_P(Maps, PresetFrames,
                         ::testing::Values(PresetFrame{0, "racer_frame_desert_highway.png"},
                                           PresetFrame{1, "racer_frame_canyon_forks.png"},
                                           PresetFrame{2, "racer_frame_city.png"},
                                           PresetFrame{3, "racer_frame_skorv_city.png"}),
                         [](const auto& info) { return std::to_string(info.param.preset); });

// The rear shot's kind of frame: no map, a caption, a size below the least.
TEST_F(RacerFrameGpu, CaptionAndRaisedSize) {
  const skorv_racer_sim::racer::RacerSim r = scene_test::run_on_map(0, 120);
  const std::optional<RgbaImage> tiny = frame(r, nullptr, "X", 1, 0);
  if (!tiny) return;
  EXPECT_EQ(tiny->width, 2u);
  EXPECT_EQ(tiny->height, 2u);
  EXPECT_EQ(tiny->pixels.size(), 16u);

  const std::optional<RgbaImage> shot = frame(r, nullptr, "RUN 1", 96, 48);
  ASSERT_TRUE(shot);
  EXPECT_TRUE(glyph_at(*shot, *playtest::caption_glyph(U'R'), 10));
  EXPECT_TRUE(glyph_at(*shot, *playtest::caption_glyph(U'N'), 46));
  EXPECT_TRUE(glyph_at(*shot, *playtest::caption_glyph(U'1'), 82));  // clipped at the right
  const std::optional<RgbaImage> plain = frame(r, nullptr, std::nullopt, 96, 48);
  ASSERT_TRUE(plain);
  // Without a caption nothing is inked; the ink is the only difference.
  std::size_t differ = 0;
  for (std::size_t i = 0; i < plain->pixels.size(); ++i) {
    differ += plain->pixels[i] != shot->pixels[i];
  }
  EXPECT_GT(differ, 0u);
  EXPECT_EQ(inked_count(*plain), 0u);
  const std::optional<RgbaImage> empty = frame(r, nullptr, "", 96, 48);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->pixels, plain->pixels);
}

TEST_F(RacerFrameGpu, AnExtraCarShows) {
  const skorv_racer_sim::racer::RacerSim r = scene_test::run_on_map(0, 120);
  const std::optional<RgbaImage> alone = frame(r, nullptr, std::nullopt, 96, 72);
  if (!alone) return;
  const double fx = std::sin(r.car.heading), fz = std::cos(r.car.heading);
  // Beside the player, a little ahead, on the left.
  const playtest::ExtraCar rival{racer_mesh::CarSpec{"turquoise", 1, 1, 1, 0},
                                 r.car.x + 5 * fx + 3.5 * fz, r.car.y, r.car.z + 5 * fz - 3.5 * fx,
                                 r.car.heading};
  const std::optional<RgbaImage> pair = frame(r, nullptr, std::nullopt, 96, 72, rival);
  ASSERT_TRUE(pair);
  std::size_t differ = 0;
  for (std::size_t i = 0; i < alone->pixels.size(); i += 4) {
    differ += alone->pixels[i] != pair->pixels[i] || alone->pixels[i + 1] != pair->pixels[i + 1];
  }
  EXPECT_GT(differ, 20u) << "the rival covers part of the road";
}

// Frames that show what the road looks like where roads meet -------------------

// Straight down on a ground point from 70 above it, -z up the picture.
render_gpu::camera::Camera top_down(double x, double base, double z) {
  render_gpu::camera::Camera cam;
  cam.eye = {x, base + 70.0, z};
  cam.target = {x, base, z};
  cam.up = {0.0, 0.0, -1.0};
  cam.fovy = kPi / 3.0;
  cam.near = 0.5;
  cam.far = 600.0;
  return cam;
}

// The pixel a world point falls on.
std::pair<std::uint32_t, std::uint32_t> pixel_of(const render_gpu::camera::Camera& cam,
                                                 std::uint32_t size, double x, double y, double z) {
  const Mat4 m = cam.view_proj(1.0);
  const auto row = [&](int r) {
    return m.m[static_cast<std::size_t>(r)] * x + m.m[static_cast<std::size_t>(4 + r)] * y +
           m.m[static_cast<std::size_t>(8 + r)] * z + m.m[static_cast<std::size_t>(12 + r)];
  };
  const double w = row(3);
  const double px = (row(0) / w * 0.5 + 0.5) * size;
  const double py = (0.5 - row(1) / w * 0.5) * size;
  return {static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(py)};
}

std::uint8_t srgb_byte(double linear) {
  const double l = std::clamp(linear, 0.0, 1.0);
  const double v = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::lround(v * 255.0));
}

// The scenery lighting of a surface with that world normal: four bands of the
// key light (two-sided) over the ambient, no rim, as the 8-bit sRGB target
// stores it.
std::array<std::uint8_t, 3> lit_bytes(const Rgba& color, std::array<double, 3> n) {
  const double ln = std::sqrt(0.4 * 0.4 + 0.8 * 0.8 + 0.45 * 0.45);
  const double nn = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  const double ndl = std::abs((n[0] * 0.4 + n[1] * 0.8 + n[2] * 0.45) / (ln * nn));
  const double level = std::min(std::floor(std::clamp(ndl, 0.0, 1.0) * 4.0), 3.0);
  const double banded = (level + 0.5) / 4.0;
  const std::array<double, 3> ambient = {0.34, 0.36, 0.40};
  std::array<std::uint8_t, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    out[i] = srgb_byte(static_cast<double>(color[i]) * (ambient[i] + banded));
  }
  return out;
}

::testing::AssertionResult pixel_is(const RgbaImage& image,
                                    std::pair<std::uint32_t, std::uint32_t> at,
                                    std::array<std::uint8_t, 3> want) {
  const auto [x, y] = at;
  if (x >= image.width || y >= image.height) {
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is off the picture";
  }
  const std::size_t i = (std::size_t{y} * image.width + x) * 4;
  for (std::size_t c = 0; c < 3; ++c) {
    if (std::abs(int{image.pixels[i + c]} - int{want[c]}) > 1) {
      return ::testing::AssertionFailure()
             << "pixel (" << x << ", " << y << ") is (" << int{image.pixels[i]} << ", "
             << int{image.pixels[i + 1]} << ", " << int{image.pixels[i + 2]} << "), want ("
             << int{want[0]} << ", " << int{want[1]} << ", " << int{want[2]} << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

class MenuTileFrames : public RacerFrameGpu, public ::testing::WithParamInterface<PresetFrame> {};

// Each map as its menu tile shows it: a fresh run, the race's chase camera on
// the car as shown, 384 pixels square.
TEST_P(MenuTileFrames, MatchTheReference) {
  const PresetFrame& p = GetParam();
  const road::MapSpec map = scene_test::preset_map(p.preset);
  skorv_racer_sim::racer::RacerSim r = skorv_racer_sim::racer::RacerSim::new_map(1, map);
  if (!r.network) r.car.heading = kPi / 2.0;
  auto out = playtest::render_race_picture(
      r, racer_mesh::CarSpec{"sunburst", 1, 1, 1, 0.6}, &map, std::nullopt, 384, 384,
      app::racer_chase_camera(app::race_follow(r).car, false), std::nullopt);
  ASSERT_TRUE(out.ok()) << out.error();
  if (!out->has_value()) {
    if (validation_requested()) ADD_FAILURE() << "no adapter";
    return;
  }
  expect_reference(**out, p.file);
}

INSTANTIATE_TEST_SUITE_P(Maps, MenuTileFrames,
                         ::testing::Values(PresetFrame{0, "menu_tile_desert_highway.png"},
                                           PresetFrame{1, "menu_tile_canyon_forks.png"},
                                           PresetFrame{2, "menu_tile_city.png"},
                                           PresetFrame{3, "menu_tile_skorv_city.png"}),
                         [](const auto& info) { return std::to_string(info.param.preset); });

// A racer on generated roads with its car at a cursor.
skorv_racer_sim::racer::RacerSim racer_at(road::RouteCursor cursor, double ramp_density) {
  skorv_racer_sim::racer::RacerSim r =
      skorv_racer_sim::racer::RacerSim::new_network_spec(7, ramp_density);
  r.network->cursor = cursor;
  const road::RoadPose p =
      r.network->source.edge(cursor.edge, cursor.kind).point_at(cursor.distance);
  r.car.x = p.x;
  r.car.z = p.y;
  r.car.heading = kPi / 2.0 - p.heading;
  r.heat.cops.clear();
  return r;
}

// Where a point lies relative to a polyline of stations: the distance from
// its centre line.
double off_centre(std::span<const road::RouteStation> road_, double px, double py) {
  double best = 1e300;
  for (std::size_t i = 0; i + 1 < road_.size(); ++i) {
    const auto& a = road_[i];
    const auto& b = road_[i + 1];
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double u =
        std::clamp(((px - a.x) * dx + (py - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    best = std::min(best, std::hypot(a.x + dx * u - px, a.y + dy * u - py));
  }
  return best;
}

// From above the first fork: the side road leaves the main road with no
// barrier across either carriageway.
TEST_F(RacerFrameGpu, AForkFromAbove) {
  std::uint64_t k = 3;
  while (!road::secret_edge(k)) k += 3;
  const road::RouteEdge side = *road::secret_edge(k);
  const auto side_stations = playtest::secret_edge_stations(side);
  const auto main_stations = playtest::main_road_stations(k, k + 2);
  // Where the side road's inner barrier would cross the main road: a point
  // of it 3 to 8 off the main road's centre line, and where the main road's
  // rail would cross the side road: a point of it within 5 of the side road's
  // centre line.
  std::optional<road::PlanePoint> on_main, on_side;
  for (const auto& st : side_stations) {
    for (double o : {6.0 + playtest::RAIL_SHOULDER, -6.0 - playtest::RAIL_SHOULDER}) {
      const road::PlanePoint p = road::lateral_offset({st.x, st.y, st.heading}, o);
      const double off = off_centre(main_stations, p.x, p.y);
      if (!on_main && off > 3.0 && off < 8.0) on_main = p;
    }
  }
  for (const auto& st : main_stations) {
    for (double o : {11.0 + playtest::RAIL_SHOULDER, -11.0 - playtest::RAIL_SHOULDER}) {
      const road::PlanePoint p = road::lateral_offset({st.x, st.y, st.heading}, o);
      if (!on_side && off_centre(side_stations, p.x, p.y) < 5.0) on_side = p;
    }
  }
  ASSERT_TRUE(on_main && on_side);
  const double cx = (on_main->x + on_side->x) * 0.5, cz = (on_main->y + on_side->y) * 0.5;
  ASSERT_LT(std::hypot(on_main->x - on_side->x, on_main->y - on_side->y), 70.0);
  // The car waits on the main road before the fork, out of the picture.
  const skorv_racer_sim::racer::RacerSim r = racer_at({400.0, k - 1, 0}, 0.0);
  const render_gpu::camera::Camera cam = top_down(cx, r.car.y, cz);
  auto out = playtest::render_race_picture(r, racer_mesh::CarSpec{"sunburst", 1, 1, 1, 0.6},
                                           nullptr, std::nullopt, 384, 384, cam, std::nullopt);
  ASSERT_TRUE(out.ok()) << out.error();
  if (!out->has_value()) {
    if (validation_requested()) ADD_FAILURE() << "no adapter";
    return;
  }
  const RgbaImage& image = **out;
  const std::array<std::uint8_t, 3> road_bytes =
      lit_bytes(playtest::GroundPalette::for_map(nullptr).road, {0.0, 1.0, 0.0});
  const double h = r.car.y + 0.08;
  EXPECT_TRUE(pixel_is(image, pixel_of(cam, 384, on_main->x, h, on_main->y), road_bytes));
  EXPECT_TRUE(pixel_is(image, pixel_of(cam, 384, on_side->x, h, on_side->y), road_bytes));
  expect_reference(image, "fork_from_above.png");
}

// A drawn crossing where the road bends a little on its way through and a
// street leaves it on the inside of the bend, and a straight T at the
// street's far end.
constexpr const char* kBentCrossing =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1000 1000">)"
    "\n<line id=\"scale:100\" x1=\"0\" y1=\"990\" x2=\"100\" y2=\"990\" stroke-width=\"2\"/>\n"
    R"(<path class="ring" stroke-width="22" fill="none" d="M 200,500 L 500,500"/>)"
    R"(<path class="ring" stroke-width="22" fill="none" d="M 500,500 L 800,560"/>)"
    R"(<path class="ring" stroke-width="22" fill="none" d="M 800,560 L 800,800 L 500,800"/>)"
    R"(<path class="ring" stroke-width="22" fill="none" d="M 500,800 L 200,800 L 200,500"/>)"
    R"(<path class="street" stroke-width="17" d="M 500,500 L 500,800"/>)"
    "\n</svg>\n";

TEST_F(RacerFrameGpu, ADrawnCrossingFromAbove) {
  auto graph = road::AuthoredGraph::from_svg(kBentCrossing);
  ASSERT_TRUE(graph.ok()) << graph.error();
  const auto shared = std::make_shared<const road::AuthoredGraph>(std::move(graph).value());
  // The crossing where the road bends.
  std::optional<std::size_t> bent;
  for (std::size_t j = 0; j < shared->junctions.size(); ++j) {
    const auto& jn = shared->junctions[j];
    if (jn.degree == 3 && std::abs(jn.x - 500.0) + std::abs(std::abs(jn.y) - 500.0) < 1.0) bent = j;
  }
  ASSERT_TRUE(bent) << "the drawing has a crossing at (500, 500)";
  const road::AuthoredJunction& j = shared->junctions[*bent];
  skorv_racer_sim::racer::RacerSim r = skorv_racer_sim::racer::RacerSim::new_authored(3, shared);
  r.heat.cops.clear();
  // The car stands on the through road, west of the crossing.
  r.car.x = j.x - 40.0;
  r.car.z = j.y;
  r.car.heading = kPi / 2.0;
  // Outside the bend, half a width from the centre, the ground used to show
  // between the roads' square ends.
  std::optional<road::PlanePoint> wedge;
  const std::vector<std::uint64_t>& out_edges = shared->outgoing[*bent];
  for (std::uint64_t e : out_edges) {
    const auto& piece = shared->edges[e].pieces.front();
    const double s = std::sin(piece.heading);
    if (std::abs(s) < 0.5 && std::cos(piece.heading) > 0.0) {
      // The eastward road leaves with a slight turn; the outside of the bend
      // is on its right.
      wedge = road::lateral_offset({j.x, j.y, piece.heading - 0.05}, -7.0);
    }
  }
  ASSERT_TRUE(wedge);
  const render_gpu::camera::Camera cam = top_down(j.x, r.car.y, j.y);
  auto out = playtest::render_race_picture(r, racer_mesh::CarSpec{"sunburst", 1, 1, 1, 0.6},
                                           nullptr, std::nullopt, 384, 384, cam, std::nullopt);
  ASSERT_TRUE(out.ok()) << out.error();
  if (!out->has_value()) {
    if (validation_requested()) ADD_FAILURE() << "no adapter";
    return;
  }
  const RgbaImage& image = **out;
  const std::array<std::uint8_t, 3> road_bytes =
      lit_bytes(playtest::GroundPalette::for_map(nullptr).road, {0.0, 1.0, 0.0});
  EXPECT_TRUE(pixel_is(image, pixel_of(cam, 384, wedge->x, r.car.y + 0.08, wedge->y), road_bytes));
  EXPECT_TRUE(pixel_is(image, pixel_of(cam, 384, j.x, r.car.y + 0.08, j.y), road_bytes));
  expect_reference(image, "drawn_crossing_from_above.png");
}

// A ramp's deck is stretched along the road and squashed in height; its
// light follows the deck's own slope.
TEST_F(RacerFrameGpu, ARampDeckIsLitByItsOwnSlope) {
  const skorv_racer_sim::racer::RacerSim probe = racer_at({10.0, 1, 0}, 1.0);
  std::optional<playtest::SceneRamp> ramp;
  for (std::uint64_t k = 1; k < 40 && !ramp; ++k) {
    for (const road::RampSpec& spec : probe.network->source.ramps(k, 0)) {
      if (spec.start > 80.0) {
        ramp = playtest::racer_scene_ramps_next(probe.network->source, spec);
        break;
      }
    }
  }
  ASSERT_TRUE(ramp);
  const auto& [spec, point] = *ramp;
  const skorv_racer_sim::racer::RacerSim r = racer_at({spec.start - 70.0, spec.edge, 0}, 1.0);
  render_gpu::camera::Camera cam = top_down(point.x, r.car.y, point.y);
  cam.eye[1] = r.car.y + 30.0;
  auto out = playtest::render_race_picture(r, racer_mesh::CarSpec{"sunburst", 1, 1, 1, 0.6},
                                           nullptr, std::nullopt, 64, 64, cam, std::nullopt);
  ASSERT_TRUE(out.ok()) << out.error();
  if (!out->has_value()) {
    if (validation_requested()) ADD_FAILURE() << "no adapter";
    return;
  }
  // The slope's normal, (0, 1, -1) in the wedge's own frame, carried into the
  // world by the inverse transpose of the ramp's stretch and turn.
  const Trs t = playtest::turned_trs(kPi / 2.0 - point.heading, {point.x, r.car.y, point.y},
                                     {spec.width, spec.grade * spec.deck_length, spec.deck_length});
  const Mat4 m = t.to_mat4();
  const std::array<double, 3> local = {0.0, 1.0 / t.scale[1], -1.0 / t.scale[2]};
  std::array<double, 3> n{};
  for (std::size_t row = 0; row < 3; ++row) {
    for (std::size_t col = 0; col < 3; ++col) {
      n[row] += m.m[4 * col + row] / t.scale[col] * local[col];
    }
  }
  const auto want = lit_bytes(playtest::RAMP_COLOR, n);
  EXPECT_TRUE(pixel_is(**out, {32, 32}, want));
  // The deck rises gently, so it falls into the band of a surface facing up.
  EXPECT_EQ(want, (std::array<std::uint8_t, 3>{235, 219, 125}));
}

// The off-screen frame keeps its car in sight as the live views do: on a
// loop whose one junction is both start and goal, the beacon around the car
// gives way, where it used to fill the frame in one flat yellow.
TEST_F(RacerFrameGpu, TheBeaconAroundTheCarGivesWay) {
  auto graph = road::AuthoredGraph::from_svg(
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1000 1000">)"
      "\n<line id=\"scale:100\" x1=\"0\" y1=\"990\" x2=\"100\" y2=\"990\" "
      "stroke-width=\"2\"/>\n"
      R"(<path class="ring" stroke-width="20" fill="none" )"
      R"(d="M 200,600 L 800,600 L 900,500 L 800,400 L 200,400 L 100,500 L 200,600"/>)"
      "\n</svg>\n");
  ASSERT_TRUE(graph.ok()) << graph.error();
  const skorv_racer_sim::racer::RacerSim r = skorv_racer_sim::racer::RacerSim::new_authored(
      3, std::make_shared<const road::AuthoredGraph>(std::move(graph).value()));
  ASSERT_LT(std::hypot(r.goal.x - r.car.x, r.goal.z - r.car.z), 1.0);
  const std::optional<RgbaImage> image = frame(r, nullptr, std::nullopt, 48, 48);
  if (!image) return;
  // The beacon's face toward the camera behind the car.
  const double fx = std::sin(r.car.heading), fz = std::cos(r.car.heading);
  const auto beacon = lit_bytes(playtest::GOAL_BEACON_COLOR, {-fx, 0.0, -fz});
  std::size_t yellow = 0;
  for (std::uint32_t y = 0; y < 48; ++y) {
    for (std::uint32_t x = 0; x < 48; ++x) yellow += pixel_is(*image, {x, y}, beacon);
  }
  EXPECT_LT(yellow * 3, 48u * 48u);
  EXPECT_FALSE(
      pixel_is(*image, pixel_of(scene_test::chase_camera(r), 48, r.car.x, 0.5, r.car.z), beacon));
}

// The props the frame makes for one plot and for one car.
TEST_F(RacerFrameGpu, BuildingAndCarProps) {
  auto requested = render_gpu::headless::request_headless_device();
  ASSERT_TRUE(requested.ok()) << requested.error();
  if (!requested->has_value()) {
    if (validation_requested()) ADD_FAILURE() << "no adapter";
    return;
  }
  render_gpu::headless::HeadlessDevice& device = **requested;
  const racer_mesh::CarParts parts = racer_mesh::car_mesh({"viper", 1, 1, 1, 1});
  auto renderer = render_gpu::renderer::Renderer::new_multisampled(
      device.device, device.queue, gpu::TextureFormat::Rgba8UnormSrgb, 8, 8, 1);
  const skorv_racer_sim::racer::RacerSim r = scene_test::run_on_map(0, 10);
  const render_gpu::camera::Camera cam = scene_test::chase_camera(r);
  const playtest::SceneFrame frame_block = playtest::scene_frame(cam, 1.0);

  // A building pool made for one frame: props only where the plots' poses
  // put them, of the live pool's mesh there, staged as the live pool is.
  const std::vector<playtest::Obstacle> plots = road::edge_buildings(road::main_edge(4), 1.0);
  ASSERT_GE(plots.size(), 6u);
  const std::vector<playtest::Obstacle> six(plots.begin(), plots.begin() + 6);
  const std::vector<playtest::PoolPose> poses = playtest::building_pool_poses(six, 0.75);
  ASSERT_EQ(poses.size(), 3 * six.size());
  const std::vector<render_gpu::mesh::Mesh> meshes = app::building_pool_meshes();
  std::vector<render_gpu::renderer::Prop> pool = playtest::one_shot_pool(
      renderer, playtest::BUILDING_POOL, poses,
      [&meshes](std::size_t i) -> const render_gpu::mesh::Mesh& {
        return meshes[i / playtest::PROPS_PER_POOL_MESH];
      },
      app::initial_prop_block());
  ASSERT_EQ(pool.size(), playtest::BUILDING_POOL);
  std::vector<const render_gpu::renderer::Prop*> drawn;
  playtest::stage_pool_poses(pool, poses, frame_block, drawn);
  ASSERT_EQ(drawn.size(), poses.size());
  std::size_t made = 0;
  for (const render_gpu::renderer::Prop& p : pool) made += p.vertex_count > 0;
  EXPECT_EQ(made, poses.size()) << "only the posed places get a prop";
  for (std::size_t plot = 0; plot < six.size(); ++plot) {
    const auto colors = playtest::racer_building_prop_colors(six[plot]);
    const Mat4 model = playtest::racer_building_model(six[plot], 0.75);
    const auto parts = playtest::building_part_meshes(six[plot]);
    for (std::size_t part = 0; part < 3; ++part) {
      const playtest::PoolPose& pose = poses[3 * plot + part];
      const render_gpu::renderer::Prop& prop = *drawn[3 * plot + part];
      EXPECT_EQ(&prop, &pool[pose.index]);
      EXPECT_EQ(pose.index / playtest::PROPS_PER_POOL_MESH, parts[part]);
      EXPECT_TRUE(prop.outline);
      EXPECT_EQ(prop.uniform.base_color, colors[part]);
      EXPECT_EQ(prop.uniform.model[13], static_cast<float>(model.m[13]));
      EXPECT_EQ(prop.uniform.view_proj, frame_block.block.view_proj);
      EXPECT_EQ(prop.vertex_count, playtest::building_pool_mesh(parts[part]).vertices.size());
    }
  }

  const Mat4 model = playtest::car_model(1, 2, 3, 0.4);
  app::RacerCarProps props = app::racer_car_props(renderer, app::initial_prop_block(), parts);
  app::stage_car_part_uniforms(playtest::scene_frame(cam, 1.0), props, {0.35f, 0.08f, 0.10f, 1},
                               {1.0f, 0.30f, 0.15f, 1}, model, 0.0);
  const auto& car = props.parts;
  for (std::size_t part = 0; part < 6; ++part) {
    EXPECT_EQ(car[part].outline, part < 5) << part;
    EXPECT_EQ(car[part].uniform.model, car[0].uniform.model) << "front wheels are not steered";
  }
  EXPECT_EQ(car[0].uniform.base_color, (Rgba{0.35f, 0.08f, 0.10f, 1}));
  EXPECT_EQ(car[5].uniform.base_color, (Rgba{1.0f, 0.30f, 0.15f, 1}));
  EXPECT_EQ(car[0].uniform.cel[1], 0.28f) << "cars keep the camera rim";
}

// A view from ahead of the car and above it, looking back at it.
render_gpu::camera::Camera rear_camera(const skorv_racer_sim::racer::RacerSim& r) {
  const auto& c = r.car;
  const double fx = std::sin(c.heading), fz = std::cos(c.heading);
  render_gpu::camera::Camera cam = scene_test::chase_camera(r);
  cam.eye = {c.x + 9.0 * fx, c.y + 4.0, c.z + 9.0 * fz};
  cam.target = {c.x - 8.0 * fx, c.y + 1.0, c.z - 8.0 * fz};
  return cam;
}

// One picture of a drawn road's race: the racer, the camera and the
// reference it is compared with.
struct Shot {
  const skorv_racer_sim::racer::RacerSim& r;
  render_gpu::camera::Camera cam;
  const char* file;
};

void expect_shots(std::span<const Shot> shots) {
  for (const Shot& shot : shots) {
    auto out =
        playtest::render_race_picture(shot.r, racer_mesh::CarSpec{"sunburst", 1, 1, 1, 0.6},
                                      nullptr, std::nullopt, 320, 180, shot.cam, std::nullopt);
    ASSERT_TRUE(out.ok()) << out.error();
    if (!out->has_value()) {
      if (validation_requested()) ADD_FAILURE() << "no adapter";
      return;
    }
    expect_reference(**out, shot.file);
  }
}

// A car driven straight on into the outside of a drawn right-angled corner,
// as the corner's arc of rail holds it, from the chase view and looking back;
// and the chase view into a shallow fork, where the street leaves the ring at
// five degrees and no rail stands on either road until they have parted.
TEST_F(RacerFrameGpu, DrawnCornersFromTheCar) {
  const auto bend = drawn_corners::bend(kPi / 2.0);
  ASSERT_TRUE(bend);
  skorv_racer_sim::racer::RacerSim held = drawn_corners::before_the_corner(bend);
  const road::EdgePiece& corner = bend->edges[0].pieces[1];
  for (int tick = 0; tick < 240; ++tick) {
    held.advance({}, 0.0, skorv_racer_sim::racer::RacerInput{.throttle = true}, scene_test::kTick);
    if (drawn_corners::outside_the_corner(*bend, held.car.x, held.car.z) &&
        std::hypot(held.car.x - corner.x, held.car.z - corner.y) > 14.5 - 1e-6) {
      break;
    }
  }
  ASSERT_TRUE(drawn_corners::outside_the_corner(*bend, held.car.x, held.car.z));
  const auto fork = drawn_corners::shallow_fork(5.0);
  ASSERT_TRUE(fork);
  skorv_racer_sim::racer::RacerSim forking =
      skorv_racer_sim::racer::RacerSim::new_authored(3, fork);
  forking.heat.cops.clear();
  // The car on the ring 150 past the fork, where the two carriageways still
  // overlap, looking to where they part.
  for (const road::AuthoredJunction& j : fork->junctions) {
    if (j.degree == 3 && std::abs(j.x) + std::abs(j.y) < 1.0) {
      forking.car.x = j.x + 150.0;
      forking.car.z = j.y;
    }
  }
  ASSERT_EQ(forking.car.x, 150.0);
  forking.car.heading = kPi / 2.0;
  const Shot shots[] = {{held, scene_test::chase_camera(held), "drawn_corner_held_chase.png"},
                        {held, rear_camera(held), "drawn_corner_held_rear.png"},
                        {forking, scene_test::chase_camera(forking), "shallow_fork_chase.png"}};
  expect_shots(shots);
}

// Where the road's edge holds a car on a drawn map, a rail stands beside it
// and the asphalt is whole to the corner's point: a car driven straight on
// into a corner where a road 22 wide turns into one 17 wide (chase view and
// looking back) and into a 150-degree bend (looking back).
TEST_F(RacerFrameGpu, DrawnEdgesWhereTheCarIsHeld) {
  const auto held_at_corner = [](std::shared_ptr<const road::AuthoredGraph> g,
                                 const road::EdgePiece& in, const road::EdgePiece& out) {
    skorv_racer_sim::racer::RacerSim r = drawn_corners::before_the_corner(g, in, out);
    const double limit = g->edges[0].half_width + road::WINDOW_SHOULDER;
    for (int tick = 0; tick < 240; ++tick) {
      r.advance({}, 0.0, skorv_racer_sim::racer::RacerInput{.throttle = true}, scene_test::kTick);
      const double past =
          (r.car.x - out.x) * std::cos(in.heading) + (r.car.z - out.y) * std::sin(in.heading);
      if (past > 0.0 && std::hypot(r.car.x - out.x, r.car.z - out.y) > limit - 1e-6) break;
    }
    return r;
  };
  const auto widths = drawn_corners::width_change_bend(kPi / 2.0);
  ASSERT_TRUE(widths);
  const skorv_racer_sim::racer::RacerSim at_widths =
      held_at_corner(widths, widths->edges[0].pieces[0], widths->edges[2].pieces[0]);
  const auto sharp = drawn_corners::bend(150.0 * kPi / 180.0);
  ASSERT_TRUE(sharp);
  const skorv_racer_sim::racer::RacerSim at_sharp =
      held_at_corner(sharp, sharp->edges[0].pieces[0], sharp->edges[0].pieces[1]);
  const Shot shots[] = {
      {at_widths, scene_test::chase_camera(at_widths), "width_change_held_chase.png"},
      {at_widths, rear_camera(at_widths), "width_change_held_rear.png"},
      {at_sharp, rear_camera(at_sharp), "sharp_bend_held_rear.png"}};
  expect_shots(shots);
}

// A racer on a drawn map with no cops, at (x, z) heading along (cos a, sin a)
// in the road plane at 40.
skorv_racer_sim::racer::RacerSim driving(std::shared_ptr<const road::AuthoredGraph> g, double x,
                                         double z, double a) {
  skorv_racer_sim::racer::RacerSim r = skorv_racer_sim::racer::RacerSim::new_authored(3, g);
  r.heat.cops.clear();
  r.cop_tracks.clear();
  r.heat.spawn_timer = 1e9;
  r.car.x = x;
  r.car.z = z;
  r.car.heading = kPi / 2.0 - a;
  r.car.speed = 40.0;
  return r;
}

// Two roads whose centre lines run 28 apart: the strip between their bands
// is too thin for a car and a rail beside each, so no rail stands in it and
// the road's edge does not hold a car there. A car steered off the near road
// toward the other, through the real step, rides on over the strip: these
// pictures (chase view and looking back) show it at the strip's middle, on
// sand between the two roads, with no rail anywhere between them.
TEST_F(RacerFrameGpu, BetweenTwoRoads28ApartNoRailHoldsTheCar) {
  const auto pair = drawn_corners::side_by_side(28.0);
  ASSERT_TRUE(pair);
  skorv_racer_sim::racer::RacerSim across = driving(pair, 900.0, 0.0, 0.35);
  for (int tick = 0; tick < 240 && across.car.z < 14.0; ++tick) {
    across.advance({}, 0.0, skorv_racer_sim::racer::RacerInput{.throttle = true},
                   scene_test::kTick);
  }
  ASSERT_GE(across.car.z, 14.0) << "no wall in the strip";
  ASSERT_LT(across.car.z, 15.0);
  const Shot shots[] = {{across, scene_test::chase_camera(across), "roads_28_apart_chase.png"},
                        {across, rear_camera(across), "roads_28_apart_rear.png"}};
  expect_shots(shots);
}

// A street leaving a ring at five degrees: between them the ground is
// joined until their rails meet, about 330 past the fork, and there the
// rails close the V. A car driven through the real step along the V toward
// that point is held a rail's distance short of it, the two rails meeting
// beside its nose (chase view and looking back); past the point, a car
// steered into the V's rail slides along it, the rail standing beside it.
TEST_F(RacerFrameGpu, InAndAfterAFivedegreeForksV) {
  const auto fork = drawn_corners::shallow_fork(5.0);
  ASSERT_TRUE(fork);
  const double turn = 5.0 * kPi / 180.0;
  // Where the ring's rail line (14.5 + RAIL_BEYOND_HOLD to its left) meets
  // the street's (12 + RAIL_BEYOND_HOLD to its right).
  const double ring = 11.0 + road::WINDOW_SHOULDER + road::RAIL_BEYOND_HOLD;
  const double street = 8.5 + road::WINDOW_SHOULDER + road::RAIL_BEYOND_HOLD;
  const double meet_x = (street + ring * std::cos(turn)) / std::sin(turn);
  const double meet_z = ring;
  const double a = std::atan2(meet_z - 14.0, meet_x - 200.0);
  skorv_racer_sim::racer::RacerSim in_v = driving(fork, 200.0, 14.0, a);
  // Until it is first held there; pushed on, it slides round the arc onto
  // the street.
  for (int tick = 0; tick < 600; ++tick) {
    in_v.advance({}, 0.0, skorv_racer_sim::racer::RacerInput{.throttle = true}, scene_test::kTick);
    if (std::hypot(in_v.car.x - meet_x, in_v.car.z - meet_z) < road::RAIL_BEYOND_HOLD + 0.02) {
      break;
    }
  }
  EXPECT_NEAR(std::hypot(in_v.car.x - meet_x, in_v.car.z - meet_z), road::RAIL_BEYOND_HOLD, 0.05)
      << "held round where the rails meet";
  skorv_racer_sim::racer::RacerSim after = driving(fork, 420.0, 12.0, 0.08);
  for (int tick = 0; tick < 120; ++tick) {
    after.advance({}, 0.0, skorv_racer_sim::racer::RacerInput{.throttle = true}, scene_test::kTick);
  }
  EXPECT_NEAR(after.car.z, 11.0 + road::WINDOW_SHOULDER, 1e-6) << "held at the ring's side";
  const Shot shots[] = {{in_v, scene_test::chase_camera(in_v), "fork_v_held_chase.png"},
                        {in_v, rear_camera(in_v), "fork_v_held_rear.png"},
                        {after, scene_test::chase_camera(after), "fork_v_after_chase.png"}};
  expect_shots(shots);
}

// A loop 20 wide whose corners are each one cubic curve of radius 12, as a
// drawing program rounds a corner, the curve read as short pieces off the
// line between the stations. A car driven straight on along the first side,
// 5 toward the outside, is held at the first corner's outside: the nearest
// standing rail's centre line lies RAIL_BEYOND_HOLD from its middle, as on a
// corner of long pieces, and the chase view shows that rail standing beside
// the car, wholly clear of its body. Where the hold read the drawing's own
// pieces and the rails the stations', the car stopped with that centre line
// about half a unit from its middle, the rail under its body.
TEST_F(RacerFrameGpu, HeldAtTheOutsideOfARoundedCorner) {
  auto drawn = road::AuthoredGraph::from_svg(sim_test::rounded_loop(12.0));
  ASSERT_TRUE(drawn.ok()) << drawn.error();
  const auto loop = std::make_shared<const road::AuthoredGraph>(std::move(drawn).value());
  skorv_racer_sim::racer::RacerSim held = driving(loop, 300.0, -5.0, 0.0);
  const road::EdgeFoot foot = loop->nearest_edge_foot(300.0, -5.0);
  held.network->cursor = {foot.at.distance, foot.at.edge, 0};
  held.network->window = held.network->source.window_around(held.network->cursor);
  // The quads are single floats, each stretch of rail a chord of its line.
  constexpr double hair = 1e-3;
  double nearest = 1e9;
  for (int tick = 0; tick < 300 && !(nearest <= road::RAIL_BEYOND_HOLD + hair); ++tick) {
    held.advance({}, 0.0, skorv_racer_sim::racer::RacerInput{.throttle = true}, scene_test::kTick);
    if (held.car.x < 388.0) continue;  // the corner's curve begins there
    nearest = 1e9;
    for (const playtest::RoadQuad& q :
         playtest::racer_scene_route_quads(held, nullptr, 0.0).rails) {
      if (q.corners[0][1] < -1.0f) continue;  // cut where the car may pass
      nearest = std::min(nearest, drawn_corners::rail_line_gap(q, held.car.x, held.car.z));
    }
  }
  std::printf("held at %.3f, %.3f, the rail's line %.4f from its middle\n", held.car.x, held.car.z,
              nearest);
  EXPECT_NEAR(nearest, road::RAIL_BEYOND_HOLD, hair)
      << "held at " << held.car.x << ", " << held.car.z;
  // On the corner's curve, short of the loop's second side.
  EXPECT_LT(held.car.z, 12.0);
  const Shot shots[] = {{held, scene_test::chase_camera(held), "rounded_corner_held_chase.png"}};
  expect_shots(shots);
}

}  // namespace race_picture_test
