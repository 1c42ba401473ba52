/*
 * Tests of the couch race's frame step and what reads it: the start of a play, the countdown,
 * keyboard and pad inputs, the pause menu and its deferred map switch, the trace state object and
 * the overlay's end texts. Each test builds a CouchPlay with app::new_couch_play, advances it
 * through app::couch_step at a fixed 60 Hz tick against a LiveRuntime, then reads the play, its
 * race, runtime.feedback or the overlay model. Level owns the sensitivity atomic that every step
 * is handed through a SensitivitySlot, so one Level must outlive all the steps that use its slot.
 */
#include "race/couch_step.h"
#include "race/couch_frame.h"
#include "race/couch_trace.h"

#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/live_runtime.h"
#include "sim/couch_racer.h"
#include "sim/map_spec.h"

namespace couch_step_test {

using app::CouchPlay;
using render_gpu::gamepad::PadSnapshot;
using render_gpu::gameplay_adapter::LiveRuntime;
using skorv_racer_sim::couch_racer::CouchPhase;

// One 60 Hz frame; 180 of them make up the 3-second countdown, which is why the countdown test
// steps 179 frames and then one more.
constexpr double kTick = 1.0 / 60.0;

// Holds the sensitivity level, starting at 3. The step can write it as well as read it: the pause
// menu's second entry sets it to 0.
struct Level {
  std::atomic<std::uint64_t> level{3};
  // The second pointer of the slot is always null in these tests.
  app::SensitivitySlot slot() { return {&level, nullptr}; }
};

// Value-initialized snapshots for both players, so only the play's keyboard flags give any input,
// and they give it to player 1 alone.
const std::array<PadSnapshot, 2> kNoPads{};

// Runs n frames with no pad input, all sharing one Level so the slot's pointer stays valid
// throughout.
void frames(CouchPlay& play, LiveRuntime& runtime, int n, Level& level) {
  for (int i = 0; i < n; ++i) app::couch_step(play, runtime, kTick, kNoPads, level.slot());
}

// The unset car picks fall back to the first two car presets. Picks past the end land on the last
// preset: map 99 becomes the last map, and car 9 becomes the last car.
TEST(CouchPlayStart, CarsProfileAndToasts) {
  const CouchPlay vs = app::new_couch_play(1, std::nullopt, std::nullopt, false);
  const auto cars = racer_mesh::car_presets();
  EXPECT_EQ(vs.cars[0], cars[0].second);
  EXPECT_EQ(vs.cars[1], cars[1].second);
  EXPECT_FALSE(vs.race.rival.has_value());
  EXPECT_EQ(vs.race.spec.name, "live_couch_vs");
  EXPECT_EQ(vs.race.spec.seed, app::RACER_SEED);
  EXPECT_EQ(vs.race.countdown, 3.0);
  for (const auto& t : vs.toasts) {
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->text, "GO!");
    EXPECT_EQ(t->seconds, 1.6);
  }
  const CouchPlay rival = app::new_couch_play(99, 9, 2, true);
  EXPECT_TRUE(rival.race.rival.has_value());
  EXPECT_EQ(rival.race.spec.name, "live_rival_race");
  EXPECT_EQ(rival.map_index, skorv_racer_sim::road::map_presets().size() - 1);
  EXPECT_EQ(rival.cars[0], cars.back().second);
  EXPECT_EQ(rival.cars[1], cars[2].second);
}

// With W held from the first frame, the car stays at speed 0 until the countdown reaches 0. The
// rival racer, index 1, moves with no input at all.
TEST(CouchStep, CountdownFreezesThenBothMoveAndTheRivalDrives) {
  CouchPlay play = app::new_couch_play(1, 0, 1, true);
  LiveRuntime runtime;
  Level level;
  play.key_w = true;
  // One frame short of the 3-second countdown, so the text still reads "1".
  frames(play, runtime, 179, level);
  EXPECT_EQ(play.race.couch()->racers[0].car.speed, 0.0);
  EXPECT_EQ(play.toasts[0]->seconds, 1.6);  // "GO!" keeps its time through the countdown
  EXPECT_EQ(app::couch_countdown_text(play), std::optional<std::string>("1"));
  frames(play, runtime, 1, level);
  EXPECT_EQ(play.race.countdown, 0.0);
  EXPECT_GT(play.race.couch()->racers[0].car.speed, 0.0);  // the crossing tick already moves
  frames(play, runtime, 120, level);
  EXPECT_GT(play.race.couch()->racers[1].car.speed, 0.0);  // JACKAL drives itself
  EXPECT_LT(play.toasts[0]->seconds, 1.6);
  EXPECT_EQ(runtime.feedback.lifecycle, "racing");
  EXPECT_FALSE(app::couch_countdown_text(play).has_value());
}

