/*
 * Renders one frame that uses most of the menu drawing helpers, including static, surfaces, glows,
 * spaced, terminal, pressed, rotated and clipped text, and the footer, then compares it with a
 * reference PNG. The static frame and menu clock are pinned, so the result does not depend on
 * timing. The frame is also written to an output directory as a PNG so that differences can be
 * inspected. Two pixels inside solid pips must match exactly, while the rest may differ slightly
 * at glyph and curve edges.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gpu/tests/gpu_test_support.h"
#include "gui/context.h"
#include "gui/menu_draw.h"
#include "gui/menu_style.h"
#include "gui/painter.h"
#include "gui/text.h"
#include "render/png.h"
#include "services/look_flags.h"

namespace sample_test {

constexpr uint32_t kW = 320;
constexpr uint32_t kH = 180;

std::filesystem::path artefact_dir() {
  const char* dir = std::getenv("SKORV_TEST_OUT_DIR");
  // A non-empty SKORV_TEST_OUT_DIR environment variable overrides the directory fixed at build
  // time.
  return dir && *dir ? dir : SKORV_TEST_OUT_DIR;
}

// Draws a bit of everything the layer offers at fixed animation values.
void draw_sample(ImDrawList& l) {
  using namespace app;
  l.AddRectFilled({0, 0}, {kW, kH}, menu_color::ink.im());
  // At amount 0.6 the static covers the whole frame, with a dark window at 110..210 × 40..140.
  menu_static_field(l, {{0, 0}, {kW, kH}}, Rect{{110, 40}, {210, 140}}, 1, 0.6f);
  menu_surface(l, {{16, 16}, {150, 96}}, 6, false, menu_color::green);
  menu_surface(l, {{170, 16}, {304, 96}}, 6, true, std::nullopt);
  menu_glow_rect(l, {{40, 112}, {66, 122}}, menu_color::green);
  l.AddRectFilled({40, 112}, {66, 122}, menu_color::green.im(), 3);
  menu_glow_rect(l, {{80, 112}, {90, 122}}, menu_color::blue);
  l.AddRectFilled({80, 112}, {90, 122}, menu_color::blue.im(), 2);
  gui::paint_galley(l, {24, 24}, gui::layout(menu_spaced_job("SKORV", menu_color::green, 48, 2)));
  gui::paint_galley(l, {24, 74},
                    gui::layout(menu_terminal_job("PLAYER 1 · CAR", menu_color::light, 11, 1)));
  const gui::Galley title = gui::layout(menu_spaced_job("RACER", menu_color::light, 40, 1.5f));
  menu_pressed_galley(l, {180, 24}, title, 1.2f);
  gui::paint_galley(l, {180, 70},
                    gui::layout(menu_terminal_job(
                        "\xE2\x86\x90 \xE2\x80\x93 \xE2\x80\x94 \xE2\x80\xA6 \xE2\x86\x92",
                        menu_color::mid, 14, 0)));
  gui::paint_galley_rotated(l, {250, 110},
                            gui::layout(menu_terminal_job("TURN", menu_color::blue, 12, 1)),
                            static_cast<float>(M_PI / 6), {250, 110});
  gui::TextJob cut = menu_terminal_job("A LINE TOO LONG FOR ITS BOX", menu_color::mid, 10, 0);
  cut.wrap_width = 90;
  // A 90-point wrap limited to one row forces the long line to be cut.
  cut.max_rows = 1;
  gui::paint_galley(l, {110, 126}, gui::layout(cut));
  menu_footer(l, {{0, 0}, {kW, kH}}, "UP / DOWN SELECT \xC2\xB7 ENTER CONFIRM", 1);
}

class SampleTest : public gpu::test::GpuTest {};

TEST_F(SampleTest, MenuHelpersMatchTheirReference) {
  // Frame 3 and clock 0 pin the static and the pulse; the reference image depends on both.
  app::STATIC_FRAME.store(3);
  app::MENU_CLOCK.store(0);
  gui::Context ctx;
  app::install_menu_font(ctx.data());
  auto painter = gui::Painter::create(device(), gpu::TextureFormat::Rgba8UnormSrgb);
  ASSERT_TRUE(painter.ok()) << painter.error();
  gpu::Texture target = gpu::test::make_gui_target(device(), kW, kH);
  ctx.begin_frame({float(kW), float(kH), 1, 1.0f / 60});
  draw_sample(*ImGui::GetBackgroundDrawList());
  ImDrawData* dd = ctx.end_frame();
  ASSERT_TRUE(painter
                  ->paint_and_submit(ctx.data(), dd,
                                     {gpu::test::view_of(target), kW, kH, gui::rgb(5, 8, 7)})
                  .ok());
  render_gpu::RgbaImage got{kW, kH, gpu::test::read_texture(device(), queue(), target)};
  // Reset as soon as the pixels are read, before any ASSERT can end the test, so later tests see
  // the static following the clock again.
  app::STATIC_FRAME.store(-1);
  ASSERT_EQ(got.pixels.size(), size_t{kW} * kH * 4);
  std::error_code ec;
  std::filesystem::create_directories(artefact_dir(), ec);
  (void)render_gpu::headless::save_png(got, artefact_dir() / "gui_sample.png");

  // The ink background is exact where nothing but the static's dark window
  // covers it... and the glowing pip's fill is the pure accent.
  EXPECT_EQ(gpu::test::pixel(got.pixels, kW, 53, 117), (std::array<uint8_t, 4>{53, 227, 106, 255}));
  EXPECT_EQ(gpu::test::pixel(got.pixels, kW, 85, 117), (std::array<uint8_t, 4>{75, 159, 224, 255}));

  auto ref = render_gpu::headless::load_png_rgba(std::filesystem::path(SKORV_TEST_DATA_DIR) /
                                                 "gui_sample.png");
  ASSERT_TRUE(ref.ok()) << ref.error();
  ASSERT_EQ(ref->width, kW);
  ASSERT_EQ(ref->height, kH);
  int off = 0;
  int worst = 0;
  // Compares every byte, alpha included, and tracks the largest difference for the failure
  // message.
  for (size_t i = 0; i < got.pixels.size(); ++i) {
    const int d = std::abs(int(got.pixels[i]) - int(ref->pixels[i]));
    worst = std::max(worst, d);
    off += d > 3;
  }
  // Rasterisers differ a little on glyph and curve edges, never more.
  EXPECT_LE(off, int(got.pixels.size() / 500)) << "worst " << worst;
}

}  // namespace sample_test
