/*
 * Renders the eight menu shot views headlessly to PNG files and reads them back to check their
 * pixels. render_all writes one PNG per view under a per-test directory and reloads the files in
 * job order. A missing GPU adapter turns into a skip, or into a failure when validation is
 * requested. Tests that change the global look flags hold a LookFlags object, whose destructor
 * puts the flags back for later tests. Image indices follow the order that
 * EightViewsWithTheirSelections pins.
 */
#include "menu/menu_shots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gpu/instance.h"
#include "menu/menu_panel.h"
#include "render/png.h"
#include "services/look_flags.h"

namespace app {
namespace menu_shots_test {

namespace fs = std::filesystem;
using render_gpu::RgbaImage;

bool validation_requested() {
  // Only the exact value "1" counts as a request; any other value, or none, lets a missing adapter
  // skip.
  const char* v = std::getenv("SKORV_VALIDATION");
  return v && std::strcmp(v, "1") == 0;
}

fs::path out_dir(const std::string& name) {
  // A set, non-empty SKORV_TEST_OUT_DIR variable wins over the compiled-in SKORV_TEST_OUT_DIR.
  // Each test writes under menu/<name>.
  const char* dir = std::getenv("SKORV_TEST_OUT_DIR");
  fs::path out = dir && *dir ? dir : SKORV_TEST_OUT_DIR;
  return out / "menu" / name;
}

std::vector<std::string> five_cars() {
  return {"standard", "muscle", "dune", "phantom", "hornet"};
}

// Restores the look flags a test changes.
struct LookFlags {
  LookFlags() = default;
  // The restore runs even when an ASSERT returns early, so one failing test cannot leave the CRT
  // off or TV mode on for the next.
  ~LookFlags() {
    CRT_ON = true;
    CRT_FAT = false;
    CRT_BEZEL = NAN;
    CRT_CURVE = NAN;
    STATIC_FRAME = -1;
    MENU_CLOCK = 0.0f;
    TV_MODE = false;
  }
};

struct Rendered {
  bool skipped = false;
  std::vector<RgbaImage> images;
};

Rendered render_all(const std::string& name, uint32_t w, uint32_t h) {
  std::vector<MenuShotJob> jobs;
  const fs::path dir = out_dir(name);
  for (NamedMenuView& v : menu_shot_views_for(five_cars())) {
    jobs.push_back({(dir / ("menu-" + v.name + ".png")).string(), std::move(v.view)});
  }
  // Comparing the issue count before and after catches validation messages raised by this render
  // alone.
  const uint64_t issues_before = gpu::validation_issue_count();
  const MenuShotOutcome out = render_menu_views_sized(jobs, w, h);
  Rendered r;
  if (out.kind == MenuShotOutcome::Kind::NoAdapter) {
    if (validation_requested()) ADD_FAILURE() << "no adapter";
    r.skipped = true;
    return r;
  }
  EXPECT_EQ(out.kind, MenuShotOutcome::Kind::Written) << out.error;
  EXPECT_EQ(gpu::validation_issue_count(), issues_before);
  for (const auto& m : gpu::take_validation_messages()) ADD_FAILURE() << m;
  for (const MenuShotJob& job : jobs) {
    auto image = render_gpu::headless::load_png_rgba(job.path);
    EXPECT_TRUE(image.ok()) << job.path;
    // An image that fails to load is left out, so the callers' check of eight images also fails.
    if (image.ok()) r.images.push_back(std::move(*image));
  }
  return r;
}

std::array<int, 4> px(const RgbaImage& image, uint32_t x, uint32_t y) {
  // The pixels are row-major RGBA, and x and y must lie inside the image.
  const uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(MenuShotViews, EightViewsWithTheirSelections) {
  const std::vector<NamedMenuView> views = menu_shot_views_for(five_cars());
  std::vector<std::string> names;
  for (const auto& v : views) names.push_back(v.name);
  EXPECT_EQ(names, (std::vector<std::string>{"title", "map", "map-chase", "veh-p1", "veh-p2",
                                             "ready-2p", "ready-1p", "ready-chase"}));
  // The tests below index into this order: 0 is title, 1 is map and 6 is ready-1p.
  EXPECT_EQ(views[0].view.static_amount, 0.55f);
  EXPECT_EQ(views[0].view.rows.size(), 5u);
  EXPECT_EQ(views[1].view.cursor, 1u);
  EXPECT_EQ(views[1].view.rows[0].label, "SPACE (DELTA QUADRANT)");
  EXPECT_EQ(views[2].view.rows[0].label, "DESERT HIGHWAY");
  EXPECT_EQ(views[3].view.subtitle, "PLAYER 1");
  EXPECT_EQ(views[4].view.taken, 0u);
  EXPECT_FALSE(views[4].view.rows[0].enabled);
  EXPECT_EQ(views[4].view.subtitle, "PLAYER 2");
  ASSERT_TRUE(views[5].view.loadouts);
  EXPECT_EQ(views[5].view.loadouts->size(), 2u);
  EXPECT_EQ((*views[5].view.loadouts)[1].car_name, "muscle");
  EXPECT_EQ(views[5].view.mode_label, "COUCH VS");
  EXPECT_EQ(views[5].view.map_label, "PLANET EARTH");
  EXPECT_EQ(views[6].view.mode_label, "RACE");
  EXPECT_EQ(views[6].view.loadouts->size(), 1u);
  EXPECT_EQ(views[7].view.map_label, "DESERT HIGHWAY");
  EXPECT_EQ((*views[7].view.loadouts)[0].car_name, "dune");
  for (std::size_t i = 1; i < views.size(); ++i) EXPECT_EQ(views[i].view.static_amount, 0.08f);
}

TEST(MenuShots, FlatPanelShowsTheStepPipsInTheirColours) {
  LookFlags restore;
  CRT_ON = false;
  const Rendered r = render_all("flat", 320, 320);
  if (r.skipped) GTEST_SKIP() << "no GPU adapter";
  ASSERT_EQ(r.images.size(), 8u);
  // The Map screen's first pip is the wide green one: its middle is exactly
  // the accent, s = 1 at 320 points.
  const RgbaImage& map = r.images[1];
  // The sample points are offsets from 160 - 31 on row 26. The first lands 13 points into the wide
  // pip, and the second lands past it, among the later, dim pips.
  EXPECT_EQ(px(map, 160 - 31 + 13, 26), (std::array<int, 4>{53, 227, 106, 255}));
  // The later pips: dim.
  EXPECT_EQ(px(map, 160 - 31 + 26 + 8 + 5, 26), (std::array<int, 4>{58, 84, 68, 255}));
  for (const RgbaImage& image : r.images) {
    EXPECT_EQ(image.width, 320u);
    EXPECT_EQ(image.height, 320u);
  }
}

TEST(MenuShots, WithoutStaticTheBackdropIsInkWhereNoGrainFalls) {
  LookFlags restore;
  CRT_ON = false;
  std::vector<NamedMenuView> views = menu_shot_views_for(five_cars());
  FlowView quiet = views[6].view;
  quiet.static_amount = 0.0f;
  const fs::path path = out_dir("quiet") / "menu-quiet.png";
  const MenuShotOutcome out = render_menu_views_sized({{path.string(), quiet}}, 320, 320);
  if (out.kind == MenuShotOutcome::Kind::NoAdapter) GTEST_SKIP() << "no GPU adapter";
  ASSERT_EQ(out.kind, MenuShotOutcome::Kind::Written) << out.error;
  auto image = render_gpu::headless::load_png_rgba(path);
  ASSERT_TRUE(image.ok());
  // The bottom row lies between the scanlines (every third row from 0), out
  // of the sun discs' reach; at the bottom edge the gradient and the
  // vignette are both the ink itself.
  const RgbaImage grain = menu_grain_image();
  // The grain texture tiles every 192 pixels, so x % 192 and y % 192 find the grain texel over
  // each pixel. Pixels under any grain alpha are skipped. The middle columns, 40 to 279, are
  // skipped too, and at least 11 of the remaining pixels must be pure ink.
  const uint32_t y = 319;
  int checked = 0;
  for (uint32_t x = 0; x < 320; ++x) {
    if (x >= 40 && x < 280) continue;
    if (grain.pixels[((y % 192) * 192 + x % 192) * 4 + 3] != 0) continue;
    EXPECT_EQ(px(*image, x, y), (std::array<int, 4>{5, 8, 7, 255})) << x;
    ++checked;
  }
  EXPECT_GT(checked, 10);
}

TEST(MenuShots, CrtLookFillsTheFrame) {
  LookFlags restore;
  const Rendered r = render_all("crt", 320, 320);
  if (r.skipped) GTEST_SKIP() << "no GPU adapter";
  ASSERT_EQ(r.images.size(), 8u);
  // The middle of the title shows the lit logo, not the black clear.
  const RgbaImage& title = r.images[0];
  int lit = 0;
  // A pixel counts as lit when its green channel exceeds 120. The scan covers the centre, 240 by
  // 120 pixels, and needs over 200 lit pixels.
  for (uint32_t x = 40; x < 280; ++x) {
    for (uint32_t y = 100; y < 220; ++y) {
      if (px(title, x, y)[1] > 120) ++lit;
    }
  }
  EXPECT_GT(lit, 200);
}

}  // namespace menu_shots_test
}  // namespace app
