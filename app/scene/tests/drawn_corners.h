#pragma once
// Small drawings for the scene tests of a drawn road's corners: a road that
// turns at one corner, and a shallow fork, with a car driven into the corner.
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>

#include "route/road_quad.h"
#include "scene/tests/racer_run.h"
#include "sim/authored_graph.h"
#include "sim/racer.h"
#include "sim/segment_foot.h"

namespace drawn_corners {

namespace road = skorv_racer_sim::road;
namespace racer = skorv_racer_sim::racer;

inline std::shared_ptr<const road::AuthoredGraph> compiled(const std::string& paths,
                                                           const char* view_box = "0 0 1000 1000") {
  const std::string text =
      std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox=")") + view_box + R"(">)" +
      R"(<line id="scale:100" x1="0" y1="990" x2="100" y2="990" stroke-width="2"/>)" + paths +
      "</svg>";
  auto g = road::AuthoredGraph::from_svg(text);
  if (!g.ok()) return nullptr;
  return std::make_shared<const road::AuthoredGraph>(std::move(g).value());
}

// A road 22 wide that turns by `turn` radians at the origin (counter-clockwise
// when positive): a triangle whose first leg runs 600 along +x into the
// origin and whose second leaves it turned, closed back to the start.
inline std::shared_ptr<const road::AuthoredGraph> bend(double turn) {
  char d[200];
  std::snprintf(d, sizeof d,
                R"(<path class="ring" stroke-width="22" d="M -600,0 L 0,0 L %.6f,%.6f L -600,0"/>)",
                600.0 * std::cos(turn), 600.0 * std::sin(turn));
  return compiled(d);
}

// A loop of ring road 22 wide, from which a street 17 wide leaves at (0, 0)
// by `degrees` from the ring's first side, to meet the ring again at its far
// corner (800, 400).
inline std::shared_ptr<const road::AuthoredGraph> shallow_fork(double degrees) {
  const double t = std::tan(degrees * std::numbers::pi / 180.0);
  char d[400];
  std::snprintf(d, sizeof d,
                R"(<path class="ring" stroke-width="22" d="M -400,0 L 0,0"/>)"
                R"(<path class="ring" stroke-width="22" d="M 0,0 L 800,0 L 800,400"/>)"
                R"(<path class="ring" stroke-width="22" d="M 800,400 L -400,400 L -400,0"/>)"
                R"(<path class="street" stroke-width="17" d="M 0,0 L 600,%.6f L 800,400"/>)",
                600.0 * t);
  return compiled(d);
}

// A racer on the bend's road, 120 before the corner and 13 toward its
// outside, heading straight on at 60 with no cops: held straight on (the
// throttle only), it runs into the outside of the corner.
inline racer::RacerSim before_the_corner(std::shared_ptr<const road::AuthoredGraph> g,
                                         const road::EdgePiece& in, const road::EdgePiece& out) {
  const double outer =
      std::remainder(out.heading - in.heading, 2 * std::numbers::pi) > 0.0 ? -1.0 : 1.0;
  const double length = in.length;
  racer::RacerSim r = racer::RacerSim::new_authored(61474, std::move(g));
  r.heat.cops.clear();
  r.cop_tracks.clear();
  r.heat.spawn_timer = 1e9;
  r.network->cursor = {length - 120.0, 0, 0};
  r.network->window = r.network->source.window_around(r.network->cursor);
  r.car.x = out.x - std::cos(in.heading) * 120.0 - std::sin(in.heading) * 13.0 * outer;
  r.car.z = out.y - std::sin(in.heading) * 120.0 + std::cos(in.heading) * 13.0 * outer;
  r.car.heading = std::numbers::pi / 2.0 - in.heading;
  r.car.speed = 60.0;
  return r;
}

inline racer::RacerSim before_the_corner(std::shared_ptr<const road::AuthoredGraph> g) {
  const road::EdgePiece in = g->edges[0].pieces[0];
  const road::EdgePiece out = g->edges[0].pieces[1];
  return before_the_corner(std::move(g), in, out);
}

// A road 22 wide into the origin, turning there by `turn` radians into one 17
// wide: two paths meeting at a two-way junction, closed back to the start.
// The first road is edge 0, the second edge 2.
inline std::shared_ptr<const road::AuthoredGraph> width_change_bend(double turn) {
  char d[300];
  std::snprintf(d, sizeof d,
                R"(<path class="ring" stroke-width="22" d="M -600,0 L 0,0"/>)"
                R"(<path class="ring" stroke-width="17" d="M 0,0 L %.6f,%.6f L -600,0"/>)",
                600.0 * std::cos(turn), 600.0 * std::sin(turn));
  return compiled(d);
}

// Two loops of road 20 wide whose near sides run `apart` apart for 1,800
// along +x, joined far from there.
inline std::shared_ptr<const road::AuthoredGraph> side_by_side(double apart) {
  // Every side its own path, so that the join meets each loop at a corner.
  const double loops[2][4][2] = {
      {{0, 0}, {1800, 0}, {1800, -500}, {0, -500}},
      {{0, apart}, {1800, apart}, {1800, apart + 500}, {0, apart + 500}}};
  std::string paths;
  char d[200];
  for (const auto& loop : loops) {
    for (int k = 0; k < 4; ++k) {
      std::snprintf(d, sizeof d,
                    R"(<path class="ring" stroke-width="20" d="M %.6f,%.6f L %.6f,%.6f"/>)",
                    loop[k][0], loop[k][1], loop[(k + 1) % 4][0], loop[(k + 1) % 4][1]);
      paths += d;
    }
  }
  std::snprintf(
      d, sizeof d,
      R"(<path class="ring" stroke-width="20" d="M 1800,-500 L 2200,-500 L 2200,%.6f L 1800,%.6f"/>)",
      apart + 500, apart + 500);
  paths += d;
  return compiled(paths, "-3000 -3000 6000 6000");
}

// Whether a point lies past both of the corner's pieces' ends, on its
// outside.
inline bool outside_the_corner(const road::AuthoredGraph& g, double x, double z) {
  const road::EdgePiece& in = g.edges[0].pieces[0];
  const road::EdgePiece& out = g.edges[0].pieces[1];
  const double past_in = (x - out.x) * std::cos(in.heading) + (z - out.y) * std::sin(in.heading);
  const double before_out =
      (x - out.x) * std::cos(out.heading) + (z - out.y) * std::sin(out.heading);
  return past_in > 0.0 && before_out < 0.0;
}

// How far a standing rail quad's centre line (from the middle of its near
// end to that of its far end) lies from the point, across the ground.
inline double rail_line_gap(const playtest::RoadQuad& q, double x, double z) {
  const auto& c = q.corners;
  const double ax = (c[0][0] + c[1][0]) / 2.0, az = (c[0][2] + c[1][2]) / 2.0;
  const double bx = (c[3][0] + c[2][0]) / 2.0, bz = (c[3][2] + c[2][2]) / 2.0;
  return road::segment_foot_between(ax, az, bx, bz, x, z).distance;
}

}  // namespace drawn_corners
