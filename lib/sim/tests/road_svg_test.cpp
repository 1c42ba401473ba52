/*
 * Tests the reader that turns an SVG road drawing into a scale, road polylines and ramp strokes.
 * elements finds the opening tags of one name and returns views into the text, attr pulls a
 * double-quoted attribute out of such a view, and parse_path_points turns a d string into points
 * or into a MapImportError tagged with the caller's path number. parse_road_svg chains them: it
 * checks the byte size, picks the scale ruler, reads ring, street and ramp paths in document
 * order, scales them and enforces width and point limits. Helpers build small drawings; error
 * cases check the structured value, its to_string text and its debug_string form.
 */
#include "sim/road_svg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace road_svg_test {

using skorv_racer_sim::road_svg::attr;
using skorv_racer_sim::road_svg::elements;
using skorv_racer_sim::road_svg::MapImportError;
using skorv_racer_sim::road_svg::MAX_DRAWING_BYTES;
using skorv_racer_sim::road_svg::parse_path_points;
using skorv_racer_sim::road_svg::parse_road_svg;
using skorv_racer_sim::road_svg::Point;
using skorv_racer_sim::road_svg::RampStroke;
using skorv_racer_sim::road_svg::RoadDrawing;

// One drawing unit per world unit, as in the built-in city.
constexpr std::string_view kScale1 =
    R"(<line id="scale:900" x1="10" y1="3403" x2="910" y2="3403" stroke-width="4"/>)";
// Two world units per drawing unit.
constexpr std::string_view kScale2 = R"(<line id="scale:1800" x1="0" y1="0" x2="900" y2="0"/>)";

// Wraps a body in an svg root, a comment and the given ruler line. Passing an empty scale_line
// gives a drawing with no ruler, as the missing-scale case uses.
std::string svg(std::string_view body, std::string_view scale_line = kScale1) {
  std::string out = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4008 3423">)";
  out += "\n<!-- test drawing -->\n";
  out += scale_line;
  out += "\n";
  out += body;
  out += "\n</svg>\n";
  return out;
}

// Builds a road path whose default width of 22 lies inside the accepted range of 6 to 200 at scale
// 1.
std::string ring(std::string_view d, std::string_view width = "22") {
  return std::string(R"(<path class="ring" stroke="#2e64a8" stroke-width=")") + std::string(width) +
         R"(" fill="none" d=")" + std::string(d) + R"("/>)";
}

std::string street(std::string_view d, std::string_view width = "17") {
  return std::string(R"(<path class="street" stroke-width=")") + std::string(width) + R"(" d=")" +
         std::string(d) + R"("/>)";
}

