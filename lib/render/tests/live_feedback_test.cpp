/*
 * Tests LiveFeedback, which turns one step's simulation events from an EventSink into per-player
 * camera shake, captions, per-cue counts, a cue log and the rumble requests that apply returns,
 * and which fades shake and captions in decay. Each test fills a sink with pushed events and calls
 * apply with them and a flag for whether the race has two players, then reads the public fields.
 * Racer 1 is always player index 0, while racer 2 is player index 1 only in a two-player race. In
 * a one-player race racer 2 is the rival, and its events are only counted. last_event records the
 * newest (step, sequence) pair seen, so applying the same events again requests nothing and counts
 * nothing.
 */
#include "render/live_feedback.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gameplay/event.h"

namespace live_feedback_test {

using render_gpu::gameplay_adapter::Caption;
using render_gpu::gameplay_adapter::LiveFeedback;
using render_gpu::gameplay_adapter::RumbleRequest;
using skorv3d_gameplay::event::EventSink;
using skorv3d_gameplay::event::SimEvent;

constexpr std::uint64_t kSeed = 61474;
// One tick at 60 Hz, used to drive decay.
constexpr double kTick = 1.0 / 60.0;

// Racer i is entity i + 1; the match itself is entity 0.
constexpr std::uint64_t kRacer1 = 1;
constexpr std::uint64_t kRacer2 = 2;

TEST(LiveFeedback, TwoTakedownsShakeCaptionAndRumbleRacerOnesHalf) {
  // Racer 1 is player 1 whether or not there is a second player, so both flags must give the same
  // result.
  for (const bool two_halves : {true, false}) {
    EventSink sink(500, kSeed);
    sink.push(SimEvent::Takedown, {}, kRacer1);
    sink.push(SimEvent::Takedown, {}, kRacer1);
    LiveFeedback fb;
    // One request comes back per rumbling event, so two takedowns give two identical requests.
    const std::vector<RumbleRequest> rumbles = fb.apply(sink.events, two_halves);
    EXPECT_EQ(fb.shake[0], 1.0);
    EXPECT_EQ(fb.shake[1], 0.0);
    EXPECT_EQ(fb.captions[0], (Caption{"Takedown", 1.2}));
    EXPECT_FALSE(fb.captions[1].has_value());
    // The first field is the player index; a takedown yields 0.5 and 170 for the other two.
    const std::vector<RumbleRequest> expected = {{0, 0.5, 170}, {0, 0.5, 170}};
    EXPECT_EQ(rumbles, expected);
    EXPECT_EQ(fb.counts.at("takedown"), 2u);
  }
}

// With two_halves false, racer 2 is the rival, so it gets no shake, caption or rumble, yet its
// cues are still counted and logged.
TEST(LiveFeedback, AgainstTheRivalItsEventsAreOnlyCounted) {
  EventSink sink(500, kSeed);
  sink.push(SimEvent::Takedown, {}, kRacer2);
  // A collision carries a numeric payload and is counted and logged under "crash".
  sink.push(SimEvent::Collision, 12.5, kRacer2);
  LiveFeedback fb;
  EXPECT_TRUE(fb.apply(sink.events, false).empty());
  EXPECT_EQ(fb.shake[0], 0.0);
  EXPECT_EQ(fb.shake[1], 0.0);
  EXPECT_FALSE(fb.captions[0] || fb.captions[1]);
  EXPECT_EQ(fb.counts.at("takedown"), 1u);
  EXPECT_EQ(fb.counts.at("crash"), 1u);
  EXPECT_EQ(fb.cue_log, (std::vector<std::string>{"takedown", "crash"}));

  // In the two-player race the same events are player 2's.
  LiveFeedback two;
  // In the two-player race racer 2 is player index 1, so both requests carry 1; a collision yields
  // 0.7 and 222.
  const std::vector<RumbleRequest> expected = {{1, 0.5, 170}, {1, 0.7, 222}};
  EXPECT_EQ(two.apply(sink.events, true), expected);
  EXPECT_EQ(two.shake[1], 1.0);
  // The collision comes after the takedown, so its caption replaces the takedown's.
  EXPECT_EQ(two.captions[1], (Caption{"Collision", 1.2}));
}

TEST(LiveFeedback, EventsAlreadySeenGiveNoSecondRequest) {
  EventSink first(700, kSeed);
  first.push(SimEvent::GearShift, std::uint8_t{3}, kRacer1);
  // Lifecycle events come from entity 0, the match itself, and rumble no one.
  first.push(SimEvent::Lifecycle, std::string("racing"), 0);
  LiveFeedback fb;
  EXPECT_EQ(fb.apply(first.events, true).size(), 1u);
  // The copy lets the next assertion check that a repeated apply leaves every field unchanged.
  const LiveFeedback after_first = fb;
  EXPECT_TRUE(fb.apply(first.events, true).empty());
  EXPECT_EQ(fb, after_first);
  ASSERT_TRUE(fb.last_event.has_value());
  // Step 700 and sequence 1, the second event pushed, with sequences numbered from 0.
  EXPECT_EQ(*fb.last_event, (std::pair<std::uint64_t, std::uint32_t>{700, 1}));

  // A later step's events are new again, even with lower sequence numbers.
  EventSink next(701, kSeed);
  next.push(SimEvent::DriftStarted, {}, kRacer1);
  EXPECT_EQ(fb.apply(next.events, true).size(), 1u);
  // Gear shift logs "gear", the lifecycle event "cue" and the drift start "skid".
  EXPECT_EQ(fb.cue_log, (std::vector<std::string>{"gear", "cue", "skid"}));
  EXPECT_EQ(fb.counts.at("cue"), 1u);
}

TEST(LiveFeedback, LifecycleFollowsEveryLifecycleEvent) {
  EventSink sink(10, kSeed);
  sink.push(SimEvent::Lifecycle, std::string("countdown 3"), 0);
  sink.push(SimEvent::Lifecycle, std::string("countdown 2"), 0);
  LiveFeedback fb;
  EXPECT_TRUE(fb.apply(sink.events, true).empty());  // lifecycle cues have no intensity
  // The text of the newest lifecycle event wins.
  EXPECT_EQ(fb.lifecycle, "countdown 2");
  EXPECT_EQ(fb.counts.at("cue"), 2u);
  EXPECT_EQ(fb.shake[0], 0.0);
  // Seen again, the text is taken again but nothing is counted.
  fb.lifecycle = "stale";
  fb.apply(sink.events, true);
  EXPECT_EQ(fb.lifecycle, "countdown 2");
  EXPECT_EQ(fb.counts.at("cue"), 2u);
}

TEST(LiveFeedback, ATargetedEventRumblesItsTargetToo) {
  // The race never aims events at a player; the contract allows it.
  EventSink sink(40, kSeed);
  // The fourth argument names a target entity, here racer 2.
  sink.push(SimEvent::HitConfirmed, {}, kRacer1, 2);
  LiveFeedback fb;
  // The scale affects shake only: the returned strengths stay 0.5 and 0.15, while shake becomes
  // 0.5 × 0.5 and 0.15 × 0.5.
  fb.feedback_scale = 0.5;
  const std::vector<RumbleRequest> two = fb.apply(sink.events, true);
  // The target's request comes first, then the source's.
  const std::vector<RumbleRequest> expected = {{1, 0.5, 210}, {0, 0.15, 79}};
  EXPECT_EQ(two, expected);
  EXPECT_DOUBLE_EQ(fb.shake[1], 0.25);   // the rumble, scaled
  EXPECT_DOUBLE_EQ(fb.shake[0], 0.075);  // the intensity, scaled
  // Only the source player gets the caption.
  EXPECT_EQ(fb.captions[0], (Caption{"Confirmed hit", 1.2}));
  EXPECT_FALSE(fb.captions[1].has_value());

  LiveFeedback rival;
  const std::vector<RumbleRequest> own_only = {{0, 0.15, 79}};
  // In the one-player race the target is the rival, so only player 1's own request remains.
  EXPECT_EQ(rival.apply(sink.events, false), own_only);
  EXPECT_EQ(rival.shake[1], 0.0);
}

TEST(LiveFeedback, CaptionsOffKeepTheShakeAndTheNewestCaptionWins) {
  EventSink sink(5, kSeed);
  sink.push(SimEvent::GearShift, std::uint8_t{2}, kRacer1);
  sink.push(SimEvent::BoostStarted, {}, kRacer1);
  LiveFeedback quiet;
  // Captions off suppresses only the caption; the gear shift and boost still leave 0.5 shake.
  quiet.captions_enabled = false;
  quiet.apply(sink.events, true);
  EXPECT_FALSE(quiet.captions[0].has_value());
  EXPECT_DOUBLE_EQ(quiet.shake[0], 0.5);

  LiveFeedback fb;
  fb.apply(sink.events, true);
  // Boost was pushed after the gear shift, so its caption stands.
  EXPECT_EQ(fb.captions[0], (Caption{"Boost", 1.2}));
}

TEST(LiveFeedback, ShakeFadesByATenthPerTickAndCaptionsRunOut) {
  LiveFeedback fb;
  fb.shake = {1.0, 0.5};
  fb.captions[1] = Caption{"Landed", 1.2};
  // One tick multiplies shake by 0.9 (1.0 to 0.9, 0.5 to 0.45) and takes the elapsed time off
  // seconds_left.
  fb.decay(kTick);
  EXPECT_DOUBLE_EQ(fb.shake[0], 0.9);
  EXPECT_DOUBLE_EQ(fb.shake[1], 0.45);
  ASSERT_TRUE(fb.captions[1].has_value());
  EXPECT_DOUBLE_EQ(fb.captions[1]->seconds_left, 1.2 - kTick);

  int ticks = 1;
  // Shake never lingers below 0.0001: once a decay would take it under that value, it snaps to
  // exactly 0, which ends the loop.
  while (fb.shake[0] > 0.0) {
    EXPECT_GE(fb.shake[0], 0.0001);
    fb.decay(kTick);
    ++ticks;
  }
  // 0.9^88 is the first power of 0.9 below 0.0001.
  EXPECT_EQ(ticks, 88);
  // 88 ticks are about 1.47 s, longer than the caption's 1.2 s; captions[0] was never set.
  EXPECT_FALSE(fb.captions[1].has_value());
  EXPECT_FALSE(fb.captions[0].has_value());
}

TEST(LiveFeedback, ACaptionLastsItsTimeInTicks) {
  LiveFeedback fb;
  fb.captions[0] = Caption{"Drifting", 1.2};
  // 1.2 s is 72 ticks of 1/60 s; after 71 ticks about one tick's worth is left.
  for (int i = 0; i < 71; ++i) fb.decay(kTick);
  EXPECT_TRUE(fb.captions[0].has_value());
  // The test checks only after 73 ticks, so the exact 72nd tick, where rounding decides, is left
  // unasserted.
  fb.decay(kTick);
  fb.decay(kTick);
  EXPECT_FALSE(fb.captions[0].has_value());
}

}  // namespace live_feedback_test
