/*
 * Runs the police cars for one simulation step and sets how hard the heat is. drive_cops works out
 * a ChaseFrame from the player's car once, then drive_cop takes each cop through a fixed order:
 * wake a parked ambush cop, pick a target point on the route window or behind the player, back
 * round if facing away, choose speed and steering, decide on ramming and nitro, then step the car
 * and push it out of obstacle boxes. The free functions turn score and distance into a heat level
 * and that level into aggression, spawn interval and cop cap, and they place new cops at spawn
 * anchors.
 */
#include "sim/cop.h"

#include <cmath>
#include <numbers>

#include "sim/road_hash.h"
#include "sim/saturating_cast.h"

namespace skorv_racer_sim::cop {
namespace {

using skorv3d_gameplay::car::GroundVehicleTuning;
using skorv3d_gameplay::car::InputFlags;

// Each box grows by this much on every side before a car is tested against it and pushed out.
constexpr double BOX_MARGIN = 0.75;

double clamp_to(double v, double lo, double hi) {
  return std::fmin(std::fmax(v, lo), hi);
}

double length_of(double dx, double dz) {
  return std::sqrt(dx * dx + dz * dz);
}

// Everything the cops derive from the player's car once per step.
struct ChaseFrame {
  const ChaseView& view;
  double fx, fz;           // the player's forward direction
  double qx, qz;           // its side direction
  // 60 + 60 × aggression, so at aggression 0.5 a parked cop wakes once the player is within 90.
  double wake_distance;    // R
  double follow_distance;  // F
  double follow_x, follow_z;
  double player_speed;  // Vp
  // 0.6 × the player's non-negative speed: at speed 30 the aim runs 18 ahead of the player.
  double look_ahead;    // L
  // A point 5 behind the player; a cop within 6 of it tailgates.
  double tail_x, tail_z;
  std::optional<double> player_route;  // on a road graph, when valid
};

// Every path ends in finish, so the car is stepped and pushed out of boxes exactly once per call.
void drive_cop(CopState& cop, const ChaseFrame& f) {
  // Cops always drive the game's own car, whatever tuning the player has.
  static const GroundVehicleTuning tuning{};
  const ChaseView& v = f.view;
  const CarState& p = v.player;
  CarState& c = cop.car;

  const double to_x = p.x - c.x;
  const double to_z = p.z - c.z;
  const double d = length_of(to_x, to_z);

  auto finish = [&](std::uint64_t input) {
    c.step_with(tuning, input, v.ground_y, v.dt);
    push_out_of_boxes(c, v.boxes);
  };

  // 1. An ambush cop stays parked until the player comes near.
  if (cop.waiting) {
    // A woken cop clears waiting, and nothing here sets it again, so it never parks a second time.
    if (d > f.wake_distance) {
      cop.mode = CopMode::Waiting;
      finish(0);
      return;
    }
    cop.waiting = false;
  }

  // 2. Target point, gap and flags.
  double tx, tz, gap;
  double signed_gap = 0.0;
  bool on_route = false;
  bool ahead = false;
  std::optional<double> cop_route;
  // The route mode needs both cars within 75 along the nearest station; otherwise the cop aims at
  // the follow point in open space.
  if (v.window != nullptr && f.player_route) cop_route = route_position(*v.window, c.x, c.z);
  if (cop_route && !v.window->stations.empty()) {
    const road::GraphWindow& w = *v.window;
    const double sc = *cop_route;
    const double sp = *f.player_route;
    ahead = sp < sc;
    const double aim = sp + f.look_ahead - f.follow_distance;
    // The target stays 8.75 to 35 ahead of the cop along the route. Example: cop at 100, player at
    // 150, speed 30, aggression 0: aim = 150 + 18 − 18 = 150, clamped to 135.
    const double u = ahead ? sc + 35.0 : clamp_to(aim, sc + 8.75, sc + 35.0);
    const double last = static_cast<double>(w.stations.size() - 1);
    // The station index is floor((u − start) / spacing), kept inside the window, and the rest of
    // the distance is laid along that station's heading.
    const std::size_t j = static_cast<std::size_t>(
        saturating_u64(std::floor(clamp_to((u - w.start) / road::STATION_SPACING, 0.0, last))));
    const road::RouteStation& st = w.stations[j];
    const double along = u - w.station_distance(j);
    tx = st.x + along * std::cos(st.heading) + cop.lane * -std::sin(st.heading);
    tz = st.y + along * std::sin(st.heading) + cop.lane * std::cos(st.heading);
    gap = std::fabs(aim - sc);
    signed_gap = aim - sc;
    on_route = true;
  } else {
    // Off route, the lane shifts the follow point along the player's side direction.
    tx = f.follow_x - cop.lane * f.qx;
    tz = f.follow_z - cop.lane * f.qz;
    gap = length_of(tx - c.x, tz - c.z);
  }

  // 3. Heading error.
  const double psi =
      length_of(tx - c.x, tz - c.z) > 1e-9 ? std::atan2(tx - c.x, tz - c.z) : c.heading;
  const double delta = skorv3d_gameplay::car::wrap_heading(psi - c.heading);
  const double abs_delta = std::fabs(delta);

  // 4. A cop facing away from a close target backs round in a braking turn
  // (in reverse the steering turns the other way).
  if (cop.turning) {
    // Hysteresis: a turn starts past 2.4 rad within 60 and lasts until the error falls under 1.2
    // rad or the gap passes 90.
    if (!(abs_delta >= 1.2 && gap <= 90.0)) cop.turning = false;
  } else if (abs_delta > 2.4 && !ahead && gap < 60.0 && d > 25.0) {
    cop.turning = true;
  }
  if (cop.turning) {
    cop.mode = CopMode::TurnAround;
    finish(InputFlags{.brake = true, .left = delta<0.0, .right = delta> 0.0}.pack());
    return;
  }

  // 5. Speed and steering.
  double target_speed = f.player_speed + std::fmin(gap / 50.0, 1.0) * (60.0 - f.player_speed);
  if (abs_delta > 0.7) target_speed = std::fmin(target_speed, 20.0);
  if (ahead) target_speed = std::fmin(target_speed, 20.0);
  cop.mode = CopMode::Chase;
  bool left = delta > 0.04;
  bool right = delta < -0.04;
  if (length_of(f.tail_x - c.x, f.tail_z - c.z) <= 6.0) {
    // Right on the player's tail it turns into the player's side.
    cop.mode = CopMode::Tailgate;
    // The player's offset along the cop's sideways axis decides which way it turns into them.
    const double side = to_x * std::cos(c.heading) + to_z * -std::sin(c.heading);
    left = side >= 0.0;
    right = !left;
  }

  // 6. Ramming and nitro.
  const double cfx = std::sin(c.heading);
  const double cfz = std::cos(c.heading);
  // A dot product over 0.85 puts the player within about 32 degrees of the cop's nose.
  const bool in_front = d <= 1e-9 || (to_x / d) * cfx + (to_z / d) * cfz > 0.85;
  cop.nitro_ready = c.nitro_time > 0.0 || c.nitro_charges != 0;
  // With aggression = (level − 1) / 4, boosting starts at heat level 2.
  const bool boost = cop.nitro_ready && v.aggression >= 0.25;
  bool nitro = false;
  // A tap only while no burn is running, so one charge makes one burn.
  auto tap = [&] { nitro = c.nitro_time <= 0.0; };
  if (in_front && d < 25.0) {
    cop.mode = CopMode::Ram;
    if (boost) {
      target_speed = 100.0;
      tap();
    } else {
      target_speed = 60.0;
    }
  } else {
    // Positive when the cop lies behind the player along the player's own heading.
    const bool behind_player = to_x * f.fx + to_z * f.fz > 0.0;
    if (behind_player && boost && (in_front || abs_delta < 0.7)) {
      target_speed = 100.0;
      tap();
    } else if (abs_delta < 0.7 && on_route && boost && signed_gap > 60.0) {
      // A catch-up burn scales with the lag: signed gap 60 gives 60, 90 gives 80, and 120 or more
      // gives 100.
      target_speed = std::fmin(60.0 + clamp_to((signed_gap - 60.0) / 60.0, 0.0, 1.0) * 40.0, 100.0);
      tap();
    }
  }
  // During a burn close to the player the steering is let go and the cop drives straight at full
  // speed.
  if (d < 25.0 && c.nitro_time > 0.0) {
    cop.mode = CopMode::Ram;
    left = false;
    right = false;
    target_speed = 100.0;
  }

  // 7. Input and step.
  const InputFlags input{.throttle = c.speed<target_speed, .brake = c.speed> target_speed + 5.0,
                         .left = left,
                         .right = right,
                         .nitro = nitro,
                         .handbrake = c.speed >= 25.0 && abs_delta > 0.7 && d > 25.0};
  // Throttle below the target, brake more than 5 above it, and coast in between; the handbrake is
  // used only when fast, badly aimed and not close.
  finish(input.pack());
}

}  // namespace

// The phases go 1 to 2 after a 0.45 tumble, then 2 to 3 after 1.1 of settling; any other phase is
// left unchanged.
void CrashedCop::animate(double dt) {
  if (phase == 1) {
    tumble = std::fmin(tumble + dt / 0.45, 1.0);
    if (tumble >= 1.0) {
      phase = 2;
      settle = 0.0;
    }
  } else if (phase == 2) {
    settle += dt;
    if (settle >= 1.1) {
      phase = 3;
      settle = 0.0;
    }
  }
}

// Writing the stream's state back into rng makes each call advance the sequence, so the draws
// repeat from the same seed.
std::uint64_t HeatDirector::draw() {
  road::SplitMix64 stream{rng};
  const std::uint64_t r = stream.next();
  rng = stream.state;
  return r;
}

// Level 1 gives 0 and level 5 gives 1; drive_cops caps anything above 1.
double aggression(std::uint8_t level) {
  return (static_cast<double>(level) - 1.0) / 4.0;
}

// Example: score 600 and distance 4000 give 1 + 2 + 2 = 5 before the cap. The capped score and the
// distance term, which is at most 8, keep the sum from overflowing.
std::uint8_t heat_level(std::uint64_t score, double distance) {
  constexpr std::uint64_t score_cap = 0xFFFFFFFFull;
  const std::uint64_t s = score < score_cap ? score : score_cap;
  const std::uint64_t by_score = s / 250;
  const std::uint64_t by_distance = saturating_u64(std::floor(std::fmax(distance, 0.0) / 1550.0));
  const std::uint64_t level = 1 + by_score + (by_distance < 8 ? by_distance : 8);
  return static_cast<std::uint8_t>(level < MAX_HEAT_LEVEL ? level : MAX_HEAT_LEVEL);
}

// The interval shrinks by 1.1 per level: 5 at level 1, 1.7 at level 4, and a floor of 1.5 from
// level 5 on.
double spawn_interval(std::uint8_t level) {
  return std::fmax(5.0 - 1.1 * (static_cast<double>(level) - 1.0), 1.5);
}

// Level 1 or below allows 1 cop, level 2 allows 3, level 3 allows 4, and level 4 and up allow 5.
std::size_t cop_cap(std::uint8_t level) {
  if (level <= 1) return 1;
  return static_cast<std::size_t>(level < 4 ? level : 4) + 1;
}

// Bit 32 of the draw picks which side of the road the cop takes.
double lane_of_draw(std::uint64_t r) {
  return (r >> 32 & 1u) != 0 ? -COP_LANE : COP_LANE;
}

namespace {

// Starts from a default CarState, so nothing carries over from an earlier car.
CopState placed(double lane, double x, double z, double heading, double ground_y) {
  CopState cop;
  cop.lane = lane;
  cop.car = CarState{};
  cop.car.x = x;
  cop.car.y = ground_y;
  cop.car.z = z;
  cop.car.heading = heading;
  cop.car.nitro_charges = COP_NITRO_CHARGES;
  cop.car.gear = 1;
  cop.car.grounded = true;
  cop.counter = COP_COUNTER;
  cop.nitro_ready = true;
  cop.turning = false;
  return cop;
}

}  // namespace

CopState place_waiting(const road::SpawnAnchor& anchor, std::uint64_t r, double ground_y) {
  const double lane = lane_of_draw(r);
  const double th = anchor.heading;
  // Turns the anchor's angle, whose direction is (cos, sin) as in the station formulas, into the
  // car's (sin, cos) convention, so the parked cop faces along the anchor.
  CopState cop = placed(lane, anchor.x + lane * -std::sin(th), anchor.z + lane * std::cos(th),
                        std::numbers::pi / 2.0 - th, ground_y);
  cop.mode = CopMode::Waiting;
  cop.waiting = true;
  return cop;
}

CopState place_chasing(const road::SpawnAnchor& anchor, std::uint64_t r, const CarState& player,
                       double ground_y) {
  const double dx = player.x - anchor.x;
  const double dz = player.z - anchor.z;
  const double heading = length_of(dx, dz) > 1e-9 ? std::atan2(dx, dz) : anchor.heading;
  CopState cop = placed(lane_of_draw(r), anchor.x, anchor.z, heading, ground_y);
  cop.mode = CopMode::Chase;
  cop.waiting = false;
  return cop;
}

std::optional<double> route_position(const road::GraphWindow& window, double x, double z) {
  if (window.stations.empty()) return std::nullopt;
  const std::size_t i = window.nearest_station(x, z);
  const road::RouteStation& st = window.stations[i];
  // Signed distance along the station's heading; NaN and anything more than 75 either way give no
  // position.
  const double along = (x - st.x) * std::cos(st.heading) + (z - st.y) * std::sin(st.heading);
  if (!(std::fabs(along) <= 75.0)) return std::nullopt;
  return window.station_distance(i) + along;
}

void push_out_of_boxes(CarState& car, const std::vector<road::Obstacle>& boxes) {
  for (const road::Obstacle& b : boxes) {
    const double min_x = b.min_x - BOX_MARGIN;
    const double max_x = b.max_x + BOX_MARGIN;
    const double min_z = b.min_z - BOX_MARGIN;
    const double max_z = b.max_z + BOX_MARGIN;
    // The test is strict, so a car exactly on a grown edge is left where it is.
    if (!(min_x < car.x && car.x < max_x && min_z < car.z && car.z < max_z)) continue;
    // The nearest side wins; ties go to the earlier side in this order.
    const double sides[4] = {car.x - min_x, max_x - car.x, car.z - min_z, max_z - car.z};
    int best = 0;
    for (int k = 1; k < 4; ++k) {
      if (sides[k] < sides[best]) best = k;
    }
    switch (best) {
      case 0:
        car.x = min_x;
        break;
      case 1:
        car.x = max_x;
        break;
      case 2:
        car.z = min_z;
        break;
      default:
        car.z = max_z;
        break;
    }
  }
}

void drive_cops(std::vector<CopState>& cops, const ChaseView& view) {
  const CarState& p = view.player;
  const double a = std::fmin(view.aggression, 1.0);
  const double fx = std::sin(p.heading);
  const double fz = std::cos(p.heading);
  const double follow = 18.0 - 5.0 * a;
  // The side direction (cos, −sin) lies at a right angle to the forward (sin, cos). The chase
  // speed is held to [0, 60].
  ChaseFrame f{view,
               fx,
               fz,
               std::cos(p.heading),
               -std::sin(p.heading),
               60.0 + 60.0 * a,
               follow,
               p.x - follow * fx,
               p.z - follow * fz,
               clamp_to(p.speed, 0.0, 60.0),
               0.6 * std::fmax(p.speed, 0.0),
               p.x - 5.0 * fx,
               p.z - 5.0 * fz,
               std::nullopt};
  // The player's route position is found once and shared by every cop this step.
  if (view.window != nullptr) f.player_route = route_position(*view.window, p.x, p.z);
  for (CopState& cop : cops) drive_cop(cop, f);
}

}  // namespace skorv_racer_sim::cop
