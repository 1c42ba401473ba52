#include "cli/map_lint.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "harness_temp.h"
#include "render/png.h"
#include "run_program.h"
#include "sim/authored_graph.h"
#include "sim/road_svg.h"
#include "sim/tests/hostile_drawings.h"

namespace {

namespace fs = std::filesystem;
namespace road = skorv_racer_sim::road;
namespace road_svg = skorv_racer_sim::road_svg;
using harness_test::slurp;
using harness_test::TempDir;
using harness_test::write_text;
using program_test::run_program;

// A drawing of these paths whose ruler of 100 world units is `ruler` drawing
// units long (by default two world units to a drawing unit).
std::string svg(const std::vector<std::string>& paths, const std::string& ruler = "50") {
  std::string out = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1000 1000">)";
  out += "\n<line id=\"scale:100\" x1=\"0\" y1=\"990\" x2=\"" + ruler +
         "\" y2=\"990\" stroke-width=\"2\"/>\n";
  for (const std::string& p : paths) out += p + "\n";
  return out + "</svg>\n";
}
std::string ring(const std::string& d) {
  return R"(<path class="ring" stroke-width="22" fill="none" d=")" + d + R"("/>)";
}
std::string street(const std::string& d, int width = 17) {
  return R"(<path class="street" stroke-width=")" + std::to_string(width) + R"(" d=")" + d +
         R"("/>)";
}
std::string fixed_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}
std::string ramp(const std::string& d) {
  return R"(<path class="ramp" stroke-width="3" d=")" + d + R"("/>)";
}

// A loop cut by two crossing streets: junctions of degree 3 where a street
// meets the ring, one of degree 4 where they cross, and a ramp on a street.
std::string crossed_loop() {
  return svg({ring("M 0,0 L 150,0"), ring("M 150,0 L 300,0 L 300,100"),
              ring("M 300,100 L 300,200 L 150,200"), ring("M 150,200 L 0,200 L 0,100"),
              ring("M 0,100 L 0,0"), street("M 150,0 L 150,100"), street("M 150,100 L 150,200"),
              street("M 150,100 L 300,100"), street("M 0,100 L 150,100"),
              ramp("M 150,20 L 150,30")});
}

TEST(MapLintReport, FiguresOfACompiledDrawing) {
  const std::string text = crossed_loop();
  const auto drawing = road_svg::parse_road_svg(text);
  ASSERT_TRUE(drawing.ok()) << drawing.error();
  const auto graph = road::AuthoredGraph::build(*drawing);
  ASSERT_TRUE(graph.ok()) << graph.error();
  // Drawing units are two world units here: widths and lengths double.
  EXPECT_EQ(skorv_racer::map_lint_report(*drawing, *graph),
            "map-lint: OK\n"
            "roads: 9 compiled (9 drawn paths, 0 contracted connector stubs)\n"
            "junctions: 6 (2-way 1, 3-way 4, 4-way 1)\n"
            "total length: 3000.0 world units\n"
            "narrowest road: 34.0 world units wide\n"
            "scale: 1 svg unit = 2.000 world units\n"
            "ramps: 1\n"
            "  ramp #0: edge 10, lip 62.0 in, 20.0 wide, grade 0.35 \xE2\x80\x94 jump 84.0 at "
            "cruise / 233.3 at boost");
}

TEST(MapLintReport, ANegativeGradeJumpsNothing) {
  const auto drawing = road_svg::parse_road_svg(crossed_loop());
  ASSERT_TRUE(drawing.ok());
  auto graph = road::AuthoredGraph::build(*drawing);
  ASSERT_TRUE(graph.ok());
  graph->ramps[0].grade = -0.25;
  const std::string report = skorv_racer::map_lint_report(*drawing, *graph);
  EXPECT_NE(report.find("grade -0.25 \xE2\x80\x94 jump 0.0 at cruise / 0.0 at boost"),
            std::string::npos)
      << report;
  graph->ramps.clear();
  graph->edges.clear();
  graph->junctions.clear();
  const std::string bare = skorv_racer::map_lint_report(*drawing, *graph);
  EXPECT_NE(bare.find("\njunctions: 0 ()\n"), std::string::npos) << bare;
  EXPECT_NE(bare.find("\nnarrowest road: inf world units wide\n"), std::string::npos) << bare;
  EXPECT_EQ(bare.substr(bare.size() - 9), "\nramps: 0");
}

