/*
 * Tests a two-player race that steps two racers side by side from one seed and map, either a map
 * spec or an authored road graph. Each step takes a pair of inputs and returns a pair of reports,
 * while a phase machine moves from Racing to Won(n) and on to Summary. Won starts a two-second
 * timer, and Won and Summary are frozen phases that ignore inputs, leave the racers still and hand
 * back the reports stored from the last Racing step. The tests force end states by editing racer
 * fields directly before a step.
 */
#include "sim/couch_racer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>

#include "sim/authored_graph.h"
#include "sim/map_spec.h"

namespace couch_racer = skorv_racer_sim::couch_racer;
namespace racer = skorv_racer_sim::racer;
namespace road = skorv_racer_sim::road;

using couch_racer::CouchPhase;
using couch_racer::CouchRacer;
using racer::RacerInput;
using racer::RunState;

namespace couch_racer_test {

// One frame at 60 Hz; the two-second Won timer counts down in steps of this size.
constexpr double DT = 1.0 / 60.0;
// Default tuning; the restart test also checks the refilled nitro charges against it.
const skorv3d_gameplay::car::GroundVehicleTuning TUNING{};

// Puts a racer on its goal line: the next step ends its run in a victory.
void on_the_line(racer::RacerSim& r) {
  // Setting the driven distance to the goal's distance makes the next step report Victory.
  r.driven = r.goal.distance;
}
// Takes a racer's last hit point away: the next step wrecks it.
void out_of_hit_points(racer::RacerSim& r) {
  // With no hit points left, the next step reports Wrecked.
  r.hit_points = 0;
}

// The default seed 61474 recurs in the goal-seed and restart tests, and a default MapSpec gives
// the plain spine.
CouchRacer spine_race(std::uint64_t seed = 61474) {
  return CouchRacer::create(seed, road::MapSpec{});
}

// debug_text and streaming must print the same text for each phase.
TEST(CouchPhase, DebugTexts) {
  const std::pair<CouchPhase, const char*> cases[] = {
      {CouchPhase::racing(), "Racing"},
      {CouchPhase::won(0), "Won(0)"},
      {CouchPhase::won(1), "Won(1)"},
      {CouchPhase::summary(), "Summary"},
  };
  for (const auto& [phase, text] : cases) {
    EXPECT_EQ(phase.debug_text(), text);
    std::ostringstream out;
    out << phase;
    EXPECT_EQ(out.str(), text);
  }
}

// A fresh race has no graph, no winner, a zero timer and no stored reports, and its two racers
// start equal; the same input fed to both must keep their reports equal on every step.
TEST(CouchRacer, BothRacersStartAlikeAndStayAlikeUnderTheSameInputsOnEveryPreset) {
  for (const auto& [name, preset] : road::map_presets()) {
    SCOPED_TRACE(std::string(name));
    CouchRacer race = CouchRacer::create(7, preset);
    EXPECT_EQ(race.map, preset);
    EXPECT_EQ(race.seed, 7u);
    EXPECT_FALSE(race.graph);
    EXPECT_EQ(race.phase, CouchPhase::racing());
    EXPECT_FALSE(race.winner.has_value());
    EXPECT_EQ(race.phase_timer, 0.0);
    EXPECT_FALSE(race.reports[0] || race.reports[1]);
    ASSERT_TRUE(race.racers[0].eq(race.racers[1]));
    EXPECT_EQ(race.racers[0].goal, race.racers[1].goal);
    // Throttle with a slow weave, a drift and a nitro tap now and then.
    for (int i = 0; i < 600; ++i) {
      RacerInput in;
      in.throttle = true;
      // Left is held for 90 steps and then released for 90; right taps every 7th step while left
      // is off; the handbrake is held on steps 181 to 199 of every 200; nitro fires on steps 100,
      // 350 and 600.
      in.left = (i / 90) % 2 == 0;
      in.right = !in.left && i % 7 == 0;
      in.handbrake = i % 200 > 180;
      in.nitro = i % 250 == 100;
      const auto reports = race.step({in, in}, TUNING, DT);
      ASSERT_EQ(reports[0], reports[1]) << "step " << i;
    }
    EXPECT_TRUE(race.racers[0].eq(race.racers[1]));
    // 600 steps is 10 seconds of throttle, enough to cover more than 100 units.
    EXPECT_GT(race.racers[0].driven, 100.0);
  }
}

// When both racers finish on the same step, racer 0 wins, the timer is set to 2.0 and both reports
// are stored.
TEST(CouchRacer, ATieGoesToRacerZeroAndWonTurnsToSummaryAfterTwoSeconds) {
  CouchRacer race = spine_race();
  on_the_line(race.racers[0]);
  on_the_line(race.racers[1]);
  const auto last = race.step({}, TUNING, DT);
  EXPECT_EQ(last[0].run_state, RunState::Victory);
  EXPECT_EQ(last[1].run_state, RunState::Victory);
  EXPECT_EQ(race.phase, CouchPhase::won(0));
  EXPECT_EQ(race.winner, std::optional<std::uint8_t>(0));
  EXPECT_EQ(race.phase_timer, 2.0);
  ASSERT_TRUE(race.reports[0] && race.reports[1]);
  EXPECT_EQ(*race.reports[0], last[0]);
  EXPECT_EQ(*race.reports[1], last[1]);

  // Counting 2.0 s down by 1/60 leaves a residue after the 120th step, so the
  // summary comes when the timer itself reaches 0, not after a rounded count.
  int frozen_steps = 0;
  // This repeats the race's clamped countdown: 2.0 minus 120 steps of 1/60 leaves a small positive
  // residue, so the timer reaches zero only on the 121st step.
  double timer = 2.0;
  while (timer > 0.0) {
    timer = std::fmax(timer - DT, 0.0);
    ++frozen_steps;
  }
  EXPECT_EQ(frozen_steps, 121);

  // Clones taken now let the test show that no frozen step moves either racer.
  const racer::RacerSim before0 = race.racers[0].clone();
  const racer::RacerSim before1 = race.racers[1].clone();
  RacerInput wild;
  // Even restart is ignored while the phase is frozen.
  wild.throttle = wild.left = wild.nitro = wild.restart = true;
  for (int i = 1; i <= frozen_steps; ++i) {
    const auto reports = race.step({wild, wild}, TUNING, DT);
    // Nothing moves and the last Racing step's reports come back.
    EXPECT_EQ(reports[0], last[0]);
    EXPECT_EQ(reports[1], last[1]);
    // The phase stays Won(0) through step 120 and turns to Summary on step 121.
    if (i < frozen_steps) {
      ASSERT_EQ(race.phase, CouchPhase::won(0)) << "frozen step " << i;
    }
  }
  EXPECT_EQ(race.phase, CouchPhase::summary());
  EXPECT_EQ(race.phase_timer, 0.0);
  EXPECT_EQ(race.winner, std::optional<std::uint8_t>(0));
  EXPECT_TRUE(race.racers[0].eq(before0));
  EXPECT_TRUE(race.racers[1].eq(before1));

  // The summary is frozen for good; the match rebuilds the race to restart.
  const auto after = race.step({wild, wild}, TUNING, DT);
  EXPECT_EQ(after[0], last[0]);
  EXPECT_EQ(race.phase, CouchPhase::summary());
}

// A wreck does not keep the other racer from winning on the same step.
TEST(CouchRacer, RacerOneWinsWhileRacerZeroIsWrecked) {
  CouchRacer race = spine_race();
  out_of_hit_points(race.racers[0]);
  on_the_line(race.racers[1]);
  const auto reports = race.step({}, TUNING, DT);
  EXPECT_EQ(reports[0].run_state, RunState::Wrecked);
  EXPECT_EQ(reports[1].run_state, RunState::Victory);
  EXPECT_EQ(race.phase, CouchPhase::won(1));
  EXPECT_EQ(race.winner, std::optional<std::uint8_t>(1));
}

// Racer 0 is wrecked one step before racer 1, and the loop runs until both wreck countdowns end.
// The race then goes from Racing straight to Summary with no winner and never passes through Won.
TEST(CouchRacer, BothWreckedIsADrawStraightFromRacingToSummary) {
  CouchRacer race = spine_race();
  out_of_hit_points(race.racers[0]);
  race.step({}, TUNING, DT);  // racer 0 wrecked first
  out_of_hit_points(race.racers[1]);
  int steps = 1;
  while (race.phase == CouchPhase::racing()) {
    race.step({}, TUNING, DT);
    ASSERT_LT(++steps, 1000);
  }
  EXPECT_EQ(race.phase, CouchPhase::summary());
  EXPECT_FALSE(race.winner.has_value());
  EXPECT_EQ(race.racers[0].run_state, RunState::Summary);
  EXPECT_EQ(race.racers[1].run_state, RunState::Summary);
}

// Both are wrecked on the same step, so their run states match on every Racing step until the
// draw.
TEST(CouchRacer, BothReachingTheirEndTogetherIsADraw) {
  CouchRacer race = spine_race();
  out_of_hit_points(race.racers[0]);
  out_of_hit_points(race.racers[1]);
  int steps = 0;
  while (race.phase == CouchPhase::racing()) {
    race.step({}, TUNING, DT);
    ASSERT_LT(++steps, 1000);
    if (race.phase == CouchPhase::racing()) {
      // Until then both are wrecked and counting down, never one alone.
      ASSERT_EQ(race.racers[0].run_state, race.racers[1].run_state);
    }
  }
  EXPECT_EQ(race.phase, CouchPhase::summary());
  EXPECT_FALSE(race.winner.has_value());
}

// with_goal_seed takes the race by rvalue and gives each racer the goal that a lone RacerSim with
// the same seed would get. It leaves the seed, phase, winner, stored reports and timer as they
// were.
TEST(CouchRacer, WithGoalSeedRegoalsBothAndLeavesThePhaseMachineAlone) {
  CouchRacer race = spine_race();
  on_the_line(race.racers[1]);
  race.step({}, TUNING, DT);
  ASSERT_EQ(race.phase, CouchPhase::won(1));
  const auto reports = race.reports;
  const double timer = race.phase_timer;
  race = std::move(race).with_goal_seed(99);
  EXPECT_EQ(race.racers[0].goal_seed, 99u);
  EXPECT_EQ(race.racers[1].goal_seed, 99u);
  EXPECT_EQ(race.racers[0].goal, race.racers[1].goal);
  EXPECT_EQ(race.racers[0].goal, racer::RacerSim(61474).with_goal_seed(99).goal);
  EXPECT_EQ(race.racers[0].seed, 61474u);
  EXPECT_EQ(race.phase, CouchPhase::won(1));
  EXPECT_EQ(race.winner, std::optional<std::uint8_t>(1));
  EXPECT_EQ(race.reports, reports);
  EXPECT_EQ(race.phase_timer, timer);
}

// An authored race reports the open desert map and gives both racers a network built from the same
// graph, each equal to a lone authored racer.
TEST(CouchRacer, AnAuthoredRaceReportsTheDesertDefaultMap) {
  const auto graph = road::AuthoredMapRef::graph();
  CouchRacer race = CouchRacer::new_authored(5, graph);
  road::MapSpec desert;
  desert.style = "open";
  desert.ground = "desert";
  EXPECT_EQ(race.map, desert);
  EXPECT_EQ(race.map, couch_racer::authored_default_map());
  EXPECT_EQ(race.graph, graph);
  for (const auto& r : race.racers) {
    ASSERT_TRUE(r.network.has_value());
    EXPECT_TRUE(r.on_authored());
    EXPECT_EQ(r.network->source.authored_graph(), graph);
  }
  EXPECT_TRUE(race.racers[0].eq(race.racers[1]));
  EXPECT_TRUE(race.racers[0].eq(racer::RacerSim::new_authored(5, graph)));
}

// A player whose run reached its summary while the other still races
// restarts alone inside the racer step; on generated roads the restarted car
// must face along the road again, as a fresh race does.
TEST(CouchRacer, ARacerRestartingAloneFacesAlongTheRoad) {
  // Generated roads expect a heading of pi/2 after a restart; the authored case expects the
  // heading of a fresh authored racer.
  struct Case {
    const char* what;
    std::function<CouchRacer()> build;
    double want_heading;
  };
  const auto graph = road::AuthoredMapRef::graph();
  const racer::RacerSim authored_fresh = racer::RacerSim::new_authored(61474, graph);
  const Case cases[] = {
      {"plain spine", [] { return spine_race(); }, std::numbers::pi / 2.0},
      {"network", [] { return CouchRacer::create(61474, road::map_presets()[1].second); },
       std::numbers::pi / 2.0},
      {"authored", [&] { return CouchRacer::new_authored(61474, graph); },
       authored_fresh.car.heading},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CouchRacer race = c.build();
    // Racer 0's run is over; racer 1 keeps racing.
    race.racers[0].run_state = RunState::Summary;
    race.racers[0].car.heading = 1.0;
    race.racers[0].car.x = 40.0;
    RacerInput restart;
    restart.restart = true;
    RacerInput drive;
    drive.throttle = true;
    // Racer 1 drives on, so the race stays in Racing while racer 0 restarts.
    const auto reports = race.step({restart, drive}, TUNING, DT);
    EXPECT_EQ(race.racers[0].run_state, RunState::Running);
    EXPECT_EQ(race.racers[0].car.heading, c.want_heading);
    EXPECT_EQ(reports[0].heading, c.want_heading);
    EXPECT_EQ(race.racers[0].car.nitro_charges, TUNING.nitro_charges);
    EXPECT_EQ(race.phase, CouchPhase::racing());
  }
}

// Stepping a frozen phase with no stored reports aborts with this message. The threadsafe
// death-test style runs the statement in a fresh process.
TEST(CouchRacerDeathTest, AFrozenStepWithoutReportsIsABrokenInvariant) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        CouchRacer race = spine_race();
        race.phase = CouchPhase::summary();
        race.step({}, TUNING, DT);
      },
      "frozen couch phases only follow a Racing frame");
}

}  // namespace couch_racer_test
