#pragma once
// Small drawings for the scene tests of a drawn road's corners: a road that
// turns at one corner, and a shallow fork, with a car driven into the corner.
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>

#include "scene/tests/racer_run.h"
#include "sim/authored_graph.h"
#include "sim/racer.h"

namespace drawn_corners {

namespace road = skorv_racer_sim::road;
namespace racer = skorv_racer_sim::racer;

inline std::shared_ptr<const road::AuthoredGraph> compiled(const std::string& paths) {
  const std::string text =
      std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1000 1000">)") +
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
inline racer::RacerSim before_the_corner(std::shared_ptr<const road::AuthoredGraph> g) {
  const road::EdgePiece& in = g->edges[0].pieces[0];
  const road::EdgePiece& out = g->edges[0].pieces[1];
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

}  // namespace drawn_corners
