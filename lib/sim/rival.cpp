#include "sim/rival.h"

#include <cmath>
#include <cstddef>
#include <numbers>

#include "contract/fatal.h"
#include "sim/authored_graph.h"
#include "sim/plane_distance.h"
#include "sim/road_hash.h"
#include "sim/road_network.h"
#include "sim/road_spine.h"
#include "sim/saturating_cast.h"

namespace skorv_racer_sim::racer {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double TWO_PI = 2.0 * std::numbers::pi;

constexpr double COP_NEAR = 40.0;          // a cop this close makes the rival weave
constexpr double CHECKPOINT_RADIUS = 6.0;  // moving less than this counts as stuck
constexpr double STUCK_SECONDS = 2.5;      // stuck this long starts backing out
constexpr double BACK_OUT_SECONDS = 1.6;   // how long one backing-out phase lasts
constexpr double GOAL_APPROACH = 60.0;     // this close the rival heads straight for the goal
constexpr double LOOK_AHEAD = 35.0;        // the follow point's distance down the road
constexpr double JUNCTION_LOOK = 55.0;     // below this much road left, look past the junction
constexpr double SHARP_TURN = 0.5;  // radians of turn at a junction that need the corner speed
constexpr double WRONG_WAY_SLACK = 70.0;     // how much longer the way on may be than the way back
constexpr double WRONG_WAY_ALIGNMENT = 0.5;  // the car must run along its edge this well
constexpr double WRONG_WAY_GOAL_DOT = -0.25;
constexpr double WEAVE_SWING = 6.0;   // sideways shift of the target while weaving
constexpr double WEAVE_PERIOD = 0.7;  // seconds per side
constexpr double STEER_DEAD_ZONE = 0.04;
constexpr double REVERSE_TURN_START = 2.4;  // heading error that starts a reverse turn
constexpr double REVERSE_TURN_END = 1.2;    // and the one that ends it
constexpr double REVERSE_TURN_RANGE = 60.0;
constexpr double REVERSE_TURN_SPEED = 20.0;
constexpr double CORNERING_ERROR = 0.7;  // heading error that counts as cornering
constexpr double HANDBRAKE_SPEED = 25.0;
constexpr double BRAKE_MARGIN = 5.0;

// Wraps an angle into (-pi, pi]: the remainder of a full turn, lifted into
// [0, 2 pi), then folded past pi.
double wrap(double a) {
  double r = std::fmod(a, TWO_PI);
  if (r < 0.0) r += TWO_PI;
  if (r > std::numbers::pi) r -= TWO_PI;
  return r;
}

double count_down(double t, double dt) {
  return std::fmax(t - dt, 0.0);
}

struct Point {
  double x = 0.0;
  double z = 0.0;
};

Point point_on(const road::RouteEdge& edge, double d) {
  const road::RoadPose p = edge.point_at(d);
  return {p.x, p.y};
}

// Junction ids are clamped to the last junction (edge ids, by the graph, to
// the last edge), so that an odd graph never indexes past its lists.
std::size_t clamp_junction(std::uint64_t j, std::size_t n) {
  if (n == 0) skorv3d_contract::fatal("a compiled graph always has junctions");
  return j < n - 1 ? static_cast<std::size_t>(j) : n - 1;
}

const road::RouteEdge& edge_of(const road::AuthoredGraph& g, std::uint64_t e) {
  if (e >= g.edges.size()) skorv3d_contract::fatal("an authored edge id names an edge");
  return g.edges[static_cast<std::size_t>(e)];
}

// The way on from a junction, scored by the edge's length plus what is left
// from its far end: the learned distance when it is finite, else the straight
// distance to the goal. The least score wins, the first on ties; `fallback`
// when no edge but the excluded one leaves.
std::uint64_t best_way_on(const road::AuthoredGraph& g, const RivalPlan& plan, std::size_t from,
                          std::uint64_t excluded, std::uint64_t fallback, double gx, double gz) {
  const std::size_t n = g.junctions.size();
  if (from >= g.outgoing.size()) skorv3d_contract::fatal("every junction has its outgoing list");
  bool found = false;
  std::uint64_t best = fallback;
  double best_score = 0.0;
  for (std::uint64_t id : g.outgoing[from]) {
    if (id == excluded) continue;
    const road::RouteEdge& e = edge_of(g, id);
    const std::size_t t = clamp_junction(e.to, n);
    double rest;
    if (t < plan.goal_distances.size() && std::isfinite(plan.goal_distances[t])) {
      rest = plan.goal_distances[t];
    } else {
      rest = plane_distance(gx, gz, g.junctions[t].x, g.junctions[t].y);
    }
    const double score = e.length + rest;
    if (!found || score < best_score) {
      found = true;
      best = id;
      best_score = score;
    }
  }
  return best;
}

// The shortest driving distance from every junction to the junction nearest
// the goal, by repeated relaxation over the outgoing edges.
void learn_goal_distances(RivalPlan& plan, const road::AuthoredGraph& g, double gx, double gz) {
  const std::size_t n = g.junctions.size();
  plan.goal_distances.assign(n, INF);
  if (n == 0) return;
  std::size_t nearest = 0;
  double nearest_d = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    const double d = plane_distance(gx, gz, g.junctions[j].x, g.junctions[j].y);
    if (j == 0 || d < nearest_d) {
      nearest = j;
      nearest_d = d;
    }
  }
  plan.goal_distances[nearest] = 0.0;
  bool changed = true;
  for (std::size_t pass = 0; pass < n && changed; ++pass) {
    changed = false;
    for (std::size_t j = 0; j < n && j < g.outgoing.size(); ++j) {
      for (std::uint64_t id : g.outgoing[j]) {
        const road::RouteEdge& e = edge_of(g, id);
        const std::size_t t = clamp_junction(e.to, n);
        const double via = e.length + plan.goal_distances[t];
        if (via < plan.goal_distances[j]) {
          plan.goal_distances[j] = via;
          changed = true;
        }
      }
    }
  }
}