// A loop whose start road runs along y = 0 from (0, 0) to (1000, 0), drawn
// one unit to a world unit, with a street out from the far side of the loop
// down to a junction at (900, gap) and back: that junction lies `gap` from
// the start road's centre line, on its carriageway at 7.
std::string goal_by_the_start_road(double gap) {
  const std::string j = "900," + fixed_text(gap);
  return svg({ring("M 0,0 L 1000,0"), ring("M 1000,0 L 1000,400 L 500,400"),
              ring("M 500,400 L 0,400 L 0,0"), street("M 500,400 L " + j),
              street("M " + j + " L 700,200 L 500,400")},
             "100");
}

// The goal rule takes a junction at least half as far from the start as the
// farthest. On a loop whose only junction is the start that is the start
// itself; a junction whose goal circle reaches a road that passes it by
// (the start road, 30 + 11 + 3.5 from the junction at most, where a car on
// it may drive) lets a run be won on that road. The report says so, and
// stays quiet where the goal circle reaches only the roads that meet the
// junction (the crossed loop's, and the start road just out of reach).
TEST(MapLintReport, SaysWhenTheGoalCanBeWonAwayFromItsJunction) {
  const std::string on_start =
      "\ngoal: on the start for 1 of 1 goal junctions \xE2\x80\x94 such a run is won as it "
      "begins; draw a junction farther from the start";
  const std::string beside =
      "\ngoal: beside another road for 1 of 3 goal junctions \xE2\x80\x94 such a run can be won "
      "on that road without reaching the junction; draw the junction farther from roads that do "
      "not meet it";
  const struct {
    const char* what;
    std::string drawing;
    std::string goal_lines;  // after the ramp lines
  } cases[] = {
      {"a loop", svg({ring("M 0,0 L 300,0 L 300,200 L 0,200 z")}), on_start},
      {"on the start road's carriageway", goal_by_the_start_road(7.0), beside},
      {"just in reach of the start road", goal_by_the_start_road(44.0), beside},
      {"just out of reach of the start road", goal_by_the_start_road(45.0), ""},
      {"the crossed loop", crossed_loop(), ""},
  };
  for (const auto& c : cases) {
    const auto drawing = road_svg::parse_road_svg(c.drawing);
    ASSERT_TRUE(drawing.ok()) << c.what << ": " << drawing.error();
    const auto graph = road::AuthoredGraph::build(*drawing);
    ASSERT_TRUE(graph.ok()) << c.what << ": " << graph.error();
    const std::string report = skorv_racer::map_lint_report(*drawing, *graph);
    // The goal lines come last, each on a line of its own.
    const std::size_t goal = std::min(report.find("\ngoal: "), report.size());
    EXPECT_EQ(report.substr(goal), c.goal_lines) << c.what << "\n" << report;
  }
}

const char* const kUsage = "usage: --map-lint <map.svg> [out.png]\n";