// Player 2 gets only kNoPads, so their car stays at rest even while player 1's W drives.
TEST(CouchStep, PlayerTwoWithoutAPadStandsStill) {
  CouchPlay play = app::new_couch_play(0, 0, 1, false);
  LiveRuntime runtime;
  Level level;
  play.key_w = true;
  frames(play, runtime, 240, level);
  EXPECT_GT(play.race.couch()->racers[0].car.speed, 0.0);
  EXPECT_EQ(play.race.couch()->racers[1].car.speed, 0.0);
}

// While the pause is open, neither the race tick nor a pending map moves. The switch lands only on
// the first frame that begins with the menu already closed.
TEST(CouchStep, PauseHoldsTheMatchAndTheMapSwitchWaits) {
  CouchPlay play = app::new_couch_play(0, 0, 1, false);
  LiveRuntime runtime;
  Level level;
  std::array<PadSnapshot, 2> start{};
  // Start on player 2's snapshot alone is enough to open the pause.
  start[1].start_edge = true;  // either player's Start
  app::couch_step(play, runtime, kTick, start, level.slot());
  ASSERT_TRUE(play.pause.open);
  play.pending_map = 2;
  // Recorded so the ten paused frames can be shown not to advance the race.
  const std::uint64_t tick = play.race.tick;
  frames(play, runtime, 10, level);
  EXPECT_EQ(play.race.tick, tick);
  EXPECT_EQ(play.map_index, 0u);
  app::couch_step(play, runtime, kTick, start, level.slot());
  EXPECT_FALSE(play.pause.open);
  EXPECT_EQ(play.map_index, 0u);  // the frame that closes the menu still had it open
  frames(play, runtime, 1, level);
  EXPECT_EQ(play.map_index, 2u);
  EXPECT_EQ(play.race.spec.map, skorv_racer_sim::road::map_presets()[2].second.normalized());
  EXPECT_EQ(play.race.spec.seed, app::RACER_SEED);  // the race keeps its seed
}

// A map switch rebuilds the race, so the feedback lifecycle and last event are cleared and the
// countdown starts over.
TEST(CouchStep, MapSwitchResetsTheFeedback) {
  CouchPlay play = app::new_couch_play(0, 0, 1, false);
  LiveRuntime runtime;
  Level level;
  frames(play, runtime, 5, level);
  EXPECT_FALSE(runtime.feedback.lifecycle.empty());
  play.pending_map = 1;
  // A zero dt means the rebuilt race runs no countdown time in this step, so the countdown reads
  // exactly 3.0.
  const auto out = app::couch_step(play, runtime, 0.0, kNoPads, level.slot());
  EXPECT_TRUE(out.map_switched);
  EXPECT_TRUE(runtime.feedback.lifecycle.empty());
  EXPECT_FALSE(runtime.feedback.last_event.has_value());
  EXPECT_EQ(play.race.countdown, 3.0);
  play.pending_map = 7;
  EXPECT_FALSE(app::couch_step(play, runtime, 0.0, kNoPads, level.slot()).map_switched);
}

