/*
 * Tests the road-network pin. A RoadnetPin holds figures about a generated road graph and about
 * rail-containment runs, roadnet_pin_document prints it as fixed-layout JSON text, and passes()
 * folds its checks into one verdict. compute_roadnet_pin fills a pin from the generated network,
 * and run_rail_containment drives a race at a given step size. The --roadnet-pin flag writes the
 * document to a path, creating missing folders, and reports failures on stderr.
 */
#include "cli/roadnet_pin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness_temp.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using harness_test::slurp;
using harness_test::TempDir;
using skorv_racer::RailLine;
using skorv_racer::RoadnetPin;

TEST(RoadnetPinFormat, ScientificWithAPlainExponent) {
  struct Case {
    double v;
    const char* text;
  };
  // Values keep three decimals after the point and an exponent with no plus sign or leading zeros.
  // Rounding can carry into the exponent, as 9.9996 becomes 1.000e1, and zero prints as 0.000e0.
  const Case cases[] = {
      {0.0, "0.000e0"},         {0.00125, "1.250e-3"}, {3.552713678800501e-15, "3.553e-15"},
      {1.0, "1.000e0"},         {12.0, "1.200e1"},     {1500.0, "1.500e3"},
      {1e-300, "1.000e-300"},   {9.9996, "1.000e1"},   {0.5, "5.000e-1"},
      {123456789.0, "1.235e8"}, {1e100, "1.000e100"},
  };
  for (const Case& c : cases) EXPECT_EQ(skorv_racer::scientific_3(c.v), c.text) << c.v;
}

RoadnetPin sample_pin() {
  RoadnetPin pin;
  pin.graph_deterministic = true;
  pin.first_fork_block = 3;
  pin.forks_in_first_60_blocks = {3, 6};
  pin.secret_len = 897.78349;
  pin.secret_half_width = 6.0;
  pin.window_budget_ok = true;
  pin.closing_branch_picks_secret_toward_merge = true;
  // Each row holds hz, worst_overrun, hp, byte_identical and contained, in the order of the JSON
  // keys in the document below.
  pin.rail_containment = {
      {30, 0.0, 5, true, true}, {60, 0.00125, 5, true, true}, {120, 0.0, 4, false, false}};
  return pin;
}

TEST(RoadnetPinFormat, TheDocumentFollowsItsTemplateByteForByte) {
  // Fields that sample_pin does not set still print, such as main_len_between_merges at 900.000.
  // The expected shortcut_saving of 2.217 equals 900.000 minus 897.783. Lengths show three
  // decimals and half-widths show one.
  EXPECT_EQ(skorv_racer::roadnet_pin_document(sample_pin()),
            "{\n"
            "  \"scenario\": \"arc-b-roadnet\",\n"
            "  \"graph_deterministic\": true,\n"
            "  \"first_fork_block\": 3,\n"
            "  \"forks_in_first_60_blocks\": [3, 6],\n"
            "  \"main_len_between_merges\": 900.000,\n"
            "  \"secret_len\": 897.783,\n"
            "  \"shortcut_saving\": 2.217,\n"
            "  \"secret_half_width\": 6.0,\n"
            "  \"main_half_width\": 11.0,\n"
            "  \"window_stations\": 117,\n"
            "  \"multi_window_ceiling\": 702,\n"
            "  \"window_budget_ok\": true,\n"
            "  \"closing_branch_picks_secret_toward_merge\": true,\n"
            "  \"rail_containment\": [\n"
            "    {\"hz\": 30, \"worst_overrun\": 0.000e0, \"hp\": 5, \"byte_identical\": true, "
            "\"contained\": true},\n"
            "    {\"hz\": 60, \"worst_overrun\": 1.250e-3, \"hp\": 5, \"byte_identical\": true, "
            "\"contained\": true},\n"
            "    {\"hz\": 120, \"worst_overrun\": 0.000e0, \"hp\": 4, \"byte_identical\": false, "
            "\"contained\": false}\n"
            "  ]\n"
            "}\n");
  // An empty fork list prints as [] on the same line.
  RoadnetPin none = sample_pin();
  none.forks_in_first_60_blocks.clear();
  EXPECT_NE(skorv_racer::roadnet_pin_document(none).find("\"forks_in_first_60_blocks\": [],\n"),
            std::string::npos);
}

TEST(RoadnetPinVerdict, EveryCheckMustHold) {
  RoadnetPin good = sample_pin();
  // Row three's byte_identical stays false here, yet the pin passes, so that flag does not enter
  // the verdict; contained does.
  good.rail_containment[2].contained = true;
  EXPECT_TRUE(good.passes());
  // Copies the passing pin, applies one change and returns the verdict, so each case below breaks
  // exactly one check.
  auto broken = [&](auto&& change) {
    RoadnetPin p = good;
    change(p);
    return p.passes();
  };
  EXPECT_FALSE(broken([](RoadnetPin& p) { p.graph_deterministic = false; }));
  EXPECT_FALSE(broken([](RoadnetPin& p) { p.window_budget_ok = false; }));
  EXPECT_FALSE(broken([](RoadnetPin& p) { p.closing_branch_picks_secret_toward_merge = false; }));
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_FALSE(broken([&](RoadnetPin& p) { p.rail_containment[i].contained = false; })) << i;
  }
  // Dropping a containment row also fails the verdict, even though every remaining row is
  // contained.
  EXPECT_FALSE(broken([](RoadnetPin& p) { p.rail_containment.pop_back(); }));
}