TEST(MapLintDoor, TheBuiltInCityLintsCleanAndWritesItsPreview) {
  TempDir dir;
  write_text(dir.path / "city.svg", std::string(road::skorv_city_drawing()));
  fs::create_directories(dir.path / "target");
  const std::vector<std::string> env = {"SKORV_RACER_ASSETS=" + (dir.path / "assets").string()};
  const auto r = run_program({"--map-lint", "city.svg"}, env, dir.path.string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("map-lint: OK\nroads: ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\nscale: 1 svg unit = 1.000 world units\nramps: 0\n"), std::string::npos);
  const auto preview =
      render_gpu::headless::load_png_rgba(dir.path / "target" / "map-lint-preview.png");
  ASSERT_TRUE(preview.ok()) << preview.error();
  EXPECT_EQ(preview->width, 1024u);
  EXPECT_NE(r.out.find("\npreview: target/map-lint-preview.png (1024x" +
                       std::to_string(preview->height) + ")\n"),
            std::string::npos)
      << r.out;
  // The picture the city drawing gives, pixel for pixel.
  const auto reference = render_gpu::headless::load_png_rgba(fs::path(SKORV_TEST_DATA_DIR) /
                                                             "map-lint-city-preview.png");
  ASSERT_TRUE(reference.ok()) << reference.error();
  EXPECT_EQ(preview->height, reference->height);
  EXPECT_TRUE(preview->pixels == reference->pixels);
  EXPECT_FALSE(harness_test::holds_settings_file(dir.path));
}

TEST(MapLintDoor, UsageBrokenDrawingsAndUnreadablePaths) {
  TempDir dir;
  write_text(dir.path / "narrow.svg",
             svg({ring("M 0,0 L 150,0 L 150,100 L 0,100 z"), street("M 0,0 L 150,100", 2)}));
  write_text(dir.path / "latin1.svg", "<svg>\xe9</svg>");
  ASSERT_EQ(::mkfifo((dir.path / "fifo.svg").c_str(), 0600), 0);
  fs::create_directories(dir.path / "folder.svg");
  const std::string out_png = (dir.path / "out.png").string();

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err_start;
  };
  const std::string missing = (dir.path / "missing.svg").string();
  const Case cases[] = {
      {{"--map-lint"}, 2, kUsage},
      {{"--map-lint", "--pad-probe"}, 2, kUsage},
      {{"--map-lint", missing}, 2, "map-lint: cannot read " + missing + ": "},
      {{"--map-lint", (dir.path / "latin1.svg").string()}, 2, "map-lint: cannot read "},
      {{"--map-lint", (dir.path / "fifo.svg").string()}, 2, "map-lint: cannot read "},
      {{"--map-lint", (dir.path / "folder.svg").string()}, 2, "map-lint: cannot read "},
      {{"--map-lint", "/dev/zero"}, 2, "map-lint: cannot read /dev/zero: "},
      {{"--map-lint", (dir.path / "narrow.svg").string(), out_png}, 1, "map-lint: "},
  };
  for (const Case& c : cases) {
    const auto r = run_program(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back();
    EXPECT_EQ(r.out, "") << c.args.back();
    EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  const auto narrow = run_program({"--map-lint", (dir.path / "narrow.svg").string(), out_png});
  const auto text = slurp(dir.path / "narrow.svg");
  const auto want = road::AuthoredGraph::from_svg(text);
  ASSERT_FALSE(want.ok());
  EXPECT_EQ(narrow.err, "map-lint: " + want.error().to_string() + "\n");
  EXPECT_FALSE(fs::exists(out_png));
}

TEST(MapLintDoor, APreviewFolderThatDoesNotExistFailsAfterTheReport) {
  TempDir dir;
  write_text(dir.path / "city.svg", std::string(road::skorv_city_drawing()));
  const auto r = run_program({"--map-lint", "city.svg"}, {}, dir.path.string());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out.rfind("map-lint: OK\n", 0), 0u);
  EXPECT_EQ(r.out.find("preview: "), std::string::npos);
  EXPECT_EQ(r.err.rfind("map-lint: preview write failed: ", 0), 0u) << r.err;
  EXPECT_FALSE(fs::exists(dir.path / "target"));

  // An explicit preview path, and a flag after the drawing that is not one.
  const auto named = run_program({"--map-lint", "city.svg", "here.png"}, {}, dir.path.string());
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_TRUE(fs::exists(dir.path / "here.png"));
  const auto flagged =
      run_program({"--map-lint", "city.svg", "--fullscreen"}, {}, dir.path.string());
  EXPECT_EQ(flagged.status, 2);
  EXPECT_EQ(flagged.err.rfind("map-lint: preview write failed: ", 0), 0u) << flagged.err;
}

}  // namespace

