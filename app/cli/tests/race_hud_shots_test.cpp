#include "cli/race_hud_shots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "harness_gpu.h"
#include "harness_temp.h"
#include "render/headless.h"
#include "render/png.h"
#include "render/tests/picture_compare.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using harness_test::gpu_env;
using harness_test::have_gpu;
using harness_test::TempDir;
using program_test::run_program;

TEST(HudShotOptions, SizeClampsAndDefaults) {
  struct Case {
    std::optional<std::string> res;
    std::uint32_t want;
  };
  const Case cases[] = {{std::nullopt, 900}, {"100", 320},  {"5000", 4096},
                        {"640", 640},        {"+512", 512}, {"abc", 900},
                        {"-5", 900},         {"0", 320},    {"99999999999", 900}};
  for (const Case& c : cases)
    EXPECT_EQ(skorv_racer::hud_shot_size(c.res), c.want) << c.res.value_or("(none)");
}

TEST(HudShotOptions, CountdownParsesTheUsualDecimalForms) {
  struct Case {
    const char* text;
    std::optional<double> want;
  };
  const Case cases[] = {{"2.5", 2.5},
                        {"+2", 2.0},
                        {"-3", -3.0},
                        {"1e0", 1.0},
                        {".5", 0.5},
                        {"inf", INFINITY},
                        {"-inf", -INFINITY},
                        {"", std::nullopt},
                        {"2.5s", std::nullopt},
                        {"+-1", std::nullopt},
                        {"0x10", std::nullopt},
                        {" 1", std::nullopt},
                        {"1e400", std::nullopt},
                        {"-1e400", std::nullopt},
                        {"1e-400", std::nullopt},
                        {"nan(1)", std::nullopt},
                        {"nan()", std::nullopt}};
  for (const Case& c : cases) {
    const std::optional<double> got = skorv_racer::parse_countdown(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(*got, *c.want) << c.text;
    }
  }
  const std::optional<double> nan = skorv_racer::parse_countdown("NaN");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(HudShotOptions, CountdownToastByCeiling) {
  struct Case {
    double s;
    const char* toast;
  };
  const Case cases[] = {{2.5, "3"},   {3.0, "3"},    {1e300, "3"},       {INFINITY, "3"},
                        {2.0, "2"},   {1.01, "2"},   {0.2, "1"},         {1.0, "1"},
                        {0.0, "GO!"}, {-3.0, "GO!"}, {-INFINITY, "GO!"}, {NAN, "GO!"},
                        {-0.5, "GO!"}};
  for (const Case& c : cases) EXPECT_EQ(skorv_racer::countdown_toast(c.s), c.toast) << c.s;
}

TEST(HudShotModels, CannedRacerModel) {
  const app::RacerOverlayModel counting = app::canned_racer_model(true, false, 2.5);
  EXPECT_EQ(counting.lines.size(), 7u);
  EXPECT_EQ(counting.lines.back(), "REAR");
  EXPECT_EQ(counting.toast, "3");
  EXPECT_FALSE(counting.garage_cars || counting.garage_maps || counting.end_lines);
  EXPECT_EQ(counting.hit_flash, 0.0);

  const app::RacerOverlayModel won = app::canned_racer_model(false, true, std::nullopt);
  EXPECT_EQ(won.lines.size(), 6u);
  EXPECT_EQ(won.toast, "TAKEDOWN  +750");
  ASSERT_TRUE(won.garage_cars && won.garage_maps && won.end_lines);
  EXPECT_EQ(won.garage_cars->names,
            (std::vector<std::string>{"standard", "muscle", "dune", "phantom", "hornet"}));
  EXPECT_EQ(won.garage_maps->names.front(), "DESERT HIGHWAY");
  EXPECT_EQ((*won.end_lines)[1], "TIME 92.4 S");
  EXPECT_EQ(won.end_lines->back(), "DISTANCE 1.4 MI");
  EXPECT_TRUE(won.won);
  EXPECT_EQ(won.hit_flash, 0.6);

  const app::RacerOverlayModel wrecked = app::canned_racer_model(false, false, std::nullopt);
  EXPECT_EQ(wrecked.end_lines->back(), "WRECKED BY GUNFIRE");
  EXPECT_EQ(wrecked.end_lines->size(), 6u);
  EXPECT_FALSE(wrecked.won);
  EXPECT_EQ(wrecked.pips, (std::array<float, 3>{1.0f, 0.55f, 0.0f}));
}

TEST(HudShotModels, ViewMapShotTitlesAndTheDrive) {
  struct Case {
    std::size_t index;
    const char* title;
  };
  const Case cases[] = {{0, "MAP 1 \xE2\x80\x94 DESERT HIGHWAY"},
                        {1, "MAP 2 \xE2\x80\x94 CANYON FORKS"},
                        {8, "MAP 4 \xE2\x80\x94 SKORV CITY"}};
  for (const Case& c : cases) {
    const app::RacerOverlayModel m = app::view_map_shot_model(c.index, false);
    ASSERT_TRUE(m.view_map.has_value());
    EXPECT_EQ(m.view_map->title, c.title);
    EXPECT_FALSE(m.arrow_label || m.minimap || m.toast || m.end_lines);
  }
  const app::RacerOverlayModel still = app::view_map_shot_model(0, false);
  const app::RacerOverlayModel driven = app::view_map_shot_model(0, true);
  EXPECT_EQ(still.view_map->polylines, driven.view_map->polylines);
  EXPECT_NE(still.view_map->player, driven.view_map->player);
}

// Pixels of a shot written by the program.
struct Shot {
  render_gpu::RgbaImage image;
  std::array<int, 3> at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 4;
    return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]};
  }
};

