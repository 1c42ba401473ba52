#pragma once
// Pad input between simulation ticks. Frames and ticks do not line up: a
// frame may run no tick or several, so every frame's pad snapshot is folded
// in here and each tick takes one snapshot out. A press that comes and goes
// between two ticks is still handed to the next tick.
#include <array>
#include <cstdint>

#include "render/gamepad.h"

namespace render_gpu::gameplay_adapter {

// The press bits of PadTickBuffer::pressed.
namespace pad_bit {
inline constexpr std::uint16_t CROSS = 1u << 0;
inline constexpr std::uint16_t SQUARE = 1u << 1;
inline constexpr std::uint16_t CIRCLE = 1u << 2;
inline constexpr std::uint16_t TRIANGLE = 1u << 3;
inline constexpr std::uint16_t LEFT_SHOULDER = 1u << 4;
inline constexpr std::uint16_t RIGHT_SHOULDER = 1u << 5;
inline constexpr std::uint16_t RIGHT_TRIGGER = 1u << 6;  // pulled past TRIGGER_PRESS
inline constexpr std::uint16_t LEFT_TRIGGER = 1u << 7;   // pulled past TRIGGER_PRESS
inline constexpr std::uint16_t DPAD_UP = 1u << 8;
inline constexpr std::uint16_t DPAD_DOWN = 1u << 9;
inline constexpr std::uint16_t DPAD_LEFT = 1u << 10;
inline constexpr std::uint16_t DPAD_RIGHT = 1u << 11;
}  // namespace pad_bit

// The press bits that are down in a snapshot.
std::uint16_t pad_bits(const gamepad::PadSnapshot& s);

struct PadTickBuffer {
  // The largest left and right trigger pull sampled since the last take.
  std::array<double, 2> trigger_peaks{};
  // The last sample, its cross, square, circle and triangle edges kept until
  // a take hands them out.
  gamepad::PadSnapshot latest;
  // The last sample exactly as it came, for telling presses apart.
  gamepad::PadSnapshot previous;
  // Buttons that went down at some sample since the last take.
  std::uint16_t pressed = 0;

  // Folds one frame's snapshot in.
  void sample(const gamepad::PadSnapshot& s);
  // One tick's input: the sticks as last sampled, every button that was
  // down at any sample since the last take, a trigger that was pressed at
  // its peak. Starts the next tick afresh.
  gamepad::PadSnapshot take();

  bool operator==(const PadTickBuffer&) const = default;
};

}  // namespace render_gpu::gameplay_adapter