namespace {

// A ring one unit wide: its runs are 200 (or 40,000) long and the picture
// fits the one unit across 976 pixels, so every run is a capsule thousands
// of pixels wide.
std::string slim_ring(const std::string& length, const std::string& stroke) {
  return R"(<svg><line id="scale:1" x1="0" y1="0" x2="1" y2="0"/>)"
         R"(<path class="ring" stroke-width=")" +
         stroke + R"(" d="M 0 0 L 0 )" + length + " L 1 " + length + R"( L 1 0 z"/></svg>)";
}

// Drawings and preview paths that once kept the lint busy for hours, printed
// a 337-character width, or blocked for good; each now ends at once with
// its report or its one error line. Also the racer, which reads drawings
// the same way.
TEST(MapLintDoor, HostileDrawingsAndPreviewPathsEndAtOnce) {
  TempDir dir;
  write_text(dir.path / "slim.svg", slim_ring("200", "6"));
  write_text(dir.path / "long.svg", slim_ring("40000", "6"));
  write_text(dir.path / "wide.svg", slim_ring("200", "1e300"));
  write_text(dir.path / "city.svg", std::string(road::skorv_city_drawing()));
  ASSERT_EQ(::mkfifo((dir.path / "fifo.png").c_str(), 0600), 0);
  write_text(dir.path / "victim.txt", "keep me");
  fs::create_symlink(dir.path / "victim.txt", dir.path / "planted.png");
  fs::create_symlink("fifo.png", dir.path / "to-fifo.png");
  fs::create_symlink("/proc/self/fd/1", dir.path / "to-stdout.png");

  const std::string wide_text =
      "road #0 is too wide: 1.00e+300 world units wide, maximum 200.0 \xE2\x80\x94 lower the "
      "path's stroke-width in the drawing\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_has;           // a line of standard output, or "" for none at all
    std::string err;               // the whole of standard error
    std::uint32_t preview_height;  // of the written preview, 0 for none
  };
  const std::string fifo = (dir.path / "fifo.png").string();
  const Case cases[] = {
      {{"--map-lint", "slim.svg", "slim.png"},
       0,
       "\nnarrowest road: 6.0 world units wide\n",
       "",
       4096},
      // Its two sides one unit long lie within the road's station gap of
      // its corners: the road is kept as its two long sides alone.
      {{"--map-lint", "long.svg", "long.png"},
       0,
       "\ntotal length: 80000.0 world units\n",
       "",
       4096},
      {{"--map-lint", "wide.svg", "wide.png"}, 1, "", "map-lint: " + wide_text, 0},
      {{"--racer", "--map-file", "wide.svg"}, 1, "", "--map-file: " + wide_text, 0},
      {{"--map-lint", "city.svg", fifo},
       2,
       "map-lint: OK\n",
       "map-lint: preview write failed: write " + fifo + ": not a regular file\n",
       0},
      {{"--map-lint", "city.svg", "planted.png"}, 0, "map-lint: OK\n", "", 0},
      // A link to a stream is how a user names a place that is no file:
      // refused like the stream itself, the link left as it was.
      {{"--map-lint", "city.svg", "to-fifo.png"},
       2,
       "map-lint: OK\n",
       "map-lint: preview write failed: write to-fifo.png: a link to something that is not a "
       "regular file\n",
       0},
      {{"--map-lint", "city.svg", "to-stdout.png"},
       2,
       "map-lint: OK\n",
       "map-lint: preview write failed: write to-stdout.png: a link to an open file descriptor\n",
       0},
  };
  for (const Case& c : cases) {
    const auto r = run_program(c.args, {}, dir.path.string());
    EXPECT_EQ(r.status, c.status) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
    if (c.out_has.empty()) {
      EXPECT_EQ(r.out, "") << c.args[1];
    } else {
      EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
    }
    if (c.preview_height != 0) {
      const auto preview = render_gpu::headless::load_png_rgba(dir.path / c.args[2]);
      ASSERT_TRUE(preview.ok()) << preview.error();
      EXPECT_EQ(preview->height, c.preview_height);
      // The whole picture is ring road: the capsules reach every pixel.
      EXPECT_EQ(preview->pixels[0], 78);
      EXPECT_EQ(preview->pixels[preview->pixels.size() - 4], 78);
    }
  }
  EXPECT_FALSE(fs::exists(dir.path / "wide.png"));
  // The planted link was replaced by the preview; its target is untouched.
  EXPECT_EQ(slurp(dir.path / "victim.txt"), "keep me");
  EXPECT_FALSE(fs::is_symlink(dir.path / "planted.png"));
  EXPECT_TRUE(render_gpu::headless::load_png_rgba(dir.path / "planted.png").ok());
  EXPECT_TRUE(fs::is_fifo(dir.path / "fifo.png"));
  EXPECT_TRUE(fs::is_symlink(dir.path / "to-fifo.png"));
  EXPECT_TRUE(fs::is_symlink(dir.path / "to-stdout.png"));
}

