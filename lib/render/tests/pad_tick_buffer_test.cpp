/*
 * Checks that pad_bits gives each pad input its own bit and that PadTickBuffer gathers the
 * snapshots passed to sample() between two take() calls. Presses made and released between takes
 * are still handed out once, and a button held across takes counts as one press. Sticks and the
 * Start edge follow the newest sample, while face-button edges and trigger peaks last until the
 * next take. Each test feeds samples first and then takes, and some also read the buffer's public
 * fields (pressed, latest, trigger_peaks).
 */
#include "render/pad_tick_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace pad_tick_buffer_test {

using render_gpu::gamepad::PadSnapshot;
using render_gpu::gameplay_adapter::pad_bits;
using render_gpu::gameplay_adapter::PadTickBuffer;
namespace pad_bit = render_gpu::gameplay_adapter::pad_bit;

// A connected pad with nothing pressed; other fields keep their defaults, and tests compare takes
// against it with ==.
PadSnapshot idle() {
  PadSnapshot s;
  s.connected = true;
  return s;
}

// Every press bit with the snapshot input that sets it and the field a take
// reports it in.
const struct PressCase {
  const char* what;
  std::uint16_t bit;
  // press sets the input on a snapshot; seen checks that a take reports it, which for the four
  // face buttons means both the level and its edge flag.
  void (*press)(PadSnapshot&);
  bool (*seen)(const PadSnapshot&);
} kPresses[] = {
    {"cross", pad_bit::CROSS, [](PadSnapshot& s) { s.cross = true; },
     [](const PadSnapshot& s) { return s.cross && s.cross_edge; }},
    {"square", pad_bit::SQUARE, [](PadSnapshot& s) { s.square = true; },
     [](const PadSnapshot& s) { return s.square && s.square_edge; }},
    {"circle", pad_bit::CIRCLE, [](PadSnapshot& s) { s.circle = true; },
     [](const PadSnapshot& s) { return s.circle && s.circle_edge; }},
    {"triangle", pad_bit::TRIANGLE, [](PadSnapshot& s) { s.triangle = true; },
     [](const PadSnapshot& s) { return s.triangle && s.triangle_edge; }},
    {"left shoulder", pad_bit::LEFT_SHOULDER, [](PadSnapshot& s) { s.left_shoulder = true; },
     [](const PadSnapshot& s) { return s.left_shoulder; }},
    {"right shoulder", pad_bit::RIGHT_SHOULDER, [](PadSnapshot& s) { s.right_shoulder = true; },
     [](const PadSnapshot& s) { return s.right_shoulder; }},
    {"right trigger", pad_bit::RIGHT_TRIGGER, [](PadSnapshot& s) { s.right_trigger = 0.8; },
     [](const PadSnapshot& s) { return s.right_trigger == 0.8; }},
    {"left trigger", pad_bit::LEFT_TRIGGER, [](PadSnapshot& s) { s.left_trigger = 0.7; },
     [](const PadSnapshot& s) { return s.left_trigger == 0.7; }},
    {"dpad up", pad_bit::DPAD_UP, [](PadSnapshot& s) { s.dpad_up = true; },
     [](const PadSnapshot& s) { return s.dpad_up; }},
    {"dpad down", pad_bit::DPAD_DOWN, [](PadSnapshot& s) { s.dpad_down = true; },
     [](const PadSnapshot& s) { return s.dpad_down; }},
    {"dpad left", pad_bit::DPAD_LEFT, [](PadSnapshot& s) { s.dpad_left = true; },
     [](const PadSnapshot& s) { return s.dpad_left; }},
    {"dpad right", pad_bit::DPAD_RIGHT, [](PadSnapshot& s) { s.dpad_right = true; },
     [](const PadSnapshot& s) { return s.dpad_right; }},
};

// Pressing one input at a time must give exactly that input's bit, and the twelve bits together
// must fill the low twelve bits.
TEST(PadBits, EachInputHasItsOwnBit) {
  EXPECT_EQ(pad_bits(idle()), 0);
  std::uint16_t all = 0;
  for (const PressCase& c : kPresses) {
    PadSnapshot s = idle();
    c.press(s);
    EXPECT_EQ(pad_bits(s), c.bit) << c.what;
    all |= c.bit;
  }
  EXPECT_EQ(all, 0x0FFF);
  // Triggers count as pressed only past 0.2; Start has no bit.
  PadSnapshot s = idle();
  // A value of exactly 0.2 is not past the threshold, so neither trigger sets a bit.
  s.left_trigger = s.right_trigger = 0.2;
  s.start = s.start_edge = true;
  EXPECT_EQ(pad_bits(s), 0);
}

TEST(PadTickBuffer, APressReleasedBeforeTheTickIsStillTaken) {
  for (const PressCase& c : kPresses) {
    PadTickBuffer buffer;
    PadSnapshot down = idle();
    c.press(down);
    // Only the cross case gets an edge in the sample; for the other face buttons the take is still
    // expected to report an edge.
    down.cross_edge = down.cross;
    // Up, down, up: the press starts and ends between two takes, so only the buffer can keep it.
    buffer.sample(idle());
    buffer.sample(down);
    buffer.sample(idle());
    const PadSnapshot tick = buffer.take();
    EXPECT_TRUE(c.seen(tick)) << c.what;
    EXPECT_TRUE(tick.connected);
    // Handed out once: the next tick sees the button up.
    EXPECT_EQ(buffer.take(), idle()) << c.what;
  }
}

