// One fixed step of a racer: the run-state machine, the car step, forward
// progress, the cop phases, route tracking, the end of a run and scoring.
#include <cmath>
#include <vector>

#include "sim/racer.h"
#include "sim/racer_phases.h"
#include "sim/saturating_cast.h"

namespace skorv_racer_sim::racer {
namespace {

constexpr double SLIDE_POINTS_PER_SECOND = 60.0;
constexpr double AIR_POINTS_PER_SECOND = 90.0;
constexpr double DISTANCE_POINTS_PER_UNIT = 0.4;
constexpr double SLIDE_MIN_SPEED = 20.0;  // fixed, whatever the tuning's drift speed
constexpr double CRASHED_COP_CLEAR_DISTANCE = 150.0;
constexpr double SIDEWAYS_LANDING_SHARE = 0.25;

// Adds a + carry's whole points to the score (and to the step's points when
// given) and keeps the fraction in carry, so no fraction is ever lost.
void pay(ScoreBoard& board, double amount, std::uint64_t* step_points) {
  const double a = amount + board.carry;
  const double whole = std::floor(a);
  const std::uint64_t points = saturating_u64(whole);
  board.score = phases::saturating_add(board.score, points);
  if (step_points != nullptr) *step_points = phases::saturating_add(*step_points, points);
  board.carry = a - whole;
}

}  // namespace

StepReport RacerSim::advance(const GroundVehicleTuning& tuning, double ground_y,
                             const RacerInput& input, double dt) {
  // A step that is negative, not a number or infinite counts as 0: an
  // infinite step would run the spawn loop and the road cursor for ever. A
  // huge finite one would drive the car to the far end of the road in one go,
  // so it is cut to the longest step a race ever takes.
  if (!(std::isfinite(dt) && dt > 0.0)) dt = 0.0;
  dt = std::fmin(dt, MAX_STEP);

  // The run-state machine.
  switch (run_state) {
    case RunState::Wrecked:
    case RunState::Victory:
      if (end_timer > 0.0) {
        end_timer = std::fmax(end_timer - dt, 0.0);
        if (end_timer == 0.0) run_state = RunState::Summary;
      }
      if (hit_flash > 0.0) hit_flash = std::fmax(hit_flash - dt, 0.0);
      return resting_report();
    case RunState::Summary:
      if (input.restart) {
        const std::uint64_t kept_goal_seed = goal_seed;
        RacerSim fresh = rebuilt().with_goal_seed(kept_goal_seed);
        fresh.car.nitro_charges = tuning.nitro_charges;
        *this = std::move(fresh);
      }
      return resting_report();
    case RunState::Running:
      break;
  }

  // Before the car step.
  const double speed_before = car.speed;
  const double lateral_before = car.lateral;
  const double nitro_before = car.nitro_time;
  const bool grounded_before = car.grounded;
  const double x_before = car.x;
  const double z_before = car.z;
  const bool fast_before = std::fabs(car.speed) >= SLIDE_MIN_SPEED;

  // The car step.
  car.step_with(tuning, input.pack(), ground_y, dt);
  const bool nitro_burning = car.nitro_time > 0.0;

  // Forward progress and the road window.
  const double move_x = car.x - x_before;
  const double move_z = car.z - z_before;
  const double fwd =
      std::fmax(move_x * std::sin(car.heading) + move_z * std::cos(car.heading), 0.0);
  driven += fwd;
  if (driven - window_refreshed_at >= WINDOW_REFRESH) {
    window_refreshed_at = driven;
    road_window = road::RoadWindow::around(driven);
  }

  // The moving block: a racer standing still with no cops neither counts
  // time nor spawns cops.
  phases::ContactOutcome contact;
  const bool moving = fwd > 0.0 || !heat.cops.empty();
  if (moving) {
    elapsed += dt;
    const std::vector<road::Obstacle> boxes = phases::step_obstacles(*this);
    phases::heat_phase_one(*this, boxes, ground_y, dt);
    contact = phases::heat_phase_two(*this, boxes, dt);
  }
  // Route tracking also runs for a car that only backs up: the road's edge
  // must hold a reversing car as firmly as a forward one.
  const bool moved = move_x != 0.0 || move_z != 0.0;
  if (network && (moving || moved)) phases::track_route(*this, move_x, move_z, dt);

  // Crashed cops animate.
  for (cop::CrashedCop& crashed : crashed_cops) crashed.animate(dt);

  // The end of the run; a wreck beats the goal in the same step.
  if (hit_points == 0) {
    run_state = RunState::Wrecked;
    end_timer = END_DELAY;
  } else {
    const bool reached = network ? goal.covers(car.x, car.z) : goal.distance <= driven;
    if (reached) {
      run_state = RunState::Victory;
      goal_reached = true;
      end_timer = END_DELAY;
    }
  }

  // Scoring.
  std::uint64_t points = contact.points;
  if (board.chain_timer > 0.0) {
    board.chain_timer = std::fmax(board.chain_timer - dt, 0.0);
    if (board.chain_timer == 0.0) board.chain = 0;
  }
  if (fwd > 0.0) {
    board.distance += fwd;
    pay(board, DISTANCE_POINTS_PER_UNIT * fwd, nullptr);
  }
  const double chain_factor = static_cast<double>(board.chain) + 1.0;
  const bool steering = input.left != input.right;
  const bool sliding = steering && (nitro_before > 0.0 || (input.handbrake && fast_before));
  if (sliding) {
    if (board.chain_timer > 0.0) board.chain_timer = CHAIN_WINDOW;
    pay(board, chain_factor * SLIDE_POINTS_PER_SECOND * dt, &points);
  }
  if (!car.grounded) {
    if (board.chain_timer > 0.0) board.chain_timer = CHAIN_WINDOW;
    pay(board, chain_factor * AIR_POINTS_PER_SECOND * dt, &points);
  }
  if (car.grounded && !grounded_before) {
    // A landing more than a quarter sideways ends the chain.
    const double v2 = speed_before * speed_before + lateral_before * lateral_before;
    if (v2 > 0.0 && std::fabs(lateral_before) / std::sqrt(v2) > SIDEWAYS_LANDING_SHARE &&
        (board.chain != 0 || board.chain_timer != 0.0)) {
      board.chain = 0;
      board.chain_timer = 0.0;
    }
  }

  // Hit flash.
  if (hit_flash > 0.0) hit_flash = std::fmax(hit_flash - dt, 0.0);

  // Settled crashed cops out of sight are cleared.
  std::erase_if(crashed_cops, [this](const cop::CrashedCop& c) {
    const double dx = c.x - car.x;
    const double dz = c.z - car.z;
    return c.phase == 3 && std::sqrt(dx * dx + dz * dz) > CRASHED_COP_CLEAR_DISTANCE;
  });

  // The report.
  StepReport report = resting_report();
  report.points = points;
  report.takedowns = contact.takedowns;
  report.near_misses = contact.near_misses;
  report.hit = contact.hit;
  report.nitro_burning = nitro_burning;
  report.sliding = sliding;
  return report;
}

}  // namespace skorv_racer_sim::racer
