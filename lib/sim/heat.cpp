// The heat director's two phases inside the racer step.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

#include "sim/authored_graph.h"
#include "sim/racer_phases.h"
#include "sim/road_network.h"
#include "sim/road_spine.h"

namespace skorv_racer_sim::racer::phases {
namespace {

using road::SpawnAnchor;

// Centre distance below which a cop and the car touch and are pushed apart.
constexpr double CONTACT_DISTANCE = 2.8;
// A near miss counts while the gap beyond contact is at most 3.2, i.e. with centres within 6.0.
constexpr double NEAR_MISS_BAND = 3.2;
// Closing speeds at which a first touch costs a hit point, or can take the cop down against an
// obstacle.
constexpr double DAMAGE_SPEED = 8.0;
constexpr double TAKEDOWN_SPEED = 15.0;
constexpr double TAKEDOWN_REACH_SQUARED = 1.96;  // 1.4 from the pushed cop
constexpr double DAMAGE_COOLDOWN = 2.0;
// Radius around the car for reading authored obstacle scatter.
constexpr double AUTHORED_OBSTACLE_RADIUS = 600.0;
// Ambush anchors must lie 150 to 700 ahead along the road.
constexpr double AHEAD_NEAR = 150.0;
constexpr double AHEAD_FAR = 700.0;
constexpr double LEFT_BEHIND = 180.0;

bool in_ahead_band(double rel) {
  return AHEAD_NEAR <= rel && rel <= AHEAD_FAR;
}

std::vector<SpawnAnchor> side_anchors(const RacerSim& r) {
  std::vector<SpawnAnchor> out;
  // Authored racers take anchors from the network state's window; every other racer, generated
  // network included, takes them from the road window.
  if (r.on_authored()) {
    for (const SpawnAnchor& a : r.network->window.cop_spawn_anchors()) out.push_back(a);
  } else {
    for (const SpawnAnchor& a : r.road_window.cop_spawn_anchors()) out.push_back(a);
  }
  return out;
}

std::vector<SpawnAnchor> ahead_anchors(const RacerSim& r) {
  std::vector<SpawnAnchor> out;
  if (!r.network) {
    for (const road::RoadSegment& seg : r.road_window.segments) {
      // Without a network there is one anchor per window segment, 37.5 into it, kept only when it
      // is 150 to 700 beyond the distance driven.
      const double s = seg.start_distance + 37.5;
      if (!in_ahead_band(s - r.driven)) continue;
      const road::RoadPose p = road::spine_point(s);
      out.push_back(SpawnAnchor{p.x, p.y, p.heading, s, 0.0});
    }
    return out;
  }
  const NetworkState& n = *r.network;
  const road::GraphWindow& w = n.window;
  // On a network, every fourth window station is used; station distance and cursor distance are
  // both measured from the start of the cursor's edge.
  for (std::size_t i = 0; i < w.stations.size(); i += 4) {
    const double s = w.station_distance(i);
    if (!in_ahead_band(s - w.cursor.distance)) continue;
    const road::RouteStation& st = w.stations[i];
    out.push_back(SpawnAnchor{st.x, st.y, st.heading, s, 0.0});
  }
  // From level 3 on a generated network the cops also wait on the branch the
  // car is heading for, so that a shortcut is no escape.
  if (n.source.kind() == road::GraphSource::Kind::Network && cop::aggression(r.heat.level) >= 0.5) {
    const road::RouteEdge e = n.source.edge(n.cursor.edge, n.cursor.kind);
    // The target point is where 0.6 s at the current speed would carry the car (reverse speed
    // counts as 0), and closing_branch picks the branch at the edge's end from it.
    const double reach = 0.6 * std::fmax(r.car.speed, 0.0);
    const double tx = r.car.x + reach * std::sin(r.car.heading);
    const double tz = r.car.z + reach * std::cos(r.car.heading);
    const road::RouteEdge b = n.source.network_graph()->closing_branch(e.to, tx, tz);
    if (b.length > 75.0) {
      // Anchors sit every 75 along the branch, counted from the car as the rest of the edge plus
      // the branch distance; e.g. rem 100 and a branch of 400 give anchors at 175, 250, 325, 400
      // and 475.
      const double rem = std::fmax(e.length - n.cursor.distance, 0.0);
      for (std::uint64_t j = 1;; ++j) {
        const double along = 75.0 * static_cast<double>(j);
        if (!(along < b.length)) break;
        const double s = rem + along;
        if (s > AHEAD_FAR) break;
        if (s >= AHEAD_NEAR) {
          const road::RoadPose p = b.point_at(along);
          out.push_back(SpawnAnchor{p.x, p.y, p.heading, s, 0.0});
        }
      }
    }
  }
  return out;
}

bool bit(std::uint64_t r, unsigned k) {
  return (r >> k & 1u) != 0;
}

}  // namespace

std::vector<road::Obstacle> step_obstacles(const RacerSim& r) {
  // Authored obstacles come from the graph's scatter around the car; other racers take the boxes
  // of the road window.
  if (r.on_authored()) {
    return r.network->source.authored_graph()->scatter_near(
        road::ScatterKind::Obstacles, 0.0, r.car.x, r.car.z, AUTHORED_OBSTACLE_RADIUS);
  }
  return r.road_window.obstacle_aabbs();
}

void heat_phase_one(RacerSim& r, const std::vector<road::Obstacle>& boxes, double ground_y,
                    double dt) {
  cop::HeatDirector& heat = r.heat;
  const CarState& car = r.car;

  // Anchors, with the level of the previous step.
  const std::vector<SpawnAnchor> side = side_anchors(r);
  const std::vector<SpawnAnchor> ahead = ahead_anchors(r);

  // Heat level.
  heat.relocated.clear();
  heat.level = cop::heat_level(r.board.score, r.board.distance);
  const double a = cop::aggression(heat.level);

  // Cops left far behind come back as an ambush ahead.
  if (!ahead.empty() && !heat.cops.empty()) {
    const double fx = std::sin(car.heading);
    const double fz = std::cos(car.heading);
    std::optional<double> car_route;
    if (r.network) car_route = cop::route_position(r.network->window, car.x, car.z);
    for (std::size_t i = 0; i < heat.cops.size(); ++i) {
      const CarState& c = heat.cops[i].car;
      // Waiting cops are never relocated.
      if (heat.cops[i].waiting) continue;
      const double dx = c.x - car.x;
      const double dz = c.z - car.z;
      // By default a cop is left behind when it is behind the car's heading and farther than 180
      // in a straight line.
      const bool behind = dx * fx + dz * fz < 0.0 && std::sqrt(dx * dx + dz * dz) > LEFT_BEHIND;
      bool relocate = behind;
      if (r.network) {
        const std::optional<double> cop_route = cop::route_position(r.network->window, c.x, c.z);
        // On a network, when both positions project onto the window, the route gap alone decides,
        // so a cop behind the car but within 180 along the road stays.
        if (cop_route && car_route) relocate = *car_route - *cop_route > LEFT_BEHIND;
      }
      if (!relocate) continue;
      const std::uint64_t draw = heat.draw();
      // One draw both picks the ahead anchor by remainder and is handed on to the placement.
      heat.cops[i] = cop::place_waiting(ahead[draw % ahead.size()], draw, ground_y);
      heat.relocated.push_back(i);
    }
  }

  // Spawning on a timer. A draw is spent even when nothing spawns, but not
  // while the cop count is at the cap.
  heat.spawn_timer -= dt;
  const double interval = cop::spawn_interval(heat.level);
  const std::size_t cap = cop::cop_cap(heat.level);
  std::uint32_t rounds = 0;
  // A large dt can owe several spawns; after MAX_SPAWN_ROUNDS the timer is reset to one full
  // interval and the rest are dropped.
  while (heat.spawn_timer <= 0.0) {
    if (rounds++ >= cop::MAX_SPAWN_ROUNDS) {
      heat.spawn_timer = interval;
      break;
    }
    heat.spawn_timer += interval;
    if (heat.cops.size() >= cap) continue;
    const std::uint64_t draw = heat.draw();
    // Bit 33 of the draw sends the cop ahead, and from aggression 0.5 bit 34 does too; when
    // neither anchor list can be used, the draw is spent and nothing spawns.
    const bool spawn_ahead = !ahead.empty() && (bit(draw, 33) || (a >= 0.5 && bit(draw, 34)));
    if (spawn_ahead) {
      heat.cops.push_back(cop::place_waiting(ahead[draw % ahead.size()], draw, ground_y));
    } else if (!side.empty()) {
      heat.cops.push_back(cop::place_chasing(side[draw % side.size()], draw, car, ground_y));
    }
  }

  // Every cop drives.
  const cop::ChaseView view{car, a, r.network ? &r.network->window : nullptr, boxes, ground_y, dt};
  cop::drive_cops(heat.cops, view);

  // A relocated cop starts its contact bookkeeping afresh.
  for (std::size_t i : heat.relocated) {
    // Relocated cops keep their index, so their old track is reset; the resize then gives newly
    // spawned cops fresh tracks.
    if (i < r.cop_tracks.size()) r.cop_tracks[i] = cop::CopTrack{};
  }
  r.cop_tracks.resize(heat.cops.size());
}

ContactOutcome heat_phase_two(RacerSim& r, const std::vector<road::Obstacle>& boxes, double dt) {
  ContactOutcome out;
  CarState& car = r.car;
  std::vector<cop::CopState>& cops = r.heat.cops;
  // The lists are kept the same length by phase one; a racer edited from
  // outside must not read past either.
  r.cop_tracks.resize(cops.size());
  // Cops are indexed rather than iterated, because a takedown erases from both lists.
  std::size_t u = 0;
  while (u < cops.size()) {
    cop::CopTrack& track = r.cop_tracks[u];
    CarState& c = cops[u].car;
    if (track.cooldown > 0.0) track.cooldown = std::fmax(track.cooldown - dt, 0.0);
    const double dx = c.x - car.x;
    const double dz = c.z - car.z;
    const double dist = std::sqrt(dx * dx + dz * dz);
    const double overlap = CONTACT_DISTANCE - dist;
    const bool touching = overlap > 0.0;
    if (touching) {
      // Coincident centres are pushed along +x.
      const double nx = dist > 1e-9 ? dx / dist : 1.0;
      const double nz = dist > 1e-9 ? dz / dist : 0.0;
      const double car_fx = std::sin(car.heading), car_fz = std::cos(car.heading);
      const double cop_fx = std::sin(c.heading), cop_fz = std::cos(c.heading);
      // Only the speed along each car's heading closes the gap.
      const double vx = car.speed * car_fx - c.speed * cop_fx;
      const double vz = car.speed * car_fz - c.speed * cop_fz;
      // Only an approaching relative velocity counts; separating cars have closing 0.
      const double closing = std::fmax(vx * nx + vz * nz, 0.0);
      // The push is split 10/27 to the car and 17/27 to the cop, which sums to the overlap, so the
      // centres end 2.8 apart; e.g. dist 2.0 moves the car back 0.296 and the cop on 0.504.
      car.x -= (10.0 / 27.0) * overlap * nx;
      car.z -= (10.0 / 27.0) * overlap * nz;
      c.x += (17.0 / 27.0) * overlap * nx;
      c.z += (17.0 / 27.0) * overlap * nz;
      // Speed changes take the same shares of the closing speed, projected on each car's heading.
      car.speed -= (10.0 / 27.0) * closing * (car_fx * nx + car_fz * nz);
      c.speed += (17.0 / 27.0) * closing * (cop_fx * nx + cop_fz * nz);

      // Damage comes only on the first touching step of a contact with no cooldown; a car already
      // at 0 hit points still reports a hit and starts the cooldown.
      if (closing >= DAMAGE_SPEED && !track.touching && track.cooldown == 0.0) {
        if (r.hit_points > 0) {
          r.hit_flash = HIT_FLASH;
          r.hit_points -= 1;
          if (r.hit_points == 0) r.wreck_cause = WreckCause::Ram;
        }
        track.cooldown = DAMAGE_COOLDOWN;
        out.hit = true;
      }

      bool taken_down = false;
      if (closing >= TAKEDOWN_SPEED) {
        for (const road::Obstacle& b : boxes) {
          // The nearest point of each box to the cop; the cop goes down when that point is within
          // 1.4.
          const double px = std::fmin(std::fmax(c.x, b.min_x), b.max_x);
          const double pz = std::fmin(std::fmax(c.z, b.min_z), b.max_z);
          const double ex = c.x - px;
          const double ez = c.z - pz;
          if (ex * ex + ez * ez <= TAKEDOWN_REACH_SQUARED) {
            taken_down = true;
            break;
          }
        }
      }
      if (taken_down) {
        r.crashed_cops.push_back(cop::CrashedCop{c.x, c.y, c.z, c.heading, 0.0, 0.0, 1});
        cops.erase(cops.begin() + static_cast<std::ptrdiff_t>(u));
        r.cop_tracks.erase(r.cop_tracks.begin() + static_cast<std::ptrdiff_t>(u));
        out.takedowns += 1;
        r.board.takedowns += 1;
        std::uint64_t points;
        // While the chain timer runs, each takedown earns 400 more than the last: a chain of 2
        // gives 1600 and becomes 3; otherwise it scores 800 and starts a chain of 1.
        if (r.board.chain_timer > 0.0) {
          points = 800 + 400 * static_cast<std::uint64_t>(r.board.chain);
          r.board.chain += 1;
        } else {
          points = 800;
          r.board.chain = 1;
        }
        r.board.chain_timer = CHAIN_WINDOW;
        r.board.best_chain = std::max(r.board.best_chain, r.board.chain);
        r.board.score = saturating_add(r.board.score, points);
        out.points = saturating_add(out.points, points);
        continue;  // the next cop has moved up to index u
      }
      // A touch spoils the current near-miss pass.
      track.near_eligible = false;
    }

    // Near misses are judged on the distance before the pushes.
    const double gap = dist - CONTACT_DISTANCE;
    // Entering the band arms a pass, which is eligible only if not touching then; leaving the band
    // disarms it and scores 50 when the cop ended behind the car untouched, so each pass scores at
    // most once.
    if (gap <= NEAR_MISS_BAND && !track.near_armed) {
      track.near_armed = true;
      track.near_eligible = !touching;
    } else if (gap > NEAR_MISS_BAND && track.near_armed) {
      track.near_armed = false;
      const bool behind = dx * std::sin(car.heading) + dz * std::cos(car.heading) < 0.0;
      if (behind && track.near_eligible) {
        out.near_misses += 1;
        r.board.near_misses += 1;
        r.board.score = saturating_add(r.board.score, 50);
        out.points = saturating_add(out.points, 50);
      }
      track.near_eligible = true;
    }
    // Kept for the next step's first-touch test in the damage rule.
    track.touching = touching;
    ++u;
  }
  return out;
}

}  // namespace skorv_racer_sim::racer::phases
