#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gpu/tests/gpu_test_support.h"
#include "gui/atlas_textures.h"
#include "gui/context.h"
#include "gui/embedded_fonts.h"
#include "gui/fonts.h"
#include "gui/painter.h"
#include "gui/text.h"

namespace atlas_textures_test {

constexpr uint32_t kW = 160;
constexpr uint32_t kH = 64;

// A definition set of one face under a name of the test's own, so that its
// atlas is the test's alone: the process's other atlases keep their pixels.
gui::FontDefinitions own_set(const char* face, std::span<const uint8_t> bytes) {
  gui::FontDefinitions d;
  d.faces[face] = bytes;
  d.families[std::string(gui::kProportional)] = {face};
  return d;
}

std::vector<uint8_t> atlas_bytes(ImFontAtlas& atlas) {
  std::vector<uint8_t> out;
  auto read = gui::read_atlas_pixels(atlas, [&](gui::AtlasPixels p) {
    out.assign(p.data, p.data + static_cast<size_t>(p.width) * static_cast<size_t>(p.height));
  });
  EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error());
  return out;
}

class AtlasTexturesTest : public gpu::test::GpuTest {
 protected:
  // Text at two sizes painted by a new painter from a new context on the
  // set, as a new mode does; the painter draws from `atlases` (none: a cache
  // of its own).
  std::vector<uint8_t> paint_as_a_new_mode(const gui::FontDefinitions& set,
                                           std::shared_ptr<gui::AtlasTextures> atlases,
                                           ImFontAtlas** atlas_out = nullptr) {
    gui::Context ctx;
    ctx.data().fonts.set_definitions(set);
    auto painter =
        gui::Painter::create(device(), gpu::TextureFormat::Rgba8UnormSrgb, std::move(atlases));
    EXPECT_TRUE(painter.ok()) << (painter.ok() ? "" : painter.error());
    if (!painter.ok()) return {};
    gpu::Texture target = gpu::test::make_gui_target(device(), kW, kH);
    ctx.begin_frame({float(kW), float(kH), 1, 1.0f / 60});
    float y = 2;
    for (float size : {11.0f, 27.0f}) {
      gui::TextJob j;
      j.text = "Grüße Łódź 1:07";
      j.size = size;
      gui::paint_galley(*ImGui::GetBackgroundDrawList(), {3, y}, gui::layout(j));
      y += size + 4;
    }
    ImDrawData* dd = ctx.end_frame();
    auto r = painter->paint_and_submit(ctx.data(), dd,
                                       {gpu::test::view_of(target), kW, kH, gui::rgb(5, 8, 7)});
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    if (atlas_out != nullptr) *atlas_out = ctx.data().fonts.atlas();
    return gpu::test::read_texture(device(), queue(), target);
  }
};