// The lint and the racer refuse what a race frame cannot carry with the
// same line, naming the road and where, and take the drawing one step
// inside; a number of any length is quoted by its first 200 characters.
TEST(MapLintDoor, TheRaceBudgetIsTheLintsAndTheRacers) {
  TempDir dir;
  write_text(dir.path / "zigzag.svg", sim_test::zigzag(100, 41.5));
  write_text(dir.path / "zigzag-wider.svg", sim_test::zigzag(100, 42.0));
  write_text(dir.path / "curves.svg", sim_test::short_curves(4, 248));
  write_text(dir.path / "curves-more.svg", sim_test::short_curves(4, 249));
  const std::string digits(100'000, '7');
  write_text(dir.path / "long-number.svg", svg({ring("M 0,0 L " + digits + "e999,0 L 0,100 z")}));

  const std::string fix = " \u2014 fix the path element in the drawing\n";
  const std::string layers =
      "malformed road path #0: the roads lay more than 4 layers of road over the 16-unit "
      "square around world (40, 8)" +
      fix;
  const std::string pieces =
      "malformed road path #4: the roads near world (256, 256) ask for more than 8192 route "
      "pieces (one per point and per 18.75 units of road)" +
      fix;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // the whole of standard error
  };
  const Case cases[] = {
      {{"--map-lint", "zigzag.svg", "zigzag.png"}, 0, ""},
      {{"--map-lint", "curves.svg", "curves.png"}, 0, ""},
      {{"--map-lint", "zigzag-wider.svg", "no.png"}, 1, "map-lint: " + layers},
      {{"--map-lint", "curves-more.svg", "no.png"}, 1, "map-lint: " + pieces},
      {{"--racer", "--map-file", "zigzag-wider.svg"}, 1, "--map-file: " + layers},
      {{"--map-lint", "long-number.svg", "no.png"},
       1,
       "map-lint: malformed road path #0: unreadable number '" + digits.substr(0, 200) + "\u2026'" +
           fix},
  };
  for (const Case& c : cases) {
    const auto r = run_program(c.args, {}, dir.path.string());
    EXPECT_EQ(r.status, c.status) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
    if (c.status == 0) {
      EXPECT_EQ(r.out.rfind("map-lint: OK\n", 0), 0u) << r.out;
    }
  }
  EXPECT_FALSE(fs::exists(dir.path / "no.png"));
}

}  // namespace
