// Car props and their per-frame uniforms: the blocks on the CPU, then the
// props on a headless device (software driver, validation on), and a line-up
// of every car rendered and compared with its stored reference image.
#include "scene/car_props.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>

#include "gpu/instance.h"
#include "render/ground.h"
#include "render/headless.h"
#include "render/png.h"
#include "render/tests/picture_compare.h"
#include "scene/race_poses.h"

namespace car_props_test {

using app::CameraUniform;
using app::RacerCarProps;
using app::Rgba;
using render_gpu::camera::Camera;
using render_gpu::mesh::Vec3;
using skorv3d_contract::math::Mat4;
using skorv3d_contract::math::Trs;

// The 4x4 identity as sixteen floats; it reads the same in row-major and column-major order, so
// comparing a uniform's matrix against it does not depend on the layout the block uses.
constexpr std::array<float, 16> kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A camera behind and above the origin, looking toward +z; the eye values are pinned again in the
// cam_pos checks below, so changing them means changing those expectations too.
Camera chase_camera() {
  Camera c;
  c.eye = {1.5, 3.25, -7.0};
  c.target = {0.0, 0.6, 2.0};
  c.up = {0.0, 1.0, 0.0};
  c.fovy = 0.9;
  c.near = 0.1;
  c.far = 900.0;
  return c;
}

// A car standing on the ground (y = 0) at (x, z), turned by heading about +y: the quaternion (0,
// sin h/2, 0, cos h/2) is a rotation of h about the y axis.
Mat4 car_at(double x, double z, double heading) {
  Trs t;
  t.rot = {0.0, std::sin(heading / 2), 0.0, std::cos(heading / 2)};
  t.pos = {x, 0.0, z};
  return t.to_mat4();
}

using skorv3d_contract::math::narrowed;

// A view's frame, which the car step stages its parts from.
playtest::SceneFrame view_block(const Camera& camera, double aspect) {
  return playtest::scene_frame(camera, aspect);
}

// Body paint and accent shared by the uniform tests; the accent's alpha of 1 keeps the lights
// opaque unless a test passes its own.
const Rgba kBody{0.82f, 0.45f, 0.10f, 1.0f};
const Rgba kAccent{1.0f, 0.62f, 0.20f, 1.0f};
// Front-wheel hubs of a car with unit width and length: (plus or minus 0.56, 0.28, 0.95), the same
// values the mesh tests pin for the standard preset.
const std::array<Vec3, 2> kPivots{{{-0.56f, 0.28f, 0.95f}, {0.56f, 0.28f, 0.95f}}};

// The starting block every new prop carries: identity matrices, the race light and cel settings,
// and every fill, rim and emissive term zeroed.
TEST(InitialPropBlockTest, HoldsTheRaceDefaults) {
  const CameraUniform u = app::initial_prop_block();
  EXPECT_EQ(u.view_proj, kIdentity);
  EXPECT_EQ(u.model, kIdentity);
  EXPECT_EQ(u.light_dir, (std::array<float, 4>{0.4f, 0.8f, 0.45f, 0.0f}));
  EXPECT_EQ(u.ambient, (std::array<float, 4>{0.18f, 0.2f, 0.24f, 0.0f}));
  EXPECT_EQ(u.base_color, (std::array<float, 4>{0.85f, 0.55f, 0.35f, 1.0f}));
  EXPECT_EQ(u.cam_pos, (std::array<float, 4>{0.0f, 1.2f, 5.0f, 1.0f}));
  EXPECT_EQ(u.cel, (std::array<float, 4>{4.0f, 0.28f, 3.0f, 0.0f}));
  EXPECT_EQ(u.outline, (std::array<float, 4>{0.02f, 0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(u.line_color, (std::array<float, 4>{0.05f, 0.05f, 0.06f, 1.0f}));
  const std::array<float, 4> zero{};
  EXPECT_EQ(u.fill_dir, zero);
  EXPECT_EQ(u.fill_color, zero);
  EXPECT_EQ(u.rim_dir, zero);
  EXPECT_EQ(u.rim_color, zero);
  EXPECT_EQ(u.emissive, zero);
}

// Part order is body, rear wheels, front -x wheel, front +x wheel, canopy, lights; only part 0
// takes the body paint and part 5 the accent, while the wheels and canopy keep fixed colours.
TEST(CarPartUniformTest, OnlyBodyAndLightsTakeTheCarsColours) {
  const Camera cam = chase_camera();
  const Mat4 car = car_at(3.0, 40.0, 0.3);
  const Rgba want[6] = {
      kBody, app::kWheelColor, app::kWheelColor, app::kWheelColor, app::kCanopyColor, kAccent};
  for (size_t part = 0; part < 6; ++part) {
    const CameraUniform u =
        app::car_part_uniform(view_block(cam, 1.5), part, kBody, kAccent, car, kPivots, 0);
    EXPECT_EQ(u.base_color, want[part]) << part;
    EXPECT_EQ(u.view_proj, cam.view_proj_f32(1.5)) << part;
    EXPECT_EQ(u.model, narrowed(car)) << part;
    EXPECT_EQ(u.cam_pos, (std::array<float, 4>{1.5f, 3.25f, -7.0f, 1.0f})) << part;
    EXPECT_EQ(u.light_dir, (std::array<float, 4>{0.4f, 0.8f, 0.45f, 0.0f}));
    // The ambient here differs from the initial block's 0.18, so car_part_uniform sets its own
    // ambient term rather than keeping the initial one.
    EXPECT_EQ(u.ambient, (std::array<float, 4>{0.34f, 0.36f, 0.40f, 0.0f}));
    EXPECT_EQ(u.cel, (std::array<float, 4>{4.0f, 0.28f, 3.0f, 0.0f}));
    EXPECT_EQ(u.outline, (std::array<float, 4>{0.02f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(u.line_color, (std::array<float, 4>{0.05f, 0.05f, 0.06f, 1.0f}));
    EXPECT_EQ(u.emissive, (std::array<float, 4>{}));
    EXPECT_EQ(u.rim_color, (std::array<float, 4>{}));
  }
  // Palette index 0 is the body colour and index 2 the accent, the same pairing the line-up uses
  // for every car.
  const CameraUniform police =
      app::car_part_uniform(view_block(cam, 1.0), 0, racer_mesh::car_palette("police")[0],
                            racer_mesh::car_palette("police")[2], car, kPivots, 0);
  EXPECT_EQ(police.base_color, (Rgba{0.92f, 0.93f, 0.95f, 1.0f}));
}

// With a steer, only parts 2 and 3 leave the car matrix, and each takes front_wheel_model about
// its own pivot, so the two wheel matrices differ from each other as well.
TEST(CarPartUniformTest, SteerTurnsOnlyTheFrontWheelsEachAboutItsHub) {
  const Camera cam = chase_camera();
  const Mat4 car = car_at(-2.0, 10.0, -1.1);
  for (double steer : {1.0, -1.0}) {
    std::array<std::array<float, 16>, 6> models{};
    for (size_t p = 0; p < 6; ++p) {
      models[p] =
          app::car_part_uniform(view_block(cam, 1.0), p, kBody, kAccent, car, kPivots, steer).model;
    }
    for (size_t p : {0, 1, 4, 5}) EXPECT_EQ(models[p], narrowed(car)) << p;
    EXPECT_NE(models[2], narrowed(car));
    EXPECT_NE(models[3], narrowed(car));
    EXPECT_NE(models[2], models[3]);
    EXPECT_EQ(models[2], narrowed(racer_mesh::front_wheel_model(car, kPivots[0], steer)));
    EXPECT_EQ(models[3], narrowed(racer_mesh::front_wheel_model(car, kPivots[1], steer)));
  }
}

TEST(HitFlashTest, FreshHitsShowTheFlashAndFadeBackToThePaint) {
  struct Case {
    double flash;
    float t;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The cases put full flash at 0.35 and beyond, half at 0.175, and none at zero, below zero or
  // NaN, which makes the blend weight flash / 0.35 clamped to [0, 1].
  const Case cases[] = {{0.35, 1.0f}, {1.0, 1.0f},  {0.175, 0.5f},
                        {0.0, 0.0f},  {-2.0, 0.0f}, {nan, 0.0f}};
  for (const Case& c : cases) {
    const Rgba got = app::hit_flash_body_color(kBody, c.flash);
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(got[i], kBody[i] + (app::kHitFlashColor[i] - kBody[i]) * c.t) << c.flash;
    }
  }
  EXPECT_EQ(app::hit_flash_body_color(kBody, 0.0), kBody);
  EXPECT_EQ(app::hit_flash_body_color(kBody, nan), kBody);
}

// Two cars overlap while their turned footprints do, touching included; a
// car turned across another's corner is clear of it even where their
// axis-aligned boxes would meet.
TEST(CarFootprintTest, OverlapOfTurnedFootprints) {
  const double quarter = std::numbers::pi / 2.0;
  const double eighth = std::numbers::pi / 4.0;
  const app::CarFootprint car{{0.0, 0.0}, 0.0, {1.0, 2.0}};
  const app::CarFootprint square{{0.0, 0.0}, 0.0, {1.0, 1.0}};
  struct Case {
    const char* what;
    const app::CarFootprint& a;
    app::CarFootprint b;
    bool overlap;
  };
  // Worked edges: half lengths 2 + 2 = 4 put the nose-to-tail cars just touching at z = 4; half
  // widths 1 + 1 touch at x = 2; a quarter-turned car lays its half length 2 along x, touching at
  // 1 + 2 = 3. In the turned-square cases, the square's corner lies 0.4 x sqrt 2, about 0.57, from
  // the centre at (1.4, 1.4), inside the half extent of 1, so they overlap; at (2.3, 2.3) it lies
  // about 1.84 away, so they are clear, although the turned square's axis-aligned half extent of
  // sqrt 2 would still reach past x = 1.
  const Case cases[] = {
      {"on the same spot", car, car, true},
      {"nose to tail, touching", car, {{0.0, 4.0}, 0.0, {1.0, 2.0}}, true},
      {"nose to tail, apart", car, {{0.0, 4.001}, 0.0, {1.0, 2.0}}, false},
      {"side by side, touching", car, {{2.0, 0.5}, 0.0, {1.0, 2.0}}, true},
      {"side by side, apart", car, {{2.001, 0.5}, 0.0, {1.0, 2.0}}, false},
      {"crossing, touching", car, {{3.0, 0.0}, quarter, {1.0, 2.0}}, true},
      {"crossing, apart", car, {{3.01, 0.0}, quarter, {1.0, 2.0}}, false},
      {"turned into the corner", square, {{1.4, 1.4}, eighth, {1.0, 1.0}}, true},
      {"turned, clear of the corner", square, {{2.3, 2.3}, eighth, {1.0, 1.0}}, false},
  };
  for (const Case& c : cases) {
    // Each case also runs with the arguments swapped, so the overlap test must be symmetric.
    EXPECT_EQ(app::footprints_overlap(c.a, c.b), c.overlap) << c.what;
    EXPECT_EQ(app::footprints_overlap(c.b, c.a), c.overlap) << c.what << " (swapped)";
  }

  // A footprint joins the parts' boxes in car space and turns with the car:
  // heading a quarter turn, the car's length runs along world x.
  RacerCarProps props;
  props.parts[0].center = {0.0f, 0.5f, 0.2f};
  props.parts[0].half_extent = {1.0f, 0.5f, 2.0f};
  props.parts[1].center = {0.0f, 0.3f, -1.5f};
  props.parts[1].half_extent = {1.1f, 0.3f, 0.3f};
  // Union of the two boxes: x runs from -1.1 to 1.1, so the half width is 1.1; z runs from -1.8 to
  // 2.2, so the half length is 2.0 and the centre sits at 0.2. A quarter turn sends car +z to
  // world +x, which moves the centre to x = 10.2.
  const app::CarFootprint f = app::car_footprint(props, 10.0, 20.0, quarter);
  EXPECT_NEAR(f.centre[0], 10.2, 1e-6);
  EXPECT_NEAR(f.centre[1], 20.0, 1e-6);
  EXPECT_NEAR(f.half[0], 1.1, 1e-6);
  EXPECT_NEAR(f.half[1], 2.0, 1e-6);
  EXPECT_EQ(f.heading, quarter);
}

// ---------------------------------------------------------------------------
// On a headless device.

bool validation_requested() {
  // Validation counts as requested only when the variable is exactly "1".
  const char* v = std::getenv("SKORV_VALIDATION");
  return v && std::strcmp(v, "1") == 0;
}

// One headless device for the whole suite (it holds the process-wide gate);
// a test fails on any validation message it leaves behind.
class CarPropsGpuTest : public ::testing::Test {
 protected:
  // The request can fail outright, or succeed with no adapter; failure_ records which one happened
  // so SetUp can decide whether to skip the test or fail it.
  static void SetUpTestSuite() {
    auto r = render_gpu::headless::request_headless_device();
    if (!r.ok()) {
      failure_ = r.error();
      return;
    }
    if (!r->has_value()) {
      failure_ = "no adapter";
      return;
    }
    // A single device, allocated once per suite and deleted in TearDownTestSuite.
    hd_ = new render_gpu::headless::HeadlessDevice(std::move(**r));
  }
  static void TearDownTestSuite() {
    delete hd_;
    hd_ = nullptr;
  }
  void SetUp() override {
    if (!hd_) {
      // A missing adapter only skips the test, and only while validation was not asked for; any
      // other failure to get a device always fails it.
      if (validation_requested() || failure_ != "no adapter") FAIL() << "no GPU: " << failure_;
      GTEST_SKIP() << "no GPU adapter";
    }
    // Old messages are drained and the issue count recorded, so TearDown blames a test only for
    // messages raised during that test.
    gpu::take_validation_messages();
    before_ = gpu::validation_issue_count();
  }
  void TearDown() override {
    if (!hd_) return;
    // Waiting for the device first lets the work this test submitted finish, so its validation
    // messages are counted before the difference is taken.
    ASSERT_TRUE(hd_->device.poll(gpu::PollType::Wait).ok());
    const uint64_t issues = gpu::validation_issue_count() - before_;
    if (issues == 0) return;
    std::string all;
    for (const auto& m : gpu::take_validation_messages()) all += m + "\n";
    ADD_FAILURE() << issues << " validation message(s):\n" << all;
  }

  // Every renderer draws to an sRGB RGBA8 target; samples is 1 unless a test asks for
  // multisampling.
  render_gpu::renderer::Renderer make_renderer(uint32_t w, uint32_t h, uint32_t samples = 1) {
    return render_gpu::renderer::Renderer::new_multisampled(
        hd_->device, hd_->queue, gpu::TextureFormat::Rgba8UnormSrgb, w, h, samples);
  }

  static render_gpu::headless::HeadlessDevice* hd_;
  static std::string failure_;

 private:
  uint64_t before_ = 0;
};

render_gpu::headless::HeadlessDevice* CarPropsGpuTest::hd_ = nullptr;
std::string CarPropsGpuTest::failure_;

// The block the GPU will read from the prop's slot.
CameraUniform staged_block(const render_gpu::renderer::Prop& prop) {
  // The copy is taken from the chunk's CPU staging bytes at the slot's offset, under the chunk's
  // lock, so it sees exactly what the last restage left there.
  const auto& chunk = prop.slot.chunk();
  std::lock_guard<std::mutex> lock(chunk->lock);
  CameraUniform u;
  std::memcpy(&u, chunk->state.staging.data() + prop.slot.offset(), sizeof(u));
  return u;
}

TEST_F(CarPropsGpuTest, NewCarPropsCarryTheInitialBlockAndInkAllButTheLights) {
  auto renderer = make_renderer(8, 8);
  const racer_mesh::CarParts parts =
      racer_mesh::police_car_mesh(racer_mesh::car_presets()[1].second);
  const CameraUniform initial = app::initial_prop_block();
  const RacerCarProps car = app::racer_car_props(renderer, initial, parts);
  const auto meshes = parts.meshes();
  for (size_t i = 0; i < 6; ++i) {
    // Every part except the lights (part 5) is drawn with an outline, and none of the six casts a
    // shadow.
    EXPECT_EQ(car.parts[i].outline, i < 5) << i;
    EXPECT_EQ(car.parts[i].uniform, initial) << i;
    EXPECT_EQ(staged_block(car.parts[i]), initial) << i;
    EXPECT_EQ(car.parts[i].vertex_count, meshes[i]->vertices.size()) << i;
    EXPECT_EQ(car.parts[i].index_count, meshes[i]->indices.size()) << i;
    EXPECT_FALSE(car.parts[i].casts_shadow) << i;
  }
  EXPECT_EQ(car.pivots, parts.pivots);
}

TEST_F(CarPropsGpuTest, PushOntoAppendsTheSixPartsBodyFirst) {
  auto renderer = make_renderer(8, 8);
  const RacerCarProps car = app::racer_car_props(renderer, app::initial_prop_block(),
                                                 racer_mesh::car_mesh(racer_mesh::CarSpec{}));
  const render_gpu::renderer::Prop other =
      renderer.create_prop(render_gpu::ground::ground_mesh(0, 0, 0), app::initial_prop_block());
  std::vector<const render_gpu::renderer::Prop*> list{&other, &other, &other};
  // push_onto appends after whatever the list already holds, leaving the three earlier entries in
  // place, and adds pointers to the car's own parts in part order.
  car.push_onto(list);
  ASSERT_EQ(list.size(), 9u);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(list[3 + i], &car.parts[i]) << i;
}

TEST_F(CarPropsGpuTest, StagingWritesEachPartsBlockAndAlpha) {
  auto renderer = make_renderer(8, 8);
  RacerCarProps car =
      app::racer_car_props(renderer, app::initial_prop_block(),
                           racer_mesh::car_mesh(racer_mesh::car_presets()[0].second));
  const Camera cam = chase_camera();
  const Mat4 pose = car_at(1.0, 2.0, 0.4);
  // A see-through body leaves every other part opaque.
  const Rgba ghost{0.82f, 0.45f, 0.10f, 0.4f};
  const Rgba accent{1.0f, 0.62f, 0.20f, 0.7f};
  app::stage_car_part_uniforms(view_block(cam, 1.25), car, ghost, accent, pose, 1.0);
  // Each part's alpha comes from its colour: the body takes the ghost colour's 0.4, the lights the
  // accent's 0.7, and the wheels and canopy stay at 1.
  const float alphas[6] = {0.4f, 1.0f, 1.0f, 1.0f, 1.0f, 0.7f};
  for (size_t i = 0; i < 6; ++i) {
    const CameraUniform want =
        app::car_part_uniform(view_block(cam, 1.25), i, ghost, accent, pose, car.pivots, 1.0);
    EXPECT_EQ(car.parts[i].uniform, want) << i;
    EXPECT_EQ(staged_block(car.parts[i]), want) << i;
    EXPECT_EQ(car.parts[i].alpha, alphas[i]) << i;
  }
  EXPECT_NE(car.parts[2].uniform.model, car.parts[0].uniform.model);
  EXPECT_NE(car.parts[3].uniform.model, car.parts[2].uniform.model);

  // The couch twin stages the same blocks for its viewport.
  RacerCarProps twin =
      app::racer_car_props(renderer, app::initial_prop_block(),
                           racer_mesh::car_mesh(racer_mesh::car_presets()[0].second));
  // Staged into a separate set of props, the couch version must produce blocks identical to the
  // single-view version.
  app::stage_couch_car_part_uniforms(view_block(cam, 1.25), twin, ghost, accent, pose, 1.0);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(twin.parts[i].uniform, car.parts[i].uniform) << i;

  // Straight again: all six parts share the car matrix.
  app::stage_car_part_uniforms(view_block(cam, 1.25), car, ghost, accent, pose, 0.0);
  for (size_t i = 1; i < 6; ++i) EXPECT_EQ(car.parts[i].uniform.model, car.parts[0].uniform.model);
}

// --- The line-up: the five presets and a police car, side by side. ----------

constexpr uint32_t kShotW = 960;
constexpr uint32_t kShotH = 300;

render_gpu::RgbaImage render_lineup(render_gpu::headless::HeadlessDevice& hd,
                                    render_gpu::renderer::Renderer& renderer) {
  Camera cam;
  cam.eye = {0.0, 7.0, 17.0};
  cam.target = {0.0, 0.3, 0.0};
  cam.up = {0.0, 1.0, 0.0};
  cam.fovy = 0.34;
  cam.near = 0.1;
  cam.far = 900.0;
  // The aspect ratio matches the target size, so the projection fits the image without stretching.
  const double aspect = double(kShotW) / kShotH;

  std::vector<RacerCarProps> cars;
  const auto presets = racer_mesh::car_presets();
  for (const auto& [name, spec] : presets) {
    cars.push_back(
        app::racer_car_props(renderer, app::initial_prop_block(), racer_mesh::car_mesh(spec)));
  }
  cars.push_back(app::racer_car_props(renderer, app::initial_prop_block(),
                                      racer_mesh::police_car_mesh({"sunburst", 1, 1, 1, 0.6})));
  for (size_t i = 0; i < cars.size(); ++i) {
    // Noses turned a little toward the camera; the hornet steers hard left
    // and the dune car right, to show the wheels turn about their hubs.
    const Mat4 pose = car_at(-6.25 + 2.5 * double(i), 0.0, -0.5);
    // Index 4 steers +1 and index 2 steers -1; the police car and the other presets keep their
    // wheels straight.
    const double steer = i == 4 ? 1.0 : (i == 2 ? -1.0 : 0.0);
    if (i < presets.size()) {
      const auto paint = racer_mesh::car_palette(presets[i].second.paint);
      // The muscle car has just been hit: half its flash left.
      const Rgba body = app::hit_flash_body_color(paint[0], i == 1 ? 0.0875 : 0.0);
      app::stage_car_part_uniforms(view_block(cam, aspect), cars[i], body, paint[2], pose, steer);
    } else {
      const auto police = racer_mesh::car_palette("police");
      app::stage_car_part_uniforms(view_block(cam, aspect), cars[i], police[0], police[2], pose,
                                   steer);
    }
  }

  // The ground keeps the initial block except for this camera's matrix, its eye position and an
  // earth colour, and it goes first in the prop list ahead of all six cars.
  render_gpu::renderer::Prop ground =
      renderer.create_prop(render_gpu::ground::ground_mesh(0, 0, 0), app::initial_prop_block());
  CameraUniform g = app::initial_prop_block();
  g.view_proj = cam.view_proj_f32(aspect);
  g.base_color = {0.62f, 0.5f, 0.36f, 1.0f};
  g.cam_pos = {float(cam.eye[0]), float(cam.eye[1]), float(cam.eye[2]), 1.0f};
  ground.restage(g);

  std::vector<const render_gpu::renderer::Prop*> list{&ground};
  for (const RacerCarProps& c : cars) c.push_onto(list);

  auto target = render_gpu::headless::make_color_target(hd.device, kShotW, kShotH);
  EXPECT_TRUE(target.ok()) << (target.ok() ? "" : target.error());
  // On failure an empty image is returned; the size ASSERT in the test then fails, after the error
  // message has already been recorded here.
  if (!target.ok()) return {};
  auto view = target->create_view();
  EXPECT_TRUE(view.ok());
  if (!view.ok()) return {};
  renderer.render_props(*view, list);
  auto image =
      render_gpu::headless::read_color_texture(hd.device, hd.queue, *target, kShotW, kShotH);
  EXPECT_TRUE(image.ok()) << (image.ok() ? "" : image.error());
  return image.ok() ? *image : render_gpu::RgbaImage{};
}

// The environment variable overrides the compiled-in directory only when it is set and non-empty.
std::filesystem::path artefact_dir() {
  const char* dir = std::getenv("SKORV_TEST_OUT_DIR");
  return dir && *dir ? dir : SKORV_TEST_OUT_DIR;
}

TEST_F(CarPropsGpuTest, TheCarLineupMatchesItsReference) {
  // Four samples per pixel, matching the settings the stored reference was rendered with.
  auto renderer = make_renderer(kShotW, kShotH, 4);
  const render_gpu::RgbaImage shot = render_lineup(*hd_, renderer);
  ASSERT_EQ(shot.pixels.size(), size_t{kShotW} * kShotH * 4);

  std::error_code ec;
  // A directory error is ignored at this point; it then shows up as a failed save_png below.
  std::filesystem::create_directories(artefact_dir(), ec);
  const auto out = artefact_dir() / "car_lineup.png";
  auto saved = render_gpu::headless::save_png(shot, out);
  EXPECT_TRUE(saved.ok()) << (saved.ok() ? "" : saved.error());

  // Drivers may round edge pixels differently; a changed car changes far more
  // than a handful of pixels by far more than a few steps.
  const std::filesystem::path reference =
      std::filesystem::path(SKORV_TEST_DATA_DIR) / "car_lineup.png";
  // The shot is saved to out before the comparison, so the picture is there to inspect whether the
  // comparison passes or fails.
  EXPECT_TRUE(picture_compare::near_reference(shot, reference, out, {6, 500}));
}

}  // namespace car_props_test
