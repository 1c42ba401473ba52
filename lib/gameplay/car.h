#pragma once
// The arcade car: one record of physical state and the one fixed step that
// moves it. The player's car and every cop car run through the same step, so
// a cop can do everything the player can (drift, nitro, jump) and nothing more.
//
// The model is flat on the ground (x and z, y points up) with a simple
// vertical flight for ramp jumps. A heading h faces (sin h, cos h) in (x, z);
// the side direction (cos h, -sin h) is where a growing heading turns the car.
#include <array>
#include <cstdint>

namespace skorv3d_gameplay::car {

// The five gear acceleration factors followed by the four fractions of the
// top speed at which gears 2, 3, 4 and 5 begin. Callers that build a tuning
// by hand copy them from here.
inline constexpr std::array<double, 9> GEAR_TABLE = {1.3,  1.05, 0.85, 0.68, 0.55,
                                                     0.26, 0.42, 0.6,  0.8};

// Every constant of the car model, in record order (32 f64, then one u32).
// A default-constructed tuning holds the game's own values: the one-player
// racer drives with them and every cop always does.
struct GroundVehicleTuning {
  std::array<double, 4> shift_up_fractions{GEAR_TABLE[5], GEAR_TABLE[6], GEAR_TABLE[7],
                                           GEAR_TABLE[8]};
  double accel = 18.8;
  double over_top_decay = 0.9;
  double over_top_drag = 0.028;
  double nitro_accel_factor = 1.75;
  double nitro_top_speed = 100.0;
  double brake_decel = 40.0;
  double nitro_seconds = 2.5;
  double coast_drag = 1.6;
  double slide_grip = 1.5;
  double gravity = 30.0;
  double grip = 12.0;
  double drift_push = 22.0;
  double drift_min_speed = 20.0;
  double drift_speed_decay = 0.35;
  double drift_steer_factor = 1.45;
  double landing_loss = 0.35;
  double reverse_max_speed = 15.0;
  double top_speed = 60.0;
  double steer_rate = 1.6;
  std::array<double, 5> gear_accel{GEAR_TABLE[0], GEAR_TABLE[1], GEAR_TABLE[2], GEAR_TABLE[3],
                                   GEAR_TABLE[4]};
  double downshift_margin = 2.0;
  double kick_decay = 6.0;
  double kick_per_upshift = 0.055;
  double shift_time = 0.15;
  std::uint32_t nitro_charges = 3;

  bool operator==(const GroundVehicleTuning&) const = default;
};

// The packed driving input: one flag per byte of a 64-bit word, a flag being
// set when bit 0 of its byte is 1.
//   byte 0 throttle, byte 1 brake, byte 2 left (the heading grows),
//   byte 3 right, byte 4 nitro (a tap: every step with it set spends a
//   charge), byte 5 handbrake (drift), byte 6 restart, byte 7 always 0.
// The car step reads bytes 0 to 5; restart belongs to the racer.
namespace input_byte {
inline constexpr unsigned THROTTLE = 0;
inline constexpr unsigned BRAKE = 1;
inline constexpr unsigned LEFT = 2;
inline constexpr unsigned RIGHT = 3;
inline constexpr unsigned NITRO = 4;
inline constexpr unsigned HANDBRAKE = 5;
inline constexpr unsigned RESTART = 6;
}  // namespace input_byte

// Whether the flag in byte `byte` (0..7) of a packed input is set.
constexpr bool input_flag(std::uint64_t packed, unsigned byte) {
  return ((packed >> (8 * (byte & 7u))) & 1u) != 0;
}

// The flags unpacked, for building inputs by name:
// InputFlags{.throttle = true, .left = true}.pack().
struct InputFlags {
  bool throttle = false;
  bool brake = false;
  bool left = false;
  bool right = false;
  bool nitro = false;
  bool handbrake = false;
  bool restart = false;

  constexpr std::uint64_t pack() const {
    return static_cast<std::uint64_t>(throttle) << (8 * input_byte::THROTTLE) |
           static_cast<std::uint64_t>(brake) << (8 * input_byte::BRAKE) |
           static_cast<std::uint64_t>(left) << (8 * input_byte::LEFT) |
           static_cast<std::uint64_t>(right) << (8 * input_byte::RIGHT) |
           static_cast<std::uint64_t>(nitro) << (8 * input_byte::NITRO) |
           static_cast<std::uint64_t>(handbrake) << (8 * input_byte::HANDBRAKE) |
           static_cast<std::uint64_t>(restart) << (8 * input_byte::RESTART);
  }

  static constexpr InputFlags unpack(std::uint64_t packed) {
    return InputFlags{
        input_flag(packed, input_byte::THROTTLE), input_flag(packed, input_byte::BRAKE),
        input_flag(packed, input_byte::LEFT),     input_flag(packed, input_byte::RIGHT),
        input_flag(packed, input_byte::NITRO),    input_flag(packed, input_byte::HANDBRAKE),
        input_flag(packed, input_byte::RESTART)};
  }

  bool operator==(const InputFlags&) const = default;
};

// One car's physical state. A fresh car stands still on the ground in gear 1
// with the charges of a fresh player car; a cop's owner sets its charges.
struct CarState {
  double x = 0.0;
  double y = 0.0;  // height
  double z = 0.0;
  double heading = 0.0;      // radians, (-pi, pi] once the car has turned
  double speed = 0.0;        // signed, along the heading; negative reverses
  double lateral = 0.0;      // signed, along (cos h, -sin h)
  double vy = 0.0;           // vertical speed, meaningful while airborne
  double nitro_time = 0.0;   // seconds of burn left
  double shift_timer = 0.0;  // seconds left of the current upshift
  double gear_kick = 0.0;    // visual upshift impulse; the physics never reads it
  std::uint32_t nitro_charges = 3;
  std::uint8_t gear = 1;  // 1..5
  bool grounded = true;

  // Advances the car by one step of dt seconds from a packed input (layout
  // above) on flat ground at height ground_y. Never fails; a step length that
  // is negative or not a number counts as 0.
  void step_with(const GroundVehicleTuning& tuning, std::uint64_t input, double ground_y,
                 double dt);

  // Field-by-field equality, floats compared as floats.
  bool eq(const CarState& other) const { return *this == other; }
  bool operator==(const CarState&) const = default;
};

// Wraps a heading into (-pi, pi].
double wrap_heading(double h);

}  // namespace skorv3d_gameplay::car
