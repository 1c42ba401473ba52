// The menu UI shot door, run as a user would: the built program with real
// arguments, judged by its result line, exit status and the files it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "cli/menu_ui_shot.h"
#include "cli/tests/harness_temp.h"
#include "cli/tests/run_program.h"
#include "menu/menu_art.h"
#include "menu/menu_flow.h"
#include "render/png.h"
#include "render/tests/picture_compare.h"

namespace {

namespace fs = std::filesystem;
using harness_test::slurp;
using harness_test::TempDir;
using program_test::ProgramRun;
using program_test::run_program;

// The eight view names; every shot file is read as "menu-<name>.png", while the reference check
// below uses "menu_<name>.png" for both the shrunk copy and the stored reference.
const std::vector<std::string> kNames = {"title",  "map",      "map-chase", "veh-p1",
                                         "veh-p2", "ready-2p", "ready-1p",  "ready-chase"};

// Only the exact value "1" counts; when it is set, a run that skips for lack of an adapter is
// reported as a failure instead of a quiet skip.
bool validation_requested() {
  const char* v = std::getenv("SKORV_VALIDATION");
  return v && std::strcmp(v, "1") == 0;
}

// The eight files' bytes by view name.
std::map<std::string, std::string> shots_in(const fs::path& dir) {
  // Keyed by view name, so two runs into the same folder can be compared with a single map
  // equality.
  std::map<std::string, std::string> out;
  for (const std::string& n : kNames) out[n] = slurp(dir / ("menu-" + n + ".png"));
  return out;
}

// Width and height from a PNG file's header.
std::pair<uint32_t, uint32_t> png_size(const std::string& bytes) {
  // A PNG begins with an 8-byte signature, the 4-byte chunk length and the 4-byte "IHDR" type, so
  // width sits at offset 16 and height at 20; anything shorter yields {0, 0}, which matches no
  // expected size.
  if (bytes.size() < 24) return {0, 0};
  // Reads four bytes big-endian; each char goes through uint8_t first so a byte such as 0x80 in a
  // signed char does not sign-extend into the upper bits.
  auto be = [&](std::size_t at) {
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
  };
  return {be(16), be(20)};
}

// Each test gets its own TempDir, so folders written by one test never meet another's.
class MenuUiShot : public ::testing::Test {
 protected:
  // Runs the door; returns false (and skips) when the machine has no GPU.
  bool shoot(const std::vector<std::string>& args, ProgramRun& run) {
    // The validation check runs before the skip check, so even a run that skips must leave no
    // validation message; a skip is recognised by the output starting with "RESULT: SKIP".
    run = run_program(args);
    EXPECT_FALSE(program_test::has_validation_message(run)) << run.err;
    if (run.out.rfind("RESULT: SKIP", 0) == 0) {
      if (validation_requested()) ADD_FAILURE() << "no adapter: " << run.out;
      return false;
    }
    return true;
  }
  TempDir tmp;
};

// No --res gives 900 x 900; "100x5000" lifts the width to 320 and cuts the height to 4096; a lone
// number gives a square; an uppercase X or a missing value falls back to 900 x 900.
TEST(MenuShotSize, ResIsClampedAndFallsBack) {
  struct Case {
    std::vector<std::string> args;
    std::pair<uint32_t, uint32_t> want;
  };
  const Case cases[] = {
      {{"p", "--menu-ui-shot"}, {900, 900}},
      {{"p", "--menu-ui-shot", "--res", "100x5000"}, {320, 4096}},
      {{"p", "--menu-ui-shot", "--res", "1200"}, {1200, 1200}},
      {{"p", "--menu-ui-shot", "--res", "1200X800"}, {900, 900}},
      {{"p", "--menu-ui-shot", "--res"}, {900, 900}},
      {{"p", "--menu-ui-shot", "--res", "640x480"}, {640, 480}},
  };
  for (const Case& c : cases) EXPECT_EQ(skorv_racer::menu_shot_size(c.args), c.want);
}

// Two runs into the same folder must leave byte-identical files; the second run uses ASSERT_TRUE
// because the first has already shown an adapter is present.
TEST_F(MenuUiShot, WritesTheEightScreensAndTheSameBytesTwice) {
  const fs::path dir = tmp.path / "out" / "menu";
  ProgramRun run;
  if (!shoot({"--menu-ui-shot", dir.string(), "--res", "320"}, run)) GTEST_SKIP();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "RESULT: PASS — wrote 8 menu UI shots under " + dir.string() + ".\n");
  const auto first = shots_in(dir);
  for (const auto& [name, bytes] : first) {
    EXPECT_EQ(png_size(bytes), (std::pair<uint32_t, uint32_t>{320, 320})) << name;
  }
  ASSERT_TRUE(shoot({"--menu-ui-shot", dir.string(), "--res", "320"}, run));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(shots_in(dir), first);
}