// Ramps get stroke-width 3, below the road minimum. Ramps are not held to road widths, and one is
// accepted even with no stroke-width at all.
std::string ramp(std::string_view d) {
  return std::string(R"(<path class="ramp" stroke-width="3" d=")") + std::string(d) + R"("/>)";
}

// On failure this records the error text and still returns an empty drawing, so later expectations
// run instead of reading a failed result.
RoadDrawing read_ok(const std::string& text) {
  auto result = parse_road_svg(text);
  EXPECT_TRUE(result.ok()) << result.error();
  return result.ok() ? *result : RoadDrawing{};
}

// ---------------------------------------------------------------------------
// elements and attr

TEST(RoadSvgElements, FindsOpeningTagsInDocumentOrder) {
  struct Case {
    const char* label;
    std::string text;
    std::string tag;
    std::vector<std::string_view> want;
  };
  // The tag name must be followed by whitespace (Unicode spaces such as U+00A0 and U+3000
  // included), a slash or '>'. That is why pathway, pathX, path_ and path-a never match. A slice
  // runs to the first '>', even one inside quotes, with trailing slashes dropped. Comments are
  // scanned like any text. An element with no '>' is dropped and scanning stops there.
  const std::vector<Case> cases = {
      {"self-closing, tab and bare",
       R"(<path d="a"/><path	d="b"><path>)",
       "path",
       {R"( d="a")", "\td=\"b\"", ""}},
      {"pathway is not a path", R"(<pathway d="x"/><path d="y"/>)", "path", {R"( d="y")"}},
      {"lines is not a line", R"(<lines x="1"/><line x="2"/>)", "line", {R"( x="2")"}},
      {"unterminated element is dropped and ends the scan",
       R"(<path d="a"/><path d="b")",
       "path",
       {R"( d="a")"}},
      {"a quoted > cuts the element", R"(<path d="M 0 0 > L 1 1"/>)", "path", {R"( d="M 0 0 )"}},
      {"all trailing slashes go", R"(<path d="x"//>)", "path", {R"( d="x")"}},
      {"comments are not special",
       R"(<!-- <path d="c"> --><path d="d"/>)",
       "path",
       {R"( d="c")", R"( d="d")"}},
      {"unicode space after the tag",
       "<path\u00A0d=\"x\"/><path\u3000d=\"y\">",
       "path",
       {"\u00A0d=\"x\"", "\u3000d=\"y\""}},
      {"a tag at the very end", "<path d=\"x\"/><path", "path", {R"( d="x")"}},
      {"other letters after the tag", R"(<pathX d="1"><path_ d="2"><path-a d="3">)", "path", {}},
      {"nothing to find", "no markup at all", "path", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(elements(c.text, c.tag), c.want) << c.label;
  }
}

// Slices are views into the caller's string: here the one for `<line` starts 5 bytes in, just past
// the tag name. The string must outlive them.
TEST(RoadSvgElements, ReturnsSlicesOfTheInput) {
  const std::string text = R"(<line id="scale:1"/>)";
  const auto found = elements(text, "line");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].data(), text.data() + 5);
}

TEST(RoadSvgAttr, ReadsDoubleQuotedValuesAfterWhiteSpace) {
  struct Case {
    std::string element;
    const char* name;
    std::optional<std::string_view> want;
  };
  // A name matches only at the slice start or after whitespace, which includes the single bytes
  // 0xA0 and 0x85 shown. This is why width is not found in stroke-width, nor d in xd. The name
  // must be followed directly by =" and the value runs to the next double quote, undecoded. Single
  // quotes, spaces around '=' and a missing closing quote give nullopt, while d="" gives an empty
  // value.
  const std::vector<Case> cases = {
      {R"( class="ring" d="M 0 0")", "d", "M 0 0"},
      {R"( id="x" d="y")", "d", "y"},  // not found inside id="
      {R"( id="x")", "d", std::nullopt},
      {R"(d="at the start")", "d", "at the start"},
      {R"( d='single')", "d", std::nullopt},
      {R"( d = "spaced")", "d", std::nullopt},
      {R"( d="unterminated)", "d", std::nullopt},
      {R"( d="")", "d", ""},
      {R"( d="&amp;")", "d", "&amp;"},
      {"\td=\"tab\"", "d", "tab"},
      {"\nd=\"line feed\"", "d", "line feed"},
      {"x\xA0"
       "d=\"latin-1 no-break space\"",
       "d", "latin-1 no-break space"},
      {"x\x85"
       "d=\"next line\"",
       "d", "next line"},
      {R"( stroke-width="4" width="9")", "width", "9"},
      {R"( class="street main")", "class", "street main"},
      {R"( xd="1" d="2")", "d", "2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(attr(c.element, c.name), c.want) << c.element;
  }
}

// ---------------------------------------------------------------------------
// Path data

TEST(RoadSvgPathPoints, ReadsAbsoluteLinesAndClosures) {
  struct Case {
    const char* d;
    std::vector<Point> want;
  };
  // Only absolute M, L, C and z/Z are read. Pairs after M continue as lines, and a sign starts a
  // new number, so 10-5 is two numbers. Commas and Unicode spaces separate tokens. A repeated M
  // with no points yet is accepted. z appends the first point again, so M 1 1 z yields two equal
  // points, and L may continue after it. The second argument is only the path number used in
  // errors.
  const std::vector<Case> cases = {
      {"M 0,0 L 10,0 10,10", {{0, 0}, {10, 0}, {10, 10}}},
      {"M 0 0 L 1 1 z", {{0, 0}, {1, 1}, {0, 0}}},
      {"M 0 0 L 1 1 Z", {{0, 0}, {1, 1}, {0, 0}}},
      {"M10,10L20,20", {{10, 10}, {20, 20}}},
      {"L 0 0 1 1", {{0, 0}, {1, 1}}},
      {"M 0 0 1 1 2 2", {{0, 0}, {1, 1}, {2, 2}}},  // pairs after M are lines
      {"M 10-5 L 0 0", {{10, -5}, {0, 0}}},
      {"M +5 -5.5 L .5 5.", {{5, -5.5}, {0.5, 5}}},
      {"M 1e3 2E2 L 0 0", {{1000, 200}, {0, 0}}},
      {"M M 3 4 L 5 6", {{3, 4}, {5, 6}}},
      {"M 1 1 z", {{1, 1}, {1, 1}}},
      {"  ,, M 1,,2 ,L 3 4 ,, ", {{1, 2}, {3, 4}}},
      {"M\u00A07\u30008\u2028L\u20091 2", {{7, 8}, {1, 2}}},
      {"M 0 0 L 1 1 z L 2 2", {{0, 0}, {1, 1}, {0, 0}, {2, 2}}},
  };
  for (const Case& c : cases) {
    auto points = parse_path_points(c.d, 0);
    ASSERT_TRUE(points.ok()) << c.d << ": " << points.error();
    EXPECT_EQ(*points, c.want) << c.d;
  }
}

TEST(RoadSvgPathPoints, CubicBecomesEightPointsEndingExactlyOnItsEnd) {
  auto points = parse_path_points("M 0 0 C 10 0 10 0 10 10", 0);
  ASSERT_TRUE(points.ok()) << points.error();
  ASSERT_EQ(points->size(), 9u);
  EXPECT_EQ((*points)[0], (Point{0, 0}));
  // With P0 = (0, 0), P1 = P2 = (10, 0), P3 = (10, 10) the curve is
  // x = 10 (1 - (1 - t)^3), y = 10 t^3; at t = k/8 both are exact in binary.
  for (int k = 1; k <= 8; ++k) {
    // These are (1-t)^3 and t^3 scaled by 8^3 = 512. At k = 4 both are 64, giving x = 10 x 448 /
    // 512 = 8.75 and y = 10 x 64 / 512 = 1.25, which the next checks confirm.
    const double u3 = (8 - k) * (8 - k) * (8 - k);
    const double t3 = k * k * k;
    EXPECT_EQ((*points)[k], (Point{10.0 * (512.0 - u3) / 512.0, 10.0 * t3 / 512.0})) << k;
  }
  EXPECT_EQ((*points)[4], (Point{8.75, 1.25}));
  EXPECT_EQ((*points)[8], (Point{10, 10}));
}

// Each further group of six numbers after C is another cubic starting from the previous end,
// adding eight points. The first curve ends at index 8 and the second at index 16; the final L
// adds point 17.
TEST(RoadSvgPathPoints, FurtherSextuplesAreFurtherCurves) {
  auto points = parse_path_points("M 0 0 C 0 0 3 3 3 3 3 3 6 6 6 6 L 7 7", 0);
  ASSERT_TRUE(points.ok()) << points.error();
  ASSERT_EQ(points->size(), 1u + 8u + 8u + 1u);
  EXPECT_EQ((*points)[8], (Point{3, 3}));
  EXPECT_EQ((*points)[16], (Point{6, 6}));
  EXPECT_EQ((*points)[17], (Point{7, 7}));
}

TEST(RoadSvgPathPoints, RefusalsNameThePath) {
  struct Case {
    std::string d;
    MapImportError want;
  };
  using E = MapImportError;
  const std::string zeros400(400, '0');
  // The 7 in each error is the path number passed in, not a position in d. An unsupported command
  // is named by its letter, and inf or nan count as commands 'i' and 'n'. A number token stops
  // where a sign begins, so 1e-5 leaves the bad token '1e', and +-1 leaves '+'. Tokens that
  // overflow a double are refused. A token longer than 200 characters is quoted by its first 200
  // followed by an ellipsis, while one of exactly 200 is quoted whole. Bare coordinates after z
  // are refused.
  const std::vector<Case> cases = {
      {"M 0 0 m 5 5", E::UnsupportedCommand{7, 'm'}},
      {"M 0 0 l 5 5", E::UnsupportedCommand{7, 'l'}},
      {"M 0 0 H 5", E::UnsupportedCommand{7, 'H'}},
      {"M 0 0 c 1 1 2 2 3 3", E::UnsupportedCommand{7, 'c'}},
      {"M 0 0 Q 1 1 2 2", E::UnsupportedCommand{7, 'Q'}},
      {"M 0 0 L inf 0", E::UnsupportedCommand{7, 'i'}},
      {"M 0 0 L nan 0", E::UnsupportedCommand{7, 'n'}},
      {"M 0 0 e", E::UnsupportedCommand{7, 'e'}},
      {"M 0 0 L 5 5 M 9 9",
       E::MalformedPath{7, "multiple subpaths (a second M) \u2014 draw one road per path"}},
      {"z M 0 0 L 1 1", E::MalformedPath{7, "z before any point"}},
      {"0 0 L 1 1", E::MalformedPath{7, "coordinates before any command"}},
      {"M 0 0 L 1 1 z 2 2", E::MalformedPath{7, "coordinates before any command"}},
      {"M 0 0 L #", E::MalformedPath{7, "dangling coordinate"}},
      {"M 0 0 L \u00E9 1", E::MalformedPath{7, "dangling coordinate"}},
      {"M 5", E::MalformedPath{7, "x without y"}},
      {"M 5 L 1 1", E::MalformedPath{7, "x without y"}},
      {"M 0 0 C 1 1 2 2", E::MalformedPath{7, "C needs three coordinate pairs"}},
      {"M 0 0 C 1 1 2 2 3", E::MalformedPath{7, "C needs three coordinate pairs"}},
      {"C 1 1 2 2 3 3", E::MalformedPath{7, "C before any point"}},
      {"M C 1 1 2 2 3 3", E::MalformedPath{7, "C before any point"}},
      {"M", E::MalformedPath{7, "fewer than two points"}},
      {"M 1 1", E::MalformedPath{7, "fewer than two points"}},
      {"", E::MalformedPath{7, "fewer than two points"}},
      {"M 1.5.5 0 L 1 1", E::MalformedPath{7, "unreadable number '1.5.5'"}},
      {"M 0 1e-5 L 1 1", E::MalformedPath{7, "unreadable number '1e'"}},
      {"M 0 0 L 1e999 1", E::MalformedPath{7, "unreadable number '1e999'"}},
      {"M 0 0 L 1 -1e999", E::MalformedPath{7, "unreadable number '-1e999'"}},
      // A number of any length is quoted by its first 200 characters.
      {"M 0 0 L 1" + zeros400 + " 1",
       E::MalformedPath{7, "unreadable number '1" + zeros400.substr(0, 199) + "\u2026'"}},
      {"M 0 0 L " + std::string(200, '.') + " 1",
       E::MalformedPath{7, "unreadable number '" + std::string(200, '.') + "'"}},
      {"M 0 0 L " + std::string(201, '.') + " 1",
       E::MalformedPath{7, "unreadable number '" + std::string(200, '.') + "\u2026'"}},
      {"M 0 0 L - 1", E::MalformedPath{7, "unreadable number '-'"}},
      {"M 0 0 L . 1", E::MalformedPath{7, "unreadable number '.'"}},
      {"M 0 0 L +-1 1", E::MalformedPath{7, "unreadable number '+'"}},
      {"M 0 0 C 1 1 2 2 3 1e5e5", E::MalformedPath{7, "unreadable number '1e5e5'"}},
  };
  for (const Case& c : cases) {
    auto points = parse_path_points(c.d, 7);
    ASSERT_FALSE(points.ok()) << c.d;
    EXPECT_EQ(points.error(), c.want) << c.d;
  }
}

TEST(RoadSvgPathPoints, VanishinglySmallNumbersReadAsZero) {
  // A number too small for a double is still a number the author wrote.
  const std::string tiny = "." + std::string(400, '0') + "1";
  // -tiny may read as -0.0, which EXPECT_EQ still counts as equal to 0.0.
  auto points = parse_path_points("M " + tiny + " 1 L 2 -" + tiny, 0);
  ASSERT_TRUE(points.ok()) << points.error();
  EXPECT_EQ((*points)[0], (Point{0, 1}));
  EXPECT_EQ((*points)[1].y, 0.0);
}

// Either outcome passes. If the curve with coordinates at the largest double is read, every
// sampled point must be finite; if not, the error must quote the number. A non-finite point never
// passes.
TEST(RoadSvgPathPoints, CurvesNearTheLargestDoubleStayFiniteOrAreRefused) {
  const std::string max = "1.7976931348623157e308";
  const std::string d = "M " + max + " 0 C " + max + " 0 " + max + " 0 " + max + " 0";
  auto points = parse_path_points(d, 0);
  if (points.ok()) {
    for (const Point& p : *points) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
  } else {
    EXPECT_EQ(
        points.error(),
        (MapImportError{MapImportError::MalformedPath{0, "unreadable number '" + max + "'"}}));
  }
}

// ---------------------------------------------------------------------------
// Whole drawings

TEST(RoadSvgDrawing, ReadsScaleRoadsAndRamps) {
  // Roads from ring and street paths share one numbering in document order, while ramps go to
  // their own list. The ramp's middle point (30, -2) is dropped.
  const std::string text =
      svg(ring("M 0 0 L 100 0 L 100 50") + "\n" + street("M 100 50 L 0 0") + "\n" +
          ramp("M 10 -2 L 30 -2 L 50 -3") + "\n" + ring("M 5 5 L 6 6", "6"));
  const RoadDrawing drawing = read_ok(text);
  EXPECT_EQ(drawing.scale, 1.0);
  ASSERT_EQ(drawing.roads.size(), 3u);
  EXPECT_EQ(drawing.roads[0].points, (std::vector<Point>{{0, 0}, {100, 0}, {100, 50}}));
  EXPECT_EQ(drawing.roads[0].width, 22.0);
  EXPECT_FALSE(drawing.roads[0].street);
  EXPECT_EQ(drawing.roads[1].width, 17.0);
  EXPECT_TRUE(drawing.roads[1].street);
  EXPECT_EQ(drawing.roads[2].width, 6.0);  // exactly the minimum passes
  // Only the stroke's two ends count.
  EXPECT_EQ(drawing.ramps, (std::vector<RampStroke>{{10, -2, 50, -3}}));
}

// kScale2 spans 900 drawing units labelled 1800, so each drawing unit is 2 world units. Points,
// widths and ramp ends all get the factor. Width 5.9 alone would be refused as too narrow, so the
// limits apply after scaling.
TEST(RoadSvgDrawing, ScalesEveryCoordinateAndWidth) {
  const std::string text = svg(ring("M 1 2 L 3 4", "5.9") + ramp("M 10 20 L 30 40"), kScale2);
  const RoadDrawing drawing = read_ok(text);
  EXPECT_EQ(drawing.scale, 2.0);
  ASSERT_EQ(drawing.roads.size(), 1u);
  EXPECT_EQ(drawing.roads[0].points, (std::vector<Point>{{2, 4}, {6, 8}}));
  EXPECT_EQ(drawing.roads[0].width, 2.0 * 5.9);  // 11.8 wide: accepted
  EXPECT_EQ(drawing.ramps, (std::vector<RampStroke>{{20, 40, 60, 80}}));
}

TEST(RoadSvgDrawing, PicksTheFirstQualifyingScaleLine) {
  struct Case {
    const char* label;
    std::string lines;
    double want;
  };
  // A ruler counts only in a line element whose id starts with lowercase "scale:" followed by a
  // positive finite number, blanks allowed. It also needs all four coordinates present, finite,
  // free of units, and a nonzero drawn length. The scale is N over that length: (0,0) to (3,4) is
  // 5 long, so N = 10 gives 2.0, and +1e3 over the 1000 from -5e2 to 5E+2 gives 1.0. The first
  // ruler that qualifies wins.
  const std::vector<Case> cases = {
      {"the city ruler", std::string(kScale1), 1.0},
      {"blanks around the number", R"(<line id="scale: 450 " x1="0" y1="0" x2="900" y2="0"/>)",
       0.5},
      {"unicode blanks around the number",
       "<line id=\"scale:\u3000450\u00A0\" x1=\"0\" y1=\"0\" x2=\"900\" y2=\"0\"/>", 0.5},
      {"blanks around coordinates", R"(<line id="scale:10" x1=" 0 " y1="	0" x2="3 " y2=" 4"/>)",
       2.0},
      {"a second ruler is ignored",
       std::string(kScale1) + R"(<line id="scale:5" x1="0" y1="0" x2="1" y2="0"/>)", 1.0},
      {"non-qualifying rulers are skipped",
       R"(<line id="scale:0" x1="0" y1="0" x2="1" y2="0"/>)"
       R"(<line id="scale:-3" x1="0" y1="0" x2="1" y2="0"/>)"
       R"(<line id="scale:abc" x1="0" y1="0" x2="1" y2="0"/>)"
       R"(<line id="scale:7" x1="4" y1="4" x2="4" y2="4"/>)"
       R"(<line id="scale:7" x1="4" y1="4" x2="4px" y2="4"/>)"
       R"(<line id="scale:7" x1="4" y1="4" y2="9"/>)"
       R"(<line id="ruler:7" x1="0" y1="0" x2="1" y2="0"/>)"
       R"(<line id="Scale:7" x1="0" y1="0" x2="1" y2="0"/>)"
       R"(<line id="scale:inf" x1="0" y1="0" x2="1" y2="0"/>)"
       R"(<line id="scale:nan" x1="0" y1="0" x2="1" y2="0"/>)"
       R"(<line id="scale:3" x1="nan" y1="0" x2="1" y2="0"/>)"
       R"(<line id="scale:3" x1="0" y1="0" x2="1e999" y2="0"/>)"
       R"(<line id="scale:3" x1="0" y1="0" x2="1" y2="0"/>)",
       3.0},
      {"a ruler in a lines element does not count",
       R"(<lines id="scale:5" x1="0" y1="0" x2="1" y2="0"/>)" + std::string(kScale1), 1.0},
      {"exponents and signs in attributes",
       R"(<line id="scale:+1e3" x1="-5e2" y1="0" x2="5E+2" y2="0"/>)", 1.0},
  };
  for (const Case& c : cases) {
    // The cases are bare line elements with no svg root, which the reader accepts; with no roads
    // the result carries only the scale.
    auto result = parse_road_svg(c.lines);
    ASSERT_TRUE(result.ok()) << c.label << ": " << result.error();
    EXPECT_EQ(result->scale, c.want) << c.label;
    EXPECT_TRUE(result->roads.empty()) << c.label;
  }
}

TEST(RoadSvgDrawing, IgnoresEverythingButRoadAndRampPaths) {
  // Each path that must be skipped has stroke-width 1, which would be refused as too narrow if it
  // were read, so success shows they were skipped. Only path elements with class exactly ring,
  // street or ramp are read, and transform is not applied.
  const std::string text =
      svg("<style>path { stroke: red; }</style>\n"
          R"(<path d="M 0 0 L 9 9"/>)"
          R"(<path class="road" stroke-width="1" d="M 0 0 L 9 9"/>)"
          R"(<path class="street main" stroke-width="1" d="M 0 0 L 9 9"/>)"
          R"(<path class="Ring" stroke-width="1" d="M 0 0 L 9 9"/>)"
          R"(<pathway class="ring" stroke-width="1" d="M 0 0 L 9 9"/>)"
          R"(<rect class="ring" stroke-width="1" d="M 0 0 L 9 9"/>)"
          R"x(<path class="ring" transform="translate(100 0)" stroke-width="8" d="M 0 0 L 9 9"/>)x"
          R"(<path class="ramp" d="M 1 1 L 2 2"/>)");
  const RoadDrawing drawing = read_ok(text);
  ASSERT_EQ(drawing.roads.size(), 1u);
  EXPECT_EQ(drawing.roads[0].points, (std::vector<Point>{{0, 0}, {9, 9}}));  // no transform
  EXPECT_EQ(drawing.roads[0].width, 8.0);
  EXPECT_EQ(drawing.ramps.size(), 1u);  // a ramp needs no stroke-width
}

// An empty road list is not refused by this reader. The "no ring/street road paths" text belongs
// to the later graph stage tested at the end.
TEST(RoadSvgDrawing, ScaleWithoutRoadsIsAnEmptyDrawing) {
  const RoadDrawing drawing = read_ok(svg(""));
  EXPECT_EQ(drawing.scale, 1.0);
  EXPECT_TRUE(drawing.roads.empty());
  EXPECT_TRUE(drawing.ramps.empty());
}

TEST(RoadSvgDrawing, RefusalsCarryTheTextsAuthorsSee) {
  struct Case {
    const char* label;
    std::string text;
    MapImportError want;
    std::string message;
  };
  using E = MapImportError;
  // This text is shared by every case that has no qualifying ruler, including rulers whose N /
  // length ratio overflows to infinity or underflows to zero, as 1e-300 / 1e300 does.
  const std::string no_scale =
      "missing scale: add a <line id=\"scale:N\" x1= y1= x2= y2=> element whose drawn length "
      "spans N world units";
  const std::string fix_path = " \u2014 fix the path element in the drawing";
  const std::string fix_ramp = " \u2014 fix the ramp element in the drawing";
  // The ruler is checked before any road, and a road's stroke-width is read and range-checked
  // before its d, so width 2 is refused even with a bad d. Widths are limited to 6.0 to 200.0
  // after scaling and print with one decimal, or as e-notation for huge values. A width that is
  // non-finite, has a unit or overflows when scaled is unreadable. A coordinate that overflows
  // when scaled, control points included, is reported as its original token. Ramp failures are
  // wrapped in MalformedRamp. The class="road" path is not counted, so the street after it is road
  // #1.
  const std::vector<Case> cases = {
      {"no ruler at all", R"(<svg><path class="ring" stroke-width="22" d="M 0 0 L 9 0"/></svg>)",
       E::MissingScale{}, no_scale},
      {"only broken rulers",
       R"(<line id="scale:0" x1="0" y1="0" x2="1" y2="0"/>)"
       R"(<line id="scale:9" x1="2" y1="2" x2="2" y2="2"/>)"
       R"(<line id="scale:inf" x1="0" y1="0" x2="1" y2="0"/>)"
       R"(<line id="scale:1e999" x1="0" y1="0" x2="1" y2="0"/>)",
       E::MissingScale{}, no_scale},
      {"a ruler whose ratio overflows",
       R"(<line id="scale:1.7e308" x1="0" y1="0" x2="0.5" y2="0"/>)", E::MissingScale{}, no_scale},
      {"a ruler whose ratio vanishes",
       R"(<line id="scale:1e-300" x1="0" y1="0" x2="1e300" y2="0"/>)", E::MissingScale{}, no_scale},
      {"too narrow", svg(ring("M 0 0 L 9 0", "5.9")), E::RoadTooNarrow{0, 5.9},
       "road #0 is too narrow: 5.9 world units wide, minimum 6.0 \u2014 raise the path's "
       "stroke-width in the drawing"},
      {"negative width", svg(ring("M 0 0 L 9 0") + street("M 0 0 L 9 0", "-40")),
       E::RoadTooNarrow{1, -40},
       "road #1 is too narrow: -40.0 world units wide, minimum 6.0 \u2014 raise the path's "
       "stroke-width in the drawing"},
      {"too wide", svg(ring("M 0 0 L 9 0", "200.5")), E::RoadTooWide{0, 200.5},
       "road #0 is too wide: 200.5 world units wide, maximum 200.0 \u2014 lower the path's "
       "stroke-width in the drawing"},
      {"wide only at its scale", svg(ring("M 0 0 L 9 0") + street("M 0 0 L 9 0", "120"), kScale2),
       E::RoadTooWide{1, 240},
       "road #1 is too wide: 240.0 world units wide, maximum 200.0 \u2014 lower the path's "
       "stroke-width in the drawing"},
      {"an enormous width in short form", svg(ring("M 0 0 L 9 0", "1e300")),
       E::RoadTooWide{0, 1e300},
       "road #0 is too wide: 1.00e+300 world units wide, maximum 200.0 \u2014 lower the path's "
       "stroke-width in the drawing"},
      {"an enormous negative width in short form", svg(ring("M 0 0 L 9 0", "-1e300")),
       E::RoadTooNarrow{0, -1e300},
       "road #0 is too narrow: -1.00e+300 world units wide, minimum 6.0 \u2014 raise the path's "
       "stroke-width in the drawing"},
      {"stroke width with a unit", svg(ring("M 0 0 L 9 0", "17px")),
       E::MalformedPath{0, "missing or unreadable stroke-width"},
       "malformed road path #0: missing or unreadable stroke-width" + fix_path},
      {"no stroke width", svg(R"(<path class="street" d="M 0 0 L 9 0"/>)"),
       E::MalformedPath{0, "missing or unreadable stroke-width"},
       "malformed road path #0: missing or unreadable stroke-width" + fix_path},
      {"infinite stroke width", svg(ring("M 0 0 L 9 0", "inf")),
       E::MalformedPath{0, "missing or unreadable stroke-width"},
       "malformed road path #0: missing or unreadable stroke-width" + fix_path},
      {"NaN stroke width", svg(ring("M 0 0 L 9 0", "NaN")),
       E::MalformedPath{0, "missing or unreadable stroke-width"},
       "malformed road path #0: missing or unreadable stroke-width" + fix_path},
      {"overflowing stroke width", svg(ring("M 0 0 L 9 0", "1e999")),
       E::MalformedPath{0, "missing or unreadable stroke-width"},
       "malformed road path #0: missing or unreadable stroke-width" + fix_path},
      {"stroke width overflowing the scale", svg(ring("M 0 0 L 9 0", "1e308"), kScale2),
       E::MalformedPath{0, "missing or unreadable stroke-width"},
       "malformed road path #0: missing or unreadable stroke-width" + fix_path},
      {"no d", svg(R"(<path class="ring" stroke-width="22"/>)"),
       E::MalformedPath{0, "missing d attribute"},
       "malformed road path #0: missing d attribute" + fix_path},
      {"a quoted > hides the d",
       svg(R"(<path class="ring" stroke-width="22" data-x="a>b" d="M 0 0 L 9 0"/>)"),
       E::MalformedPath{0, "missing d attribute"},
       "malformed road path #0: missing d attribute" + fix_path},
      {"width is checked before the path data", svg(ring("M 0 0 m 1 1", "2")),
       E::RoadTooNarrow{0, 2},
       "road #0 is too narrow: 2.0 world units wide, minimum 6.0 \u2014 "
       "raise the path's stroke-width in the drawing"},
      {"relative move",
       svg(ring("M 0 0 L 9 0") + R"(<path class="road" d="m"/>)" + street("M 0 0 m 5 5")),
       E::UnsupportedCommand{1, 'm'},
       "unsupported path command 'm' in road #1: only absolute M/L (plus C, and z to close) are "
       "understood \u2014 retrace the path with absolute line segments"},
      {"second subpath", svg(street("M 0 0 L 5 5 M 9 9")),
       E::MalformedPath{0, "multiple subpaths (a second M) \u2014 draw one road per path"},
       "malformed road path #0: multiple subpaths (a second M) \u2014 draw one road per path" +
           fix_path},
      {"single point road", svg(street("M 3 3")), E::MalformedPath{0, "fewer than two points"},
       "malformed road path #0: fewer than two points" + fix_path},
      {"bad number token", svg(street("M 1.5.5 0 L 9 9")),
       E::MalformedPath{0, "unreadable number '1.5.5'"},
       "malformed road path #0: unreadable number '1.5.5'" + fix_path},
      {"overflowing coordinate", svg(street("M 0 0 L 1e999 0")),
       E::MalformedPath{0, "unreadable number '1e999'"},
       "malformed road path #0: unreadable number '1e999'" + fix_path},
      {"coordinate overflowing the scale", svg(street("M 0 0 L 5 1.5e308"), kScale2),
       E::MalformedPath{0, "unreadable number '1.5e308'"},
       "malformed road path #0: unreadable number '1.5e308'" + fix_path},
      {"curve overflowing the scale", svg(street("M 0 0 C 1.5e308 1 1.4e308 2 3 3"), kScale2),
       E::MalformedPath{0, "unreadable number '1.5e308'"},
       "malformed road path #0: unreadable number '1.5e308'" + fix_path},
      {"zero-length ramp", svg(ramp("M 0 0 L 0 0")), E::MalformedRamp{0, "zero drawn length"},
       "malformed ramp stroke #0: zero drawn length" + fix_ramp},
      {"a closed ramp has zero length", svg(ramp("M 0 0 L 5 5 z")),
       E::MalformedRamp{0, "zero drawn length"},
       "malformed ramp stroke #0: zero drawn length" + fix_ramp},
      {"single point ramp", svg(ramp("M 1 1")), E::MalformedRamp{0, "fewer than two points"},
       "malformed ramp stroke #0: fewer than two points" + fix_ramp},
      {"relative ramp", svg(ramp("M 0 0 L 5 0") + ramp("M 1 1 l 5 0")),
       E::MalformedRamp{1, "unsupported path command 'l'"},
       "malformed ramp stroke #1: unsupported path command 'l'" + fix_ramp},
      {"ramp without d", svg(R"(<path class="ramp" stroke-width="3"/>)"),
       E::MalformedRamp{0, "missing d attribute"},
       "malformed ramp stroke #0: missing d attribute" + fix_ramp},
      {"ramp with a bad number", svg(ramp("M 0 0 L 1e999 0")),
       E::MalformedRamp{0, "unreadable number '1e999'"},
       "malformed ramp stroke #0: unreadable number '1e999'" + fix_ramp},
      {"ramp overflowing the scale", svg(ramp("M 0 0 L 1e308 0"), kScale2),
       E::MalformedRamp{0, "unreadable number '1e308'"},
       "malformed ramp stroke #0: unreadable number '1e308'" + fix_ramp},
      {"the first problem in document order wins (ramp first)",
       svg(ramp("M 1 1") + street("M 3 3")), E::MalformedRamp{0, "fewer than two points"},
       "malformed ramp stroke #0: fewer than two points" + fix_ramp},
      {"the first problem in document order wins (road first)",
       svg(street("M 3 3") + ramp("M 1 1")), E::MalformedPath{0, "fewer than two points"},
       "malformed road path #0: fewer than two points" + fix_path},
      {"a missing scale beats a broken road", svg(street("M 3 3"), ""), E::MissingScale{},
       no_scale},
  };
  // Both the error value and its to_string text are checked, so a change to the wording that
  // drawing authors see fails even when the error kind is right.
  for (const Case& c : cases) {
    auto result = parse_road_svg(c.text);
    ASSERT_FALSE(result.ok()) << c.label;
    EXPECT_EQ(result.error(), c.want) << c.label;
    EXPECT_EQ(result.error().to_string(), c.message) << c.label;
  }
}

TEST(RoadSvgDrawing, RefusesOverLargeDrawingsBeforeReadingThem) {
  std::string text = svg(ring("M 0 0 L 9 0"));
  // Spaces after the closing tag pad the drawing to exactly the limit, which must still be read.
  // One more byte is refused with both sizes in the error.
  text.resize(MAX_DRAWING_BYTES, ' ');
  EXPECT_TRUE(parse_road_svg(text).ok());

  text.push_back(' ');
  auto result = parse_road_svg(text);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(
      result.error(),
      (MapImportError{MapImportError::DrawingTooLarge{MAX_DRAWING_BYTES + 1, MAX_DRAWING_BYTES}}));
  EXPECT_EQ(result.error().to_string(),
            "drawing too large: 16777217 bytes, the reader takes at most 16777216 \u2014 remove "
            "embedded images, metadata and unused elements from the drawing");
}

// Every closing command adds a point, so a drawing of little more than
// closing commands would read millions of points before any later check; the
// reader counts them as it goes, over the whole drawing and for a lone path.
TEST(RoadSvgDrawing, ThePointLimitHoldsWhileReading) {
  const std::string kTooMany = "the drawing has more than " +
                               std::to_string(skorv_racer_sim::road_svg::MAX_DRAWING_POINTS) +
                               " points";
  // About a million z commands follow, each adding a point, so the path passes the point limit.
  // Yet it is only about 2 MB, well under the byte limit, so the byte check is not what refuses
  // it.
  std::string closes = "M 0 0 L 1 1";
  closes.reserve(2 * 1'000'001 + 16);
  while (closes.size() < 2 * 1'000'001 + 12) closes += " z";
  auto lone = parse_path_points(closes, 4);
  // A lone path and a whole drawing hit the same limit. The error names the path number given, 4
  // here and 0 for the drawing's first road.
  ASSERT_FALSE(lone.ok());
  EXPECT_EQ(lone.error(), (MapImportError{MapImportError::MalformedPath{4, kTooMany}}));
  auto drawn = parse_road_svg(svg(ring(closes)));
  ASSERT_FALSE(drawn.ok());
  EXPECT_EQ(drawn.error(), (MapImportError{MapImportError::MalformedPath{0, kTooMany}}));

  // Exactly the limit is read; the roads share it, and the road that goes
  // past it is named.
  auto closed = [](std::size_t points) {
    std::string d = "M 0 0 L 1 1";
    for (std::size_t i = 2; i < points; ++i) d += " z";
    return d;
  };
  // Two roads of 500,000 points make exactly 1,000,000, which is accepted. One more point in the
  // second road is refused, and the error names road #1.
  auto at_limit = parse_road_svg(svg(ring(closed(500'000)) + ring(closed(500'000))));
  ASSERT_TRUE(at_limit.ok()) << at_limit.error();
  EXPECT_EQ(at_limit->roads[0].points.size() + at_limit->roads[1].points.size(), 1'000'000u);
  auto past = parse_road_svg(svg(ring(closed(500'000)) + ring(closed(500'001))));
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(past.error(), (MapImportError{MapImportError::MalformedPath{1, kTooMany}}));
  // Eight points a curve: a curve that would go past the limit is refused
  // whole.
  auto curved =
      parse_road_svg(svg(ring(closed(500'000)) + ring(closed(499'993) + " C 1 1 2 2 3 3")));
  // 499,993 points plus a curve's eight is 500,001, so the total with the first road's 500,000
  // passes the limit by one.
  ASSERT_FALSE(curved.ok());
  EXPECT_EQ(curved.error(), (MapImportError{MapImportError::MalformedPath{1, kTooMany}}));
  // With 499,992 points the curve brings the second road to 500,000, exactly filling the shared
  // limit.
  auto fits = parse_road_svg(svg(ring(closed(500'000)) + ring(closed(499'992) + " C 1 1 2 2 3 3")));
  EXPECT_TRUE(fits.ok());
}

// Hostile drawings at the size limit: a scanner that rescans would take
// minutes on these and trip the test timeout.
TEST(RoadSvgDrawing, HostileDrawingsAtTheLimitAreReadInOnePass) {
  // Repeats the unit while it still fits, so each drawing sits right at MAX_DRAWING_BYTES and
  // passes the size check. This stresses the reader with unterminated tags, tag prefixes, huge d
  // strings and repeated near-matches for d=.
  auto fill = [](std::string head, std::string_view unit) {
    while (head.size() + unit.size() <= MAX_DRAWING_BYTES) head += unit;
    return head;
  };
  const std::string line(kScale1);
  const std::vector<std::string> texts = {
      fill("", "<path "),
      fill("", "<line "),
      fill("", "<pat"),
      fill(line, "<path>"),
      fill(line, "<path class=\"ramp\" d=\"M 0 0 L 1 0\"/>"),
      fill(line + R"(<path class="ring" stroke-width="22" d="M 0 0 )", "C 1 1 1 1 1 1 "),
      fill(line + R"(<path class="ring" stroke-width="22" d="M 0 0 )", "L 1 1 "),
      fill(line + "<path ", "xd=\"d=\""),
      fill(line + "<path d=\"M 0 0 L 1 1\" ", "class=\"x\" "),
  };
  // Either outcome is accepted. A success must yield only roads of at least two points, and a
  // failure must carry a non-empty message.
  for (const std::string& text : texts) {
    auto result = parse_road_svg(text);
    if (result.ok()) {
      for (const auto& road : result->roads) EXPECT_GE(road.points.size(), 2u);
    } else {
      EXPECT_FALSE(result.error().to_string().empty());
    }
  }
}

// ---------------------------------------------------------------------------
// Error texts raised later, when the drawing is compiled into a road graph

TEST(RoadSvgErrors, GraphRefusalTexts) {
  struct Case {
    MapImportError error;
    std::string message;
  };
  using E = MapImportError;
  // World coordinates and distances print with one decimal: 12.34 becomes 12.3, -3.96 becomes
  // -4.0, and a negative remaining length prints as it is.
  const std::vector<Case> cases = {
      {E::DeadEndRoad{12.34, -3.96},
       "dead-end road at world (12.3, -4.0): every road end must meet another road \u2014 extend "
       "the stroke until the endpoints touch (within the junction merge radius) or delete the "
       "stub"},
      {E::UnreachableSection{3, 91},
       "unreachable section: only 3 of 91 junctions connect to the first road \u2014 join the "
       "separate island(s) to the main network or delete them"},
      {E::RampOffRoad{2, 100.04, 7.26},
       "ramp #2 at world (100.0, 7.3) misses every road: draw the ramp stroke over the asphalt it "
       "launches from"},
      // 40.55 is a little below 40.55 in binary, so it rounds down.
      {E::RampNoLanding{0, 92.0, 40.55},
       "ramp #0 cannot land: the jump needs 92.0 world units of road past the lip but only 40.5 "
       "remain \u2014 move the ramp earlier on its road or pick a longer road"},
      {E::RampNoLanding{1, 92.0, -12.0},
       "ramp #1 cannot land: the jump needs 92.0 world units of road past the lip but only -12.0 "
       "remain \u2014 move the ramp earlier on its road or pick a longer road"},
      {E::RampNotStraight{4},
       "ramp #4 sits on a bend: the deck and the landing run must ride a straight stretch \u2014 "
       "move the ramp onto one"},
      {E::MalformedPath{0, "the drawing has no ring/street road paths"},
       "malformed road path #0: the drawing has no ring/street road paths \u2014 fix the path "
       "element in the drawing"},
      {E::MalformedPath{5, "road has zero drawn length"},
       "malformed road path #5: road has zero drawn length \u2014 fix the path element in the "
       "drawing"},
  };
  for (const Case& c : cases) {
    // MapImportError can be streamed, so a failed expectation shows the error itself.
    EXPECT_EQ(c.error.to_string(), c.message) << c.error;
  }
}

TEST(RoadSvgErrors, DebugFormNamesEveryField) {
  struct Case {
    MapImportError error;
    std::string debug;
  };
  using E = MapImportError;
  // The debug form writes each variant's name and its fields in declaration order; MissingScale
  // has none. Strings are double-quoted with quote and newline escaped, characters go in single
  // quotes, and as shown doubles keep a ".0" when whole (4e6 becomes 4000000.0) while very large
  // or small ones use exponents (1e20, 1e-7).
  const std::vector<Case> cases = {
      {E::MissingScale{}, "MissingScale"},
      {E::DeadEndRoad{1e20, -0.0001}, "DeadEndRoad { x: 1e20, y: -0.0001 }"},
      {E::RoadTooNarrow{0, 5.9}, "RoadTooNarrow { path: 0, width: 5.9 }"},
      {E::RoadTooWide{3, 1e300}, "RoadTooWide { path: 3, width: 1e300 }"},
      {E::UnreachableSection{3, 91}, "UnreachableSection { reached: 3, total: 91 }"},
      {E::MalformedPath{2, "unreadable number '1.5.5'"},
       "MalformedPath { path: 2, detail: \"unreadable number '1.5.5'\" }"},
      {E::UnsupportedCommand{0, 'm'}, "UnsupportedCommand { path: 0, cmd: 'm' }"},
      {E::MalformedRamp{1, "say \"hi\"\n"},
       "MalformedRamp { ramp: 1, detail: \"say \\\"hi\\\"\\n\" }"},
      {E::RampOffRoad{2, 0.5, -7.0}, "RampOffRoad { ramp: 2, x: 0.5, y: -7.0 }"},
      {E::RampNoLanding{1, 92.0, 40.5}, "RampNoLanding { ramp: 1, need: 92.0, have: 40.5 }"},
      {E::RampNotStraight{4}, "RampNotStraight { ramp: 4 }"},
      {E::DrawingTooLarge{10, 5}, "DrawingTooLarge { bytes: 10, limit: 5 }"},
      {E::DrawingTooLong{4e6}, "DrawingTooLong { limit: 4000000.0 }"},
      {E::DeadEndRoad{1e-7, 123456.0}, "DeadEndRoad { x: 1e-7, y: 123456.0 }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.debug_string(), c.debug);
  }
}

}  // namespace road_svg_test