TEST(RailContainment, HeldSteeringStaysOnTheRoadAtEveryRate) {
  // Each rate is run twice with a step of 1/hz. The two races must be equal, every step measured,
  // the overrun within 1e-9 of zero and all five hit points kept.
  for (const double hz : {30.0, 60.0, 120.0}) {
    const skorv_racer::RailRun a = skorv_racer::run_rail_containment(1.0 / hz);
    const skorv_racer::RailRun b = skorv_racer::run_rail_containment(1.0 / hz);
    EXPECT_TRUE(a.race.eq(b.race)) << hz;
    EXPECT_TRUE(a.measured_every_step) << hz;
    EXPECT_GE(a.worst_overrun, 0.0) << hz;
    EXPECT_LE(a.worst_overrun, 1e-9) << hz;
    EXPECT_EQ(a.race.hit_points, 5u) << hz;
    // 12 s of play, whatever the rate.
    EXPECT_NEAR(a.race.elapsed, 12.0, 1e-6) << hz;
  }
}

TEST(RoadnetPinFigures, TheGeneratedNetworkPasses) {
  const auto pin = skorv_racer::compute_roadnet_pin();
  ASSERT_TRUE(pin.has_value());
  EXPECT_TRUE(pin->passes());
  ASSERT_FALSE(pin->forks_in_first_60_blocks.empty());
  // The fork list starts at first_fork_block and climbs strictly, with every entry below 60.
  EXPECT_EQ(pin->forks_in_first_60_blocks.front(), pin->first_fork_block);
  for (std::size_t i = 1; i < pin->forks_in_first_60_blocks.size(); ++i) {
    EXPECT_LT(pin->forks_in_first_60_blocks[i - 1], pin->forks_in_first_60_blocks[i]);
    EXPECT_LT(pin->forks_in_first_60_blocks[i], 60u);
  }
  EXPECT_GT(pin->secret_len, 0.0);
  EXPECT_EQ(pin->secret_half_width, 6.0);
}

const char* const kBanner = "== render-gpu \xE2\x80\x94 Arc B road-network pin harness ==\n";

TEST(RoadnetPinDoor, TwoRunsWriteTheSameDocumentAndPass) {
  TempDir dir;
  // Assets and HOME point into the temp folder, so the final check can see any settings file a run
  // leaves behind.
  const std::vector<std::string> env = {"SKORV_RACER_ASSETS=" + (dir.path / "assets").string(),
                                        "HOME=" + dir.path.string(), "XDG_DATA_HOME"};
  std::string first;
  for (int run = 0; run < 2; ++run) {
    const auto r = program_test::run_program({"--roadnet-pin"}, env, dir.path.string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kBanner) +
                         "RESULT: PASS \xE2\x80\x94 wrote road-network pin to "
                         "target/roadnet-pin.json.\n");
    const std::string doc = slurp(dir.path / "target" / "roadnet-pin.json");
    ASSERT_FALSE(doc.empty());
    if (run == 0) first = doc;
    EXPECT_EQ(doc, first);
  }
  // The last containment row closes the array with contained true.
  EXPECT_NE(first.find("\"contained\": true}\n  ]\n}\n"), std::string::npos);
  EXPECT_FALSE(harness_test::holds_settings_file(dir.path));
}

TEST(RoadnetPinDoor, MakesTheFoldersOfItsPathAndReportsWhatItCannotWrite) {
  TempDir dir;
  const fs::path nested = dir.path / "a" / "b" / "pin.json";
  auto r = program_test::run_program({"--roadnet-pin", nested.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(nested));

  // A file where a folder should be.
  harness_test::write_text(dir.path / "file", "x");
  const fs::path blocked = dir.path / "file" / "pin.json";
  r = program_test::run_program({"--roadnet-pin", blocked.string()});
  EXPECT_EQ(r.status, 1);
  // The banner is still printed before the failure, and the error message starts with the folder
  // that could not be made.
  EXPECT_EQ(r.out, kBanner);
  EXPECT_EQ(
      r.err.rfind("RESULT: FAIL \xE2\x80\x94 create " + (dir.path / "file").string() + ": ", 0), 0u)
      << r.err;

  // A folder where the file should be.
  fs::create_directories(dir.path / "taken");
  // A folder at the file's own path lets the parent folders be made but makes the write fail,
  // giving a write message instead of create.
  r = program_test::run_program({"--roadnet-pin", (dir.path / "taken").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.err.rfind("RESULT: FAIL \xE2\x80\x94 write " + (dir.path / "taken").string() + ": ", 0), 0u)
      << r.err;
}

}  // namespace