// The third argument of run_program runs the program in tmp.path, so the relative default folder
// target/menu-ui-shots lands under it and is checked there.
TEST_F(MenuUiShot, WithoutAFolderTheShotsGoToTheDefaultOne) {
  // "--res" right after the door flag is no folder.
  const ProgramRun run = run_program({"--menu-ui-shot", "--res", "320"}, {}, tmp.path.string());
  if (run.out.rfind("RESULT: SKIP", 0) == 0) GTEST_SKIP();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "RESULT: PASS — wrote 8 menu UI shots under target/menu-ui-shots.\n");
  for (const std::string& n : kNames) {
    EXPECT_TRUE(fs::exists(tmp.path / "target" / "menu-ui-shots" / ("menu-" + n + ".png"))) << n;
  }
}

TEST_F(MenuUiShot, ResOfATallStripGivesTheClampedSize) {
  const fs::path dir = tmp.path / "tall";
  ProgramRun run;
  if (!shoot({"--menu-ui-shot", dir.string(), "--res", "100x5000"}, run)) GTEST_SKIP();
  EXPECT_EQ(run.status, 0) << run.err;
  for (const auto& [name, bytes] : shots_in(dir)) {
    EXPECT_EQ(png_size(bytes), (std::pair<uint32_t, uint32_t>{320, 4096})) << name;
  }
}

// Each look is run twice and must be stable; its title and ready-2p shots must also differ from
// those of every earlier look, with the empty list as the plain baseline.
TEST_F(MenuUiShot, EveryLookFlagGivesItsOwnStablePictures) {
  const std::vector<std::vector<std::string>> looks = {
      {},
      {"--no-crt"},
      {"--crt-fat", "--crt-bezel", "0.5"},
      {"--tv"},
      {"--static-frame", "2", "--clock", "0.5"},
  };
  std::vector<std::map<std::string, std::string>> seen;
  for (std::size_t i = 0; i < looks.size(); ++i) {
    const fs::path dir = tmp.path / ("look" + std::to_string(i));
    std::vector<std::string> args = {"--menu-ui-shot", dir.string(), "--res", "320"};
    // The look flags go after --res, so parsing must find them anywhere after the folder.
    args.insert(args.end(), looks[i].begin(), looks[i].end());
    ProgramRun run;
    if (!shoot(args, run)) GTEST_SKIP();
    ASSERT_EQ(run.status, 0) << run.err;
    const auto once = shots_in(dir);
    ASSERT_TRUE(shoot(args, run));
    EXPECT_EQ(shots_in(dir), once) << "look " << i << " is not stable";
    for (const auto& earlier : seen) {
      EXPECT_NE(earlier.at("title"), once.at("title")) << "look " << i;
      EXPECT_NE(earlier.at("ready-2p"), once.at("ready-2p")) << "look " << i;
    }
    seen.push_back(once);
  }
}

