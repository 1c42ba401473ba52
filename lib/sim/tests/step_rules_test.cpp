// Racer-step rules no whole run pins down: time in the air keeps a running
// chain open on its own, sliding counts nitro from before the step, and a
// couch race that is over (won, or on its summary) derives no racer event
// however often its last reports come back.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "sim/race_match.h"
#include "sim/racer.h"

namespace step_rules_test {

namespace race = skorv_racer_sim::race;
namespace racer = skorv_racer_sim::racer;
namespace road = skorv_racer_sim::road;
namespace couch_racer = skorv_racer_sim::couch_racer;
namespace event = skorv3d_gameplay::event;
using racer::RacerInput;
using racer::RacerSim;

constexpr double kDt = 1.0 / 60.0;
constexpr double kSlideDt = 1.0 / 30.0;
const racer::GroundVehicleTuning kTuning{};

RacerSim cruising(std::uint64_t seed) {
  RacerSim r(seed);
  r.car.heading = std::numbers::pi / 2.0;
  r.car.speed = 30.0;
  r.heat.spawn_timer = 1e9;
  return r;
}

TEST(ChainWindow, TimeInTheAirKeepsARunningChainOpen) {
  for (const bool airborne : {true, false}) {
    RacerSim r = cruising(5);
    r.board.chain = 2;
    r.board.chain_timer = 1.0;
    if (airborne) {
      r.car.grounded = false;
      r.car.y = 40.0;
      r.car.vy = 0.0;
    }
    // No steering: nothing slides, so only the air can hold the chain.
    const racer::StepReport rep = r.advance(kTuning, 0.0, RacerInput{.throttle = true}, kDt);
    EXPECT_FALSE(rep.sliding);
    EXPECT_EQ(rep.airborne, airborne);
    EXPECT_EQ(r.board.chain, 2u);
    EXPECT_EQ(r.board.chain_timer, airborne ? 4.0 : 1.0 - kDt) << airborne;
  }
}

TEST(Sliding, NitroCountsAsItWasBeforeTheStep) {
  const struct {
    const char* what;
    double nitro_before;
    bool tap;  // a nitro tap in this very step
    bool slides;
  } cases[] = {
      {"a burn that runs out during the step", 0.5 * kSlideDt, false, true},
      {"a burn lit in this step", 0.0, true, false},
      {"no nitro at all", 0.0, false, false},
  };
  for (const auto& c : cases) {
    RacerSim r = cruising(5);
    r.car.nitro_time = c.nitro_before;
    const std::uint64_t score = r.board.score;
    const racer::StepReport rep = r.advance(
        kTuning, 0.0, RacerInput{.throttle = true, .left = true, .nitro = c.tap}, kSlideDt);
    EXPECT_EQ(rep.sliding, c.slides) << c.what;
    EXPECT_EQ(rep.nitro_burning, c.tap) << c.what;
    // Sliding with no chain pays 60 points a second: two in a 30th of a
    // second (one when the shared carry rounds it down).
    if (c.slides) {
      EXPECT_GE(rep.points, 1u) << c.what;
      EXPECT_LE(rep.points, 2u) << c.what;
    } else {
      EXPECT_EQ(rep.points, 0u) << c.what;
    }
    EXPECT_GE(r.board.score, score + rep.points);
  }
}

TEST(FrozenCouch, WonAndSummaryDeriveNoRacerEvents) {
  for (const couch_racer::CouchPhase phase :
       {couch_racer::CouchPhase::won(0), couch_racer::CouchPhase::summary()}) {
    race::RaceMatch m =
        race::couch_match(race::couch_profile("live_couch_vs", road::MapSpec{}), 61474, false);
    m.countdown = 0.0;
    couch_racer::CouchRacer& couch = *m.couch();
    // Race a little, so that there are reports to repeat.
    for (int i = 0; i < 30; ++i) m.step(RacerInput{.throttle = true}, RacerInput{.throttle = true});
    // The last racing step's reports say everything a racer event could be
    // derived from: points, a takedown, a near miss, a hit, a slide, a burn.
    for (std::size_t i = 0; i < 2; ++i) {
      racer::StepReport rep = *couch.reports[i];
      rep.points = 900;
      rep.takedowns = 1;
      rep.near_misses = 1;
      rep.hit = true;
      rep.sliding = true;
      rep.nitro_burning = true;
      rep.gear = 3;
      couch.reports[i] = rep;
    }
    couch.phase = phase;
    couch.phase_timer = phase.kind == couch_racer::CouchPhase::Won ? 100.0 : 0.0;
    couch.winner = 0;
    for (int i = 0; i < 20; ++i) {
      const race::StepOutcome out =
          m.step(RacerInput{.throttle = true, .nitro = true}, RacerInput{.throttle = true});
      ASSERT_EQ(out.reports.size(), 2u);
      EXPECT_EQ(out.reports[0], *couch.reports[0]) << "the stored report comes back";
      for (const event::SimEvent& e : out.events.events) {
        EXPECT_EQ(e.kind, event::SimEvent::Lifecycle) << "step " << i << ", kind " << int{e.kind};
      }
    }
  }
}

}  // namespace step_rules_test