// A fresh play is built for each cursor position. Cross on player 1's snapshot picks entry 1,
// which restarts the race; entry 2, which zeroes the level from 6; or entry 3, which returns a
// MenuGoto to MODE_MENU.
TEST(CouchStep, PauseEntriesByCross) {
  Level level;
  level.level = 6;
  for (std::size_t cursor : {1u, 2u, 3u}) {
    CouchPlay play = app::new_couch_play(0, 0, 1, false);
    LiveRuntime runtime;
    frames(play, runtime, 30, level);
    // Opens the menu directly, without a Start press.
    play.pause.toggle();
    play.pause.cursor = cursor;
    std::array<PadSnapshot, 2> cross{};
    cross[0].cross_edge = true;
    const auto out = app::couch_step(play, runtime, kTick, cross, level.slot());
    if (cursor == 1) {
      EXPECT_FALSE(play.pause.open);
      EXPECT_EQ(play.race.countdown, 3.0 - kTick);  // rebuilt, then this frame's tick
    }
    if (cursor == 2) {
      EXPECT_EQ(level.level.load(), 0u);
    }
    if (cursor == 3) {
      EXPECT_EQ(out.action, std::optional<app::MenuAction>(app::MenuGoto{app::MODE_MENU}));
    }
  }
}

// Stored reports that still carry a hit, a takedown and burning nitro must not relight the hit
// flash, the flames or a toast once the phase is won.
TEST(CouchStep, EndScreensDoNotReArmHitsFromTheStoredReports) {
  CouchPlay play = app::new_couch_play(0, 0, 1, false);
  LiveRuntime runtime;
  Level level;
  play.key_w = true;
  // 200 frames is 20 past the 180-frame countdown.
  frames(play, runtime, 200, level);  // past the countdown, racing
  auto* couch = play.race.couch();
  ASSERT_TRUE(couch->reports[0].has_value());
  couch->reports[0]->hit = true;
  couch->reports[0]->takedowns = 1;
  couch->reports[0]->nitro_burning = true;
  couch->phase = CouchPhase::won(0);
  couch->winner = 0;
  couch->phase_timer = 2.0;
  // Clears the two "GO!" toasts, so any toast found afterwards must have come from the reports.
  play.toasts = {};
  frames(play, runtime, 30, level);
  EXPECT_EQ(play.hit_flash[0], 0.0);
  EXPECT_EQ(play.flame_timer[0], 0.0);
  EXPECT_FALSE(play.toasts[0].has_value());
}

// Player 1's input merges the keyboard flags with their pad snapshot. Reading it clears the
// one-shot shift and space flags. Player 2 is built from their pad alone.
TEST(CouchInputs, KeyboardForPlayerOnePadsForBoth) {
  CouchPlay play = app::new_couch_play(0, 0, 1, false);
  play.key_a = true;
  play.key_shift_pressed = true;
  play.key_space_pressed = true;
  PadSnapshot s;
  s.right_trigger = 0.5;
  EXPECT_EQ(app::couch_player1_input(play, s).pack(), 0x01000100010001ull);
  EXPECT_FALSE(play.key_shift_pressed);
  EXPECT_FALSE(play.key_space_pressed);
  PadSnapshot p2;
  p2.left_x = 0.5;
  p2.cross_edge = true;
  p2.square = true;
  EXPECT_EQ(app::couch_player2_input(p2).pack(), 0x01010101000000ull);
}

TEST(CouchInputs, MergedPauseStickAndButtons) {
  PadSnapshot a, b;
  a.left_y = 0.4;
  b.left_y = -0.6;
  b.cross_edge = true;
  a.dpad_left = true;
  a.left_x = 1.0;
  const PadSnapshot m = app::couch_merged_pad(a, b);
  EXPECT_EQ(m.left_y, -0.6);
  EXPECT_TRUE(m.cross_edge);
  EXPECT_TRUE(m.dpad_left);
  EXPECT_EQ(m.left_x, 0.0);
  b.left_y = -0.4;
  EXPECT_EQ(app::couch_merged_pad(a, b).left_y, 0.4);  // player 1 on a tie
}

}  // namespace couch_step_test

