// Modes made one after another on one device, as the game switches between
// them: a mode's font atlas is baked and uploaded once, its CPU pixels go
// after the upload, and a mode switched back to draws what it drew before.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/atlas_textures.h"
#include "gui/fonts.h"
#include "render/headless.h"
#include "shell/tests/mode_frames.h"

namespace app {
namespace mode_switch_test {

using mode_frames::Mode;

constexpr std::uint32_t kSide = 160;
constexpr int kFrames = 3;

bool validation_requested() {
  const char* v = std::getenv("SKORV_VALIDATION");
  return v && std::strcmp(v, "1") == 0;
}

ImFontAtlas* atlas_of(const mode_frames::ModeRun& run) {
  if (run.menu) return run.menu->gui->data().fonts.atlas();
  if (run.racer) return run.racer->ui->data().fonts.atlas();
  return run.couch->ui->data().fonts.atlas();
}

TEST(ModeSwitch, AModeSwitchedBackToDrawsTheSameWithoutBakingOrUploadingItsAtlasAgain) {
  auto requested = render_gpu::headless::request_headless_device();
  ASSERT_TRUE(requested.ok()) << requested.error();
  if (!requested->has_value()) {
    if (validation_requested()) FAIL() << "no adapter";
    GTEST_SKIP() << "no GPU adapter";
  }
  render_gpu::headless::HeadlessDevice& device = **requested;
  auto atlases =
      std::make_shared<gui::AtlasTextures>(device.device, gui::AtlasTextures::CpuPixels::Release);
  // The menu has an atlas of its own look; the races share theirs.
  struct Visit {
    Mode mode;
    std::uint64_t uploads;  // so far
  } visits[] = {{Mode::FlatMenu, 1},
                {Mode::Racer, 2},
                {Mode::FlatMenu, 2},
                {Mode::Couch, 2},
                {Mode::Racer, 2}};
  std::optional<std::vector<std::uint8_t>> menu_picture;
  std::optional<std::uint64_t> bakes_once_both_exist;
  for (const Visit& visit : visits) {
    SCOPED_TRACE(mode_frames::mode_name(visit.mode));
    mode_frames::ModeSetup setup;
    setup.mode = visit.mode;
    setup.side = kSide;
    setup.atlases = atlases;
    std::string error;
    auto run = mode_frames::make_mode_run(device, setup, error);
    ASSERT_TRUE(run) << error;
    for (int i = 0; i < kFrames; ++i) run->frame();
    auto image = render_gpu::headless::read_color_texture(device.device, device.queue, run->target,
                                                          kSide, kSide);
    ASSERT_TRUE(image.ok()) << image.error();
    EXPECT_EQ(atlases->uploads(), visit.uploads);
    EXPECT_EQ(atlas_of(*run)->TexPixelsAlpha8, nullptr) << "the atlas's CPU pixels are gone";
    if (bakes_once_both_exist) {
      EXPECT_EQ(gui::atlas_pixel_bakes(), *bakes_once_both_exist) << "no atlas is baked again";
    } else if (visit.uploads == 2) {
      bakes_once_both_exist = gui::atlas_pixel_bakes();
    }
    // A race's goal moves from run to run, and its HUD says how far it is;
    // the menu's frames follow from its clock alone.
    if (visit.mode != Mode::FlatMenu) continue;
    if (!menu_picture) {
      menu_picture = image->pixels;
    } else {
      EXPECT_TRUE(image->pixels == *menu_picture) << "the same picture as before";
    }
  }
}

}  // namespace mode_switch_test
}  // namespace app
