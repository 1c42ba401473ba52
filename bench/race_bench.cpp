// One match step of the race against the rival at the highest heat: both
// racers running with five cops each, player 1 driven by the rival's rules
// with a plan of its own. The couch mode runs up to six of these per frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <optional>

#include "sim/race_match.h"

namespace race_bench {

namespace race = skorv_racer_sim::race;
namespace racer = skorv_racer_sim::racer;
namespace road = skorv_racer_sim::road;
using skorv_racer_sim::couch_racer::CouchPhase;

struct Scene {
  race::RaceMatch match;
  racer::RivalPlan pilot;
};

bool both_hot(const race::RaceMatch& m) {
  for (std::size_t i = 0; i < 2; ++i) {
    const racer::RacerSim& r = m.racer(i);
    if (r.run_state != racer::RunState::Running || r.heat.level < 5) return false;
  }
  return true;
}

void step_scene(Scene& s) {
  racer::RacerInput p1;
  race::RaceMatch& m = s.match;
  const bool races_now =
      !(m.countdown > 0.0) || std::fmax(m.countdown - m.step_length(), 0.0) < race::COUNTDOWN_SNAP;
  if (races_now && m.couch()->phase == CouchPhase::racing()) {
    p1 = racer::rival_cmd(s.pilot, m.racer(0), m.step_length());
  }
  benchmark::DoNotOptimize(m.step(p1, {}));
}

// The race from the couch mode's profile, run until both racers are at heat 5.
std::optional<Scene> hot_scene(const road::MapSpec& preset) {
  const std::uint64_t goal_seed = 61474;
  Scene s{race::couch_match(race::couch_profile("live_rival_race", preset), goal_seed, true),
          racer::RivalPlan::from_goal_seed(~goal_seed)};
  for (int i = 0; i < 60 * 300 && !both_hot(s.match); ++i) step_scene(s);
  if (!both_hot(s.match)) return std::nullopt;
  return s;
}

void BM_RivalRaceStepAtHighestHeat(benchmark::State& state) {
  const auto presets = road::map_presets();
  const auto& [name, preset] = presets[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(std::string(name));
  const std::optional<Scene> start = hot_scene(preset);
  if (!start) {
    state.SkipWithError("the racers never reached heat 5 together");
    return;
  }
  Scene s = *start;
  int since_start = 0;
  for (auto _ : state) {
    step_scene(s);
    // Stay in the hot stretch: every five seconds of race, or once a racer's
    // run ends, go back to the moment both reached heat 5.
    if (++since_start == 300 || !both_hot(s.match)) {
      state.PauseTiming();
      s = *start;
      since_start = 0;
      state.ResumeTiming();
    }
  }
}
// The plain desert highway and the authored SKORV CITY.
BENCHMARK(BM_RivalRaceStepAtHighestHeat)->Arg(0)->Arg(3);

}  // namespace race_bench