namespace couch_step_test {

TEST(CouchTrace, ModeWordsAndStateObject) {
  CouchPlay vs = app::new_couch_play(1, 0, 1, false);
  LiveRuntime runtime;
  Level level;
  EXPECT_STREQ(app::couch_trace_mode(vs), "race_2p");
  // The braced pair comes back out as the state's pad_slots array.
  const app::trace::Json at_start = app::couch_trace_state(vs, runtime, {false, false});
  EXPECT_EQ(at_start["phase"], "Racing");
  EXPECT_TRUE(at_start["winner"].is_null());
  EXPECT_EQ(at_start["toasts"], app::trace::Json::array({"GO!", "GO!"}));
  EXPECT_EQ(at_start["pad_slots"], app::trace::Json::array({false, false}));
  EXPECT_EQ(at_start["halves"][0]["hp"], 5);
  EXPECT_EQ(at_start["countdown"], 3.0);
  // Keys come out in byte order.
  const std::string text = at_start.dump();
  EXPECT_LT(text.find("\"countdown\""), text.find("\"feedback\""));
  EXPECT_LT(text.find("\"feedback\""), text.find("\"goal_remaining\""));
  EXPECT_LT(text.find("\"winner\""), std::string::npos);
  // The pilot hint never changes the race.
  const auto before = vs.race.couch()->racers[0].clone();
  app::couch_trace_state(vs, runtime, {false, false});
  EXPECT_TRUE(vs.race.couch()->racers[0].eq(before));
  // Two frames into the race, the lifecycle reads "countdown:3".
  frames(vs, runtime, 2, level);
  EXPECT_EQ(app::couch_trace_state(vs, runtime, {false, false})["feedback"]["lifecycle"],
            "countdown:3");

  CouchPlay rival = app::new_couch_play(1, 0, 1, true);
  EXPECT_STREQ(app::couch_trace_mode(rival), "race_1p_rival");
}

}  // namespace couch_step_test

