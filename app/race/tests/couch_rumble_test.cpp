// The races' rumble reaching real pads (SDL virtual joysticks, no display):
// the pad of the player an event names buzzes with the event's strength for
// its time, the other player's pad stays still, and the rival's racer never
// buzzes anyone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "race/couch_step.h"
#include "render/live_runtime.h"
#include "render/tests/virtual_pad.h"

namespace couch_rumble_test {

using namespace std::chrono_literals;
using app::CouchPlay;
using pad_test::FakeClock;
using pad_test::VirtualPad;
using render_gpu::gamepad::PadSource;
using render_gpu::gameplay_adapter::LiveRuntime;

constexpr double kTick = 1.0 / 60.0;
// A gear change: strength 0.1 for 0.1 x 260 + 40 ms.
constexpr Uint16 kGearMotor = 6554;  // 0.1 of full
constexpr auto kGearTime = 66ms;

struct Race {
  explicit Race(bool rival) : play(app::new_couch_play(1, 0, 1, rival)) {}
  CouchPlay play;
  LiveRuntime runtime;
  std::atomic<std::uint64_t> level{3};

  void frame(PadSource& pads) {
    app::couch_step_with_pads(play, pads, runtime, kTick, {&level, nullptr});
  }
  // Frames until `pad`'s motors were told something or the limit passed.
  int frames_until_buzz(PadSource& pads, const VirtualPad& pad, int limit) {
    for (int i = 0; i < limit; ++i) {
      frame(pads);
      if (pad.motors.calls > 0) return i;
    }
    return -1;
  }
};

using RaceRumble = pad_test::PadTest;

TEST_F(RaceRumble, PlayerOnesPadBuzzesOnTheFirstGearChangeAndTheRivalNeverDoes) {
  FakeClock clock;
  VirtualPad pad;
  PadSource pads = PadSource::open(clock.source());
  Race race(/*rival=*/true);
  // Claimed by a D-pad press, then left alone: the rival drives off and
  // shifts, player 1 stands on the line.
  pad.set_button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
  race.frame(pads);
  ASSERT_EQ(pads.player_pads[0], pad.id());
  pad.set_button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
  EXPECT_EQ(race.frames_until_buzz(pads, pad, 600), -1);
  EXPECT_GT(race.runtime.feedback.counts["gear"], 0u);  // the rival's, only counted

  // Full throttle on the pad: the first gear change buzzes it.
  pad.set_trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 1.0);
  ASSERT_GE(race.frames_until_buzz(pads, pad, 600), 0);
  EXPECT_EQ(pad.motors.calls, 1);
  EXPECT_EQ(pad.motors.low, kGearMotor);
  EXPECT_EQ(pad.motors.high, kGearMotor);
  EXPECT_EQ(race.runtime.feedback.cue_log.back(), "gear");
  ASSERT_EQ(pads.rumbles.size(), 1u);
  EXPECT_EQ(pads.rumbles[0].controller, pad.id());
  EXPECT_EQ(pads.rumbles[0].end - clock.source()(), kGearTime);
  // It stops at its end.
  clock.advance(kGearTime);
  pads.retire_rumbles();
  EXPECT_EQ(pad.motors.low, 0);
  EXPECT_EQ(pad.motors.calls, 2);
}

TEST_F(RaceRumble, InCouchVsOnlyTheNamedPlayersPadBuzzes) {
  FakeClock clock;
  VirtualPad first;   // the first pad to wake is player 2's
  VirtualPad second;  // then player 1's
  PadSource pads = PadSource::open(clock.source());
  Race race(/*rival=*/false);
  first.set_trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 1.0);
  race.frame(pads);
  second.set_button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
  race.frame(pads);
  ASSERT_EQ(pads.player_pads[1], first.id());
  ASSERT_EQ(pads.player_pads[0], second.id());
  second.set_button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);

  // Player 2 drives and shifts; player 1 stands still.
  ASSERT_GE(race.frames_until_buzz(pads, first, 600), 0);
  EXPECT_EQ(first.motors.low, kGearMotor);
  EXPECT_EQ(second.motors.calls, 0);
  for (int i = 0; i < 120; ++i) race.frame(pads);
  EXPECT_EQ(second.motors.calls, 0);

  // Player 1 on the keyboard: now their pad buzzes on their shift.
  race.play.key_w = true;
  ASSERT_GE(race.frames_until_buzz(pads, second, 600), 0);
  EXPECT_EQ(second.motors.low, kGearMotor);
}

}  // namespace couch_rumble_test
