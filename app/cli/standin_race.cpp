// Until the menu lands, launching without a door runs a headless race: on the
// chosen map preset the computer rival JACKAL races a second computer driver
// at the fixed 60 Hz step, cops and all, and the race's progress is printed.
#include "cli/standin_race.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "services/goal_nonce.h"
#include "sim/map_spec.h"
#include "sim/race_match.h"
#include "sim/race_spec.h"
#include "sim/rival.h"

namespace race = skorv_racer_sim::race;
namespace racer = skorv_racer_sim::racer;
namespace road = skorv_racer_sim::road;

namespace skorv_racer {

int run_standin_race(std::size_t map) {
  const auto presets = road::map_presets();
  if (map >= presets.size()) map = presets.size() - 1;
  std::printf("skorv-racer: the windowed game is not built yet; racing headless on %.*s\n",
              static_cast<int>(presets[map].first.size()), presets[map].first.data());

  const std::uint64_t goal_seed = app::racer_goal_nonce();
  race::RaceMatch match = race::couch_match(
      race::couch_profile("live_rival_race", presets[map].second.normalized()), goal_seed, true);
  racer::RivalPlan driver = racer::RivalPlan::from_goal_seed(goal_seed ^ 0x5EED);
  std::string last;
  const int ticks = 60 * 60 * 5;
  for (int tick = 0; tick < ticks; ++tick) {
    const racer::RacerInput p1 = racer::rival_cmd(driver, match.racer(0), match.step_length());
    const race::StepOutcome out = match.step(p1, racer::RacerInput{});
    if (match.lifecycle != last) {
      last = match.lifecycle;
      std::printf("%6.1fs  %s\n", tick / 60.0, last.c_str());
    }
    if (tick % 600 == 599 || last.rfind("summary", 0) == 0) {
      for (std::size_t i = 0; i < out.reports.size(); ++i) {
        const racer::StepReport& r = out.reports[i];
        std::printf("        %s  score %6llu  speed %5.1f  hit points %u  heat %u  %.0f to go\n",
                    i == 0 ? "DRIVER" : "JACKAL", static_cast<unsigned long long>(r.score), r.speed,
                    r.hit_points, r.heat, r.distance_left);
      }
    }
    if (last.rfind("summary", 0) == 0) break;
  }
  return 0;
}

}  // namespace skorv_racer