namespace couch_step_test {

// The texts a race ends on for every phase and winner of both variants, and
// the rival line while it runs, straight from the overlay model.
struct EndTextRace {
  // Declared before couch so it is constructed first; couch binds to the racer this play owns, so
  // a copy's couch would still refer to the source's racer.
  CouchPlay play;
  skorv_racer_sim::couch_racer::CouchRacer& couch;
  explicit EndTextRace(bool rival)
      : play(app::new_couch_play(0, 0, 1, rival)), couch(*play.race.couch()) {
    // Distinct scores, so the banner's score lines show which racer is which.
    couch.racers[0].board.score = 2350;
    couch.racers[1].board.score = 990;
  }
};

TEST(CouchEndTexts, TheRivalLineSaysWhereJackalIsThatItIsLevelOrThatItIsWrecked) {
  // One mile of road in world units: the line's figure reads 1.00.
  const double mile = 1609.344 * 17.0 / 23.0;
  struct Case {
    double lead;  // how far JACKAL has driven past the player
    bool wrecked;
    const char* line;
  };
  // A gap that reads 0.00 is level; just past it the side shows again.
  const Case cases[] = {{mile, false, "JACKAL AHEAD 1.00 MI"},
                        {-mile, false, "JACKAL BEHIND 1.00 MI"},
                        {0.0, false, "JACKAL LEVEL"},
                        {0.004 * mile, false, "JACKAL LEVEL"},
                        {-0.004 * mile, false, "JACKAL LEVEL"},
                        {0.006 * mile, false, "JACKAL AHEAD 0.01 MI"},
                        {-0.006 * mile, false, "JACKAL BEHIND 0.01 MI"},
                        {-mile, true, "JACKAL WRECKED"},
                        {mile, true, "JACKAL WRECKED"}};
  for (const bool ended : {false, true}) {
    for (const Case& c : cases) {
      EndTextRace race(true);
      // With the player off a network, the lead is simply the difference between the two racers'
      // driven distances.
      ASSERT_FALSE(race.couch.racers[0].network) << "the lead is measured along the spine";
      for (auto& racer : race.couch.racers) {
        // The goal is set far beyond the distance driven, so neither racer finishes from the
        // distance alone.
        racer.goal.distance = 10.0 * mile;
        racer.driven = 2.0 * mile;
      }
      // Racer 1 is JACKAL, so a positive lead puts it ahead of the player.
      race.couch.racers[1].driven += c.lead;
      if (c.wrecked) {
        race.couch.racers[1].run_state = skorv_racer_sim::racer::RunState::Wrecked;
        race.couch.racers[1].wreck_cause = skorv_racer_sim::racer::WreckCause::Ram;
      }
      if (ended) {
        race.couch.phase = CouchPhase::won(0);
        race.couch.winner = 0;
      }
      const app::CouchRacerOverlayModel m = app::couch_overlay_model(race.play);
      // With a rival there are 7 lines, and the rival line is the last. This holds whether or not
      // the race has ended; without a rival there are 6 lines.
      ASSERT_EQ(m.halves[0].lines.size(), 7u) << c.line;
      EXPECT_EQ(m.halves[0].lines[6], c.line) << c.line << (ended ? " (ended)" : "");
      EXPECT_EQ(m.banner.has_value(), ended) << c.line;
    }
  }
  EndTextRace couch(false);
  EXPECT_EQ(app::couch_overlay_model(couch.play).halves[0].lines.size(), 6u);  // no rival line
}

// A summary phase keeps its winner's title, and no winner gives DRAW. The time line appears only
// when there is a winner. The score lines read YOUR/JACKAL against the rival and P1/P2 in versus
// play.
TEST(CouchEndTexts, BannerTitlesAndTheBandsToasts) {
  struct Case {
    bool rival;
    CouchPhase phase;
    std::optional<std::uint8_t> winner;
    const char* title;
    const char* toast_1;  // band 0's toast
    const char* toast_2;  // band 1's (not drawn against the rival)
  };
  const Case cases[] = {
      {true, CouchPhase::won(0), 0, "YOU WIN", "YOU WIN", "JACKAL WINS"},
      {true, CouchPhase::summary(), 0, "YOU WIN", "YOU WIN", "JACKAL WINS"},
      {true, CouchPhase::won(1), 1, "JACKAL WINS", "YOU LOSE", "JACKAL WINS"},
      {true, CouchPhase::summary(), {}, "DRAW", "DRAW", "DRAW"},
      {false, CouchPhase::won(0), 0, "P1 WINS", "P1 WINS", "YOU LOSE"},
      {false, CouchPhase::won(1), 1, "P2 WINS", "YOU LOSE", "P2 WINS"},
      {false, CouchPhase::summary(), 1, "P2 WINS", "YOU LOSE", "P2 WINS"},
      {false, CouchPhase::summary(), {}, "DRAW", "DRAW", "DRAW"},
  };
  for (const Case& c : cases) {
    EndTextRace race(c.rival);
    race.couch.phase = c.phase;
    race.couch.winner = c.winner;
    // Only the winner's elapsed time is set, so the expected time line reads 92.4.
    if (c.winner) race.couch.racers[*c.winner].elapsed = 92.4;
    std::vector<std::string> lines;
    if (c.winner) lines.push_back("TIME 92.4 S");
    if (c.rival) {
      lines.insert(lines.end(), {"YOUR SCORE 2350", "JACKAL SCORE 990"});
    } else {
      lines.insert(lines.end(), {"P1 SCORE 2350", "P2 SCORE 990"});
    }
    const std::string name = std::string(c.title) + " in " + c.phase.debug_text();
    const app::CouchRacerOverlayModel m = app::couch_overlay_model(race.play);
    // The rival variant draws one band and versus draws two, yet both halves still carry a toast.
    EXPECT_EQ(m.bands, c.rival ? 1u : 2u) << name;
    ASSERT_TRUE(m.banner) << name;
    EXPECT_EQ(m.banner->first, c.title) << name;
    EXPECT_EQ(m.banner->second, lines) << name;
    EXPECT_EQ(m.halves[0].toast, c.toast_1) << name;
    EXPECT_EQ(m.halves[1].toast, c.toast_2) << name;
  }
  // While racing there is no banner, whoever leads.
  for (const bool rival : {false, true}) {
    EndTextRace race(rival);
    EXPECT_FALSE(app::couch_overlay_model(race.play).banner) << rival;
  }
}

}  // namespace couch_step_test
