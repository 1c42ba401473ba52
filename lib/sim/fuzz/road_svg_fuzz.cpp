// libFuzzer target: drawing text -> map drawing reader. A drawing is outside
// input (command line, map lint, race profiles), so whatever the bytes, the
// reader must either refuse them with a text or hand on a drawing whose every
// number is finite and whose roads are wide enough to drive.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "sim/road_svg.h"

namespace road_svg = skorv_racer_sim::road_svg;

namespace {

void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "road_svg_fuzz: broken promise: %s\n", what);
    std::abort();
  }
}

bool finite(road_svg::Point p) {
  return std::isfinite(p.x) && std::isfinite(p.y);
}

bool inside(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void check_drawing(const road_svg::RoadDrawing& drawing) {
  require(std::isfinite(drawing.scale) && drawing.scale > 0.0, "scale is finite and positive");
  for (const road_svg::RoadPath& road : drawing.roads) {
    require(road.points.size() >= 2, "a road has two points");
    require(std::isfinite(road.width) && road.width >= road_svg::MIN_ROAD_WIDTH,
            "a road is wide enough");
    for (const road_svg::Point& p : road.points) require(finite(p), "road points are finite");
  }
  for (const road_svg::RampStroke& r : drawing.ramps) {
    require(finite({r.start_x, r.start_y}) && finite({r.end_x, r.end_y}), "ramp ends are finite");
    require(r.start_x != r.end_x || r.start_y != r.end_y, "a ramp has length");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto drawing = road_svg::parse_road_svg(text);
  if (drawing.ok()) {
    check_drawing(*drawing);
  } else {
    require(!drawing.error().to_string().empty(), "a refusal has a text");
    require(!drawing.error().debug_string().empty(), "a refusal has a debug form");
  }

  // The same bytes as bare path data.
  auto points = road_svg::parse_path_points(text, 0);
  if (points.ok()) {
    require(points->size() >= 2, "a path has two points");
    for (const road_svg::Point& p : *points) require(finite(p), "path points are finite");
  } else {
    require(!points.error().to_string().empty(), "a path refusal has a text");
  }

  // The scanner hands back slices of its input, never anything else.
  for (std::string_view element : road_svg::elements(text, "path")) {
    require(inside(element, text), "an element lies in the text");
    if (auto d = road_svg::attr(element, "d"))
      require(inside(*d, element), "a value lies in its element");
  }
  return 0;
}