// A plain file at the folder path gives status 1, an empty stdout, a stderr line starting with the
// create failure for that path, and the file's text left as it was.
TEST_F(MenuUiShot, AFolderThatIsAFileFailsWithTheCreateLine) {
  const fs::path file = tmp.path / "taken";
  harness_test::write_text(file, "not a folder");
  ProgramRun run;
  if (!shoot({"--menu-ui-shot", file.string(), "--res", "320"}, run)) GTEST_SKIP();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("RESULT: FAIL — create " + file.string() + ": ", 0), 0u) << run.err;
  EXPECT_EQ(slurp(file), "not a folder");
}

// A sixth-size picture: each pixel the mean of a 6 x 6 block, so that the
// references stay small and the comparison forgives single-texel noise.
constexpr uint32_t kShrink = 6;
// With 900-pixel shots the result is 150 x 150; for a size not divisible by 6 the integer division
// drops the trailing rows and columns. The largest sum is 36 * 255 = 9180, well inside unsigned.
render_gpu::RgbaImage shrunk(const render_gpu::RgbaImage& image) {
  render_gpu::RgbaImage out;
  out.width = image.width / kShrink;
  out.height = image.height / kShrink;
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  for (uint32_t y = 0; y < out.height; ++y) {
    for (uint32_t x = 0; x < out.width; ++x) {
      for (int c = 0; c < 4; ++c) {
        unsigned sum = 0;
        for (uint32_t dy = 0; dy < kShrink; ++dy) {
          for (uint32_t dx = 0; dx < kShrink; ++dx) {
            sum += image.pixels[((static_cast<std::size_t>(y) * kShrink + dy) * image.width +
                                 x * kShrink + dx) *
                                    4 +
                                c];
          }
        }
        constexpr unsigned n = kShrink * kShrink;
        // Adding n / 2 rounds to nearest: a block summing to 53 gives (53 + 18) / 36 = 1 rather
        // than the truncated 1.47 -> 1, and 54 gives 72 / 36 = 2.
        out.pixels[(static_cast<std::size_t>(y) * out.width + x) * 4 + c] =
            static_cast<uint8_t>((sum + n / 2) / n);
      }
    }
  }
  return out;
}

// A non-empty SKORV_TEST_OUT_DIR wins over the compiled-in default; shots go in its menu-ui-shot
// sub-folder.
fs::path artefact_dir() {
  const char* dir = std::getenv("SKORV_TEST_OUT_DIR");
  return fs::path(dir && *dir ? dir : SKORV_TEST_OUT_DIR) / "menu-ui-shot";
}

TEST_F(MenuUiShot, TheDefaultShotsMatchTheirReferences) {
  const fs::path dir = tmp.path / "default";
  ProgramRun run;
  if (!shoot({"--menu-ui-shot", dir.string()}, run)) GTEST_SKIP();
  ASSERT_EQ(run.status, 0) << run.err;
  std::error_code ec;
  // Failures creating the folder or saving the shrunk copy are ignored; only a missing or
  // mismatched reference fails the test.
  fs::create_directories(artefact_dir(), ec);
  for (const std::string& name : kNames) {
    auto shot = render_gpu::headless::load_png_rgba(dir / ("menu-" + name + ".png"));
    ASSERT_TRUE(shot.ok()) << name;
    ASSERT_EQ(shot->width, 900u);
    ASSERT_EQ(shot->height, 900u);
    const render_gpu::RgbaImage small = shrunk(*shot);
    const fs::path got_path = artefact_dir() / ("menu_" + name + ".png");
    (void)render_gpu::headless::save_png(small, got_path);
    auto want = render_gpu::headless::load_png_rgba(fs::path(SKORV_TEST_DATA_DIR) /
                                                    ("menu_" + name + ".png"));
    // A missing reference or one of another size fails this view but lets the loop go on to the
    // rest.
    if (!want.ok() || want->width != small.width || want->height != small.height) {
      ADD_FAILURE() << name << ": no reference of " << small.width << "x" << small.height
                    << (want.ok() ? "" : ": " + want.error());
      continue;
    }
    // No channel more than 64 apart, a mean difference below 1.
    EXPECT_TRUE(picture_compare::near_picture(small, *want, {64, 0, std::nextafter(1.0, 0.0)}))
        << name << " differs from its reference; see " << got_path;
  }
}

