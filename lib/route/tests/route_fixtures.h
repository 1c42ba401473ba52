#pragma once
// Roads the route tests stand racers on: the generated network with a racer
// placed on it, and a small drawn junction of two or three roads.
#include <cstdint>
#include <vector>

#include "sim/authored_graph.h"
#include "sim/racer.h"
#include "sim/road_network.h"

namespace route_fixtures {

namespace road = skorv_racer_sim::road;
using skorv_racer_sim::racer::RacerSim;

// The first block with a secret edge.
inline std::uint64_t first_secret_block() {
  for (std::uint64_t k = 3;; k += 3) {
    if (road::secret_edge(k)) return k;
  }
}

inline RacerSim network_racer(road::RouteCursor cursor, double ramp_density = 0.0) {
  RacerSim r = RacerSim::new_network_spec(7, ramp_density);
  r.network->cursor = cursor;
  const road::RoadPose p =
      r.network->source.edge(cursor.edge, cursor.kind).point_at(cursor.distance);
  r.car.x = p.x;
  r.car.z = p.y;
  return r;
}

// A junction 0 at the origin with two roads leaving it at h0 and h1 (and a
// third when asked), each ending at a junction of its own.
inline road::AuthoredGraph two_road_junction(double h0, double h1, double hw0, double hw1,
                                             bool third = false) {
  road::AuthoredGraph g;
  g.junctions = {{0.0, 0.0, third ? 3u : 2u}, {0, 0, 2}, {0, 0, 2}, {0, 0, 2}};
  auto edge = [](std::uint64_t to, double h, double hw) {
    road::RouteEdge e;
    e.pieces = {{0.0, 100.0, 0.0, h, 0.0, 0.0}};
    e.from = 0;
    e.to = to;
    e.half_width = hw;
    e.length = 100.0;
    return e;
  };
  g.edges = {edge(1, h0, hw0), edge(2, h1, hw1), edge(3, 2.0, 8.5)};
  g.outgoing = {
      third ? std::vector<std::uint64_t>{0, 1, 2} : std::vector<std::uint64_t>{0, 1}, {}, {}, {}};
  return g;
}

}  // namespace route_fixtures
