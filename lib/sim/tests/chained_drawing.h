#pragma once
// A drawing of many short roads chained into one loop: `row` roads 100 long
// along y = 0, a bend up to y = 1000, the same row back and a bend home. With
// row = (MAX_DRAWING_ROADS - 2) / 2 it is the most roads the compiler takes.
#include <cstddef>

#include "sim/road_svg.h"

namespace sim_test {

inline skorv_racer_sim::road_svg::RoadDrawing chained_loop_drawing(std::size_t row) {
  skorv_racer_sim::road_svg::RoadDrawing d;
  d.scale = 1.0;
  for (std::size_t i = 0; i < row; ++i) {
    const double x = 100.0 * static_cast<double>(i);
    d.roads.push_back({{{x, 0}, {x + 50, 3}, {x + 100, 0}}, 22.0, false});
  }
  const double end = 100.0 * static_cast<double>(row);
  d.roads.push_back({{{end, 0}, {end + 50, 500}, {end, 1000}}, 22.0, false});
  for (std::size_t i = row; i-- > 0;) {
    const double x = 100.0 * static_cast<double>(i);
    d.roads.push_back({{{x + 100, 1000}, {x + 50, 997}, {x, 1000}}, 22.0, false});
  }
  d.roads.push_back({{{0, 1000}, {-50, 500}, {0, 0}}, 22.0, false});
  return d;
}

}  // namespace sim_test
