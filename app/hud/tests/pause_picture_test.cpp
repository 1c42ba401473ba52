#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "gpu/command.h"
#include "gui/context.h"
#include "gui/painter.h"
#include "hud/pause.h"
#include "hud/racer_overlay.h"
#include "hud/view_map.h"
#include "render/headless.h"
#include "render/png.h"

namespace {

namespace fs = std::filesystem;

// The pause screen over a racer HUD, painted headless at 360 x 360.
TEST(PausePicture, PanelOverTheDarkenedHud) {
  auto requested = render_gpu::headless::request_headless_device();
  ASSERT_TRUE(requested.ok()) << requested.error();
  if (!requested->has_value()) GTEST_SKIP() << "no GPU adapter";
  render_gpu::headless::HeadlessDevice& hd = **requested;
  constexpr std::uint32_t N = 360;
  auto target = render_gpu::headless::make_color_target(hd.device, N, N);
  ASSERT_TRUE(target.ok()) << target.error();
  auto view = target->create_view();
  ASSERT_TRUE(view.ok());
  auto painter = gui::Painter::create(hd.device, gpu::TextureFormat::Rgba8UnormSrgb);
  ASSERT_TRUE(painter.ok()) << painter.error();

  app::RacerOverlayModel hud;
  hud.lines = {"SPEED 95 MPH", "GEAR 3"};
  hud.pips = {1.0f, 0.5f, 0.0f};
  app::PauseState state;
  state.cursor = 2;
  const app::PauseOverlayModel pause = app::pause_overlay_model(state, 3);

  gui::Context ctx;
  ImDrawData* dd = nullptr;
  app::RacerOverlayResponse response;
  std::optional<app::PauseEntry> clicked;
  for (int pass = 0; pass < 3; ++pass) {
    ctx.begin_frame({float(N), float(N), 1.0f, 1.0f / 60.0f});
    app::racer_hud_ui(*ctx.imgui(), response, hud, &pause, clicked);
    dd = ctx.end_frame();
  }
  EXPECT_FALSE(clicked.has_value());
  auto painted = painter->paint_and_submit(ctx.data(), dd, {*view, N, N, gui::rgb(5, 8, 7)});
  ASSERT_TRUE(painted.ok()) << painted.error();
  auto image = render_gpu::headless::read_color_texture(hd.device, hd.queue, *target, N, N);
  ASSERT_TRUE(image.ok()) << image.error();

  if (const char* out = std::getenv("SKORV_TEST_OUT_DIR")) {
    fs::create_directories(out);
    (void)render_gpu::headless::save_png(*image, fs::path(out) / "pause_picture.png");
  }
  const auto reference =
      render_gpu::headless::load_png_rgba(fs::path(SKORV_TEST_DATA_DIR) / "pause_picture.png");
  ASSERT_TRUE(reference.ok()) << reference.error();
  ASSERT_EQ(reference->pixels.size(), image->pixels.size());
  int worst = 0;
  for (std::size_t i = 0; i < image->pixels.size(); ++i) {
    worst = std::max(worst, std::abs(int(image->pixels[i]) - int(reference->pixels[i])));
  }
  EXPECT_LE(worst, 8);
  // The screen's corner: the clear under black at 140 and the vignette's 120
  // at the edge, so nearly black.
  const std::uint8_t* corner = &image->pixels[0];
  EXPECT_LE(corner[0], 2);
  EXPECT_LE(corner[1], 2);
}

// The HUD's translucent layers over a pale sky, each against its display-space
// value: the view map's backdrop hides the scene, the pause screen darkens it.
TEST(PausePicture, TranslucentLayersBlendInDisplaySpace) {
  auto requested = render_gpu::headless::request_headless_device();
  ASSERT_TRUE(requested.ok()) << requested.error();
  if (!requested->has_value()) GTEST_SKIP() << "no GPU adapter";
  render_gpu::headless::HeadlessDevice& hd = **requested;
  constexpr std::uint32_t W = 640;
  constexpr std::uint32_t H = 360;
  constexpr gui::Color32 SKY = gui::rgb(179, 206, 234);
  auto painter = gui::Painter::create(hd.device, gpu::TextureFormat::Rgba8UnormSrgb);
  ASSERT_TRUE(painter.ok()) << painter.error();
  struct Case {
    const char* name;
    bool view_map;  // else the pause screen
    std::uint32_t x, y;
    std::array<int, 3> want;
  } cases[] = {
      // rgb(10, 12, 17) at 244 over the sky.
      {"view map backdrop", true, 6, 180, {17, 20, 26}},
      // Black at 140 over the sky, clear of the vignette and the panel.
      {"pause dim", false, 120, 180, {81, 93, 105}},
  };
  for (const Case& c : cases) {
    auto target = render_gpu::headless::make_color_target(hd.device, W, H);
    ASSERT_TRUE(target.ok()) << target.error();
    auto view = target->create_view();
    ASSERT_TRUE(view.ok());
    gui::Context ctx;
    ImDrawData* dd = nullptr;
    for (int pass = 0; pass < 2; ++pass) {
      ctx.begin_frame({float(W), float(H), 1.0f, 1.0f / 60.0f});
      if (c.view_map) {
        app::ViewMapModel map;
        map.title = "CANYON FORKS";
        app::paint_view_map(*ImGui::GetForegroundDrawList(), map, 0, 0, float(W), float(H));
      } else {
        app::PauseState state;
        (void)app::pause_overlay(*ctx.imgui(), app::pause_overlay_model(state, 3));
      }
      dd = ctx.end_frame();
    }
    ASSERT_TRUE(painter->paint_and_submit(ctx.data(), dd, {*view, W, H, SKY}).ok());
    auto image = render_gpu::headless::read_color_texture(hd.device, hd.queue, *target, W, H);
    ASSERT_TRUE(image.ok()) << image.error();
    const std::uint8_t* p = &image->pixels[(std::size_t{c.y} * W + c.x) * 4];
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(int(p[k]), c.want[k], 2) << c.name << " " << k;
  }
}

}  // namespace