// A flat HUD on the software driver: no pixel more than 8 off its reference.
constexpr picture_compare::PictureTolerance HUD_TOLERANCE = {8, 0};

// sRGB bytes blended "over" on the encoded values, as the GUI means its
// colours and the painter blends them.
std::array<int, 3> over(std::array<int, 3> top, int alpha, std::array<int, 3> under) {
  std::array<int, 3> out{};
  const double a = alpha / 255.0;
  for (int i = 0; i < 3; ++i)
    out[i] = static_cast<int>(std::lround(top[i] * a + under[i] * (1 - a)));
  return out;
}
void expect_near(std::array<int, 3> got, std::array<int, 3> want, int tol, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " channel " << i;
}

constexpr std::array<int, 3> INK = {5, 8, 7};

struct DoorCase {
  std::vector<std::string> args;  // after the door flag and its OUT
  const char* door;
  const char* reference;
  const char* pass;
};

class HudShotDoor : public ::testing::TestWithParam<DoorCase> {};

// Each door as the user runs it: twice the same bytes at the clamped size,
// its PASS line, no validation message, close to its reference picture.
TEST_P(HudShotDoor, WritesTheSamePictureTwice) {
  if (!have_gpu()) GTEST_SKIP() << "no software GPU driver";
  const DoorCase& c = GetParam();
  TempDir dir;
  std::vector<std::string> bytes;
  for (int run = 0; run < 2; ++run) {
    std::vector<std::string> args = {c.door, "out/h.png"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_program(args, gpu_env(dir.path), dir.path.string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(program_test::has_validation_message(r)) << r.err;
    EXPECT_EQ(r.out, std::string("RESULT: PASS \xE2\x80\x94 wrote ") + c.pass +
                         " UI shot to out/h.png.\n");
    bytes.push_back(harness_test::slurp(dir.path / "out" / "h.png"));
  }
  EXPECT_FALSE(bytes[0].empty());
  EXPECT_TRUE(bytes[0] == bytes[1]);
  const auto png = render_gpu::headless::load_png_rgba(dir.path / "out" / "h.png");
  ASSERT_TRUE(png.ok()) << png.error();
  EXPECT_EQ(png->width, 320u);
  EXPECT_EQ(png->height, 320u);
  const auto reference =
      render_gpu::headless::load_png_rgba(fs::path(SKORV_TEST_DATA_DIR) / c.reference);
  ASSERT_TRUE(reference.ok()) << reference.error();
  EXPECT_TRUE(picture_compare::near_picture(*png, *reference, HUD_TOLERANCE)) << c.reference;
  EXPECT_FALSE(harness_test::holds_settings_file(dir.path));
}

INSTANTIATE_TEST_SUITE_P(
    Doors, HudShotDoor,
    ::testing::Values(
        DoorCase{
            {"--res", "320", "--count", "2.5"}, "--racer-ui-shot", "race_hud_count.png", "racer"},
        DoorCase{
            {"--res", "100", "--win", "--rear"}, "--racer-ui-shot", "race_hud_win.png", "racer"},
        DoorCase{{"--res", "320"}, "--couch-racer-ui-shot", "race_hud_couch.png", "couch racer"},
        DoorCase{{"--res", "100", "--map", "2", "--paused"},
                 "--view-map-ui-shot",
                 "race_hud_view_map.png",
                 "view-map"}));

// Pixels the drawing rules fix, in the countdown shot (no flash, chooser or
// banner) and the wrecked-run shot (a flash of 0.6, compared whole with its
// reference too).
TEST(HudShotPixels, ClearPipFlashAndMinimapPanel) {
  if (!have_gpu()) GTEST_SKIP() << "no software GPU driver";
  TempDir dir;
  auto r = run_program({"--racer-ui-shot", "count.png", "--res", "320", "--count", "1"},
                       gpu_env(dir.path), dir.path.string());
  ASSERT_EQ(r.status, 0) << r.err;
  r = run_program({"--racer-ui-shot", "flash.png", "--res", "320"}, gpu_env(dir.path),
                  dir.path.string());
  ASSERT_EQ(r.status, 0) << r.err;
  auto count = render_gpu::headless::load_png_rgba(dir.path / "count.png");
  auto flash = render_gpu::headless::load_png_rgba(dir.path / "flash.png");
  ASSERT_TRUE(count.ok() && flash.ok());
  const Shot a{*count};
  const Shot b{*flash};
  const auto reference =
      render_gpu::headless::load_png_rgba(fs::path(SKORV_TEST_DATA_DIR) / "race_hud_wreck.png");
  ASSERT_TRUE(reference.ok()) << reference.error();
  EXPECT_TRUE(picture_compare::near_picture(*flash, *reference, HUD_TOLERANCE));

  // The opaque clear lands exactly.
  EXPECT_EQ(a.at(160, 200), INK);
  EXPECT_EQ(a.at(2, 160), INK);
  // The flash strip (alpha round(0.6 * 120) = 72) at the left and right
  // edges, clear of the chooser and the banner.
  const auto strip = over({210, 40, 30}, 72, INK);
  expect_near(b.at(3, 160), strip, 1, "left strip");
  expect_near(b.at(317, 100), strip, 1, "right strip");

  // The pips of 1.0, 0.55 and 0.0: pip k spans 26 points from 31k, 10 high,
  // from the HUD's left edge 6 past the 14.4-point flash strip; the second
  // is filled 14.3 points, the rest of it and the third show the dark track.
  constexpr std::array<int, 3> GREEN = {53, 227, 106};
  constexpr int left = 20;  // round(0.045 * 320 + 6)
  int pip_top = -1;
  for (int y = 0; y < 320 && pip_top < 0; ++y) {
    if (a.at(left + 8, y) == GREEN) pip_top = y;
  }
  ASSERT_GT(pip_top, 100);
  const int mid = pip_top + 4;
  EXPECT_EQ(a.at(left + 13, mid), GREEN);
  EXPECT_EQ(a.at(left + 31 + 10, mid), GREEN);
  EXPECT_EQ(a.at(left + 31 + 20, mid), INK);
  EXPECT_EQ(a.at(left + 62 + 13, mid), INK);
  // The minimap panel's fill, away from its roads and dots: a third of the
  // window's 320 points wide (scale 1/3 * 320 / 140), its centre (248.3,
  // 248.3), 4 points clear of the 14.4-point flash strips.
  expect_near(a.at(248 - 38, 248 + 38), over({12, 14, 18}, 150, INK), 1, "minimap panel");
  // Between the panel's edge (301.6) and the strip's (305.6) the clear shows,
  // and left of its edge at 194.9.
  EXPECT_EQ(a.at(303, 248), INK);
  EXPECT_EQ(a.at(248, 303), INK);
  EXPECT_EQ(a.at(193, 248), INK);
  expect_near(b.at(307, 248), strip, 1, "right strip beside the minimap");
}

TEST(HudShotDoor, NoAdapterSkipsAndWritesNothing) {
  for (const char* door : {"--racer-ui-shot", "--couch-racer-ui-shot", "--view-map-ui-shot"}) {
    TempDir dir;
    const fs::path out = dir.path / "new" / "shot.png";
    const auto r = run_program({door, out.string()},
                               {"VK_ICD_FILENAMES=" + (dir.path / "missing.json").string()});
    EXPECT_EQ(r.status, 0) << door << r.err;
    EXPECT_EQ(r.out, "RESULT: SKIP \xE2\x80\x94 no GPU adapter available in this environment.\n");
    EXPECT_FALSE(fs::exists(dir.path / "new")) << door;
  }
}

TEST(HudShotDoor, DefaultPathAndAFolderThatCannotBeMade) {
  if (!have_gpu()) GTEST_SKIP() << "no software GPU driver";
  TempDir dir;
  // The argument after the door flag is a flag: the default path is used.
  auto r =
      run_program({"--couch-racer-ui-shot", "--res", "320"}, gpu_env(dir.path), dir.path.string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "RESULT: PASS \xE2\x80\x94 wrote couch racer UI shot to "
            "target/couch-racer-ui-shot.png.\n");
  const auto couch =
      render_gpu::headless::load_png_rgba(dir.path / "target" / "couch-racer-ui-shot.png");
  ASSERT_TRUE(couch.ok()) << couch.error();
  // Only the lower band flashes, its strips 0.06 of its 160-point height.
  const Shot c{*couch};
  const auto strip = over({210, 40, 30}, 72, INK);
  expect_near(c.at(316, 200), strip, 1, "band 1 right strip");
  expect_near(c.at(311, 200), strip, 1, "band 1 right strip, inner edge");
  expect_near(c.at(165, 169), strip, 1, "band 1 top strip, inner edge");
  EXPECT_EQ(c.at(165, 171), INK);
  EXPECT_EQ(c.at(316, 100), INK);

  harness_test::write_text(dir.path / "file", "x");
  const fs::path blocked = dir.path / "file" / "shot.png";
  r = run_program({"--racer-ui-shot", blocked.string(), "--res", "320"}, gpu_env(dir.path));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(
      r.err.rfind("RESULT: FAIL \xE2\x80\x94 create " + (dir.path / "file").string() + ": ", 0), 0u)
      << r.err;
}

}  // namespace