// The junction of block k on the plain spine: the start of its first segment.
Point spine_junction(std::uint64_t k) {
  const auto [segment, start] = road::segment_at(road::BLOCK_SEGMENTS * road::bounded_block(k));
  (void)start;
  return {segment.x, segment.y};
}

RacerInput backing_out(const RivalPlan& plan) {
  RacerInput in;
  in.brake = true;
  if (plan.reversals % 2 == 1) {
    in.right = true;
  } else {
    in.left = true;
  }
  return in;
}

}  // namespace

RivalPlan RivalPlan::from_goal_seed(std::uint64_t seed) {
  road::SplitMix64 stream{seed};
  const double u = static_cast<double>(stream.next() & 0x3FFu) / 1024.0;
  const double v = static_cast<double>(stream.next() & 0x3FFu) / 1024.0;
  RivalPlan plan;
  plan.launch_delay = 0.5 + 1.5 * u;
  plan.nitro_distance = 1300.0 + 400.0 * v;
  return plan;
}

RacerInput rival_cmd(RivalPlan& plan, const RacerSim& racer, double dt) {
  const double step = std::fmax(dt, 0.0);  // fmax drops a NaN step
  const CarState& car = racer.car;
  const double cx = car.x;
  const double cz = car.z;
  const double h = car.heading;
  const double v = car.speed;
  const double gx = racer.goal.x;
  const double gz = racer.goal.z;

  const road::AuthoredGraph* authored = nullptr;
  if (racer.network && racer.network->source.is_authored()) {
    authored = racer.network->source.authored_graph().get();
    if (authored == nullptr) skorv3d_contract::fatal("an authored source holds its graph");
  }

  // 1. A cop nearby.
  bool cop_near = false;
  for (const cop::CopState& c : racer.heat.cops) {
    if (plane_distance(cx, cz, c.car.x, c.car.z) < COP_NEAR) {
      cop_near = true;
      break;
    }
  }

  // 2. Distance left.
  double left_to_go;
  if (!racer.network) {
    left_to_go = std::fmax(racer.goal.distance - racer.driven, 0.0);
  } else {
    left_to_go = racer.goal_reached ? 0.0 : plane_distance(cx, cz, gx, gz);
  }

  // 3. Driving distances to the goal, learned once per goal point.
  if (authored != nullptr &&
      (!plan.target || plan.target->first != gx || plan.target->second != gz)) {
    plan.target = std::pair{gx, gz};
    learn_goal_distances(plan, *authored, gx, gz);
  }

  // 4. Stuck watch.
  const bool moved = plane_distance(cx, cz, plan.last_x, plan.last_z) > CHECKPOINT_RADIUS;
  if (moved) {
    plan.last_x = cx;
    plan.last_z = cz;
    plan.stuck_time = 0.0;
  } else {
    plan.stuck_time += step;
  }
  if (plan.reverse_time > 0.0) {
    plan.reverse_time = count_down(plan.reverse_time, step);
    plan.launch_delay = count_down(plan.launch_delay, step);
    return backing_out(plan);
  }
  if (!moved && plan.stuck_time >= STUCK_SECONDS) {
    plan.reversals += 1;
    plan.stuck_time = 0.0;
    plan.reverse_time = BACK_OUT_SECONDS;
    plan.launch_delay = count_down(plan.launch_delay, step);
    return backing_out(plan);
  }

  // 5. Target point and corner cap.
  Point target{gx, gz};
  double cap = plan.corner_speed;
  const double to_goal = plane_distance(cx, cz, gx, gz);
  if (!racer.network || to_goal <= GOAL_APPROACH) {
    cap = INF;
  } else {
    const NetworkState& net = *racer.network;
    const road::GraphSource& source = net.source;
    const road::EdgeView view(source, net.cursor.edge, net.cursor.kind);
    const road::RouteEdge& edge = *view;
    if (edge.length < 0.0) skorv3d_contract::fatal("road edges have a length");
    const double s = std::fmin(std::fmax(net.cursor.distance, 0.0), edge.length);
    const double rest = edge.length - s;

    bool wrong_way_target = false;
    if (authored != nullptr) {
      // Is this edge leading away from the goal while the car runs along it?
      const double edge_heading = edge.point_at(s).heading;
      const double along =
          std::sin(h) * std::cos(edge_heading) + std::cos(h) * std::sin(edge_heading);
      if (to_goal > 1e-9 && along > WRONG_WAY_ALIGNMENT) {
        const std::size_t n = authored->junctions.size();
        const std::size_t jt = clamp_junction(edge.to, n);
        const std::size_t jf = clamp_junction(edge.from, n);
        const auto& known = plan.goal_distances;
        bool wrong;
        if (!known.empty() && jt < known.size() && jf < known.size() && std::isfinite(known[jt]) &&
            std::isfinite(known[jf])) {
          wrong = s + known[jf] + WRONG_WAY_SLACK < rest + known[jt];
        } else {
          wrong =
              ((gx - cx) * std::cos(edge_heading) + (gz - cz) * std::sin(edge_heading)) / to_goal <
              WRONG_WAY_GOAL_DOT;
        }
        if (wrong) {
          const std::uint64_t current = authored->clamped_edge(net.cursor.edge);
          const std::uint64_t chosen =
              best_way_on(*authored, plan, jf, current, current ^ 1u, gx, gz);
          const road::RouteEdge& way = edge_of(*authored, chosen);
          target = point_on(way, std::fmin(way.length, LOOK_AHEAD));
          cap = plan.corner_speed;
          wrong_way_target = true;
        }
      }
    }

    if (!wrong_way_target) {
      if (rest >= JUNCTION_LOOK) {
        target = point_on(edge, s + LOOK_AHEAD);
        cap = INF;
      } else {
        road::RouteEdge next;
        switch (source.kind()) {
          case road::GraphSource::Kind::PlainSpine: {
            road::RouteEdge main = road::main_edge(edge.to);
            next = main;
            if (auto secret = road::secret_edge(edge.to)) {
              const Point ms = spine_junction(main.to);
              const Point ss = spine_junction(secret->to);
              if (secret->length + plane_distance(gx, gz, ss.x, ss.z) <
                  main.length + plane_distance(gx, gz, ms.x, ms.z)) {
                next = *secret;
              }
            }
            break;
          }
          case road::GraphSource::Kind::Network:
            next = source.network_graph()->closing_branch(edge.to, gx, gz);
            break;
          case road::GraphSource::Kind::Authored: {
            const std::size_t end = clamp_junction(edge.to, authored->junctions.size());
            const std::uint64_t back = authored->clamped_edge(net.cursor.edge) ^ 1u;
            next = edge_of(*authored, best_way_on(*authored, plan, end, back, back, gx, gz));
            break;
          }
        }
        const double turn = wrap(next.point_at(0.0).heading - edge.point_at(edge.length).heading);
        cap = std::fabs(turn) > SHARP_TURN ? plan.corner_speed : INF;
        target = rest >= LOOK_AHEAD ? point_on(edge, s + LOOK_AHEAD)
                                    : point_on(next, std::fmin(next.length, LOOK_AHEAD - rest));
      }
    }
  }

  // 6. Weave away from a nearby cop on open road.
  if (cop_near && std::isinf(cap) && car.nitro_time <= 0.0) {
    plan.weave_time += step;
    const std::uint64_t k = saturating_u64(std::floor(plan.weave_time / WEAVE_PERIOD));
    const double side = k % 2 == 0 ? WEAVE_SWING : -WEAVE_SWING;
    target.x -= std::cos(h) * side;
    target.z += std::sin(h) * side;
  }

  // 7. Steering error.
  const double to_target = plane_distance(cx, cz, target.x, target.z);
  const double desired = to_target > 1e-9 ? std::atan2(target.x - cx, target.z - cz) : h;
  const double error = wrap(desired - h);
  const double off = std::fabs(error);

  // 8. Reverse turn: facing away from a close target at low speed, back
  // round in a braking turn.
  bool reverse = false;
  if (plan.reverse_turn) {
    if (off < REVERSE_TURN_END) {
      plan.reverse_turn = false;
    } else {
      reverse = true;
    }
  } else if (to_target < REVERSE_TURN_RANGE && off > REVERSE_TURN_START && v < REVERSE_TURN_SPEED) {
    plan.reverse_turn = true;
    reverse = true;
  }
  if (reverse) {
    plan.launch_delay = count_down(plan.launch_delay, step);
    RacerInput in;
    in.brake = true;
    in.left = error < 0.0;
    in.right = error > 0.0;
    return in;
  }

  // 9. Normal driving.
  RacerInput in;
  double want = std::fmin(plan.cruise_speed, cap);
  plan.launch_delay = count_down(plan.launch_delay, step);
  if (off > CORNERING_ERROR) {
    want = std::fmin(want, plan.corner_speed);
    in.handbrake = v >= HANDBRAKE_SPEED;
  } else if (car.nitro_time <= 0.0 && off < CORNERING_ERROR && car.nitro_charges > 0) {
    if (plan.launch_delay == 0.0 && !plan.nitro_armed) {
      plan.nitro_armed = true;
      in.nitro = true;
    } else if (plan.nitro_armed && left_to_go < plan.nitro_distance) {
      in.nitro = true;
    }
  }
  in.left = error > STEER_DEAD_ZONE;
  in.right = error < -STEER_DEAD_ZONE;
  in.throttle = v < want;
  in.brake = v > want + BRAKE_MARGIN;
  return in;
}

}  // namespace skorv_racer_sim::racer