TEST_F(AtlasTexturesTest, ModesOnOneDeviceUploadEachAtlasOnceAndItsCpuPixelsGo) {
  const gui::FontDefinitions menu = own_set("atlas-test-menu", gui::embedded::dejavu_sans());
  const gui::FontDefinitions race = own_set("atlas-test-race", gui::embedded::dejavu_sans_mono());
  // The atlases as first baked, before anything let their pixels go.
  std::vector<uint8_t> first_bytes[2];
  ImFontAtlas* atlases[2] = {};
  for (int s = 0; s < 2; ++s) {
    gui::FontRegistry fonts;
    fonts.set_definitions(s == 0 ? menu : race);
    fonts.build();
    atlases[s] = fonts.atlas();
    first_bytes[s] = atlas_bytes(*atlases[s]);
    ASSERT_FALSE(first_bytes[s].empty());
  }
  const uint64_t bakes = gui::atlas_pixel_bakes();

  auto shared =
      std::make_shared<gui::AtlasTextures>(device(), gui::AtlasTextures::CpuPixels::Release);
  enum class Cache { Shared, Own };
  struct Step {
    const char* what;
    int set;  // 0 menu, 1 race
    Cache cache;
    uint64_t uploads;  // by the shared cache, so far
    uint64_t bakes;    // since the first bakes
    bool cpu_pixels;   // the set's atlas keeps its CPU pixels after
  } steps[] = {
      {"the menu", 0, Cache::Shared, 1, 0, false},
      {"a race", 1, Cache::Shared, 2, 0, false},
      {"back to the menu", 0, Cache::Shared, 2, 0, false},
      {"back to the race", 1, Cache::Shared, 2, 0, false},
      // Another device's painter: the pixels are baked again, to the same
      // bytes, and kept for whoever else needs them.
      {"a painter of its own", 0, Cache::Own, 2, 1, true},
      {"the menu once more", 0, Cache::Shared, 2, 1, true},
  };
  std::optional<std::vector<uint8_t>> first_picture[2];
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ImFontAtlas* atlas = nullptr;
    const auto picture = paint_as_a_new_mode(
        step.set == 0 ? menu : race, step.cache == Cache::Shared ? shared : nullptr, &atlas);
    ASSERT_EQ(picture.size(), size_t{kW} * kH * 4);
    ASSERT_EQ(atlas, atlases[step.set]);
    EXPECT_EQ(shared->uploads(), step.uploads);
    EXPECT_EQ(gui::atlas_pixel_bakes() - bakes, step.bakes);
    EXPECT_EQ(atlas->TexPixelsAlpha8 != nullptr, step.cpu_pixels);
    if (!first_picture[step.set]) {
      first_picture[step.set] = picture;
      int lit = 0;
      for (size_t i = 1; i < picture.size(); i += 4) lit += picture[i] > 128;
      EXPECT_GT(lit, 100) << "the text is drawn";
    } else {
      EXPECT_TRUE(picture == *first_picture[step.set]) << "the same picture as the first time";
    }
  }
  EXPECT_TRUE(first_picture[0] != first_picture[1]);
  EXPECT_TRUE(atlas_bytes(*atlases[0]) == first_bytes[0]) << "baked again to the same bytes";
  EXPECT_EQ(gui::atlas_pixel_bakes() - bakes, 1u);
  // Reading the race atlas bakes it again too, to the same bytes.
  EXPECT_TRUE(atlas_bytes(*atlases[1]) == first_bytes[1]);
  EXPECT_EQ(gui::atlas_pixel_bakes() - bakes, 2u);

  // With a frame open on the atlas its pixels cannot go; the next paint lets
  // them go.
  auto another =
      std::make_shared<gui::AtlasTextures>(device(), gui::AtlasTextures::CpuPixels::Release);
  auto painter = gui::Painter::create(device(), gpu::TextureFormat::Rgba8UnormSrgb, another);
  ASSERT_TRUE(painter.ok()) << painter.error();
  gui::Context painted;
  gui::Context open;
  painted.data().fonts.set_definitions(menu);
  open.data().fonts.set_definitions(menu);
  painted.begin_frame({float(kW), float(kH), 1, 1.0f / 60});
  gui::TextJob j;
  j.text = "AB";
  gui::paint_galley(*ImGui::GetBackgroundDrawList(), {3, 3}, gui::layout(j));
  ImDrawData* dd = painted.end_frame();
  open.begin_frame({float(kW), float(kH), 1, 1.0f / 60});
  gpu::Texture target = gpu::test::make_gui_target(device(), kW, kH);
  const gui::PaintTarget onto{gpu::test::view_of(target), kW, kH, gui::rgb(5, 8, 7)};
  ASSERT_TRUE(painter->paint_and_submit(painted.data(), dd, onto).ok());
  EXPECT_EQ(another->uploads(), 1u);
  EXPECT_NE(atlases[0]->TexPixelsAlpha8, nullptr);
  (void)open.end_frame();
  ASSERT_TRUE(painter->paint_and_submit(painted.data(), dd, onto).ok());
  EXPECT_EQ(another->uploads(), 1u);
  EXPECT_EQ(atlases[0]->TexPixelsAlpha8, nullptr);
  EXPECT_EQ(gui::atlas_pixel_bakes() - bakes, 2u);
}

}  // namespace atlas_textures_test
