#include "gameplay/car.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace skorv3d_gameplay::car {

namespace {

constexpr double kTau = 2.0 * std::numbers::pi;

// x at rate r over one step, never past zero.
double decay(double x, double dt, double rate) {
  return x * std::fmax(1.0 - dt * rate, 0.0);
}

// Tiny leftovers become exactly 0 so that a car can come to a true rest and
// take the idle shortcut again.
double snap(double x) {
  return std::fabs(x) < 0.001 ? 0.0 : x;
}

}  // namespace

double wrap_heading(double h) {
  double w = std::fmod(h, kTau);
  if (w < 0.0) w += kTau;
  if (w > std::numbers::pi) w -= kTau;
  return w;
}

void CarState::step_with(const GroundVehicleTuning& t, std::uint64_t input, double ground_y,
                         double dt) {
  // A broken clock must not poison the car with NaN or run time backwards.
  if (!(dt > 0.0)) dt = 0.0;

  const bool throttle = input_flag(input, input_byte::THROTTLE);
  const bool brake = input_flag(input, input_byte::BRAKE);
  const bool left = input_flag(input, input_byte::LEFT);
  const bool right = input_flag(input, input_byte::RIGHT);
  const bool nitro = input_flag(input, input_byte::NITRO);
  const bool handbrake = input_flag(input, input_byte::HANDBRAKE);
  const double steer = (left ? 1.0 : 0.0) - (right ? 1.0 : 0.0);

  // A parked car with nothing pressed stays exactly as it is; most cars in a
  // waiting race are in this state every step.
  if (!throttle && !brake && !left && !right && !nitro && !handbrake && speed == 0.0 &&
      lateral == 0.0 && nitro_charges == t.nitro_charges && nitro_time == 0.0 && gear == 1 &&
      shift_timer == 0.0 && gear_kick == 0.0 && y == ground_y && grounded && vy == 0.0) {
    return;
  }

  // The nitro tap works on the ground and in the air alike.
  if (nitro && nitro_charges > 0) {
    nitro_charges -= 1;
    nitro_time += t.nitro_seconds;
  }

  if (!grounded) {
    // In flight nothing but gravity and the burn clock act on the car.
    nitro_time = std::fmax(nitro_time - dt, 0.0);
    gear_kick = snap(decay(gear_kick, dt, t.kick_decay));
    const double s = std::sin(heading);
    const double c = std::cos(heading);
    x += dt * (s * speed + c * lateral);
    z += dt * (c * speed - s * lateral);
    vy -= dt * t.gravity;
    y += dt * vy;
    if (y > ground_y) return;
    y = ground_y;
    vy = 0.0;
    grounded = true;
    // Landing crooked scrubs speed: the more of the velocity is sideways, the
    // more is lost, but never more than half.
    const double sq = speed * speed + lateral * lateral;
    if (sq > 0.0) {
      const double f = std::fmin(std::fabs(lateral) / std::sqrt(sq) * t.landing_loss, 0.5);
      speed = speed - speed * f;
    }
    return;
  }

  const double n = nitro_time;
  const double reverse_cap = -t.reverse_max_speed;

  if (throttle && !brake && n > 0.0) {
    // The burn ignores gears and lifts the car past its normal top speed.
    speed = std::fmax(speed + dt * t.accel * t.nitro_accel_factor, reverse_cap);
    speed = std::fmin(speed, t.nitro_top_speed);
  } else {
    if (throttle && !brake) {
      double factor = 0.0;
      if (!(shift_timer > 0.0)) {
        const int g = std::clamp(static_cast<int>(gear), 1, 5);
        factor = t.gear_accel[static_cast<std::size_t>(g - 1)];
      }
      // Throttle never pushes past top speed but does not pull a faster car
      // down either; the over-top decay below does that.
      speed = std::fmax(std::fmin(speed + dt * factor * t.accel, std::fmax(speed, t.top_speed)),
                        reverse_cap);
    } else if (brake && !throttle) {
      if (speed > 0.0) {
        speed = std::fmax(speed - dt * t.brake_decel, 0.0);
      } else {
        // Holding the brake at a standstill reverses.
        speed = speed - dt * t.accel;
      }
      speed = std::fmax(speed, reverse_cap);
    } else {
      speed = snap(decay(speed, dt, t.coast_drag));
      speed = std::fmax(speed, reverse_cap);
    }
    if (n > 0.0) {
      speed = std::fmin(speed, t.nitro_top_speed);
    } else if (speed > t.top_speed) {
      const double e = speed - t.top_speed;
      const double e2 =
          e * std::fmax(1.0 - dt * t.over_top_decay, 0.0) - dt * (e * e) * t.over_top_drag;
      speed = e2 >= 0.001 ? t.top_speed + e2 : t.top_speed;
    }
  }

  shift_timer = std::fmax(shift_timer - dt, 0.0);

  // Five-gear automatic; downshifts wait a margin below the upshift point so
  // that the gearbox does not hunt around a threshold.
  {
    const double v = std::fabs(speed);
    const double top = t.top_speed;
    const auto& f = t.shift_up_fractions;
    std::uint8_t target = v < top * f[0] ? 1 : 2;
    if (v >= top * f[1]) target = 3;
    if (v >= top * f[2]) target = 4;
    if (v >= top * f[3]) target = 5;
    if (target > gear) {
      gear = target;
      shift_timer = t.shift_time;
      gear_kick += t.kick_per_upshift;
    } else if (target < gear) {
      const int k = std::min(static_cast<int>(gear), 5);
      if (v < top * f[static_cast<std::size_t>(k - 2)] - t.downshift_margin) {
        gear = target;
        shift_timer = 0.0;
      }
    }
  }

  gear_kick = snap(decay(gear_kick, dt, t.kick_decay));

  // Steering. A drift (handbrake at speed) or steering under nitro is a
  // slide: the car turns but its momentum keeps going where it went.
  const bool drifting = handbrake && std::fabs(speed) >= t.drift_min_speed;
  const bool sliding = steer != 0.0 && (n > 0.0 || drifting);
  double yaw = std::clamp(speed / t.top_speed, -1.0, 1.0) * t.steer_rate * steer;
  if (steer != 0.0 && drifting) yaw = yaw * t.drift_steer_factor;
  if (yaw != 0.0) {
    const double h0 = heading;
    const double h1 = wrap_heading(h0 + dt * yaw);
    if (sliding) {
      const double s0 = std::sin(h0);
      const double c0 = std::cos(h0);
      const double s1 = std::sin(h1);
      const double c1 = std::cos(h1);
      const double vx = s0 * speed + c0 * lateral;
      const double vz = c0 * speed - s0 * lateral;
      speed = s1 * vx + c1 * vz;
      lateral = c1 * vx - s1 * vz;
      if (drifting) {
        lateral -= dt * t.drift_push * steer;
        speed = decay(speed, dt, t.drift_speed_decay);
      }
    }
    heading = h1;
  }
  lateral = snap(decay(lateral, dt, sliding ? t.slide_grip : t.grip));

  nitro_time = std::fmax(n - dt, 0.0);

  if (speed != 0.0 || lateral != 0.0) {
    const double s = std::sin(heading);
    const double c = std::cos(heading);
    x += dt * (speed * s + lateral * c);
    z += dt * (speed * c - lateral * s);
  }
  y = ground_y;
  grounded = true;
}

}  // namespace skorv3d_gameplay::car