// Tile files are named by the 64-bit FNV-1a hash of their key as 16 hex digits plus ".png"; the
// stale 256 x 256 tile at files[0] and the link at files[9] must both end up as real 384 x 384
// tiles without the link's target being touched.
TEST_F(MenuUiShot, ArtTilesAreCachedUnderTheirNamesAndReadBack) {
  const fs::path cache = tmp.path / "cache";
  const fs::path folder = cache / "skorv-racer-menu-art";
  std::vector<fs::path> files;
  for (const app::MenuArtTile& t : app::menu_art_tiles(app::FlowCards::gather().names)) {
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.png",
                  static_cast<unsigned long long>(app::fnv1a64(t.key)));
    files.push_back(folder / name);
  }
  ASSERT_EQ(files.size(), 10u);
  // A stale tile of another size, and a link planted where a tile goes.
  fs::create_directories(folder);
  // The folder is set to owner read, write and execute only, replacing any other permission bits,
  // before the stale tile and link are planted.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  render_gpu::RgbaImage stale;
  stale.width = stale.height = 256;
  stale.pixels.assign(256 * 256 * 4, 200);
  ASSERT_TRUE(render_gpu::headless::save_png(stale, files[0]).ok());
  const fs::path victim = tmp.path / "victim.txt";
  harness_test::write_text(victim, "precious");
  fs::create_symlink(victim, files[9]);

  const std::vector<std::string> env = {"XDG_CACHE_HOME=" + cache.string()};
  const std::vector<std::string> args = {"--menu-ui-shot", (tmp.path / "art").string(), "--art",
                                         "--res", "320"};
  ProgramRun run = run_program(args, env);
  if (run.out.rfind("RESULT: SKIP", 0) == 0) {
    if (validation_requested()) ADD_FAILURE() << "no adapter";
    GTEST_SKIP();
  }
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(program_test::has_validation_message(run)) << run.err;
  EXPECT_NE(run.err.find("menu art: 10 tile(s) ready in "), std::string::npos) << run.err;
  EXPECT_EQ(slurp(victim), "precious");
  // Inodes are recorded so the second run can show the tiles were read back: a tile replaced by a
  // new file would carry a different inode.
  std::vector<ino_t> inodes;
  for (const fs::path& f : files) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(f))) << f;
    const auto image = render_gpu::headless::load_png_rgba(f);
    ASSERT_TRUE(image.ok()) << f;
    EXPECT_EQ(image->width, 384u);
    EXPECT_EQ(image->height, 384u);
    struct stat st {};
    ::stat(f.c_str(), &st);
    inodes.push_back(st.st_ino);
  }
  std::size_t count = 0;
  // Exactly ten entries, so neither the stale tile, the link nor any leftover temporary file
  // remains beside the tiles.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++count;
  EXPECT_EQ(count, 10u);

  // The second start reads every tile and writes none.
  run = run_program(args, env);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("menu art: 10 tile(s) ready in "), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("silhouette"), std::string::npos) << run.err;
  for (std::size_t i = 0; i < files.size(); ++i) {
    struct stat st {};
    ::stat(files[i].c_str(), &st);
    EXPECT_EQ(st.st_ino, inodes[i]) << files[i];
  }
}

TEST_F(MenuUiShot, WithoutAnAdapterItSkipsAndMakesNoFolder) {
  const fs::path dir = tmp.path / "none";
  const ProgramRun run =
      run_program({"--menu-ui-shot", dir.string()},
                  {"VK_ICD_FILENAMES=/nonexistent/icd.json", "SKORV_VALIDATION"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "RESULT: SKIP — no GPU adapter available in this environment.\n");
  EXPECT_FALSE(fs::exists(dir));
}

}  // namespace
