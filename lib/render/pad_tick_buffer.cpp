/*
 * Folds the pad snapshots of the frames between two ticks into one snapshot per tick. `sample`
 * records as bits the buttons that went from up to down since the previous raw sample, raises the
 * two trigger peaks, and ORs the four face-button edges into `latest`. `take` builds the tick's
 * snapshot from `latest` plus those bits and peaks, then clears them. `previous` is never reset by
 * `take`, so a button held across a take is not counted as a new press.
 */
#include "render/pad_tick_buffer.h"

#include <cmath>

namespace render_gpu::gameplay_adapter {

using gamepad::PadSnapshot;

// A trigger sets its bit only when strictly above TRIGGER_PRESS; a pull exactly at the threshold
// gives no bit.
std::uint16_t pad_bits(const PadSnapshot& s) {
  std::uint16_t bits = 0;
  if (s.cross) bits |= pad_bit::CROSS;
  if (s.square) bits |= pad_bit::SQUARE;
  if (s.circle) bits |= pad_bit::CIRCLE;
  if (s.triangle) bits |= pad_bit::TRIANGLE;
  if (s.left_shoulder) bits |= pad_bit::LEFT_SHOULDER;
  if (s.right_shoulder) bits |= pad_bit::RIGHT_SHOULDER;
  if (s.right_trigger > gamepad::TRIGGER_PRESS) bits |= pad_bit::RIGHT_TRIGGER;
  if (s.left_trigger > gamepad::TRIGGER_PRESS) bits |= pad_bit::LEFT_TRIGGER;
  if (s.dpad_up) bits |= pad_bit::DPAD_UP;
  if (s.dpad_down) bits |= pad_bit::DPAD_DOWN;
  if (s.dpad_left) bits |= pad_bit::DPAD_LEFT;
  if (s.dpad_right) bits |= pad_bit::DPAD_RIGHT;
  return bits;
}

void PadTickBuffer::sample(const PadSnapshot& s) {
  // Only an up-to-down change between consecutive samples sets a bit. Example: cross up, down,
  // down, up sets CROSS once, at the second sample, and the bit stays until `take`.
  pressed |= pad_bits(s) & static_cast<std::uint16_t>(~pad_bits(previous));
  // The peaks restart from 0 after each `take`; fmax returns the other argument when one is NaN.
  trigger_peaks[0] = std::fmax(trigger_peaks[0], s.left_trigger);
  trigger_peaks[1] = std::fmax(trigger_peaks[1], s.right_trigger);
  // Kept before `latest` is overwritten, so the edges of earlier samples can still be ORed in;
  // `start_edge` is not folded and comes from `s` alone.
  const PadSnapshot old = latest;
  latest = s;
  latest.cross_edge = s.cross_edge || old.cross_edge;
  latest.square_edge = s.square_edge || old.square_edge;
  latest.circle_edge = s.circle_edge || old.circle_edge;
  latest.triangle_edge = s.triangle_edge || old.triangle_edge;
  previous = s;
}

PadSnapshot PadTickBuffer::take() {
  const auto was_pressed = [this](std::uint16_t bit) { return (pressed & bit) != 0; };
  PadSnapshot out = latest;
  // The peak replaces the value only if the trigger crossed the threshold since the last take.
  // Example: samples 0.9 then 0.1 give 0.9, while a pull that never passed the threshold reports
  // the latest value.
  if (was_pressed(pad_bit::LEFT_TRIGGER)) {
    out.left_trigger = std::fmax(latest.left_trigger, trigger_peaks[0]);
  }
  if (was_pressed(pad_bit::RIGHT_TRIGGER)) {
    out.right_trigger = std::fmax(latest.right_trigger, trigger_peaks[1]);
  }
  out.cross = latest.cross || was_pressed(pad_bit::CROSS);
  out.square = latest.square || was_pressed(pad_bit::SQUARE);
  out.circle = latest.circle || was_pressed(pad_bit::CIRCLE);
  out.triangle = latest.triangle || was_pressed(pad_bit::TRIANGLE);
  out.left_shoulder = latest.left_shoulder || was_pressed(pad_bit::LEFT_SHOULDER);
  out.right_shoulder = latest.right_shoulder || was_pressed(pad_bit::RIGHT_SHOULDER);
  out.dpad_up = latest.dpad_up || was_pressed(pad_bit::DPAD_UP);
  out.dpad_down = latest.dpad_down || was_pressed(pad_bit::DPAD_DOWN);
  out.dpad_left = latest.dpad_left || was_pressed(pad_bit::DPAD_LEFT);
  out.dpad_right = latest.dpad_right || was_pressed(pad_bit::DPAD_RIGHT);
  // A press recorded in `pressed` also counts as an edge, so a press and release between two ticks
  // still reaches the tick as an edge.
  out.cross_edge = latest.cross_edge || was_pressed(pad_bit::CROSS);
  out.square_edge = latest.square_edge || was_pressed(pad_bit::SQUARE);
  out.circle_edge = latest.circle_edge || was_pressed(pad_bit::CIRCLE);
  out.triangle_edge = latest.triangle_edge || was_pressed(pad_bit::TRIANGLE);
  // Sticks, Start, its edge and connected stay as in the latest sample.

  pressed = 0;
  // Only the accumulators and the kept edges are cleared; the rest of `latest` stays, so a take
  // with no sample since the last one repeats the last state without edges.
  trigger_peaks = {0.0, 0.0};
  latest.cross_edge = false;
  latest.square_edge = false;
  latest.circle_edge = false;
  latest.triangle_edge = false;
  latest.start_edge = false;
  return out;
}

}  // namespace render_gpu::gameplay_adapter