// The second take must report cross still held but without a new edge, and leave no pressed bits
// behind.
TEST(PadTickBuffer, AButtonHeldAcrossTicksIsOnePress) {
  PadTickBuffer buffer;
  PadSnapshot held = idle();
  held.cross = true;
  held.cross_edge = true;
  buffer.sample(held);
  PadSnapshot first = buffer.take();
  EXPECT_TRUE(first.cross);
  EXPECT_TRUE(first.cross_edge);
  held.cross_edge = false;  // the next poll no longer reports the press
  buffer.sample(held);
  const PadSnapshot second = buffer.take();
  EXPECT_TRUE(second.cross);
  EXPECT_FALSE(second.cross_edge);
  // Taking clears the gathered press bits even though cross is still down.
  EXPECT_EQ(buffer.pressed, 0);
}

// Two presses from separate samples both survive into one take, even though the last sample is
// idle.
TEST(PadTickBuffer, SamplesWithoutATickGatherIntoTheNextTake) {
  PadTickBuffer buffer;
  PadSnapshot a = idle();
  a.cross = a.cross_edge = true;
  a.left_x = -0.4;
  buffer.sample(a);
  PadSnapshot b = idle();
  b.square = b.square_edge = true;
  b.left_x = 0.25;
  buffer.sample(b);
  buffer.sample(idle());
  const PadSnapshot tick = buffer.take();
  EXPECT_TRUE(tick.cross && tick.cross_edge);
  EXPECT_TRUE(tick.square && tick.square_edge);
  // The idle sample came last, so its 0.0 wins over -0.4 and 0.25.
  EXPECT_EQ(tick.left_x, 0.0);  // sticks are the newest sample's
}

// circle_edge survives a later sample that clears it, but start_edge is read from the newest
// sample.
TEST(PadTickBuffer, FaceEdgesStickUntilTakenStartEdgeDoesNot) {
  PadTickBuffer buffer;
  PadSnapshot pressed = idle();
  pressed.circle = pressed.circle_edge = true;
  pressed.start = pressed.start_edge = true;
  buffer.sample(pressed);
  PadSnapshot still = pressed;
  still.circle_edge = false;
  still.start_edge = false;
  buffer.sample(still);
  const PadSnapshot tick = buffer.take();
  EXPECT_TRUE(tick.circle_edge);
  EXPECT_TRUE(tick.start);
  EXPECT_FALSE(tick.start_edge);
  // latest holds the newest raw sample, where circle_edge is already false.
  EXPECT_FALSE(buffer.latest.circle_edge);
}

// A Start edge is handed out once: after a take, a take with no new sample shows Start held but
// not newly pressed.
TEST(PadTickBuffer, TakeClearsStartEdgeInTheLatestSample) {
  PadTickBuffer buffer;
  PadSnapshot s = idle();
  s.start = s.start_edge = true;
  buffer.sample(s);
  EXPECT_TRUE(buffer.take().start_edge);
  const PadSnapshot again = buffer.take();
  EXPECT_TRUE(again.start);
  EXPECT_FALSE(again.start_edge);
}

// The peak of 0.9 is taken, then reset, so the next take falls back to the latest sample's 0.1.
TEST(PadTickBuffer, APulledTriggerIsTakenAtItsPeak) {
  PadTickBuffer buffer;
  PadSnapshot s = idle();
  s.right_trigger = 0.9;
  buffer.sample(s);
  s.right_trigger = 0.1;
  buffer.sample(s);
  EXPECT_EQ(buffer.take().right_trigger, 0.9);
  EXPECT_EQ(buffer.take().right_trigger, 0.1);

  // Resting at 0.1 is no press: the take reads the trigger as it is.
  PadTickBuffer resting;
  // 0.15 is not past 0.2, so it is not kept as a peak; otherwise the take would report 0.15.
  s.right_trigger = 0.15;
  resting.sample(s);
  s.right_trigger = 0.1;
  resting.sample(s);
  EXPECT_EQ(resting.take().right_trigger, 0.1);
}

// trigger_peaks[0] is the left trigger's peak: a NaN sample leaves 0.6 in place, and the take
// reports it and resets it to 0.0.
TEST(PadTickBuffer, ATriggerThatIsNotANumberDoesNotSpoilThePeak) {
  PadTickBuffer buffer;
  PadSnapshot s = idle();
  s.left_trigger = 0.6;
  buffer.sample(s);
  s.left_trigger = std::numeric_limits<double>::quiet_NaN();
  buffer.sample(s);
  EXPECT_EQ(buffer.trigger_peaks[0], 0.6);
  EXPECT_EQ(buffer.take().left_trigger, 0.6);
  EXPECT_EQ(buffer.trigger_peaks[0], 0.0);
}

}  // namespace pad_tick_buffer_test
